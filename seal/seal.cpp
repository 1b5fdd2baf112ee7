// The seal's reading, walk and hashing. Names are handled as the system holds them (UTF-16,
// FindFirstFileW) and compared in UTF-8 with the lines of SHA256SUMS, so a name that the ANSI
// code page cannot write is checked like any other. The hash is the system's own SHA-256
// (CryptoAPI's AES provider, in ADVAPI32, which every program of the kit imports already), fed
// in a fixed buffer, so that a payload of gigabytes takes no more memory than a small one.
#include "seal.h"

#include "cmdline.h"

#include <wincrypt.h>

#include <cstring>
#include <cwchar>

namespace seal {

namespace {

// A full path to open: "\\?\UNC\" or "\\?\", the kit folder's 260 characters, the relative
// path (at most kNameCapacity characters, since each takes at least one UTF-8 byte), "\*".
constexpr int kFullPathBufferSize = 8 + 261 + kNameCapacity + 4;
// What one read hands the hash.
constexpr DWORD kReadBufferSize = 64 * 1024;

constexpr wchar_t kSealFileNameW[] = L"SHA256SUMS";

// The hash of the file `file`, read to its end and fed as it comes, by `provider`; false when
// the system has no SHA-256 or a read fails.
bool HashFile(HCRYPTPROV provider, HANDLE file, unsigned char* hash)
{
    HCRYPTHASH digest = 0;
    bool made = false;
    if (CryptCreateHash(provider, CALG_SHA_256, 0, 0, &digest)) {
        unsigned char buffer[kReadBufferSize];
        bool ok = true;
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file, buffer, kReadBufferSize, &got, nullptr)) {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            if (!CryptHashData(digest, buffer, got, 0)) {
                ok = false;
                break;
            }
        }
        DWORD size = kHashSize;
        made = ok && CryptGetHashParam(digest, HP_HASHVAL, hash, &size, 0) && size == kHashSize;
        CryptDestroyHash(digest);
    }
    return made;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 64 hex digits at `text` into `hash`; `lowerOnly` for the lines of SHA256SUMS.
bool ParseHex(const char* text, bool lowerOnly, unsigned char* hash)
{
    for (size_t i = 0; i < static_cast<size_t>(kHashSize); ++i) {
        const char high = text[2 * i];
        const char low = text[2 * i + 1];
        if (lowerOnly && ((high >= 'A' && high <= 'F') || (low >= 'A' && low <= 'F')))
            return false;
        const int h = HexValue(high);
        const int l = HexValue(low);
        if (h < 0 || l < 0)
            return false;
        hash[i] = static_cast<unsigned char>(h * 16 + l);
    }
    return true;
}

bool SameId(const FileId& a, const FileId& b)
{
    return a.known && b.known && a.volume == b.volume && a.indexHigh == b.indexHigh &&
           a.indexLow == b.indexLow;
}

// A name sha256sum would write escaped, or that a line cannot carry: a backslash or a control
// character (a line feed among them).
bool NeedsEscape(const char* name)
{
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '\\' || static_cast<unsigned char>(*p) < 0x20)
            return true;
    return false;
}

// A path of a line: not empty, valid UTF-8, no backslash or control character, and no part
// that is empty, "." or "..", so that it names one file under the kit folder only.
bool IsListablePath(const char* name, size_t length)
{
    if (length == 0 || length > static_cast<size_t>(kNameCapacity))
        return false;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, static_cast<int>(length), nullptr,
                            0) <= 0)
        return false;
    size_t partStart = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && (name[i] == '\\' || static_cast<unsigned char>(name[i]) < 0x20))
            return false;
        if (i == length || name[i] == '/') {
            const size_t part = i - partStart;
            if (part == 0 || (part == 1 && name[partStart] == '.') ||
                (part == 2 && name[partStart] == '.' && name[partStart + 1] == '.'))
                return false;
            partStart = i + 1;
        }
    }
    return true;
}

