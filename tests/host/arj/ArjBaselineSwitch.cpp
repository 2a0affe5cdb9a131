// With ZN_ARJ_BASELINE set, every test of this program runs on the reader's baseline code (table CRC, baseline
// decoding loops), so that the code for processors without the wider instructions is tested on this one too.
#include "arj/ArjProcessor.h"

#include <cstdlib>

namespace
{

struct BaselineSwitch
{
    BaselineSwitch()
    {
        const char* psz = getenv("ZN_ARJ_BASELINE");
        if (psz != nullptr && *psz != '\0')
        {
            UseBaselineCodeOnly(true);
        }
    }
} s_baselineSwitch;

} // namespace
