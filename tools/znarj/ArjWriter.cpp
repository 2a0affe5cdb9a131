/*
 * Builds an ARJ archive from files and folders named by the caller. CollectArchiveInputs turns the
 * arguments into a checked list of paths and stored names, and WriteArjArchive writes that list to
 * a scratch file beside the target: main header, members, end header, then a rename over the
 * target. Small files are packed in memory before their header is written; larger ones get a
 * provisional header that is overwritten once sizes and CRC are known. The members share one
 * encoder and one output stream, and each must leave the stream at its own end, because the next
 * header goes there.
 */
#include "ArjWriter.h"

#include "ToolSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace
{

constexpr uint16_t kHeaderId = 0xEA60;
constexpr size_t kFirstPartSize = 30;
constexpr size_t kMaxBasicHeader = 2600;
constexpr uint8_t kFileTypeBinary = 0;
constexpr uint8_t kFileTypeMain = 2;
constexpr uint16_t kRegularFileMode = 0x1000; // the type bits arj gives a regular file from a UNIX host
constexpr size_t kCopyBuffer = 1u << 16;
// Files up to this size are packed in memory; larger ones are streamed.
constexpr size_t kWholeFileLimit = 1u << 20;

#ifdef _WIN32
using FileStat = struct _stat64;
int StatPath(const char* psz, FileStat* p)
{
    return _stat64(psz, p);
}
int StatOpenFile(FILE* pFile, FileStat* p)
{
    return _fstat64(_fileno(pFile), p);
}
// The 64-bit seek and tell are needed because long has 32 bits on Windows, while archive offsets
// can pass 2 GiB.
int SeekTo(FILE* pFile, uint64_t qw)
{
    return _fseeki64(pFile, static_cast<__int64>(qw), SEEK_SET);
}
int64_t TellOf(FILE* pFile)
{
    return _ftelli64(pFile);
}
#else
using FileStat = struct stat;
// Follows symbolic links, so a link given directly as an argument is packed as its target, while
// ListFolder uses lstat and links found inside a folder are left out.
int StatPath(const char* psz, FileStat* p)
{
    return stat(psz, p);
}
int StatOpenFile(FILE* pFile, FileStat* p)
{
    return fstat(fileno(pFile), p);
}
int SeekTo(FILE* pFile, uint64_t qw)
{
    return fseeko(pFile, static_cast<off_t>(qw), SEEK_SET);
}
int64_t TellOf(FILE* pFile)
{
    return ftello(pFile);
}
#endif

// Appends the low byte first whatever the host's byte order: 0xEA60 goes out as 60 EA.
void PutWord(std::vector<uint8_t>* p, uint16_t w)
{
    p->push_back(static_cast<uint8_t>(w));
    p->push_back(static_cast<uint8_t>(w >> 8));
}

void PutDword(std::vector<uint8_t>* p, uint32_t dw)
{
    PutWord(p, static_cast<uint16_t>(dw));
    PutWord(p, static_cast<uint16_t>(dw >> 16));
}

// id, size, the basic header, its CRC and the size 0 that ends the (empty) list of extended headers.
std::vector<uint8_t> FrameHeader(const std::vector<uint8_t>& basic)
{
    std::vector<uint8_t> block;
    PutWord(&block, kHeaderId);
    PutWord(&block, static_cast<uint16_t>(basic.size()));
    block.insert(block.end(), basic.begin(), basic.end());
    // The CRC covers the basic header alone, without the id and size in front of it.
    PutDword(&block, ~UpdateArjCrc32(0xFFFFFFFFu, basic.data(), basic.size()));
    PutWord(&block, 0);
    return block;
}

// Lays out the fields shared by member and main headers. The order and widths are the on-disk
// format: 8 single bytes, 4 dwords and 3 words make the 30 bytes of kFirstPartSize, followed by
// the name and the comment, each ended by a zero byte. Only the name varies in length, so two
// headers with the same name have the same size.
std::vector<uint8_t> BasicHeader(uint8_t bMethod, uint8_t bFileType, uint32_t dwTime, uint32_t dwCompressed,
                                 uint32_t dwOriginal, uint32_t dwCrc, uint16_t wEntryPos, uint16_t wMode,
                                 const std::string& name)
{
    std::vector<uint8_t> h;
    // The count includes this byte itself and runs to the end of the host data; a field added or
    // removed here must change kFirstPartSize too.
    h.push_back(static_cast<uint8_t>(kFirstPartSize));
    h.push_back(kArjWriterVersion);
    h.push_back(kArjWriterMinVersion);
    h.push_back(kArjHostUnix);
    h.push_back(kArjFlagPathSlash);
    h.push_back(bMethod);
    h.push_back(bFileType);
    h.push_back(0);
    PutDword(&h, dwTime);
    PutDword(&h, dwCompressed);
    PutDword(&h, dwOriginal);
    PutDword(&h, dwCrc);
    PutWord(&h, wEntryPos);
    PutWord(&h, wMode);
    PutWord(&h, 0); // host data
    h.insert(h.end(), name.begin(), name.end());
    h.push_back(0);
    h.push_back(0); // no comment
    return h;
}

// Offset of the last path component within the stored name: "docs/a.txt" has its slash at 4 and
// gives 5, a name without a slash gives 0.
uint16_t EntryPosition(const std::string& name)
{
    size_t nSlash = name.rfind('/');
    return static_cast<uint16_t>(nSlash == std::string::npos ? 0 : nSlash + 1);
}

// Seconds since 1970 in an unsigned 32-bit field. Times before 1970 become 0.
uint32_t TimeStamp(time_t t)
{
    return t < 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(t) & 0xFFFFFFFFu);
}

