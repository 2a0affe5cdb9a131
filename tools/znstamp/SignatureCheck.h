// The Authenticode signature of a stamped file: the digest it signs, compared with the file's own.
#pragma once

#include "PeImage.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct SignatureCheck
{
    bool bChecked;         // false: this build cannot check signatures (why)
    bool bReadable;        // the certificate table holds a PKCS#7 SignedData with an Authenticode digest
    bool bDigestMatches;   // that digest is the file's own
    bool bSignerVerified;  // the signer's signature over that digest holds (the chain is not judged)
    std::string subject;   // the signer's certificate subject
    std::string algorithm; // the digest's name
    std::string why;       // what could not be read
};

// Reads the signature of a file that has a certificate table and recomputes the image digest: every byte of
// the file up to the certificate table but the checksum and the certificate table's directory entry.
SignatureCheck CheckSignature(const uint8_t* pbFile, size_t cbFile, const PeLayout& layout);
