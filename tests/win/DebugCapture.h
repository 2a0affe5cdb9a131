// Collects the texts this process writes to the debug output while an object of it lives.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace wintest
{
class DebugCapture
{
public:
    DebugCapture()
    {
        s_pTexts = &m_texts;
        m_hHandler = AddVectoredExceptionHandler(1, &OnException);
    }
    ~DebugCapture()
    {
        RemoveVectoredExceptionHandler(m_hHandler);
        s_pTexts = nullptr;
    }
    const std::vector<std::string>& Texts() const { return m_texts; }
    bool Said(const std::string& text) const
    {
        for (const std::string& line : m_texts)
            if (line == text)
                return true;
        return false;
    }
    // True when the texts appear in this order, other texts allowed in between.
    bool SaidInOrder(const std::vector<std::string>& texts) const
    {
        size_t i = 0;
        for (const std::string& line : m_texts)
            if (i < texts.size() && line == texts[i])
                ++i;
        return i == texts.size();
    }

private:
    // OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the length (zero included) and the text.
    static LONG CALLBACK OnException(EXCEPTION_POINTERS* pInfo)
    {
        const EXCEPTION_RECORD* pRecord = pInfo->ExceptionRecord;
        if (s_pTexts != nullptr && pRecord->ExceptionCode == DBG_PRINTEXCEPTION_C &&
            pRecord->NumberParameters >= 2)
        {
            size_t cb = size_t(pRecord->ExceptionInformation[0]);
            const char* psz = reinterpret_cast<const char*>(pRecord->ExceptionInformation[1]);
            s_pTexts->push_back(std::string(psz, cb > 0 ? cb - 1 : 0));
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    PVOID m_hHandler = nullptr;
    std::vector<std::string> m_texts;
    static inline std::vector<std::string>* s_pTexts = nullptr;
};
} // namespace wintest