// The folder `folder` as a path of any length: "\\?\" before it (for a share, "\\?\UNC\"
// instead of its first two backslashes), and a separator after it. The length, or 0 when it
// does not fit.
size_t BaseOf(const wchar_t* folder, wchar_t* base)
{
    const size_t length = std::wcslen(folder);
    const wchar_t* prefix = L"\\\\?\\";
    const wchar_t* rest = folder;
    if (length >= 4 && std::wcsncmp(folder, L"\\\\?\\", 4) == 0) {
        prefix = L"";
    } else if (length >= 2 && folder[0] == L'\\' && folder[1] == L'\\') {
        prefix = L"\\\\?\\UNC\\";
        rest = folder + 2;
    }
    const size_t prefixLength = std::wcslen(prefix);
    const size_t restLength = std::wcslen(rest);
    if (restLength == 0 || prefixLength + restLength + 2 > 8 + 261)
        return 0;
    std::memcpy(base, prefix, prefixLength * sizeof(wchar_t));
    std::memcpy(base + prefixLength, rest, restLength * sizeof(wchar_t));
    size_t end = prefixLength + restLength;
    if (base[end - 1] != L'\\' && base[end - 1] != L'/')
        base[end++] = L'\\';
    base[end] = L'\0';
    return end;
}

// The state of one walk: the folder's base path, what to pass over, and where the files go.
struct Walk {
    wchar_t path[kFullPathBufferSize]; // the base, then the relative path being walked
    size_t baseLength;
    FileId except;
    bool collecting; // Collect: every file is new; Check: found files meet the listed ones
    HCRYPTPROV provider;
    Seal* seal;
};

void Fail(Seal* seal, Fault fault)
{
    if (seal->fault == kSealHolds)
        seal->fault = fault;
}

// The relative part of the walk's path as a line names it: UTF-8, "/" between folders, into
// `name` (kNameBufferSize bytes). kMatches when it fits and can be written, else
// kNameUnusable (with as much of the name as can be shown).
Verdict NameOf(const Walk& walk, size_t end, char* name)
{
    const wchar_t* relative = walk.path + walk.baseLength;
    const int length = static_cast<int>(end - walk.baseLength);
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, relative, length, name,
                                            kNameCapacity, nullptr, nullptr);
    if (written <= 0) {
        // Shown with a replacement for what UTF-8 cannot carry, cut to the buffer.
        const int shown = WideCharToMultiByte(CP_UTF8, 0, relative, length, name, kNameCapacity,
                                              nullptr, nullptr);
        name[shown > 0 ? shown : 0] = '\0';
        return kNameUnusable;
    }
    name[written] = '\0';
    for (int i = 0; i < written; ++i)
        if (name[i] == '\\')
            name[i] = '/';
    // Backslashes the walk put between folders are now "/"; one inside a name cannot be told
    // from them, but the system allows none there.
    return NeedsEscape(name) ? kNameUnusable : kMatches;
}

// The entry for a file found under `name`: the listed one of that name, or a new one; nullptr
// when no room is left.
File* EntryFor(Walk* walk, const char* name)
{
    Seal* seal = walk->seal;
    if (!walk->collecting)
        for (int i = 0; i < seal->count; ++i)
            if (seal->files[i].listed && seal->files[i].verdict == kMissing &&
                std::strcmp(seal->files[i].name, name) == 0)
                return &seal->files[i];
    if (seal->count >= kMaxFiles)
        return nullptr;
    File* file = &seal->files[seal->count++];
    std::memset(file, 0, sizeof *file);
    std::memcpy(file->name, name, std::strlen(name) + 1);
    file->handle = INVALID_HANDLE_VALUE;
    file->verdict = kNotListed;
    return file;
}

