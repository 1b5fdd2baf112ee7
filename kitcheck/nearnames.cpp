// Edit distance over characters of the ANSI code page, so that a double-byte character is one
// edit and its second byte never matches a letter of its own.
#include "nearnames.h"

#include "ansitext.h"

#include <cstring>

namespace nearnames {

namespace {

// Longer names are never near the short names that the launcher reads.
constexpr int kMaxChars = 64;
constexpr int kNearEdits = 2;

char Folded(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The start of each character of `text` into `starts`, the end after the last; the count of
// characters, or -1 when there are more than kMaxChars.
int SplitChars(const char* text, const char** starts)
{
    int count = 0;
    const char* p = text;
    for (; *p != '\0'; p = ansitext::NextChar(p)) {
        if (count == kMaxChars)
            return -1;
        starts[count++] = p;
    }
    starts[count] = p;
    return count;
}

bool SameChar(const char* const* a, int i, const char* const* b, int j)
{
    const size_t lengthA = static_cast<size_t>(a[i + 1] - a[i]);
    const size_t lengthB = static_cast<size_t>(b[j + 1] - b[j]);
    if (lengthA != lengthB)
        return false;
    if (lengthA == 1)
        return Folded(*a[i]) == Folded(*b[j]);
    return std::memcmp(a[i], b[j], lengthA) == 0;
}

int Smallest(int a, int b, int c)
{
    const int ab = a < b ? a : b;
    return ab < c ? ab : c;
}

} // namespace

bool IsNear(const char* name, const char* target)
{
    const char* a[kMaxChars + 1] = {};
    const char* b[kMaxChars + 1] = {};
    const int lengthA = SplitChars(name, a);
    const int lengthB = SplitChars(target, b);
    if (lengthA < 0 || lengthB < 0)
        return false;

    int previous[kMaxChars + 1] = {};
    int current[kMaxChars + 1] = {};
    for (int j = 0; j <= lengthB; ++j)
        previous[j] = j;
    for (int i = 0; i < lengthA; ++i) {
        current[0] = i + 1;
        for (int j = 0; j < lengthB; ++j) {
            const int change = previous[j] + (SameChar(a, i, b, j) ? 0 : 1);
            current[j + 1] = Smallest(change, previous[j + 1] + 1, current[j] + 1);
        }
        std::memcpy(previous, current, sizeof current);
    }
    const int distance = previous[lengthB];
    return distance > 0 && distance <= kNearEdits;
}

} // namespace nearnames
