#include "arj/ArjReaderState.h"

// One per thread, zero-filled when the thread first uses it: member passes decode on several threads at once.
ZN_ARJ_THREAD_STATE ArjReaderState g_arj;

void ResetDecoderTables()
{
    static_cast<ArjDecoderTables&>(g_arj) = ArjDecoderTables{};
}