// One file of the walk, at the walk's path up to `end`.
void VisitFile(Walk* walk, size_t end, DWORD attributes)
{
    char name[kNameBufferSize] = {};
    const Verdict named = NameOf(*walk, end, name);

    HANDLE handle = CreateFileW(walk->path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The run's own log, held open for writing, cannot be opened so; it is told by its
        // identity.
        if (SameId(IdOfPath(walk->path), walk->except))
            return;
    } else if (SameId(IdOfHandle(handle), walk->except)) {
        CloseHandle(handle);
        return;
    }

    File* file = EntryFor(walk, name);
    if (file == nullptr) {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        Fail(walk->seal, kTooManyFiles);
        return;
    }
    file->handle = handle;
    Verdict verdict = kMatches;
    if (named != kMatches)
        verdict = named;
    else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        verdict = kLink;
    else if (handle == INVALID_HANDLE_VALUE || walk->provider == 0 ||
             !HashFile(walk->provider, handle, file->foundHash))
        verdict = kUnreadable;
    else
        file->hashed = true;

    if (verdict == kMatches && file->listed &&
        std::memcmp(file->foundHash, file->listedHash, kHashSize) != 0)
        verdict = kChanged;
    else if (verdict == kMatches && !file->listed && !walk->collecting)
        verdict = kNotListed;
    file->verdict = verdict;
}

void NoteUnreadableFolder(Walk* walk, size_t end)
{
    Seal* seal = walk->seal;
    if (seal->fault != kSealHolds)
        return;
    seal->fault = kFolderUnreadable;
    char name[kNameBufferSize] = {};
    NameOf(*walk, end, name);
    std::memcpy(seal->where, name, std::strlen(name) + 1);
}

// Each folder of the walk is one level: its search and where its name ends in the walk's path.
// A level takes at least two characters of the path (a name and its separator).
constexpr int kMaxDepth = kFullPathBufferSize / 2;

struct Level {
    HANDLE search;
    size_t end;
};

// Opens the search of the folder at the walk's path up to `end` (with its separator) as the
// next level, with its first entry in `found`; false when it cannot be listed (noted) or has
// no first entry.
bool OpenLevel(Walk* walk, size_t end, Level* levels, int* depth, WIN32_FIND_DATAW* found)
{
    if (end + 2 >= static_cast<size_t>(kFullPathBufferSize) || *depth >= kMaxDepth) {
        NoteUnreadableFolder(walk, end);
        return false;
    }
    walk->path[end] = L'*';
    walk->path[end + 1] = L'\0';
    HANDLE search = FindFirstFileW(walk->path, found);
    walk->path[end] = L'\0';
    if (search == INVALID_HANDLE_VALUE) {
        // An empty folder still lists "." and ".."; nothing at all means it cannot be listed.
        NoteUnreadableFolder(walk, end);
        return false;
    }
    levels[*depth].search = search;
    levels[*depth].end = end;
    ++*depth;
    return true;
}

// Whether a name of a folder entry can stand in a line: none of the characters that sha256sum
// writes escaped (a backslash, a line feed) or that a path uses between folders, and no other
// control character. The system allows none of them in a name, but a file system that it
// reaches may hold one (Wine shows a Unix name with a backslash as it is).
bool IsSealableEntry(const wchar_t* entry)
{
    for (const wchar_t* p = entry; *p != L'\0'; ++p)
        if (*p == L'\\' || *p == L'/' || *p < 0x20)
            return false;
    return true;
}

// An entry whose name no line can carry (too long, or not sealable): found, and never sealed.
// Its name is shown with "?" for each character that cannot be shown.
void NoteUnusableName(Walk* walk, size_t end, const wchar_t* entry, size_t entryLength)
{
    File* file = EntryFor(walk, "");
    if (file == nullptr) {
        Fail(walk->seal, kTooManyFiles);
        return;
    }
    const size_t room = static_cast<size_t>(kFullPathBufferSize) - end - 1;
    const size_t kept = entryLength < room ? entryLength : room;
    for (size_t i = 0; i < kept; ++i) {
        const wchar_t c = entry[i];
        walk->path[end + i] = c == L'\\' || c == L'/' || c < 0x20 ? L'?' : c;
    }
    walk->path[end + kept] = L'\0';
    NameOf(*walk, end + kept, file->name);
    file->verdict = kNameUnusable;
    walk->path[end] = L'\0';
}

