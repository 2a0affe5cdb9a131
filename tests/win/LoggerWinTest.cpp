// The logger facade against Wine's real registry and loader, in probe processes of its own: the product
// folder registered under App Paths holds tracecfg.ini and the logrelay.dll double.
#include "WinTestSupport.h"
#include "env/LayoutDirection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

using namespace wintest;

namespace
{
const char* const kAppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\coreapp.exe";

// Splits the double's record into one list of fields per line. A tab at the end gives a last empty
// field, so "a\tb\t" becomes "a", "b" and "", which the SetConfig check relies on. A file that
// cannot be read gives no calls, the same as a run in which the library was never called.
std::vector<std::vector<std::string>> Calls(const std::string& path)
{
    std::string text;
    std::vector<std::vector<std::string>> calls;
    if (!ReadFile(path, &text))
        return calls;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        // The rest after the last tab, or the whole line when it has none.
        fields.push_back(line.substr(start));
        calls.push_back(fields);
    }
    return calls;
}

// A product folder with the configuration and a library, registered for the probe's run.
class LoggerRun
{
public:
    // Whichever library is asked for is copied under the name logrelay.dll, so a test can swap in
    // a double with other exports. The key is written last, once the folder it names is filled.
    LoggerRun(const char* pszLibrary, const std::string& tracecfg)
    {
        m_product = m_folder.Path() + "product\\";
        CreateDirectoryA(m_product.c_str(), nullptr);
        CreateDirectoryA((m_folder.Path() + "run").c_str(), nullptr);
        CopyFileA((BuildFolder() + pszLibrary).c_str(), (m_product + "logrelay.dll").c_str(), FALSE);
        WriteFile(m_product + "tracecfg.ini", "[AV_LOG_CONFIG_SECTION]\r\n" + tracecfg);
        HKEY hKey;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAppPaths, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &hKey,
                        nullptr);
        RegSetValueExA(hKey, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(m_product.c_str()),
                       DWORD(m_product.size() + 1));
        RegCloseKey(hKey);
    }
    // The key and the variables belong to the machine and to this process, so they would reach
    // later tests if left behind. ZN_LOGRELAY_SUBSCRIBE is cleared here although a test sets it,
    // not this class.
    ~LoggerRun()
    {
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kAppPaths, KEY_WOW64_32KEY, 0);
        SetEnvironmentVariableA("ZN_LOGRELAY_RECORD", nullptr);
        SetEnvironmentVariableA("ZN_LOGRELAY_SUBSCRIBE", nullptr);
    }

    // Runs the probe under the given file name; returns its output.
    std::string Run(const char* pszName)
    {
        // The logger behaves differently by the name of the running file, so the probe is copied
        // under the name wanted instead of being told it.
        std::string exe = m_folder.Path() + "run\\" + pszName;
        CopyFileA((BuildFolder() + "zn_logger_probe.exe").c_str(), exe.c_str(), FALSE);
        SetEnvironmentVariableA("ZN_LOGRELAY_RECORD", Record().c_str());
        // The TRUE makes the output handle inheritable; together with the TRUE passed to
        // CreateProcessA it lets the probe write into the file.
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        std::string out = m_folder.Path() + "out.txt";
        HANDLE hOut =
            CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = hOut;
        startup.hStdError = hOut;
        PROCESS_INFORMATION process = {};
        // CreateProcessA takes the command line as a writable buffer, hence a string of its own
        // and not a literal.
        std::string command = "\"" + exe + "\"";
        // If the probe cannot be started the output stays empty, and the caller's comparison with
        // "instances=1\n" fails.
        if (CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process))
        {
            // Waits at most 60 seconds, so a hanging probe cannot block the tests for good.
            WaitForSingleObject(process.hProcess, 60000);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        // Closed before the file is read back.
        CloseHandle(hOut);
        std::string text;
        ReadFile(out, &text);
        // Turns "instances=1\r\n" into "instances=1\n", the form the tests compare with.
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }
    std::string Record() const { return m_folder.Path() + "relay.txt"; }
    const std::string& Product() const { return m_product; }

private:
    ScratchFolder m_folder;
    std::string m_product;
};

// The product folder helper must read the App Paths key the run registered.
#define REQUIRE_PRODUCT_FOLDER()                                                                             \
    do                                                                                                       \
    {                                                                                                        \
        char szProduct[1024];                                                                                \
        if (!CFGetProductPath(szProduct, sizeof(szProduct)))                                                 \
            FAIL() << "the product folder helper did not read the App Paths key";                            \
    } while (0)

