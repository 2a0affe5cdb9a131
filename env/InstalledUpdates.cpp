#include "env/InstalledUpdates.h"

#include "env/BoundedText.h"
#include "env/InstalledUpdatesQuery.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

namespace
{
ComStringAllocator g_pfnAllocComString = SysAllocString;

void Debug(const char* pszText) { OutputDebugStringA(pszText); }

void DebugFormat(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
void DebugFormat(const char* pszFormat, ...)
{
    char szLine[MAX_PATH];
    va_list args;
    va_start(args, pszFormat);
    StringCchVPrintfA(szLine, sizeof(szLine), pszFormat, args);
    va_end(args);
    OutputDebugStringA(szLine);
}

// An 8-bit text (ANSI code page) as a COM string; nullptr when it cannot be made.
BSTR MakeComString(const char* pszText)
{
    wchar_t wszText[MAX_PATH] = {};
    if (MultiByteToWideChar(CP_ACP, 0, pszText, -1, wszText, MAX_PATH) == 0)
        return nullptr;
    return g_pfnAllocComString(wszText);
}

void LogSecurityFailure(HRESULT hr)
{
    Debug("IsHotFixIDApplied() CoInitializeSecurity Failed");
    DebugFormat("%lu", static_cast<unsigned long>(hr & 0xFFFF));
    if (hr == RPC_E_TOO_LATE)
        Debug("IsHotFixIDApplied() CoInitializeSecurity Failed:RPC_E_TOO_LATE");
    else if (hr == RPC_E_NO_GOOD_SECURITY_PACKAGES)
        Debug("IsHotFixIDApplied() CoInitializeSecurity Failed:RPC_E_NO_GOOD_SECURITY_PACKAGES");
    else
        Debug("IsHotFixIDApplied() CoInitializeSecurity Failed:E_OUT_OF_MEMORY");
}

// Counts the returned objects and tallies their HotFixID values.
void ReadResults(IEnumWbemClassObject* pEnumerator, HotFixIdTally* pTally)
{
    while (pEnumerator != nullptr)
    {
        IWbemClassObject* pObject = nullptr;
        ULONG uReturn = 0;
        pEnumerator->Next(LONG(WBEM_INFINITE), 1, &pObject, &uReturn);
        if (uReturn == 0)
        {
            Debug("IsHotFixIDApplied() :: if(0 == uReturn)");
            break;
        }
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(pObject->Get(L"HotFixID", 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR &&
            value.bstrVal != nullptr)
        {
            char szId[MAX_PATH] = {};
            if (WideCharToMultiByte(CP_ACP, 0, value.bstrVal, -1, szId, sizeof(szId), nullptr, nullptr) != 0)
                pTally->Note(szId);
        }
        VariantClear(&value);
        pObject->Release();
    }
}

// The WMI conversation. Every path after COM came up releases what it obtained and uninitialises COM.
bool IsHotFixIDApplied(const char* const* ppszIds, int nCount)
{
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr))
    {
        Debug("IsHotFixIDApplied() CoInitializeEx Failed");
        return false;
    }
    hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                              nullptr, EOAC_NONE, nullptr);
    if (FAILED(hr))
        LogSecurityFailure(hr); // the query may still work with the security already in force

    bool bResult = false;
    IWbemLocator* pLocator = nullptr;
    IWbemServices* pServices = nullptr;
    IEnumWbemClassObject* pEnumerator = nullptr;
    BSTR bstrNamespace = nullptr, bstrLanguage = nullptr, bstrQuery = nullptr;
    char szQuery[MAX_PATH] = {};

    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&pLocator))))
    {
        Debug("IsHotFixIDApplied() CoCreateInstance Failed");
        goto done;
    }
    bstrNamespace = SysAllocString(L"ROOT\\CIMV2");
    if (bstrNamespace == nullptr)
        goto exception;
    if (FAILED(pLocator->ConnectServer(bstrNamespace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &pServices)))
    {
        Debug("IsHotFixIDApplied() ConnectServer Failed");
        goto done;
    }
    if (FAILED(CoSetProxyBlanket(pServices, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
    {
        Debug("IsHotFixIDApplied() CoSetProxyBlanket Failed");
        goto done;
    }

    if (!BuildHotFixQuery(ppszIds, nCount, szQuery, sizeof(szQuery)))
        goto done;
    Debug("Final query to check for KB : ");
    Debug(szQuery);
    bstrLanguage = MakeComString("WQL");
    bstrQuery = MakeComString(szQuery);
    if (bstrLanguage == nullptr || bstrQuery == nullptr)
        goto exception;
    if (FAILED(pServices->ExecQuery(bstrLanguage, bstrQuery, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                    nullptr, &pEnumerator)))
    {
        Debug("IsHotFixIDApplied() ExecQuery Failed");
        goto done;
    }
    {
        HotFixIdTally tally(ppszIds, nCount);
        ReadResults(pEnumerator, &tally);
        bResult = tally.AllFound();
        if (!bResult)
            Debug("IsHotFixIDApplied() :: if(iCount != iChkHotFixCount)");
    }
    goto done;

exception:
    // The query's strings could not be made: the answer is unknown, so the update counts as missing.
    Debug("IsHotFixIDApplied() :: exception catch");
    bResult = false;

done:
    SysFreeString(bstrQuery);
    SysFreeString(bstrLanguage);
    SysFreeString(bstrNamespace);
    if (pServices != nullptr)
        pServices->Release();
    if (pLocator != nullptr)
        pLocator->Release();
    if (pEnumerator != nullptr)
        pEnumerator->Release();
    CoUninitialize();
    return bResult;
}
} // namespace

void SetComStringAllocator(ComStringAllocator pfnAllocate)
{
    g_pfnAllocComString = pfnAllocate != nullptr ? pfnAllocate : SysAllocString;
}

bool IsKBApplied(DWORD dwOSCode, const char* const* ppszIds, int nCount)
{
    Debug("IsKBApplied() Start");
    DebugFormat("Current OS : %lu", static_cast<unsigned long>(dwOSCode));
    DebugFormat("KB count : %d", nCount);
    if (ppszIds == nullptr || nCount <= 0)
        return false;
    return IsHotFixIDApplied(ppszIds, nCount);
}