std::string Quoted(const std::string& s)
{
    return "\"" + EscapeName(s.c_str()) + "\"";
}

// Reads errno, so it must run before any cleanup call that could change it; callers build the
// message first and then call closedir, fclose or remove.
std::string SystemError(const std::string& what)
{
    return what + ": " + strerror(errno);
}

// Tested with the S_IFMT mask because the S_ISDIR style macros are not part of the Windows C
// runtime.
bool IsFolder(const FileStat& st)
{
    return (st.st_mode & S_IFMT) == S_IFDIR;
}
bool IsRegular(const FileStat& st)
{
    return (st.st_mode & S_IFMT) == S_IFREG;
}

// One name found by ListFolder. Both flags are false for links and special files, which WalkFolder
// turns into a warning instead of a member.
struct FolderEntry
{
    std::string name;
    bool bFolder;
    bool bRegular;
};

// The entries of one folder, without "." and "..", links not followed (they are neither file nor folder).
bool ListFolder(const std::string& folder, std::vector<FolderEntry>* pEntries, std::string* pError)
{
#ifdef _WIN32
    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE)
    {
        *pError = "cannot read the folder " + Quoted(folder);
        return false;
    }
    do
    {
        std::string name = data.cFileName;
        if (name == "." || name == "..")
        {
            continue;
        }
        bool bLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        bool bFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A link to a folder also carries the directory attribute, so the link test has to
        // override both flags.
        pEntries->push_back({name, bFolder && !bLink, !bFolder && !bLink});
    } while (FindNextFileA(hFind, &data));
    FindClose(hFind);
    return true;
#else
    DIR* pDir = opendir(folder.c_str());
    if (pDir == nullptr)
    {
        *pError = SystemError("cannot read the folder " + Quoted(folder));
        return false;
    }
    while (dirent* pEntry = readdir(pDir))
    {
        std::string name = pEntry->d_name;
        if (name == "." || name == "..")
        {
            continue;
        }
        struct stat st;
        // lstat describes the link itself. With stat, a link to a parent folder would look like a
        // folder and WalkFolder would descend into it again and again.
        if (lstat((folder + "/" + name).c_str(), &st) != 0)
        {
            *pError = SystemError("cannot read " + Quoted(folder + "/" + name));
            closedir(pDir);
            return false;
        }
        pEntries->push_back({name, S_ISDIR(st.st_mode), S_ISREG(st.st_mode)});
    }
    closedir(pDir);
    return true;