TEST(CZNInfraLogger, SubscribesConfiguresForwardsAndTearsDown)
{
    // The backup count of 0 and the missing file size both reach SetConfig as 10, and a level of
    // -1 leaves the level and its two flags at 0.
    LoggerRun run("zn_logrelay_double.dll", "logenable=1\r\nmaxbackupsize=0\r\nlogtracelevel=-1\r\n");
    // Has to follow run, which registers the folder. It is a macro because FAIL returns from the
    // function it stands in, and here that must be the test itself.
    REQUIRE_PRODUCT_FOLDER();
    EXPECT_EQ(run.Run("znunpack.exe"), "instances=1\n");
    auto calls = Calls(run.Record());
    // One Subscribe, one SetConfig, five WriteLog and one UnSubscribe. This stops the test on
    // another count, since the lines below index up to calls[7].
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"Subscribe", "1", "1"}));
    // After the call's name come the record's fields in their order in memory: product, log path,
    // the flag and level, the second flag, backup count, size, the reserved field, date format and
    // module levels. The log file takes the program's name with .log in the product's LOGS folder.
    EXPECT_EQ(calls[1],
              (std::vector<std::string>{"SetConfig", "ZN", run.Product() + "LOGS\\znunpack.log", "0", "0",
                                        "0", "10", "10", "0", "2006-01-02T15:04:05.999", ""}));
    // 1023 characters must still arrive whole; the record after it shows that a text too long is
    // replaced by a notice, not cut.
    std::string exact(1023, 'x');
    // The format handed on is "%s" in each record, with the finished text as the last field, so a
    // percent sign in a message is not interpreted again by the library.
    std::vector<std::vector<std::string>> records = {
        {"WriteLog", "0", "%s", "znunpack.exe", "ZNUnPackDlg.cpp", "Probe::Failure", "11", "failed 2"},
        {"WriteLog", "2", "%s", "znunpack.exe", "ZNUnPackDlg.cpp", "Probe::Progress", "22", "step"},
        {"WriteLog", "3", "%s", "znunpack.exe", " ", "Probe::Other", "33", "other"},
        {"WriteLog", "2", "%s", "znunpack.exe", "b.cpp", "Probe::Exact", "44", exact},
        {"WriteLog", "2", "%s", "znunpack.exe", "b.cpp", "Probe::TooLong", "55", "INSUFFICIENT BUFFER."},
    };
    // The first two calls are Subscribe and SetConfig, so record i is call 2 + i.
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(calls[2 + i], records[i]) << i;
    EXPECT_EQ(calls[7], (std::vector<std::string>{"UnSubscribe", "1"}));
}

TEST(CZNInfraLogger, SetUpFailuresDropEveryRecord)
{
    // An empty list means the library was never called. With the refused subscription, Subscribe
    // is the only call: no configuration, records or teardown follow it.
    struct Case
    {
        const char* pszName;
        const char* pszLibrary;
        const char* pszTracecfg;
        const char* pszSubscribeResult;
        std::vector<std::string> calls; // the first field of each call
    } cases[] = {
        {"logs disabled", "zn_logrelay_double.dll", "logenable=0\r\n", nullptr, {}},
        {"disabled for this process",
         "zn_logrelay_double.dll",
         "logenable=1\r\nmodulewiselogdisable=ZNUNPACK.EXE\r\n",
         nullptr,
         {}},
        {"Subscribe refuses", "zn_logrelay_double.dll", "logenable=1\r\n", "5", {"Subscribe"}},
        {"no UnSubscribe export", "zn_logrelay_double_partial.dll", "logenable=1\r\n", nullptr, {}},
    };
    for (const Case& c : cases)
    {
        // A new folder and record for each case, so calls cannot carry over from the one before.
        LoggerRun run(c.pszLibrary, c.pszTracecfg);
        REQUIRE_PRODUCT_FOLDER();
        // Set before the run because the probe inherits the environment at its start; a null
        // removes the variable.
        SetEnvironmentVariableA("ZN_LOGRELAY_SUBSCRIBE", c.pszSubscribeResult);
        EXPECT_EQ(run.Run("znunpack.exe"), "instances=1\n") << c.pszName;
        std::vector<std::string> names;
        for (const auto& call : Calls(run.Record()))
            names.push_back(call[0]);
        EXPECT_EQ(names, c.calls) << c.pszName;
    }
}

TEST(CZNInfraLogger, AnotherFileNameForwardsWithoutSubscribing)
{
    LoggerRun run("zn_logrelay_double.dll", "logenable=1\r\n");
    REQUIRE_PRODUCT_FOLDER();
    // The same five records are forwarded under this name, but without Subscribe or SetConfig
    // before them.
    EXPECT_EQ(run.Run("Setup_Core.exe"), "instances=1\n");
    std::vector<std::string> names;
    for (const auto& call : Calls(run.Record()))
        names.push_back(call[0]);
    // No teardown call either: UnSubscribe only follows a subscription.
    EXPECT_EQ(names, std::vector<std::string>(5, "WriteLog"));
}
} // namespace