// Every file under the kit folder, subfolders included, depth first; the kit folder's own
// SHA256SUMS is passed over. A folder that is a reparse point (a junction, a link) is never
// followed: it counts as a file, and fails the seal.
void WalkFolders(Walk* walk)
{
    Level levels[kMaxDepth];
    int depth = 0;
    WIN32_FIND_DATAW found;
    bool have = OpenLevel(walk, walk->baseLength, levels, &depth, &found);
    while (depth > 0) {
        const size_t end = levels[depth - 1].end;
        if (!have && FindNextFileW(levels[depth - 1].search, &found) == 0) {
            FindClose(levels[depth - 1].search);
            --depth;
            if (depth > 0)
                walk->path[levels[depth - 1].end] = L'\0';
            continue;
        }
        have = false;
        const wchar_t* entry = found.cFileName;
        if (std::wcscmp(entry, L".") == 0 || std::wcscmp(entry, L"..") == 0)
            continue;
        if (end == walk->baseLength && std::wcscmp(entry, kSealFileNameW) == 0)
            continue;
        const size_t entryLength = std::wcslen(entry);
        if (end + entryLength + 2 >= static_cast<size_t>(kFullPathBufferSize) ||
            end - walk->baseLength + entryLength > static_cast<size_t>(kNameCapacity) ||
            !IsSealableEntry(entry)) {
            NoteUnusableName(walk, end, entry, entryLength);
            continue;
        }
        std::memcpy(walk->path + end, entry, (entryLength + 1) * sizeof(wchar_t));
        const size_t entryEnd = end + entryLength;
        const DWORD attributes = found.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            walk->path[entryEnd] = L'\\';
            walk->path[entryEnd + 1] = L'\0';
            have = OpenLevel(walk, entryEnd + 1, levels, &depth, &found);
            if (!have && levels[depth - 1].end == end)
                walk->path[end] = L'\0';
            continue;
        }
        VisitFile(walk, entryEnd, attributes);
        walk->path[end] = L'\0';
    }
}

// Reads SHA256SUMS, held open, into `text` (kSealFileCapacity bytes); its length, or a fault.
Fault ReadSealFile(Walk* walk, char* text, DWORD* length)
{
    Seal* seal = walk->seal;
    std::memcpy(walk->path + walk->baseLength, kSealFileNameW, sizeof kSealFileNameW);
    seal->sealFile = CreateFileW(walk->path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const DWORD error = GetLastError();
    walk->path[walk->baseLength] = L'\0';
    if (seal->sealFile == INVALID_HANDLE_VALUE)
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? kSealFileMissing
                                                                              : kSealFileUnreadable;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(seal->sealFile, &size))
        return kSealFileUnreadable;
    if (size.QuadPart > static_cast<LONGLONG>(kSealFileCapacity))
        return kSealFileTooLarge;
    *length = 0;
    while (*length < static_cast<DWORD>(size.QuadPart)) {
        DWORD got = 0;
        if (!ReadFile(seal->sealFile, text + *length, kSealFileCapacity - *length, &got, nullptr))
            return kSealFileUnreadable;
        if (got == 0)
            break;
        *length += got;
    }
    // Grown since its size was read: no one can write it now, but nothing is taken on trust.
    DWORD more = 0;
    char probe = 0;
    if (*length == kSealFileCapacity && ReadFile(seal->sealFile, &probe, 1, &more, nullptr) &&
        more != 0)
        return kSealFileTooLarge;
    return kSealHolds;
}