#endif
}

// Depth first: adds the regular files under folder to *pFiles. prefix is the stored path so far
// and ends in '/' unless empty. Walking "src" with an empty prefix gives src/a/b.c the path
// "src/a/b.c" and the stored name "a/b.c", so the argument's own name is not stored. The first
// folder that cannot be read ends the whole walk; links and special files only add a warning.
bool WalkFolder(const std::string& folder, const std::string& prefix, std::vector<ArjInputFile>* pFiles,
                std::vector<std::string>* pWarnings, std::string* pError)
{
    std::vector<FolderEntry> entries;
    if (!ListFolder(folder, &entries, pError))
    {
        return false;
    }
    for (const FolderEntry& entry : entries)
    {
        std::string path = folder + "/" + entry.name;
        std::string stored = prefix + entry.name;
        if (entry.bFolder)
        {
            if (!WalkFolder(path, stored + "/", pFiles, pWarnings, pError))
            {
                return false;
            }
        }
        else if (entry.bRegular)
        {
            pFiles->push_back({path, stored});
        }
        else
        {
            pWarnings->push_back(Quoted(path) + " is not a regular file (a link?); left out");
        }
    }
    return true;
}

std::string BaseName(const std::string& path)
{
    // Either separator counts on both platforms, so "a\b/c.txt" gives "c.txt".
    size_t n = path.find_last_of("/\\");
    return n == std::string::npos ? path : path.substr(n + 1);
}

// Without this, BaseName("docs/") would be empty. "docs//" becomes "docs", and the size test keeps
// a lone "/" as the root.
std::string WithoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
    {
        path.pop_back();
    }
    return path;
}

