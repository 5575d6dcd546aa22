// The formatter of the DOS executables' C library: vsnprintf with the
// conversions the program's messages, counters and lists use.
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
    void pad(int count) {
        for (; count > 0; --count) put(' ');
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

int decimal(int value, char* digits) {
    // The magnitude as unsigned, so the most negative value has one too.
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    char reversed[12];
    int n = 0;
    do {
        reversed[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    int length = 0;
    if (value < 0) digits[length++] = '-';
    while (n) digits[length++] = reversed[--n];
    return length;
}

}  // namespace

int vsnprintf(char* out, size_t size, const char* format, va_list args) {
    Sink sink{out, size};
    va_list rest;
    va_copy(rest, args);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            const char* run = p;
            while (p[1] != '\0' && p[1] != '%') ++p;
            sink.write(run, size_t(p - run + 1));
            continue;
        }
        const char* conversion = p++;
        bool left = false;
        while (*p == '-') {
            left = true;
            ++p;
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
        case 'd': {
            char digits[12];
            put_field(sink, digits, decimal(va_arg(rest, int), digits), width, left);
            break;
        }
        case '%': sink.put('%'); break;
        default:
            // Not a conversion of ours: the text stands as it is.
            sink.write(conversion, size_t(p - conversion) + (*p != '\0' ? 1 : 0));
            if (*p == '\0') --p;
            break;
        }
    }
    va_end(rest);
    if (size) out[sink.length < size ? sink.length : size - 1] = '\0';
    return int(sink.length);
}

}  // namespace realdos::libc