// The lines of SHA256SUMS into the seal's files, in their order; the first malformed line's
// number into `line`.
Fault ParseLines(const char* text, DWORD length, Seal* seal)
{
    DWORD at = 0;
    int number = 0;
    while (at < length) {
        ++number;
        DWORD end = at;
        while (end < length && text[end] != '\n')
            ++end;
        const DWORD lineLength = end - at;
        const char* line = text + at;
        seal->line = number;
        if (end == length || lineLength > static_cast<DWORD>(kLineCapacity) ||
            lineLength < static_cast<DWORD>(kHexDigits) + 3)
            return kSealFileMalformed;
        if (seal->count >= kMaxFiles)
            return kTooManyFiles;
        File* file = &seal->files[seal->count];
        std::memset(file, 0, sizeof *file);
        file->handle = INVALID_HANDLE_VALUE;
        if (!ParseHex(line, true, file->listedHash) || line[kHexDigits] != ' ' ||
            (line[kHexDigits + 1] != ' ' && line[kHexDigits + 1] != '*'))
            return kSealFileMalformed;
        const char* name = line + kHexDigits + 2;
        const size_t nameLength = lineLength - kHexDigits - 2;
        if (!IsListablePath(name, nameLength))
            return kSealFileMalformed;
        std::memcpy(file->name, name, nameLength);
        file->name[nameLength] = '\0';
        for (int i = 0; i < seal->count; ++i)
            if (std::strcmp(seal->files[i].name, file->name) == 0)
                return kSealFileMalformed;
        file->listed = true;
        file->verdict = kMissing;
        ++seal->count;
        at = end + 1;
    }
    seal->line = 0;
    return kSealHolds;
}

void Sum(Seal* seal)
{
    seal->failing = 0;
    seal->first = -1;
    for (int i = 0; i < seal->count; ++i) {
        if (seal->files[i].verdict == kMatches)
            continue;
        ++seal->failing;
        if (seal->first < 0)
            seal->first = i;
    }
    if (seal->failing > 0)
        Fail(seal, kFileFails);
}

void Reset(Seal* seal)
{
    seal->fault = kSealHolds;
    seal->sealHashKnown = false;
    seal->line = 0;
    seal->where[0] = '\0';
    seal->sealFile = INVALID_HANDLE_VALUE;
    seal->count = 0;
    seal->failing = 0;
    seal->first = -1;
}

// Byte order of the UTF-8 paths, as LC_ALL=C sort puts them: a plain insertion sort, since
// the files are few and the order of equal names cannot arise.
void SortByName(Seal* seal)
{
    for (int i = 1; i < seal->count; ++i) {
        File moved = seal->files[i];
        int j = i;
        while (j > 0 && std::strcmp(seal->files[j - 1].name, moved.name) > 0) {
            seal->files[j] = seal->files[j - 1];
            --j;
        }
        seal->files[j] = moved;
    }
}

// The system's SHA-256 provider for one check; 0 when there is none.
HCRYPTPROV AcquireProvider()
{
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return 0;
    return provider;
}

// The walk over `folder` for `seal`, with its base path made; false when the folder's path
// does not fit.
bool BeginWalk(const wchar_t* folder, const FileId& except, bool collecting, Seal* seal, Walk* walk)
{
    Reset(seal);
    walk->seal = seal;
    walk->except = except;
    walk->collecting = collecting;
    walk->provider = 0;
    walk->baseLength = BaseOf(folder, walk->path);
    if (walk->baseLength == 0) {
        seal->fault = kFolderUnreadable;
        return false;
    }
    return true;
}

} // namespace

Pin FindPin(const char* tail)
{
    Pin pin = {};
    pin.read = kNoPin;
    const size_t optionLength = sizeof kVerifyOption - 1;
    const char* found = cmdline::FindOption(tail, kVerifyOption);
    if (found == nullptr)
        return pin;
    if (cmdline::FindOption(found + optionLength, kVerifyOption) != nullptr) {
        pin.read = kPinRepeated;
        return pin;
    }
    const char* hex = found + optionLength;
    size_t length = 0;
    while (static_cast<unsigned char>(hex[length]) > 32)
        ++length;
    pin.read = length == static_cast<size_t>(kHexDigits) && ParseHex(hex, false, pin.hash)
                   ? kPinGiven
                   : kPinMalformed;
    return pin;
}