// Copies the rest of pIn to pOut; the bytes copied and their CRC.
bool CopyStored(FILE* pIn, FILE* pOut, uint64_t* pqwCopied, uint32_t* pdwCrc, std::string* pError)
{
    // Static, which keeps 64 KiB off the stack but means that two copies must not run at the same
    // time.
    static uint8_t abBuffer[kCopyBuffer];
    uint32_t dwCrc = 0xFFFFFFFFu;
    uint64_t qwCopied = 0;
    for (;;)
    {
        size_t n = fread(abBuffer, 1, sizeof abBuffer, pIn);
        if (n == 0)
        {
            break;
        }
        dwCrc = UpdateArjCrc32(dwCrc, abBuffer, n);
        qwCopied += n;
        if (fwrite(abBuffer, 1, n, pOut) != n)
        {
            *pError = SystemError("cannot write the archive");
            return false;
        }
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart. WriteMember
    // recognizes the text "read error" by its first 10 characters and replaces it with a message
    // naming the file, so the two must change together.
    if (ferror(pIn))
    {
        *pError = "read error";
        return false;
    }
    *pqwCopied = qwCopied;
    *pdwCrc = ~dwCrc;
    return true;
}

// A file small enough to be packed in memory: read whole, packed (or not), then header and data written in
// one go, with no going back in the archive.
bool WriteSmallMember(FILE* pIn, FILE* pOut, const ArjInputFile& file, ArjMemberFields fields,
                      CArjEncoder* pEncoder, const ArjWriterOptions& options, ArjWriteTotals* pTotals,
                      std::string* pError)
{
    static std::vector<uint8_t> s_data;
    static std::vector<uint8_t> s_packed;
    // One byte more than the limit, so a file of exactly 1 MiB does not fill the buffer and the
    // next fread reports its end without a resize.
    s_data.resize(kWholeFileLimit + 1);
    size_t nSize = 0;
    while (size_t n = fread(s_data.data() + nSize, 1, s_data.size() - nSize, pIn))
    {
        nSize += n;
        // A full buffer must grow before the next fread: a request for 0 bytes returns 0, which
        // the loop would take for the end of the file.
        if (nSize == s_data.size())
        {
            s_data.resize(s_data.size() * 2); // the file grew while it was read
        }
    }
    if (ferror(pIn) || nSize > 0xFFFFFFFFu)
    {
        *pError = SystemError("cannot read " + Quoted(file.path));
        return false;
    }
    s_packed.clear();
    ArjEncodeResult result;
    // The limit is the original size, so packing succeeds only when it saves at least one byte. An
    // empty file skips the encoder and is stored with size 0 and CRC 0. result is filled only when
    // the encoder ran, and is read below only when bPacked is true.
    bool bPacked = !options.bStoreOnly && nSize > 0 &&
                   pEncoder->EncodeBuffer(s_data.data(), nSize, nSize, &result, &s_packed);
    // When stored, this is the whole read buffer, which is longer than the file. The write below
    // therefore takes its length from dwCompressedSize and not from stored.size().
    const std::vector<uint8_t>& stored = bPacked ? s_packed : s_data;
    fields.bMethod = bPacked ? 1 : 0;
    fields.dwOriginalSize = static_cast<uint32_t>(nSize);
    fields.dwCompressedSize = static_cast<uint32_t>(bPacked ? s_packed.size() : nSize);
    fields.dwCrc = bPacked ? result.dwCrc : ~UpdateArjCrc32(0xFFFFFFFFu, s_data.data(), nSize);
    std::vector<uint8_t> header = BuildMemberHeader(fields);
    if (fwrite(header.data(), 1, header.size(), pOut) != header.size() ||
        fwrite(stored.data(), 1, fields.dwCompressedSize, pOut) != fields.dwCompressedSize)
    {
        *pError = SystemError("cannot write the archive");
        return false;
    }
    pTotals->qwOriginal += nSize;
    pTotals->nMembers++;
    return true;
}

// Writes one member at the end of pOut: the header, then its data compressed, or stored when compressing
// does not make it smaller; then the header again with the sizes and the CRC.
bool WriteMember(FILE* pOut, const ArjInputFile& file, CArjEncoder* pEncoder, const ArjWriterOptions& options,
                 ArjWriteTotals* pTotals, std::string* pError)
{
    FILE* pIn = fopen(file.path.c_str(), "rb");
    if (pIn == nullptr)
    {
        *pError = SystemError("cannot open " + Quoted(file.path));
        return false;
    }
    FileStat st;
    // Checked on the open handle, so type, size, time and mode all describe the file that is
    // actually read, even if the path was changed since it was collected.
    if (StatOpenFile(pIn, &st) != 0 || !IsRegular(st))
    {
        *pError = Quoted(file.path) + " is not a regular file";
        fclose(pIn);
        return false;
    }
    uint64_t qwSize = static_cast<uint64_t>(st.st_size);
    // ARJ size fields have 32 bits, so 0xFFFFFFFF bytes is the largest member.
    if (qwSize > 0xFFFFFFFFu)
    {
        *pError = Quoted(file.path) + " is 4 GiB or larger, more than an ARJ member holds";
        fclose(pIn);
        return false;
    }
    // Method, both sizes and the CRC start at 0 and are filled in after the data has been handled.
    // The mode joins the type bits with the permissions: 0644 is 0x1A4, giving 0x11A4.
    ArjMemberFields fields{0,
                           TimeStamp(st.st_mtime),
                           0,
                           0,
                           0,
                           static_cast<uint16_t>(kRegularFileMode | (st.st_mode & 0777)),
                           file.storedName};
    // The size only chooses the route; WriteSmallMember reads to the real end, so a file that
    // grows past the limit is still packed whole.
    if (qwSize <= kWholeFileLimit)
    {
        bool bOk = WriteSmallMember(pIn, pOut, file, fields, pEncoder, options, pTotals, pError);
        fclose(pIn);
        return bOk;
    }
    // The header's position is kept so that the final header can be written over the provisional
    // one.
    int64_t nHeaderAt = TellOf(pOut);
    std::vector<uint8_t> header = BuildMemberHeader(fields);
    if (nHeaderAt < 0 || fwrite(header.data(), 1, header.size(), pOut) != header.size())
    {
        *pError = SystemError("cannot write the archive");
        fclose(pIn);
        return false;
    }
    uint64_t qwDataAt = static_cast<uint64_t>(nHeaderAt) + header.size();
    bool bStored = options.bStoreOnly || qwSize == 0;
    uint64_t qwOriginal = 0;
    uint64_t qwCompressed = 0;
    uint32_t dwCrc = 0;
    bool bOk = true;
    if (!bStored)
    {
        ArjEncodeResult result;
        // Stops before the output reaches the input's size, so success means the member became
        // smaller. Encode returns false for three reasons, and the branches below take out read
        // and write failures; what remains is the limit, which is no error and leads to storing.
        bool bEncoded = pEncoder->Encode(pIn, pOut, qwSize, &result);
        if (result.bReadFailed)
        {
            *pError = SystemError("cannot read " + Quoted(file.path));
            bOk = false;
        }
        else if (result.bWriteFailed)
        {
            *pError = SystemError("cannot write the archive");
            bOk = false;
        }
        else if (bEncoded)
        {
            fields.bMethod = 1;
            qwOriginal = result.qwOriginalSize;
            qwCompressed = result.qwCompressedSize;
            dwCrc = result.dwCrc;
        }
        bStored = bOk && !bEncoded;
        // The encoder has consumed input and written part of its output. Both streams go back, the
        // input to its start and the archive to the first data byte, so that the stored copy
        // overwrites the abandoned data.
        if (bStored && (SeekTo(pIn, 0) != 0 || SeekTo(pOut, qwDataAt) != 0))
        {
            *pError = SystemError("cannot go back in " + Quoted(file.path) + " or the archive");
            bOk = false;
        }
    }
    if (bOk && bStored)
    {
        bOk = CopyStored(pIn, pOut, &qwOriginal, &dwCrc, pError);
        if (!bOk && pError->compare(0, 10, "read error") == 0)
        {
            *pError = SystemError("cannot read " + Quoted(file.path));
        }
        qwCompressed = qwOriginal;
    }
    fclose(pIn);
    if (!bOk)
    {
        return false;
    }
    // Tested again on the bytes really read, because the file may have grown since its size was
    // taken.
    if (qwOriginal > 0xFFFFFFFFu || qwCompressed > 0xFFFFFFFFu)
    {
        *pError = Quoted(file.path) + " grew to 4 GiB or more while it was read";
        return false;
    }
    fields.dwOriginalSize = static_cast<uint32_t>(qwOriginal);
    fields.dwCompressedSize = static_cast<uint32_t>(qwCompressed);
    fields.dwCrc = dwCrc;
    // Has the same length as the provisional header, since only fixed-width fields changed, so it
    // covers it exactly and leaves the first data byte alone.
    header = BuildMemberHeader(fields);
    // Computed from the member's size and not from the end of the file: bytes of an abandoned
    // compression can lie beyond it if the input shrank before it was stored. The last seek puts
    // the next header here, over such bytes.
    uint64_t qwEnd = qwDataAt + qwCompressed;
    if (SeekTo(pOut, static_cast<uint64_t>(nHeaderAt)) != 0 ||
        fwrite(header.data(), 1, header.size(), pOut) != header.size() || SeekTo(pOut, qwEnd) != 0)
    {
        *pError = SystemError("cannot write the archive");
        return false;
    }
    pTotals->qwOriginal += qwOriginal;
    pTotals->nMembers++;
    return true;
}

bool TruncateAt(FILE* pFile, uint64_t qwSize)
{
    // The length is set through the descriptor, below the stream's buffer. Bytes still buffered
    // must reach the file first, or a later flush would write after the cut.
    if (fflush(pFile) != 0)
    {
        return false;
    }
#ifdef _WIN32
    return _chsize_s(_fileno(pFile), static_cast<__int64>(qwSize)) == 0;
#else
    return ftruncate(fileno(pFile), static_cast<off_t>(qwSize)) == 0;
#endif
}

} // namespace

