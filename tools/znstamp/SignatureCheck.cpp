/*
 * Checks an executable's embedded Authenticode signature in two independent ways: whether the
 * digest stored in it matches the image, and whether the signer's key really signed that content.
 * The path runs from the certificate table to the PKCS#7 structure, then to the digest inside its
 * content, and then back to the file's bytes to compute the same digest. A step that fails before
 * the comparison sets the reason and returns, leaving the later results false. The layout must
 * come from a successful parse of the same bytes, since header offsets are used here without being
 * checked again. Without OpenSSL, only a reason is returned.
 */
#include "SignatureCheck.h"

#ifdef ZN_HAVE_OPENSSL
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr size_t kWinCertificateHeader = 8; // dwLength, wRevision, wCertificateType
constexpr const char* kSpcIndirectData = "1.3.6.1.4.1.311.2.1.4";

uint32_t ReadDword(const uint8_t* pb)
{
    return uint32_t(pb[0]) | uint32_t(pb[1]) << 8 | uint32_t(pb[2]) << 16 | uint32_t(pb[3]) << 24;
}

// Turns an OpenSSL free function into a unique_ptr deleter, so that every early return releases
// what was parsed so far.
template <typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;
// Frees the elements as well as the stack, which a plain stack free would leave behind.
void FreeSequence(ASN1_SEQUENCE_ANY* p)
{
    sk_ASN1_TYPE_pop_free(p, ASN1_TYPE_free);
}
using SequencePtr = std::unique_ptr<ASN1_SEQUENCE_ANY, Deleter<ASN1_SEQUENCE_ANY, FreeSequence>>;

} // namespace
#endif

