// The formatter of the DOS executables' C library: vsnprintf with the
// conversions the program's messages, counters and lists use, and no
// other: anything else ends the text where it stands.
#include "realdos/libc/libc.hpp"

namespace realdos::libc {
namespace {

// The output so far: characters beyond the buffer are counted, not stored.
struct Sink {
    char* out;
    size_t size;
    size_t length = 0;
    void put(char c) {
        if (length + 1 < size) out[length] = c;
        ++length;
    }
    // `count` characters of `text` in one loop, rather than a call each:
    // on the emulated machine's CPU every call is a store more.
    void write(const char* text, size_t count) {
        const size_t room = length + 1 < size ? size - 1 - length : 0;
        const size_t stored = count < room ? count : room;
        char* to = out + length;
        for (size_t i = 0; i < stored; ++i) to[i] = text[i];
        length += count;
    }
    void pad(int count, char with = ' ') {
        for (; count > 0; --count) put(with);
    }
};

// A width or precision: digits, or '*' taken from the arguments.
int read_number(const char*& p, va_list& args, bool* star) {
    *star = false;
    if (*p == '*') {
        ++p;
        *star = true;
        return va_arg(args, int);
    }
    int n = 0;
    while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
    return n;
}

// `text` of `length` characters in a field of `width`, left-aligned with '-'.
void put_field(Sink& sink, const char* text, int length, int width, bool left) {
    if (!left) sink.pad(width - length);
    sink.write(text, size_t(length));
    if (left) sink.pad(width - length);
}

// `value` in decimal into `digits` (at least `minimum` digits, no digits
// at all for 0 with a minimum of 0), without its sign; the digit count.
int decimal(int value, int minimum, char* digits) {
    // The magnitude as unsigned, so the most negative value has one too.
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    char reversed[12];
    int n = 0;
    while (magnitude) {
        reversed[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    }
    int length = 0;
    for (int zeros = minimum - n; zeros > 0; --zeros) digits[length++] = '0';
    while (n) digits[length++] = reversed[--n];
    return length;
}

// %d: the sign, then zeros up to the precision, or with the '0' flag (and
// neither '-' nor a precision) up to the width.
void put_decimal(Sink& sink, int value, int width, int precision, bool left, bool zero_fill) {
    char digits[64];
    const int minimum = precision < 0 ? 1 : precision < int(sizeof digits) ? precision : int(sizeof digits);
    const int length = decimal(value, minimum, digits);
    const int sign = value < 0 ? 1 : 0;
    const int fill = width - length - sign;
    if (!left && !(zero_fill && precision < 0)) sink.pad(fill);
    if (sign) sink.put('-');
    if (!left && zero_fill && precision < 0) sink.pad(fill, '0');
    sink.write(digits, size_t(length));
    if (left) sink.pad(fill);
}

}  // namespace

int vsnprintf(char* out, size_t size, const char* format, va_list args) {
    Sink sink{out, size};
    va_list rest;
    va_copy(rest, args);
    bool refused = false;
    for (const char* p = format; *p && !refused; ++p) {
        if (*p != '%') {
            const char* run = p;
            while (p[1] != '\0' && p[1] != '%') ++p;
            sink.write(run, size_t(p - run + 1));
            continue;
        }
        ++p;
        if (*p == '%') {
            sink.put('%');
            continue;
        }
        bool left = false;
        bool zero_fill = false;
        for (;; ++p) {
            if (*p == '-') left = true;
            else if (*p == '0') zero_fill = true;
            else break;
        }
        bool star = false;
        int width = read_number(p, rest, &star);
        if (star && width < 0) {
            left = true;
            width = -width;
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = read_number(p, rest, &star);
            if (precision < 0) precision = -1;   // a negative '*' precision is none
        }
        switch (*p) {
        case 's': {
            const char* text = va_arg(rest, const char*);
            int length = int(precision < 0 ? strlen(text) : strnlen(text, size_t(precision)));
            put_field(sink, text, length, width, left);
            break;
        }
        case 'c': {
            char c = char(va_arg(rest, int));
            put_field(sink, &c, 1, width, left);
            break;
        }
        case 'd': put_decimal(sink, va_arg(rest, int), width, precision, left, zero_fill); break;
        default:
            // Not a conversion of ours (another flag, a length, another
            // type): its argument's type is unknown, so nothing after it
            // can be taken either. The text ends before it.
            refused = true;
            break;
        }
    }
    va_end(rest);
    if (size) out[sink.length < size ? sink.length : size - 1] = '\0';
    return refused ? -1 : int(sink.length);
}

}  // namespace realdos::libc