std::vector<uint8_t> BuildMemberHeader(const ArjMemberFields& fields)
{
    return FrameHeader(BasicHeader(fields.bMethod, kFileTypeBinary, fields.dwTime, fields.dwCompressedSize,
                                   fields.dwOriginalSize, fields.dwCrc, EntryPosition(fields.name),
                                   fields.wFileMode, fields.name));
}

std::vector<uint8_t> BuildMainHeader(const std::string& archiveName, uint32_t dwTime)
{
    // The main header's date fields are the creation and the last change of the archive.
    std::vector<uint8_t> basic = BasicHeader(0, kFileTypeMain, dwTime, dwTime, 0, 0, 0, 0, archiveName);
    return FrameHeader(basic);
}

// A basic header size of 0 marks the end of the archive, and neither CRC nor extended header list
// follows: the four bytes are 60 EA 00 00.
std::vector<uint8_t> BuildEndHeader()
{
    std::vector<uint8_t> block;
    PutWord(&block, kHeaderId);
    PutWord(&block, 0);
    return block;
}

// Works in two passes: the first expands the arguments in the order given, the second filters and
// checks the result. *pFiles is replaced and is complete only when true is returned, while
// warnings are added to what *pWarnings already holds.
bool CollectArchiveInputs(const std::vector<std::string>& arguments, const char* pszArchive,
                          std::vector<ArjInputFile>* pFiles, std::vector<std::string>* pWarnings,
                          std::string* pError)
{
    std::vector<ArjInputFile> files;
    for (const std::string& argument : arguments)
    {
        std::string path = WithoutTrailingSeparators(argument);
        FileStat st;
        if (StatPath(path.c_str(), &st) != 0)
        {
            *pError = SystemError("cannot read " + Quoted(argument));
            return false;
        }
        if (IsFolder(st))
        {
            std::vector<ArjInputFile> below;
            if (!WalkFolder(path, "", &below, pWarnings, pError))
            {
                return false;
            }
            // Folder listings come in no dependable order; sorting by stored name makes the member
            // order repeatable. Each folder argument is sorted by itself, so the order of the
            // arguments is kept.
            std::sort(below.begin(), below.end(),
                      [](const ArjInputFile& a, const ArjInputFile& b)
                      { return a.storedName < b.storedName; });
            files.insert(files.end(), below.begin(), below.end());
        }
        else if (IsRegular(st))
        {
            files.push_back({path, BaseName(path)});
        }
        else
        {
            *pError = Quoted(argument) + " is neither a file nor a folder";
            return false;
        }
    }
    pFiles->clear();
    std::set<std::string> names;
    for (const ArjInputFile& file : files)
    {
        // The archive may lie in a folder being packed, left there by an earlier run. It is
        // skipped before the name checks, so it cannot cause a duplicate name either.
        if (IsSameFile(file.path.c_str(), pszArchive))
        {
            continue;
        }
        // Stored names drop the argument's folder, so the arguments "a/x.txt" and "b/x.txt" both
        // become "x.txt" and are refused. The comparison is exact, upper and lower case included.
        if (!names.insert(file.storedName).second)
        {
            *pError = "two members would be named " + Quoted(file.storedName);
            return false;
        }
        // The 2 are the zero bytes that end the name and the empty comment, which leaves at most
        // 2600 - 30 - 2 = 2568 bytes for the name.
        if (kFirstPartSize + file.storedName.size() + 2 > kMaxBasicHeader)
        {
            *pError = "the name " + Quoted(file.storedName) + " is too long for an ARJ header";
            return false;
        }
        pFiles->push_back(file);
    }
    if (pFiles->size() > kArjWriterMaxMembers)
    {
        *pError = std::to_string(pFiles->size()) + " members: more than the 32767 the reader can count";
        return false;
    }
    return true;
}

