#include "env/LibraryLoading.h"

#include "env/AnsiText.h"
#include "env/BoundedText.h"
#include "env/OwnedHandle.h"

#include <wintrust.h>

#include <cstring>
#include <cwchar>

namespace
{
// Room for a path as the file system gives it for an open file, long form included.
constexpr size_t kLongPathChars = 1024;

// WINTRUST_ACTION_GENERIC_VERIFY_V2
const GUID kVerifyActionGeneric = {
    0xaac56b, 0xcd44, 0x11d0, {0x8c, 0xc2, 0x00, 0xc0, 0x4f, 0xc2, 0x95, 0xee}};
// What the verification answers when a certificate's revocation state could not be learned (the server
// offline, or no revocation information): not the answer for a revoked one (CERT_E_REVOKED).
bool RevocationUnknown(LONG lResult)
{
    return lResult == LONG(0x800B010E)     // CERT_E_REVOCATION_FAILURE
           || lResult == LONG(0x80092012)  // CRYPT_E_NO_REVOCATION_CHECK
           || lResult == LONG(0x80092013); // CRYPT_E_REVOCATION_OFFLINE
}

// A signer's certificate as encoded bytes; a code-signing certificate takes a few kilobytes.
struct SignerCertificate
{
    BYTE ab[16384];
    DWORD cb;
};

typedef LONG(WINAPI* PFN_WIN_VERIFY_TRUST)(HWND, GUID*, LPVOID);
typedef CRYPT_PROVIDER_DATA*(WINAPI* PFN_PROV_DATA_FROM_STATE)(HANDLE);
typedef CRYPT_PROVIDER_SGNR*(WINAPI* PFN_PROV_SIGNER_FROM_CHAIN)(CRYPT_PROVIDER_DATA*, DWORD, BOOL, DWORD);
typedef CRYPT_PROVIDER_CERT*(WINAPI* PFN_PROV_CERT_FROM_CHAIN)(CRYPT_PROVIDER_SGNR*, DWORD);

class WinTrust
{
public:
    WinTrust()
    {
        m_hModule = LoadSystemLibrary(L"wintrust.dll");
        if (m_hModule == nullptr)
            return;
        m_pfnVerify = ModuleProc<PFN_WIN_VERIFY_TRUST>(m_hModule, "WinVerifyTrust");
        m_pfnProvData = ModuleProc<PFN_PROV_DATA_FROM_STATE>(m_hModule, "WTHelperProvDataFromStateData");
        m_pfnSigner = ModuleProc<PFN_PROV_SIGNER_FROM_CHAIN>(m_hModule, "WTHelperGetProvSignerFromChain");
        m_pfnCert = ModuleProc<PFN_PROV_CERT_FROM_CHAIN>(m_hModule, "WTHelperGetProvCertFromChain");
    }
    ~WinTrust()
    {
        if (m_hModule != nullptr)
            FreeLibrary(m_hModule);
    }
    WinTrust(const WinTrust&) = delete;
    WinTrust& operator=(const WinTrust&) = delete;

