// The two system SHA-256s the seal could use, timed on one file: CryptoAPI (ADVAPI32's AES
// provider, what the seal uses) and CNG (bcrypt.dll, loaded from the system folder by its full
// path), each fed by ReadFile in a fixed buffer of 64 KiB and of 1 MiB, as the seal reads a
// kit's files. Prints MiB/s per way and round; the file is made once and removed at the end.
//   hash_bench.exe [MIB] [ROUNDS]
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using OpenAlgorithm = LONG(WINAPI*)(void**, const wchar_t*, const wchar_t*, ULONG);
using CreateHash = LONG(WINAPI*)(void*, void**, UCHAR*, ULONG, UCHAR*, ULONG, ULONG);
using HashData = LONG(WINAPI*)(void*, UCHAR*, ULONG, ULONG);
using FinishHash = LONG(WINAPI*)(void*, UCHAR*, ULONG, ULONG);
using DestroyHash = LONG(WINAPI*)(void*);
using CloseAlgorithm = LONG(WINAPI*)(void*, ULONG);

// Entry points bound at run time by LoadCng; HashOnce calls them without null checks, so it relies
// on LoadCng having returned true.
struct Cng {
    OpenAlgorithm open;
    CreateHash create;
    HashData data;
    FinishHash finish;
    DestroyHash destroy;
    CloseAlgorithm close;
};

