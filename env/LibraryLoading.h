// How this process reaches code outside its own image. Every run is elevated, so a library taken from a
// folder a user can write to (the download folder, the current folder, PATH) would run with administrator
// rights. Three ways in, and no other:
//  - a routine of a module the process has already loaded (kernel32.dll, ntdll.dll) is looked up by the
//    module's name: nothing is loaded for it, and a missing routine is a defined answer (nullptr);
//  - a system library is loaded from the system folder by its full path, its own imports from there too;
//  - the product's logging library is the one library loaded from elsewhere: from the product folder, or
//    from beside the executable only when the executable's own signer signed it (LoadProductLibrary).
#pragma once

#include <windows.h>

// Narrows the process's own library search: the current directory leaves it, and a library loaded by name
// alone is looked for in the system folder only. Called first thing in the run.
void NarrowLibrarySearch();

// A routine of a module already in the process, by the module's name; nullptr when the module is not
// loaded or has no such routine.
FARPROC LoadedModuleProcAddress(const wchar_t* pszModule, const char* pszName);
template <typename Fn> Fn LoadedModuleProc(const wchar_t* pszModule, const char* pszName)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(LoadedModuleProcAddress(pszModule, pszName)));
}

// A routine of a module the caller holds; nullptr for no module or no such routine.
template <typename Fn> Fn ModuleProc(HMODULE hModule, const char* pszName)
{
    return hModule != nullptr
               ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(hModule, pszName)))
               : nullptr;
}

// The full path of the system library pszName (a bare file name) in the system folder, into MAX_PATH
// characters. False when the folder cannot be told or the path does not fit.
bool SystemLibraryPath(const wchar_t* pszName, wchar_t* pszPath);
// Loads the system library pszName (a bare file name) from the system folder, its imports from there
// only; a file of that name anywhere else is never taken. nullptr when it cannot be loaded. The caller
// owns the reference (FreeLibrary).
HMODULE LoadSystemLibrary(const wchar_t* pszName);

enum class ProductLibraryLoad
{
    Loaded,
    NotSigned, // beside the executable, and not signed by the executable's own signer
    Failed,    // not there, not openable, or the loader refused it
};
// Loads the product's library at pszPath (ANSI code page). One found in the product folder is loaded as it
// is, its imports first from its own folder. One beside the executable (bBesideExecutable) is held open
// with no writing, renaming or deleting from the signature check until it is loaded, loaded only when
// FileSignerMatches(it, hSignedBy), by the path its handle really has, and its imports come from the
// system folder only. *phLibrary is the library on Loaded, nullptr otherwise.
ProductLibraryLoad LoadProductLibrary(const char* pszPath, bool bBesideExecutable, HANDLE hSignedBy,
                                      HMODULE* phLibrary);

// True when both open files carry an Authenticode signature that verifies (revocation checked where the
// system can learn it) and hFile's signer uses the very certificate hSignedBy's signer uses.
bool FileSignerMatches(HANDLE hFile, HANDLE hSignedBy);
// Loads the library held open as hFile by the path that handle really has, its dependencies searched for in
// the system folder only. nullptr when it cannot be loaded.
HMODULE LoadPinnedLibrary(HANDLE hFile);