    // Verifies the file's Authenticode signature and copies its signer's certificate. Revocation is
    // checked along the chain; only where the system cannot learn it is the signature taken on its own.
    bool VerifiedSigner(HANDLE hFile, const wchar_t* pwszPath, SignerCertificate* pSigner)
    {
        pSigner->cb = 0;
        if (m_pfnVerify == nullptr || m_pfnProvData == nullptr || m_pfnSigner == nullptr ||
            m_pfnCert == nullptr)
            return false;
        LONG lResult = Verify(hFile, pwszPath, WTD_REVOKE_WHOLECHAIN, pSigner);
        if (RevocationUnknown(lResult))
            lResult = Verify(hFile, pwszPath, WTD_REVOKE_NONE, pSigner);
        return lResult == 0 && pSigner->cb > 0;
    }

private:
    LONG Verify(HANDLE hFile, const wchar_t* pwszPath, DWORD dwRevocation, SignerCertificate* pSigner)
    {
        pSigner->cb = 0;
        // The file is read through the caller's handle, from the start.
        SetFilePointer(hFile, 0, nullptr, FILE_BEGIN);
        WINTRUST_FILE_INFO file = {};
        file.cbStruct = sizeof(file);
        file.pcwszFilePath = pwszPath;
        file.hFile = hFile;
        WINTRUST_DATA data = {};
        data.cbStruct = sizeof(data);
        data.dwUIChoice = WTD_UI_NONE;
        data.fdwRevocationChecks = dwRevocation;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &file;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        data.dwProvFlags = dwRevocation == WTD_REVOKE_NONE ? 0 : WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
        GUID action = kVerifyActionGeneric;
        LONG lResult = m_pfnVerify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        if (lResult == 0)
            lResult = CopySigner(data.hWVTStateData, pSigner) ? 0 : LONG(TRUST_E_NOSIGNATURE);
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        m_pfnVerify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        return lResult;
    }

