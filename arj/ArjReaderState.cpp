#include "arj/ArjReaderState.h"

// Zero-filled at process start and never freed.
ArjReaderState g_arj;