// Nothing touches pszArchive until the new archive is complete and closed, so a failure before the
// rename leaves an existing archive as it was. After a failure the scratch file is removed and the
// totals have no meaning.
bool WriteArjArchive(const char* pszArchive, const std::vector<ArjInputFile>& files,
                     const ArjWriterOptions& options, ArjWriteTotals* pTotals, std::string* pError)
{
    std::string archive = pszArchive;
    size_t nSlash = archive.find_last_of("/\\");
    // Keeps the separator, and is empty for a name in the current folder. The scratch file goes
    // beside the target so that the final rename stays on one volume.
    std::string folder = nSlash == std::string::npos ? "" : archive.substr(0, nSlash + 1);
    std::string scratch;
    if (!CreateScratchFileIn(folder, &scratch))
    {
        *pError = SystemError("cannot create a new file beside " + Quoted(archive));
        return false;
    }
    // "r+b" opens the existing scratch file without recreating it and allows the seeks back to a
    // header; append mode would force every write to the end.
    FILE* pOut = fopen(scratch.c_str(), "r+b");
    if (pOut == nullptr)
    {
        *pError = SystemError("cannot open " + Quoted(scratch));
        remove(scratch.c_str());
        return false;
    }
#ifndef _WIN32
    // A new archive gets the permissions of any new file, not the scratch file's private ones.
    mode_t nMask = umask(0);
    umask(nMask);
    fchmod(fileno(pOut), 0666 & ~nMask);
#endif
    static char abOutputBuffer[1u << 16];
    // Must come before the first read or write on the stream. The buffer is static because it has
    // to last until fclose.
    setvbuf(pOut, abOutputBuffer, _IOFBF, sizeof abOutputBuffer);
    *pTotals = ArjWriteTotals();
    std::vector<uint8_t> mainHeader = BuildMainHeader(BaseName(archive), TimeStamp(time(nullptr)));
    bool bOk = fwrite(mainHeader.data(), 1, mainHeader.size(), pOut) == mainHeader.size();
    if (!bOk)
    {
        *pError = SystemError("cannot write the archive");
    }
    CArjEncoder encoder(options.level);
    // The first member that fails ends the loop and leaves its own message in *pError.
    for (size_t i = 0; bOk && i < files.size(); i++)
    {
        bOk = WriteMember(pOut, files[i], &encoder, options, pTotals, pError);
    }
    if (bOk)
    {
        std::vector<uint8_t> end = BuildEndHeader();
        // The last WriteMember left the stream at its member's end, so this is where the end
        // header belongs. Cutting right after its 4 bytes removes what an abandoned compression
        // may have left beyond them.
        int64_t nEnd = TellOf(pOut);
        bOk = nEnd >= 0 && fwrite(end.data(), 1, end.size(), pOut) == end.size() &&
              TruncateAt(pOut, static_cast<uint64_t>(nEnd) + end.size());
        pTotals->qwArchive = static_cast<uint64_t>(nEnd) + end.size();
        if (!bOk)
        {
            *pError = SystemError("cannot write the archive");
        }
    }
    // fclose can fail while flushing the last bytes, so its result counts as a write result. It
    // runs even after an earlier failure, but then the first message is kept. Closing comes before
    // the rename because Windows normally refuses to rename an open file.
    if (fclose(pOut) != 0 && bOk)
    {
        *pError = SystemError("cannot write the archive");
        bOk = false;
    }
    if (bOk && !MoveReplacing(scratch.c_str(), pszArchive))
    {
        *pError = SystemError("cannot rename the new archive to " + Quoted(archive));
        bOk = false;
    }
    if (!bOk)
    {
        remove(scratch.c_str());
    }
    return bOk;
}
