// Stands in for the VC runtime packages vc_redist.exe and vc_redist_x32.exe (one program copied under
// both names). Appends to the file named by ZN_REDIST_RECORD (shared with the installer double, so the
// order of all runs shows):
//   redist-start=<own file name>\t<command line>\t<1 when started hidden>
//   argv=<own file name>\t<each argument as the run-time library splits it, tab-separated>
//   redist-end=<own file name>      after ZN_REDIST_SLEEP milliseconds (default 300)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
std::string Env(const char* pszName)
{
    char szValue[MAX_PATH];
    DWORD cch = GetEnvironmentVariableA(pszName, szValue, MAX_PATH);
    return (cch > 0 && cch < MAX_PATH) ? std::string(szValue, cch) : std::string();
}

void Append(const std::string& path, const std::string& line)
{
    FILE* f = fopen(path.c_str(), "ab");
    if (f == nullptr)
        return;
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}
} // namespace

int main(int argc, char** argv)
{
    char szExe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, szExe, MAX_PATH);
    std::string name = szExe;
    name.erase(0, name.find_last_of('\\') + 1);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    GetStartupInfoA(&startup);
    bool bHidden = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 && startup.wShowWindow == SW_HIDE;

    std::string record = Env("ZN_REDIST_RECORD");
    if (!record.empty())
    {
        Append(record, "redist-start=" + name + "\t" + GetCommandLineA() + "\t" + (bHidden ? "1" : "0"));
        if (!Env("ZN_REDIST_ARGV").empty())
        {
            std::string args = "argv=" + name;
            for (int i = 0; i < argc; ++i)
                args += std::string("\t") + argv[i];
            Append(record, args);
        }
    }
    std::string sleep = Env("ZN_REDIST_SLEEP");
    Sleep(sleep.empty() ? 300 : DWORD(strtoul(sleep.c_str(), nullptr, 10)));
    if (!record.empty())
        Append(record, "redist-end=" + name);
    return 3010; // asks for a restart, which the caller does not look at
}
