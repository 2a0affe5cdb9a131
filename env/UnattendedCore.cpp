#include "env/UnattendedCore.h"

#include "env/StubHeader.h"

bool HasInteractiveDesktop(const DesktopFacts& facts)
{
    if (facts.bStationKnown && !facts.bStationVisible)
        return false;
    if (facts.bSessionKnown && facts.uSessionId == 0)
        return false;
    return true;
}

bool RunShowsBoxesFor(int nInstallMode, bool bInteractiveDesktop)
{
    // Only exactly 1 is silent: every other mode shows the dialog, so it shows the boxes too.
    return nInstallMode != kInstallSilent && bInteractiveDesktop;
}
