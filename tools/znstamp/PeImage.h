// Just enough of the PE format to stamp a bootstrapper: where the image ends and whether anything
// (an overlay or a certificate table) already follows it.
#pragma once

#include <cstddef>
#include <cstdint>

struct PeLayout
{
    uint64_t qwImageEnd;        // end of the headers or of the last section's raw data, whichever is later
    uint32_t dwCertTableOffset; // the security directory: a signed file has a certificate table
    uint32_t dwCertTableSize;
    bool bIs64Bit;
};

// Parses the headers of a PE file held in memory. Returns nullptr on success, or a message saying why the
// bytes are not a usable PE image: not a whole image, or one whose headers or sections lie in bytes 32-40,
// which the stub header overwrites.
const char* ParsePeLayout(const uint8_t* pbFile, size_t cbFile, PeLayout* pLayout);
