// The string resources the DLL planting guard shows; the executable's string table holds them under these ids.
#pragma once

#define IDS_DLL_GUARD_WARNING 133
#define IDS_DLL_GUARD_CAPTION 134
