// The sealed kit: the launcher's "/VERIFY=HEX" pins the SHA-256 hash of the kit folder's
// SHA256SUMS, whose lines (the format sha256sum writes) list every file under the folder with
// its hash. A seal holds when SHA256SUMS has the pinned hash, every file it lists is there with
// its hash, and no other file is under the folder. Each file is opened without write or delete
// sharing before it is hashed and stays so until Release, so that nothing checked can be
// changed while the list runs. The launcher judges the seal and kitcheck predicts it through
// the same code; kitcheck's "/SEAL" collects the lines of a new SHA256SUMS through it as well.
#pragma once

#include <windows.h>

namespace seal {

// The launcher's option: HEX runs to the next character of 32 or less.
constexpr const char kVerifyOption[] = "/VERIFY=";
// The seal file in the kit folder; the only file under it that no line lists.
constexpr const char kSealFileName[] = "SHA256SUMS";

constexpr int kHashSize = 32;
constexpr int kHexDigits = 2 * kHashSize;
constexpr int kHexBufferSize = kHexDigits + 1;

// The most files a seal may list, and so the most files under a kit folder that can be sealed
// and the most handles held: a kit is a handful of programs and packages. More is a seal
// that does not hold.
constexpr int kMaxFiles = 1024;
// A file's path relative to the kit folder, in UTF-8 bytes, "/" between folders. A longer
// one is a seal that does not hold.
constexpr int kNameCapacity = 512;
constexpr int kNameBufferSize = kNameCapacity + 1;
// One line of SHA256SUMS without its line feed: the hash, two characters and the path. The
// file holds at most kMaxFiles such lines; a longer line, or a longer file, is malformed.
constexpr int kLineCapacity = kHexDigits + 2 + kNameCapacity;
constexpr DWORD kSealFileCapacity = static_cast<DWORD>(kMaxFiles) * (kLineCapacity + 1);

enum PinRead {
    kNoPin,        // no "/VERIFY=": no seal is checked, everything is as without it
    kPinGiven,     // 64 hex digits, in either letter case
    kPinMalformed, // HEX is not 64 hex digits
    kPinRepeated,  // "/VERIFY=" more than once: which pin is meant is not known
};

struct Pin {
    PinRead read;
    unsigned char hash[kHashSize];
};

// The pin that the launcher's tail `tail` gives, by the launcher's option rule.
Pin FindPin(const char* tail);

// What became of one file of the seal.
enum Verdict {
    kMatches,
    kChanged,     // there, with another hash
    kMissing,     // listed, but not there
    kNotListed,   // there, but not listed
    kUnreadable,  // cannot be opened without write sharing (someone writes it), or read
    kLink,        // a reparse point (link, junction): never followed, never sealed
    kNameUnusable // its name has no UTF-8 form, is longer than kNameCapacity, or holds a
                  // character that sha256sum writes escaped (a backslash, a control character)
};

// What the seal came to as a whole; kSealHolds or the first reason it does not hold.
enum Fault {
    kSealHolds,
    kPinNotWellFormed,   // Pin kPinMalformed
    kPinGivenTwice,      // Pin kPinRepeated
    kSealFileMissing,    // no SHA256SUMS in the kit folder
    kSealFileUnreadable, // it cannot be opened without write sharing, or read
    kSealFileTooLarge,   // more than kSealFileCapacity bytes
    kPinMismatch,        // SHA256SUMS has another hash than the pin
    kSealFileMalformed,  // a line that is not one of the format (`line`), or a path listed twice
    kFolderUnreadable,   // the kit folder or one of its subfolders cannot be listed (`where`)
    kTooManyFiles,       // more than kMaxFiles files listed and found
    kFileFails,          // a file's verdict is not kMatches (`first`, `failing`)
};

struct File {
    char name[kNameBufferSize]; // UTF-8, relative, "/" between folders
    bool listed;
    unsigned char listedHash[kHashSize];
    bool hashed;
    unsigned char foundHash[kHashSize];
    Verdict verdict;
    HANDLE handle; // held from the open to Release; INVALID_HANDLE_VALUE else
};

// One check of a kit folder. Large: the owner keeps it in static storage.
struct Seal {
    Fault fault;
    bool sealHashKnown;
    unsigned char sealHash[kHashSize]; // of SHA256SUMS as read
    int line;                          // kSealFileMalformed: the first bad line, from 1
    char where[kNameBufferSize];       // kFolderUnreadable: the folder, UTF-8, "" for the kit's
    HANDLE sealFile;                   // SHA256SUMS, held as the files are
    int count;                         // files: the listed ones in list order, then the others
    File files[kMaxFiles];
    int failing; // files whose verdict is not kMatches
    int first;   // the first of them, or -1
};

// The identity of a file, by which the log file is told among the kit's files wherever its
// name leads; `known` false for none.
struct FileId {
    bool known;
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

// The identity of the open `file`, or of the file at `path` (UTF-16); unknown when it cannot
// be read or opened.
FileId IdOfHandle(HANDLE file);
FileId IdOfPath(const wchar_t* path);

// Checks the kit folder `folder` (a full UTF-16 path, with or without its last separator)
// against `pin` (kPinGiven, kPinMalformed or kPinRepeated) into `seal`. The file `except`
// (the run's log) is passed over wherever it lies. Every file and SHA256SUMS opened is held
// until Release, also when the seal does not hold.
void Check(const wchar_t* folder, const Pin& pin, const FileId& except, Seal* seal);

// For writing a new SHA256SUMS: every file under `folder` but SHA256SUMS itself, opened and
// hashed, in the order of the paths' UTF-8 bytes. fault kSealHolds when every file could be
// read and named; else kFolderUnreadable, kTooManyFiles or kFileFails with the first file that
// cannot be sealed (kUnreadable, kLink or kNameUnusable). The files are held until Release.
void Collect(const wchar_t* folder, Seal* seal);

// Closes every handle that Check or Collect holds.
void Release(Seal* seal);

// The hash as 64 lowercase hex digits into `hex` (kHexBufferSize bytes).
void FormatHash(const unsigned char* hash, char* hex);

// The SHA-256 of `size` bytes at `data` (the system's own), false when it cannot be made.
bool HashBytes(const void* data, DWORD size, unsigned char* hash);

// The name of a verdict as the reports and the log say it: "matches", "changed", ...
const char* VerdictName(Verdict verdict);

// A UTF-8 name in the ANSI code page, for the log, a box or kitcheck's report, into `shown`
// (kNameBufferSize bytes): a character that the code page lacks is written "?", never as a
// similar one, so that no name shown names another file.
void ShowName(const char* name, char* shown);

// Why the seal does not hold, in the ANSI code page, into `text` (kFaultBufferSize bytes):
// the first failing file with what was expected and what was found, and how many more fail;
// "" for a seal that holds. The launcher's log and box and kitcheck's report all say this.
constexpr int kFaultBufferSize = 900;
void DescribeFault(const Seal& seal, const Pin& pin, char* text);

} // namespace seal
