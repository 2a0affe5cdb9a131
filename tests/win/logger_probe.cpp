// Drives the logger facade in a process of its own, so each run creates the one instance afresh:
// eight threads ask for it at once, then records of levels 1, 2 and 5 and one message too long for the
// record are written, and the program ends normally (which runs the teardown). Prints "instances=N".
#include "log/ZNInfraLogger.h"

#include <cstdio>
#include <string>

namespace
{
CZNInfraLogger* g_instances[8];

DWORD WINAPI AskForTheInstance(void* pSlot)
{
    *static_cast<CZNInfraLogger**>(pSlot) = CZNInfraLogger::GetInstance();
    return 0;
}
} // namespace

int main()
{
    HANDLE threads[8];
    for (int i = 0; i < 8; ++i)
        threads[i] = CreateThread(nullptr, 0, AskForTheInstance, &g_instances[i], 0, nullptr);
    WaitForMultipleObjects(8, threads, TRUE, INFINITE);
    int nDistinct = 0;
    for (int i = 0; i < 8; ++i)
    {
        CloseHandle(threads[i]);
        bool bSeen = false;
        for (int j = 0; j < i; ++j)
            bSeen = bSeen || g_instances[j] == g_instances[i];
        nDistinct += bSeen ? 0 : 1;
    }
    printf("instances=%d\n", nDistinct);

    CZNInfraLogger* pLogger = CZNInfraLogger::GetInstance();
    pLogger->WriteToLog(1, "C:\\src\\ui\\ZNUnPackDlg.cpp", "Probe::Failure", 11, "failed %u", 2u);
    pLogger->WriteToLog(2, "C:\\src\\ui\\ZNUnPackDlg.cpp", "Probe::Progress", 22, "%s", "step");
    pLogger->WriteToLog(5, "NoFolder.cpp", "Probe::Other", 33, "other");
    std::string exact(1023, 'x');
    pLogger->WriteToLog(2, "C:\\a\\b.cpp", "Probe::Exact", 44, "%s", exact.c_str());
    pLogger->WriteToLog(2, "C:\\a\\b.cpp", "Probe::TooLong", 55, "%s!", exact.c_str());
    return 0;
}