bool LoadCng(Cng* cng)
{
    wchar_t path[MAX_PATH + 16] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    // On success the length leaves out the terminator; for a buffer that is too small it is the
    // size needed, hence the test against MAX_PATH. At most 259 characters plus the 11 of
    // "\bcrypt.dll" and a terminator make 271, within the 276 of `path`.
    if (length == 0 || length >= MAX_PATH)
        return false;
    lstrcatW(path, L"\\bcrypt.dll");
    // With this flag and a full path, the DLLs that bcrypt.dll needs are looked for in its own
    // folder first. The module is never freed, so the pointers taken from it stay valid until the
    // process ends.
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
        return false;
    cng->open = reinterpret_cast<OpenAlgorithm>(
        reinterpret_cast<void*>(GetProcAddress(module, "BCryptOpenAlgorithmProvider")));
    cng->create = reinterpret_cast<CreateHash>(
        reinterpret_cast<void*>(GetProcAddress(module, "BCryptCreateHash")));
    cng->data = reinterpret_cast<HashData>(
        reinterpret_cast<void*>(GetProcAddress(module, "BCryptHashData")));
    cng->finish = reinterpret_cast<FinishHash>(
        reinterpret_cast<void*>(GetProcAddress(module, "BCryptFinishHash")));
    cng->destroy = reinterpret_cast<DestroyHash>(
        reinterpret_cast<void*>(GetProcAddress(module, "BCryptDestroyHash")));
    cng->close = reinterpret_cast<CloseAlgorithm>(
        reinterpret_cast<void*>(GetProcAddress(module, "BCryptCloseAlgorithmProvider")));
    // GetProcAddress gives null for a name the library lacks, and a single null fails the whole
    // load.
    return cng->open && cng->create && cng->data && cng->finish && cng->destroy && cng->close;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // Both values become double before the division, which keeps the fraction: 5,000,000 ticks at
    // 10,000,000 per second give 0.5.
    return static_cast<double>(to.QuadPart - from.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

// Hashes the file with one way, answers the seconds; `hex` gets the hash.
double HashOnce(const wchar_t* path, bool cngWay, const Cng& cng, DWORD bufferSize, char* hex)
{
    // Allocated before the first counter reading, so its cost stays out of the time. Opening the
    // file, setting up the provider, reading, hashing and closing all count.
    std::vector<unsigned char> buffer(bufferSize);
    unsigned char hash[32] = {};
    LARGE_INTEGER from, to;
    QueryPerformanceCounter(&from);
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    DWORD got = 0;
    if (cngWay) {
        void* algorithm = nullptr;
        void* digest = nullptr;
        // The hash object is made from the algorithm handle, so it is created after it and
        // destroyed before it is closed.
        cng.open(&algorithm, L"SHA256", nullptr, 0);
        cng.create(algorithm, &digest, nullptr, 0, nullptr, 0, 0);
        // At the end of the file ReadFile succeeds with 0 bytes, which ends the loop. The last
        // piece may be shorter than the buffer, so `got` and not bufferSize is what gets hashed.
        while (ReadFile(file, buffer.data(), bufferSize, &got, nullptr) && got > 0)
            cng.data(digest, buffer.data(), got, 0);
        cng.finish(digest, hash, sizeof hash, 0);
        cng.destroy(digest);
        cng.close(algorithm, 0);
    } else {
        HCRYPTPROV provider = 0;
        HCRYPTHASH digest = 0;
        // CRYPT_VERIFYCONTEXT asks for a context without a stored key container, which is enough
        // for hashing.
        CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
        CryptCreateHash(provider, CALG_SHA_256, 0, 0, &digest);
        while (ReadFile(file, buffer.data(), bufferSize, &got, nullptr) && got > 0)
            CryptHashData(digest, buffer.data(), got, 0);
        // In and out: the capacity of `hash` goes in and the number of bytes written comes back,
        // 32 for SHA-256.
        DWORD size = sizeof hash;
        CryptGetHashParam(digest, HP_HASHVAL, hash, &size, 0);
        CryptDestroyHash(digest);
        CryptReleaseContext(provider, 0);
    }
    CloseHandle(file);
    QueryPerformanceCounter(&to);
    // Each sprintf writes two digits and a terminator, the last one at hex[64], so the caller's
    // buffer must hold 65 characters.
    for (int i = 0; i < 32; ++i)
        std::sprintf(hex + 2 * i, "%02x", hash[i]);
    return Seconds(from, to);
}

} // namespace

int main(int argc, char** argv)
{
    // atoi answers 0 for text that is no number; 0 MiB makes an empty file and a rate of 0, and 0
    // rounds print a rate of 0 with no hash.
    const unsigned mib = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    Cng cng = {};
    if (!LoadCng(&cng)) {
        std::printf("hash bench: bcrypt.dll cannot be loaded from the system folder\n");
        return 1;
    }
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    wchar_t path[MAX_PATH + 32] = {};
    // GetTempPathW's folder ends in a backslash, so the name follows directly. The process id
    // keeps runs at the same time apart; the name takes at most 25 characters of the 32 added to
    // MAX_PATH.
    wsprintfW(path, L"%shash_bench_%lu.bin", folder, GetCurrentProcessId());
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    std::vector<unsigned char> piece(1 << 20);
    // The fixed seed gives the same bytes in every run, so hashes of files of equal size can be
    // compared between runs. It carries on from piece to piece instead of starting over.
    unsigned seed = 12345;
    for (unsigned i = 0; i < mib; ++i) {
        for (unsigned char& byte : piece) {
            seed = seed * 1103515245u + 12345u;
            // Bits 16 to 23 are taken because the low bits of such a generator repeat quickly; the
            // lowest one merely alternates.
            byte = static_cast<unsigned char>(seed >> 16);
        }
        DWORD written = 0;
        WriteFile(file, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr);
    }
    // The handle shares nothing, so HashOnce could not open the file while it is still open here.
    CloseHandle(file);

    struct Way {
        const char* name;
        bool cng;
        DWORD buffer;
    };
    const Way ways[] = {{"CryptoAPI, 64 KiB reads", false, 64 * 1024},
                        {"CNG,       64 KiB reads", true, 64 * 1024},
                        {"CryptoAPI,  1 MiB reads", false, 1024 * 1024},
                        {"CNG,        1 MiB reads", true, 1024 * 1024}};
    std::printf("hash bench: one file of %u MiB, %d rounds, MiB/s (best of the rounds)\n", mib,
                rounds);
    // All the ways hash the same file, so the hashes printed at the line ends should be equal;
    // each is the one from the last round.
    for (const Way& way : ways) {
        double best = 0;
        char hex[65] = {};
        for (int round = 0; round < rounds; ++round) {
            const double seconds = HashOnce(path, way.cng, cng, way.buffer, hex);
            // 256 MiB in 0.5 seconds make 512 MiB/s. The test keeps out both the -1 of a failed
            // open and a division by zero.
            const double rate = seconds > 0 ? mib / seconds : 0;
            if (rate > best)
                best = rate;
        }
        std::printf("  %s  %8.1f MiB/s  %s\n", way.name, best, hex);
    }
    DeleteFileW(path);
    return 0;
}
