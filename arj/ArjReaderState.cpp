#include "arj/ArjReaderState.h"

// Zero-filled at process start and never freed.
ArjReaderState g_arj;

void ResetDecoderTables()
{
    static_cast<ArjDecoderTables&>(g_arj) = ArjDecoderTables{};
}
