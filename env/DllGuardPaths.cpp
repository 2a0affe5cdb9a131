/*
 * Holds the DLL names the planting guard looks for and turns one of them into the path to rename
 * from, the path to rename to and the path to show. The table and its count are fixed data and the
 * builder keeps no state, so calls may come in any order. With the folder C:\Temp\, process id
 * 1234 and lpk.dll it yields \\?\C:\Temp\lpk.dll, \\?\C:\Temp\1234_lpk.dll and C:\Temp\lpk.dll.
 */
#include "env/DllGuardPaths.h"

#include "env/BoundedText.h"

// The position matters: a refused scan reports an index into this table, such as 5 for
// ws2help.dll. The extern declaration in the header gives the array external linkage, which a
// const array would otherwise lack.
const wchar_t* const kGuardedDlls[] = {
    L"lpk.dll",          L"usp10.dll",          L"clbcatq.dll",   L"comres.dll",        L"ws2_32.dll",
    L"ws2help.dll",      L"psapi.dll",          L"ieframe.dll",   L"ntshrui.dll",       L"atl.dll",
    L"setupapi.dll",     L"apphelp.dll",        L"userenv.dll",   L"netapi32.dll",      L"shdocvw.dll",
    L"crypt32.dll",      L"msasn1.dll",         L"cryptui.dll",   L"wintrust.dll",      L"shell32.dll",
    L"secur32.dll",      L"cabinet.dll",        L"oleaccrc.dll",  L"ntmarta.dll",       L"profapi.dll",
    L"WindowsCodecs.dll", L"srvcli.dll",        L"cscapi.dll",    L"slc.dll",           L"imageres.dll",
    L"dnsapi.DLL",       L"IPHLPAPI.DLL",       L"winnsi.dll",    L"netutils.dll",      L"mpr.dll",
    L"devrtl.dll",       L"propsys.dll",        L"mlang.dll",     L"samcli.dll",        L"samlib.dll",
    L"wkscli.dll",       L"dfscli.dll",         L"browcli.dll",   L"rasadhlp.dll",      L"dhcpcsvc6.dll",
    L"dhcpcsvc.dll",     L"xmllite.dll",        L"linkinfo.dll",  L"cryptsp.dll",       L"RpcRtRemote.dll",
    L"aclui.dll",        L"dsrole.dll",         L"PeerDist.dll",  L"cryptnet.dll",      L"cryptbase.dll",
    L"gpapi.dll",        L"ncrypt.dll",         L"SensApi.dll",   L"msctf.dll",         L"imagehlp.dll",
    L"rsaenh.dll",       L"bcrypt.dll",         L"bcryptprimitives.dll", L"Wldap32.dll", L"winhttp.dll",
    L"webio.dll",        L"nsi.dll",            L"sspicli.dll",   L"credssp.dll",       L"mswsock.dll",
    L"WSHTCPIP.DLL",     L"wship6.dll",         L"ole32.dll",     L"cfgmgr32.dll",      L"FWPUCLNT.DLL",
    L"oleaut32.dll",     L"devobj.dll",         L"ntasn1.dll",    L"ntdll.dll",         L"KernelBase.dll",
    L"oledlg.dll",       L"comctl32.dll",       L"SHCore.dll",    L"scdetour.dll",      L"detoured.dll",
    L"uxtheme.dll",      L"dwmapi.dll",         L"kernel.appcore.dll", L"fltLib.dll",   L"spinf.dll",
    L"spfileq.dll",      L"scecli.dll",         L"mprmsg.dll",    L"drvstore.dll",      L"sxs.dll",
};
// Follows the initialiser, so a new name needs no other edit. The header declares the array
// without a bound, so other files must use this count instead of sizeof.
const size_t kGuardedDllCount = sizeof(kGuardedDlls) / sizeof(kGuardedDlls[0]);

bool BuildGuardPaths(const wchar_t* pszFolder, bool bExePathHasTwoBackslashes, unsigned uProcessId,
                     const wchar_t* pszName, GuardPaths* pPaths)
{
    // The prefix lifts the usual MAX_PATH limit. Put before a path that already starts with two
    // backslashes, it would give a name Windows cannot resolve.
    const wchar_t* pszSourceForm = bExePathHasTwoBackslashes ? L"%s%s" : L"\\\\?\\%s%s";
    const wchar_t* pszTargetForm = bExePathHasTwoBackslashes ? L"%s%u_%s" : L"\\\\?\\%s%u_%s";
    // The chain stops at the first path that does not fit and leaves the later buffers unwritten,
    // so none of the three may be used after false.
    return StringCchPrintfW(pPaths->szSource, kGuardPathChars, pszSourceForm, pszFolder, pszName) == 0 &&
           StringCchPrintfW(pPaths->szTarget, kGuardPathChars, pszTargetForm, pszFolder, uProcessId, pszName) == 0 &&
           StringCchPrintfW(pPaths->szShown, kGuardPathChars, L"%s%s", pszFolder, pszName) == 0;
}
