// Whether a run may show a message box: the portable rule. Nobody may be there to click a box (a silent
// deployment, a service or a SYSTEM account's run), and a box nobody can click stops the run for good.
#pragma once

// What the process learnt about where its windows would appear. A fact that could not be learnt counts as
// unknown, and unknown facts never take a box away from a user who may be there.
struct DesktopFacts
{
    bool bStationKnown;   // the window station's flags could be read
    bool bStationVisible; // ... and it is the visible one (WSF_VISIBLE): windows on it reach a screen
    bool bSessionKnown;   // the process's session could be learnt
    unsigned uSessionId;  // session 0 is the services' own, where nobody is logged on
};

// True when the process's windows can reach a user: an invisible window station or session 0 say no.
bool HasInteractiveDesktop(const DesktopFacts& facts);
// True when the run shows its boxes: not in silent mode (exactly 1) and only with an interactive desktop.
bool RunShowsBoxesFor(int nInstallMode, bool bInteractiveDesktop);
