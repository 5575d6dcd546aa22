// Memory and string functions of the DOS executables' C library: plain
// byte loops, small rather than fast (the program moves a few kilobytes).
#include "realdos/libc/libc.hpp"

namespace realdos::libc {

// Everything here works on single bytes, and some functions lean on others: memmove hands over to
// the forward-running memcpy where that does no harm, strcmp is strncmp with the largest limit,
// and strcat finds its starting point with strlen.
void* memcpy(void* to, const void* from, size_t count) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    while (count--) *d++ = *s++;
    return to;
}

// Copies through overlapping areas: backwards when the target lies above.
void* memmove(void* to, const void* from, size_t count) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    // A forward copy suits a target below the source only because memcpy reads each byte before
    // overwriting it. With `to` = `from` + 1 and 3 bytes, it would repeat the first byte; the loop
    // below moves bytes 2, 1, 0 instead.
    if (d <= s || d >= s + count) return memcpy(to, from, count);
    while (count--) d[count] = s[count];
    return to;
}

void* memset(void* to, int value, size_t count) {
    auto* d = static_cast<unsigned char*>(to);
    while (count--) *d++ = static_cast<unsigned char>(value);
    return to;
}

int memcmp(const void* a, const void* b, size_t count) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (; count; --count, ++x, ++y)
        if (*x != *y) return *x - *y;
    return 0;
}

// `value` is cut to a byte, so -1 finds FFh.
const void* memchr(const void* from, int value, size_t count) {
    const auto* p = static_cast<const unsigned char*>(from);
    for (; count; --count, ++p)
        if (*p == static_cast<unsigned char>(value)) return p;
    return nullptr;
}

size_t strlen(const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// The limit is tested before the byte is read, so `text` needs no terminating zero within `limit`;
// the formatter's %s with a precision relies on this.
size_t strnlen(const char* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n]) ++n;
    return n;
}

int strncmp(const char* a, const char* b, size_t limit) {
    for (; limit; --limit, ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x != y) return x - y;
        // Both strings end here, as x equals y; going on would read past their zeros.
        if (x == 0) return 0;
    }
    return 0;
}

int strcmp(const char* a, const char* b) { return strncmp(a, b, size_t(-1)); }

char* strcat(char* to, const char* from) {
    char* d = to + strlen(to);
    // The test sees the byte just stored, so the terminating zero is copied too.
    while ((*d++ = *from++) != 0) {
    }
    return to;
}

}  // namespace realdos::libc