    // The certificate the first signer signed with, as the verification found it.
    bool CopySigner(HANDLE hState, SignerCertificate* pSigner)
    {
        CRYPT_PROVIDER_DATA* pProvider = hState != nullptr ? m_pfnProvData(hState) : nullptr;
        CRYPT_PROVIDER_SGNR* pSgnr = pProvider != nullptr ? m_pfnSigner(pProvider, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT* pCert =
            pSgnr != nullptr && pSgnr->csCertChain > 0 ? m_pfnCert(pSgnr, 0) : nullptr;
        if (pCert == nullptr || pCert->pCert == nullptr || pCert->pCert->cbCertEncoded == 0 ||
            pCert->pCert->cbCertEncoded > sizeof(pSigner->ab))
            return false;
        memcpy(pSigner->ab, pCert->pCert->pbCertEncoded, pCert->pCert->cbCertEncoded);
        pSigner->cb = pCert->pCert->cbCertEncoded;
        return true;
    }

    HMODULE m_hModule = nullptr;
    PFN_WIN_VERIFY_TRUST m_pfnVerify = nullptr;
    PFN_PROV_DATA_FROM_STATE m_pfnProvData = nullptr;
    PFN_PROV_SIGNER_FROM_CHAIN m_pfnSigner = nullptr;
    PFN_PROV_CERT_FROM_CHAIN m_pfnCert = nullptr;
};

// The plain path an open file really has. False when the system cannot tell it.
bool PathOfHandle(HANDLE hFile, WCHAR* pwszPath)
{
    WCHAR wszFinal[kLongPathChars];
    DWORD cch = GetFinalPathNameByHandleW(hFile, wszFinal, DWORD(kLongPathChars), FILE_NAME_NORMALIZED);
    return cch > 0 && cch < kLongPathChars && PlainPathFromFinal(wszFinal, pwszPath, kLongPathChars);
}
} // namespace

void NarrowLibrarySearch()
{
    // Both are optional services of the running system: a system without them keeps its own search.
    using SetDllDirectoryWFn = BOOL(WINAPI*)(LPCWSTR);
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    if (auto pfnSetDllDirectory = LoadedModuleProc<SetDllDirectoryWFn>(L"kernel32.dll", "SetDllDirectoryW"))
        pfnSetDllDirectory(L"");
    if (auto pfnSetDefault =
            LoadedModuleProc<SetDefaultDllDirectoriesFn>(L"kernel32.dll", "SetDefaultDllDirectories"))
        pfnSetDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

FARPROC LoadedModuleProcAddress(const wchar_t* pszModule, const char* pszName)
{
    // GetModuleHandle only finds a module already in the process; it never loads one.
    HMODULE hModule = GetModuleHandleW(pszModule);
    return hModule != nullptr ? GetProcAddress(hModule, pszName) : nullptr;
}

bool SystemLibraryPath(const wchar_t* pszName, wchar_t* pszPath)
{
    // A bare file name: nothing that could lead out of the system folder.
    if (pszName == nullptr || pszName[0] == 0 || wcspbrk(pszName, L"\\/:") != nullptr ||
        wcscmp(pszName, L".") == 0 || wcscmp(pszName, L"..") == 0)
        return false;
    UINT cch = GetSystemDirectoryW(pszPath, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH)
        return false;
    if (pszPath[cch - 1] != L'\\' && StringCchCatW(pszPath, MAX_PATH, L"\\") != S_OK)
        return false;
    return StringCchCatW(pszPath, MAX_PATH, pszName) == S_OK;
}

HMODULE LoadSystemLibrary(const wchar_t* pszName)
{
    wchar_t szPath[MAX_PATH];
    if (!SystemLibraryPath(pszName, szPath))
        return nullptr;
    HMODULE hModule = LoadLibraryExW(szPath, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A system without the search flags (Windows 7 before KB2533623) refuses them as a bad parameter. The
    // file is still taken by its full path; its imports are then looked for in its own folder first.
    if (hModule == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
        hModule = LoadLibraryExW(szPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return hModule;
}

bool FileSignerMatches(HANDLE hFile, HANDLE hSignedBy)
{
    if (hFile == INVALID_HANDLE_VALUE || hFile == nullptr || hSignedBy == INVALID_HANDLE_VALUE ||
        hSignedBy == nullptr)
        return false;
    WCHAR wszFile[kLongPathChars], wszSignedBy[kLongPathChars];
    if (!PathOfHandle(hFile, wszFile) || !PathOfHandle(hSignedBy, wszSignedBy))
        return false;
    // Static: two certificates' room is more than the stack of this thread should carry.
    static SignerCertificate s_expected, s_found;
    WinTrust trust;
    // Unsigned, altered or revoked, the executable vouches for nothing beside it.
    if (!trust.VerifiedSigner(hSignedBy, wszSignedBy, &s_expected) ||
        !trust.VerifiedSigner(hFile, wszFile, &s_found))
        return false;
    // The very certificate, not one that merely carries the same names.
    return s_found.cb == s_expected.cb && memcmp(s_found.ab, s_expected.ab, s_found.cb) == 0;
}

HMODULE LoadPinnedLibrary(HANDLE hFile)
{
    WCHAR wszPath[kLongPathChars];
    if (!PathOfHandle(hFile, wszPath))
        return nullptr;
    // Its own dependencies come from the system folder only: its folder may hold anything (a download
    // folder), and whatever lies there beside it carries no signature that was checked.
    return LoadLibraryExW(wszPath, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

ProductLibraryLoad LoadProductLibrary(const char* pszPath, bool bBesideExecutable, HANDLE hSignedBy,
                                      HMODULE* phLibrary)
{
    *phLibrary = nullptr;
    if (!bBesideExecutable)
    {
        // The product's own folder, which its installer wrote: the library may need others of the product.
        *phLibrary = LoadLibraryExA(pszPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        return *phLibrary != nullptr ? ProductLibraryLoad::Loaded : ProductLibraryLoad::Failed;
    }
    // A library beside the executable may have been put there by anyone (a download folder): only one
    // signed by the executable's own signer is taken. It is pinned (no writing, renaming or deleting) from
    // the signature check until it is loaded, and the file loaded is the one checked, by the path its
    // handle really has.
    OwnedHandle pinned(CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!pinned.IsValid())
        return ProductLibraryLoad::Failed;
    if (!FileSignerMatches(pinned.Get(), hSignedBy))
        return ProductLibraryLoad::NotSigned;
    *phLibrary = LoadPinnedLibrary(pinned.Get());
    return *phLibrary != nullptr ? ProductLibraryLoad::Loaded : ProductLibraryLoad::Failed;
}