SignatureCheck CheckSignature(const uint8_t* pbFile, size_t cbFile, const PeLayout& layout)
{
    SignatureCheck check{};
#ifndef ZN_HAVE_OPENSSL
    (void)pbFile;
    (void)cbFile;
    (void)layout;
    check.why = "this build of znstamp does not check signatures";
    return check;
#else
    // Set before any parsing: it says that a check was attempted, not that it succeeded.
    check.bChecked = true;
    uint64_t qwTableEnd = uint64_t(layout.dwCertTableOffset) + layout.dwCertTableSize;
    // More than 8 bytes must be present, which also makes the length field below readable.
    if (layout.dwCertTableSize <= kWinCertificateHeader || qwTableEnd > cbFile)
    {
        check.why = "the certificate table lies outside the file";
        return check;
    }
    const uint8_t* pbTable = pbFile + layout.dwCertTableOffset;
    uint32_t dwLength = ReadDword(pbTable);
    // The length counts its own 8-byte header, so an entry of 1032 bytes holds 1024 bytes of
    // signature. Only the first entry is examined.
    if (dwLength <= kWinCertificateHeader || dwLength > layout.dwCertTableSize)
    {
        check.why = "the certificate table's first entry has no room for a signature";
        return check;
    }
    // d2i functions advance the pointer they are given, so a separate one is passed.
    const unsigned char* p = pbTable + kWinCertificateHeader;
    Pkcs7Ptr pkcs7(d2i_PKCS7(nullptr, &p, long(dwLength - kWinCertificateHeader)));
    if (!pkcs7 || !PKCS7_type_is_signed(pkcs7.get()) || pkcs7->d.sign->contents == nullptr)
    {
        check.why = "the certificate table holds no PKCS#7 SignedData";
        return check;
    }
    // Borrowed from pkcs7, as are the sequence and content pointers taken from it below; pkcs7
    // must outlive them.
    PKCS7* pContents = pkcs7->d.sign->contents;
    char szOid[64] = "";
    // The last argument asks for the dotted number instead of a name, to compare with the
    // constant.
    OBJ_obj2txt(szOid, sizeof szOid, pContents->type, 1);
    if (strcmp(szOid, kSpcIndirectData) != 0 || pContents->d.other == nullptr ||
        pContents->d.other->type != V_ASN1_SEQUENCE)
    {
        check.why = "the signature's content is not an Authenticode digest";
        return check;
    }
    // SpcIndirectDataContent: the data's description, then the digest as a DigestInfo.
    const ASN1_STRING* pSequence = pContents->d.other->value.sequence;
    // OpenSSL keeps a SEQUENCE value with its tag and length, so it can be parsed again from its
    // first byte.
    const unsigned char* pc = ASN1_STRING_get0_data(pSequence);
    SequencePtr fields(d2i_ASN1_SEQUENCE_ANY(nullptr, &pc, ASN1_STRING_length(pSequence)));
    if (!fields || sk_ASN1_TYPE_num(fields.get()) < 2 ||
        sk_ASN1_TYPE_value(fields.get(), 1)->type != V_ASN1_SEQUENCE)
    {
        check.why = "the Authenticode content cannot be read";
        return check;
    }
    const ASN1_STRING* pDigestInfo = sk_ASN1_TYPE_value(fields.get(), 1)->value.sequence;
    pc = ASN1_STRING_get0_data(pDigestInfo);
    // X509_SIG has the shape of a DigestInfo: an algorithm and an octet string.
    std::unique_ptr<X509_SIG, Deleter<X509_SIG, X509_SIG_free>> digestInfo(
        d2i_X509_SIG(nullptr, &pc, ASN1_STRING_length(pDigestInfo)));
    if (!digestInfo)
    {
        check.why = "the Authenticode digest cannot be read";
        return check;
    }
    const X509_ALGOR* pAlgorithm = nullptr;
    const ASN1_OCTET_STRING* pDigest = nullptr;
    X509_SIG_get0(digestInfo.get(), &pAlgorithm, &pDigest);
    const ASN1_OBJECT* pAlgorithmOid = nullptr;
    X509_ALGOR_get0(&pAlgorithmOid, nullptr, nullptr, pAlgorithm);
    const EVP_MD* pMd = EVP_get_digestbyobj(pAlgorithmOid);
    if (pMd == nullptr)
    {
        check.why = "the signature uses a digest this build does not know";
        return check;
    }
    check.algorithm = EVP_MD_get0_name(pMd);

    // The stack is the caller's to free, but the certificates in it belong to pkcs7, hence
    // sk_X509_free without freeing the elements. The subject is read before anything is verified,
    // so it may be set even when the checks below fail.
    STACK_OF(X509)* pSigners = PKCS7_get0_signers(pkcs7.get(), nullptr, 0);
    if (pSigners != nullptr && sk_X509_num(pSigners) > 0)
    {
        char* pszSubject = X509_NAME_oneline(X509_get_subject_name(sk_X509_value(pSigners, 0)), nullptr, 0);
        if (pszSubject != nullptr)
        {
            check.subject = pszSubject;
            OPENSSL_free(pszSubject);
        }
    }
    sk_X509_free(pSigners);

    // The image digest: the file up to the certificate table, without the checksum and the table's entry.
    uint32_t dwPe = ReadDword(pbFile + 60);
    // 24 is the 4-byte signature plus the 20-byte COFF header. The checksum lies 64 bytes into the
    // optional header in both formats, while the security entry moves with the format.
    size_t nOptional = size_t(dwPe) + 24;
    size_t nChecksum = nOptional + 64;
    size_t nCertEntry = nOptional + (layout.bIs64Bit ? 144 : 128);
    size_t nEnd = layout.dwCertTableOffset;
    // Keeps the last length below from going under zero.
    if (nCertEntry + 8 > nEnd)
    {
        check.why = "the headers overlap the certificate table";
        return check;
    }
    std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>> ctx(EVP_MD_CTX_new());
    unsigned char abDigest[EVP_MAX_MD_SIZE];
    unsigned int nDigest = 0;
    // For a 32-bit image with its PE header at 128, the checksum is at 216 and the entry at 280:
    // bytes 0-215, 220-279 and 288 up to the table are hashed. Both gaps are left out because
    // signing itself changes those fields.
    bool bOk = ctx && EVP_DigestInit_ex(ctx.get(), pMd, nullptr) == 1 &&
               EVP_DigestUpdate(ctx.get(), pbFile, nChecksum) == 1 &&
               EVP_DigestUpdate(ctx.get(), pbFile + nChecksum + 4, nCertEntry - nChecksum - 4) == 1 &&
               EVP_DigestUpdate(ctx.get(), pbFile + nCertEntry + 8, nEnd - nCertEntry - 8) == 1 &&
               EVP_DigestFinal_ex(ctx.get(), abDigest, &nDigest) == 1;
    if (!bOk)
    {
        check.why = "the digest could not be computed";
        return check;
    }
    check.bReadable = true;
    // The lengths are compared first so that memcmp stays inside the stored digest.
    check.bDigestMatches = int(nDigest) == ASN1_STRING_length(pDigest) &&
                           memcmp(abDigest, ASN1_STRING_get0_data(pDigest), nDigest) == 0;

    // The stored digest is worth only what the signer's signature over it is: anyone can write a digest into
    // the content. The signed attributes carry the message digest of the content's value (the SEQUENCE's
    // contents, without its tag and length), and the signature over them must hold with the signer's key. The
    // chain is not judged here: whom to trust is the verifier's business on the machine that runs the file.
    const unsigned char* pbContent = ASN1_STRING_get0_data(pSequence);
    long cbContent = ASN1_STRING_length(pSequence);
    long cbHeader = 0;
    // A length byte below 0x80 is the length itself, giving a 2-byte header. Otherwise its low 7
    // bits count the length bytes that follow: 0x82 gives a header of 4.
    if (cbContent >= 2 && pbContent[0] == 0x30)
        cbHeader = pbContent[1] < 0x80 ? 2 : 2 + (pbContent[1] & 0x7F);
    if (cbHeader > 0 && cbHeader <= cbContent)
    {
        // The BIO reads the bytes in place without copying them; it is released before pkcs7,
        // which owns them.
        std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> content(
            BIO_new_mem_buf(pbContent + cbHeader, int(cbContent - cbHeader)));
        check.bSignerVerified = content && PKCS7_verify(pkcs7.get(), nullptr, nullptr, content.get(), nullptr,
                                                        PKCS7_NOVERIFY | PKCS7_BINARY) == 1;
        // A failed verification leaves entries in OpenSSL's error queue; they are dropped so that
        // they are not mistaken for a later call's errors.
        ERR_clear_error();
    }
    return check;
#endif
}
