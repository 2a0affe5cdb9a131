/*
 * Asks WMI which of the given update ids are installed and answers yes only when each of them came
 * back. IsKBApplied logs its input, turns away an empty list and hands over to IsHotFixIDApplied,
 * which loads COM, connects to ROOT\CIMV2, runs the query text from BuildHotFixQuery and feeds the
 * returned ids to a HotFixIdTally. COM is initialised and uninitialised within each query, while
 * the loaded routines stay in a static table. Failures are written to the debug output and end in
 * false, except a refused CoInitializeSecurity, after which the query goes on.
 */
#include "env/InstalledUpdates.h"

#include "env/BoundedText.h"
#include "env/InstalledUpdatesQuery.h"
#include "env/LibraryLoading.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

namespace
{
// nullptr: the library's own SysAllocString.
ComStringAllocator g_pfnAllocComString = nullptr;

// COM and its strings, which only this query needs. ole32 and oleaut32 are loaded from the system folder by
// full path the first time the query runs, never imported: a start that asks nothing pays nothing for them,
// and no copy lying beside the executable can come in with them. Loaded once and kept for the process.
struct ComLibrary
{
    decltype(&CoInitializeEx) pfnInitialize = nullptr;
    decltype(&CoInitializeSecurity) pfnInitializeSecurity = nullptr;
    decltype(&CoCreateInstance) pfnCreateInstance = nullptr;
    decltype(&CoSetProxyBlanket) pfnSetProxyBlanket = nullptr;
    decltype(&CoUninitialize) pfnUninitialize = nullptr;
    decltype(&SysAllocString) pfnAllocString = nullptr;
    decltype(&SysFreeString) pfnFreeString = nullptr;
    decltype(&VariantInit) pfnVariantInit = nullptr;
    decltype(&VariantClear) pfnVariantClear = nullptr;
};

// Fn is deduced from the field that receives the address, so each routine keeps the exact
// signature of its SDK declaration and needs no cast at the call.
template <typename Fn> bool LookUp(HMODULE hModule, const char* pszName, Fn* ppfn)
{
    *ppfn = ModuleProc<Fn>(hModule, pszName);
    return *ppfn != nullptr;
}

// The loaded library, or nullptr when either DLL or one of its routines is missing.
const ComLibrary* GetComLibrary()
{
    static ComLibrary s_com;
    static bool s_bLoaded = false, s_bTried = false;
    // The outcome of the first attempt holds for the life of the process: after a failure later
    // queries get nullptr at once and the DLLs are not tried again.
    if (s_bTried)
        return s_bLoaded ? &s_com : nullptr;
    s_bTried = true;
    HMODULE hOle = LoadSystemLibrary(L"ole32.dll");
    HMODULE hOleAut = LoadSystemLibrary(L"oleaut32.dll");
    // Stops at the first missing routine and leaves the later fields null. That does no harm,
    // because the table is handed out only when the whole chain succeeded; callers need no null
    // checks on single fields.
    s_bLoaded = LookUp(hOle, "CoInitializeEx", &s_com.pfnInitialize) &&
                LookUp(hOle, "CoInitializeSecurity", &s_com.pfnInitializeSecurity) &&
                LookUp(hOle, "CoCreateInstance", &s_com.pfnCreateInstance) &&
                LookUp(hOle, "CoSetProxyBlanket", &s_com.pfnSetProxyBlanket) &&
                LookUp(hOle, "CoUninitialize", &s_com.pfnUninitialize) &&
                LookUp(hOleAut, "SysAllocString", &s_com.pfnAllocString) &&
                LookUp(hOleAut, "SysFreeString", &s_com.pfnFreeString) &&
                LookUp(hOleAut, "VariantInit", &s_com.pfnVariantInit) &&
                LookUp(hOleAut, "VariantClear", &s_com.pfnVariantClear);
    return s_bLoaded ? &s_com : nullptr;
}

void Debug(const char* pszText)
{
    OutputDebugStringA(pszText);
}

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
BSTR MakeComString(const ComLibrary& com, const char* pszText)
{
    // The buffer takes 259 characters and the terminator. A longer text makes the conversion
    // return 0 and so yields nullptr, not a shortened query.
    wchar_t wszText[MAX_PATH] = {};
    if (MultiByteToWideChar(CP_ACP, 0, pszText, -1, wszText, MAX_PATH) == 0)
        return nullptr;
    // The caller frees the result with SysFreeString, so a replacement allocator must return
    // either nullptr or a string which that routine can free.
    return g_pfnAllocComString != nullptr ? g_pfnAllocComString(wszText) : com.pfnAllocString(wszText);
}

void LogSecurityFailure(HRESULT hr)
{
    Debug("IsHotFixIDApplied() CoInitializeSecurity Failed");
    // Only the low 16 bits are logged: RPC_E_TOO_LATE, 0x80010119, appears as 281 (0x0119).
    DebugFormat("%lu", static_cast<unsigned long>(hr & 0xFFFF));
    if (hr == RPC_E_TOO_LATE)
        Debug("IsHotFixIDApplied() CoInitializeSecurity Failed:RPC_E_TOO_LATE");
    else if (hr == RPC_E_NO_GOOD_SECURITY_PACKAGES)
        Debug("IsHotFixIDApplied() CoInitializeSecurity Failed:RPC_E_NO_GOOD_SECURITY_PACKAGES");
    else
        Debug("IsHotFixIDApplied() CoInitializeSecurity Failed:E_OUT_OF_MEMORY");
}

// Counts the returned objects and tallies their HotFixID values.
void ReadResults(const ComLibrary& com, IEnumWbemClassObject* pEnumerator, HotFixIdTally* pTally)
{
    // The pointer does not change inside the loop, so this test only covers a null enumerator; the
    // loop ends at the break below.
    while (pEnumerator != nullptr)
    {
        IWbemClassObject* pObject = nullptr;
        ULONG uReturn = 0;
        // The query was started with WBEM_FLAG_RETURN_IMMEDIATELY, so this call waits for the
        // data. A failure leaves uReturn at 0 and ends the loop like the end of the results; ids
        // not read by then count as missing.
        pEnumerator->Next(LONG(WBEM_INFINITE), 1, &pObject, &uReturn);
        if (uReturn == 0)
        {
            Debug("IsHotFixIDApplied() :: if(0 == uReturn)");
            break;
        }
        VARIANT value;
        com.pfnVariantInit(&value);
        // The type test matters because a property without a value comes back as VT_NULL, and
        // bstrVal would then hold no string.
        if (SUCCEEDED(pObject->Get(L"HotFixID", 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR &&
            value.bstrVal != nullptr)
        {
            char szId[MAX_PATH] = {};
            if (WideCharToMultiByte(CP_ACP, 0, value.bstrVal, -1, szId, sizeof(szId), nullptr, nullptr) != 0)
                pTally->Note(szId);
        }
        // Frees the string inside the variant, so it must follow the conversion; szId is a
        // separate copy.
        com.pfnVariantClear(&value);
        pObject->Release();
    }
}

// The WMI conversation. Every path after COM came up releases what it obtained and uninitialises COM.
bool IsHotFixIDApplied(const char* const* ppszIds, int nCount)
{
    const ComLibrary* pCom = GetComLibrary();
    // S_FALSE, meaning COM was already up on this thread, passes as success and still needs the
    // matching CoUninitialize at the end. A failed call must not be matched by one, hence the
    // direct return.
    HRESULT hr = pCom != nullptr ? pCom->pfnInitialize(nullptr, COINIT_MULTITHREADED) : E_FAIL;
    if (FAILED(hr))
    {
        Debug("IsHotFixIDApplied() CoInitializeEx Failed");
        return false;
    }
    const ComLibrary& com = *pCom;
    // Process-wide security can be set only once, so this fails with RPC_E_TOO_LATE when other
    // code in the process has set it already.
    hr = com.pfnInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    if (FAILED(hr))
        LogSecurityFailure(hr); // the query may still work with the security already in force

    // Everything the cleanup touches is declared and nulled before the first goto: C++ forbids a
    // jump past an initialisation, and the labels below must be able to tell what was obtained.
    bool bResult = false;
    IWbemLocator* pLocator = nullptr;
    IWbemServices* pServices = nullptr;
    IEnumWbemClassObject* pEnumerator = nullptr;
    BSTR bstrNamespace = nullptr, bstrLanguage = nullptr, bstrQuery = nullptr;
    char szQuery[MAX_PATH] = {};

    if (FAILED(com.pfnCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                     reinterpret_cast<void**>(&pLocator))))
    {
        Debug("IsHotFixIDApplied() CoCreateInstance Failed");
        goto done;
    }
    // Uses the library's routine directly, so a replaced allocator affects only the language and
    // query strings, and its failure shows up after the connection is made.
    bstrNamespace = com.pfnAllocString(L"ROOT\\CIMV2");
    if (bstrNamespace == nullptr)
        goto exception;
    if (FAILED(pLocator->ConnectServer(bstrNamespace, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                       &pServices)))
    {
        Debug("IsHotFixIDApplied() ConnectServer Failed");
        goto done;
    }
    // Has to precede ExecQuery, the first call made through this proxy, so that the WMI side may
    // impersonate the caller while it answers.
    if (FAILED(com.pfnSetProxyBlanket(pServices, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                      RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                      EOAC_NONE)))
    {
        Debug("IsHotFixIDApplied() CoSetProxyBlanket Failed");
        goto done;
    }

    if (!BuildHotFixQuery(ppszIds, nCount, szQuery, sizeof(szQuery)))
        goto done;
    Debug("Final query to check for KB : ");
    Debug(szQuery);
    bstrLanguage = MakeComString(com, "WQL");
    bstrQuery = MakeComString(com, szQuery);
    if (bstrLanguage == nullptr || bstrQuery == nullptr)
        goto exception;
    if (FAILED(pServices->ExecQuery(bstrLanguage, bstrQuery,
                                    WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                    &pEnumerator)))
    {
        Debug("IsHotFixIDApplied() ExecQuery Failed");
        goto done;
    }
    {
        // The braces end the scope of tally before the labels; without them the earlier gotos
        // would cross its initialisation and the code would not compile.
        HotFixIdTally tally(ppszIds, nCount);
        ReadResults(com, pEnumerator, &tally);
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
    // SysFreeString accepts null, so strings not yet made need no test here; the interface
    // pointers below do.
    com.pfnFreeString(bstrQuery);
    com.pfnFreeString(bstrLanguage);
    com.pfnFreeString(bstrNamespace);
    if (pServices != nullptr)
        pServices->Release();
    if (pLocator != nullptr)
        pLocator->Release();
    if (pEnumerator != nullptr)
        pEnumerator->Release();
    // Comes last because the interfaces must be released while COM is still up on this thread.
    com.pfnUninitialize();
    return bResult;
}
} // namespace

void SetComStringAllocator(ComStringAllocator pfnAllocate)
{
    g_pfnAllocComString = pfnAllocate;
}

bool IsKBApplied(DWORD dwOSCode, const char* const* ppszIds, int nCount)
{
    Debug("IsKBApplied() Start");
    DebugFormat("Current OS : %lu", static_cast<unsigned long>(dwOSCode));
    DebugFormat("KB count : %d", nCount);
    // Answered before COM is loaded, so an empty list costs nothing and never counts as installed.
    if (ppszIds == nullptr || nCount <= 0)
        return false;
    return IsHotFixIDApplied(ppszIds, nCount);
}