FileId IdOfHandle(HANDLE file)
{
    FileId id = {};
    BY_HANDLE_FILE_INFORMATION information = {};
    if (file == INVALID_HANDLE_VALUE || GetFileInformationByHandle(file, &information) == 0)
        return id;
    id.known = true;
    id.volume = information.dwVolumeSerialNumber;
    id.indexHigh = information.nFileIndexHigh;
    id.indexLow = information.nFileIndexLow;
    return id;
}

FileId IdOfPath(const wchar_t* path)
{
    // No access asked for, so that a file that someone holds open for writing opens as well.
    HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const FileId id = IdOfHandle(file);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return id;
}

void Check(const wchar_t* folder, const Pin& pin, const FileId& except, Seal* seal)
{
    Walk walk = {};
    if (!BeginWalk(folder, except, false, seal, &walk))
        return;
    if (pin.read == kPinMalformed || pin.read == kPinRepeated || pin.read == kNoPin) {
        seal->fault = pin.read == kPinRepeated ? kPinGivenTwice : kPinNotWellFormed;
        return;
    }
    static char text[kSealFileCapacity];
    DWORD length = 0;
    const Fault read = ReadSealFile(&walk, text, &length);
    if (read != kSealHolds) {
        seal->fault = read;
        return;
    }
    seal->sealHashKnown = HashBytes(text, length, seal->sealHash);
    if (!seal->sealHashKnown) {
        seal->fault = kSealFileUnreadable;
        return;
    }
    // The files are judged also when the pin does not match, for the report; the pin's fault
    // comes first.
    if (std::memcmp(seal->sealHash, pin.hash, kHashSize) != 0)
        seal->fault = kPinMismatch;
    const Fault parsed = ParseLines(text, length, seal);
    if (parsed != kSealHolds) {
        Fail(seal, parsed);
        return;
    }
    walk.provider = AcquireProvider();
    WalkFolders(&walk);
    if (walk.provider != 0)
        CryptReleaseContext(walk.provider, 0);
    Sum(seal);
}

void Collect(const wchar_t* folder, Seal* seal)
{
    Walk walk = {};
    if (!BeginWalk(folder, FileId(), true, seal, &walk))
        return;
    walk.provider = AcquireProvider();
    WalkFolders(&walk);
    if (walk.provider != 0)
        CryptReleaseContext(walk.provider, 0);
    SortByName(seal);
    Sum(seal);
}

void Release(Seal* seal)
{
    for (int i = 0; i < seal->count; ++i) {
        if (seal->files[i].handle != INVALID_HANDLE_VALUE)
            CloseHandle(seal->files[i].handle);
        seal->files[i].handle = INVALID_HANDLE_VALUE;
    }
    if (seal->sealFile != INVALID_HANDLE_VALUE)
        CloseHandle(seal->sealFile);
    seal->sealFile = INVALID_HANDLE_VALUE;
}

void FormatHash(const unsigned char* hash, char* hex)
{
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < static_cast<size_t>(kHashSize); ++i) {
        hex[2 * i] = kDigits[hash[i] >> 4];
        hex[2 * i + 1] = kDigits[hash[i] & 0x0f];
    }
    hex[kHexDigits] = '\0';
}

bool HashBytes(const void* data, DWORD size, unsigned char* hash)
{
    const HCRYPTPROV provider = AcquireProvider();
    if (provider == 0)
        return false;
    HCRYPTHASH digest = 0;
    bool made = false;
    if (CryptCreateHash(provider, CALG_SHA_256, 0, 0, &digest)) {
        DWORD hashSize = kHashSize;
        made = CryptHashData(digest, static_cast<const BYTE*>(data), size, 0) &&
               CryptGetHashParam(digest, HP_HASHVAL, hash, &hashSize, 0) && hashSize == kHashSize;
        CryptDestroyHash(digest);
    }
    CryptReleaseContext(provider, 0);
    return made;
}

const char* VerdictName(Verdict verdict)
{
    switch (verdict) {
    case kMatches:
        return "matches";
    case kChanged:
        return "changed";
    case kMissing:
        return "missing";
    case kNotListed:
        return "not listed";
    case kUnreadable:
        return "cannot be read";
    case kLink:
        return "a link, not followed";
    default:
        return "a name that cannot be sealed";
    }
}

void ShowName(const char* name, char* shown)
{
    wchar_t wide[kNameBufferSize] = {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, kNameBufferSize);
    const int written = length > 0 ? WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1,
                                                         shown, kNameBufferSize, "?", nullptr)
                                   : 0;
    if (written <= 0)
        shown[0] = '\0';
    shown[kNameBufferSize - 1] = '\0';
}

void DescribeFault(const Seal& seal, const Pin& pin, char* text)
{
    char expected[kHexBufferSize] = {};
    char found[kHexBufferSize] = {};
    text[0] = '\0';
    switch (seal.fault) {
    case kSealHolds:
        return;
    case kPinNotWellFormed:
        wsprintfA(text, "the %s value is not %d hex digits", kVerifyOption, kHexDigits);
        return;
    case kPinGivenTwice:
        wsprintfA(text, "%s is given more than once", kVerifyOption);
        return;
    case kSealFileMissing:
        wsprintfA(text, "%s is missing", kSealFileName);
        return;
    case kSealFileUnreadable:
        wsprintfA(text, "%s cannot be read", kSealFileName);
        return;
    case kSealFileTooLarge:
        wsprintfA(text, "%s is longer than %lu bytes", kSealFileName, kSealFileCapacity);
        return;
    case kPinMismatch:
        FormatHash(pin.hash, expected);
        FormatHash(seal.sealHash, found);
        wsprintfA(text, "%s has changed: expected %s, found %s", kSealFileName, expected, found);
        return;
    case kSealFileMalformed:
        wsprintfA(text, "%s, line %d: not a line of a seal, or a path listed twice", kSealFileName,
                  seal.line);
        return;
    case kTooManyFiles:
        wsprintfA(text, "more than %d files under the kit folder or in %s", kMaxFiles,
                  kSealFileName);
        return;
    case kFolderUnreadable: {
        char shown[kNameBufferSize] = {};
        ShowName(seal.where, shown);
        wsprintfA(text, "the folder %s%s cannot be listed", shown[0] == '\0' ? "." : "./", shown);
        return;
    }
    default:
        break;
    }
    if (seal.first < 0)
        return;
    const File& file = seal.files[seal.first];
    char shown[kNameBufferSize] = {};
    ShowName(file.name, shown);
    FormatHash(file.listedHash, expected);
    FormatHash(file.foundHash, found);
    char what[kFaultBufferSize] = {};
    switch (file.verdict) {
    case kChanged:
        wsprintfA(what, "%s has changed: expected %s, found %s", shown, expected, found);
        break;
    case kMissing:
        wsprintfA(what, "%s is missing: expected %s", shown, expected);
        break;
    case kNotListed:
        wsprintfA(what, "%s is not listed: found %s", shown, found);
        break;
    default:
        wsprintfA(what, "%s: %s", shown, VerdictName(file.verdict));
        break;
    }
    if (seal.failing == 2)
        wsprintfA(text, "%s; 1 more file fails", what);
    else if (seal.failing > 2)
        wsprintfA(text, "%s; %d more files fail", what, seal.failing - 1);
    else
        wsprintfA(text, "%s", what);
}

} // namespace seal
