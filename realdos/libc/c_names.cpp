// The C names of the DOS executables' C library (what <cstring> and
// <cstdio> of realdos/include declare, and what the compiler calls
// for block copies), each handing over to realdos::libc.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "realdos/libc/libc.hpp"

namespace lib = realdos::libc;

extern "C" {

void* memcpy(void* to, const void* from, size_t count) { return lib::memcpy(to, from, count); }
void* memmove(void* to, const void* from, size_t count) { return lib::memmove(to, from, count); }
void* memset(void* to, int value, size_t count) { return lib::memset(to, value, count); }
int memcmp(const void* a, const void* b, size_t count) { return lib::memcmp(a, b, count); }
void* memchr(const void* from, int value, size_t count) {
    return const_cast<void*>(lib::memchr(from, value, count));
}
size_t strlen(const char* text) { return lib::strlen(text); }
size_t strnlen(const char* text, size_t limit) { return lib::strnlen(text, limit); }
int strcmp(const char* a, const char* b) { return lib::strcmp(a, b); }
int strncmp(const char* a, const char* b, size_t limit) { return lib::strncmp(a, b, limit); }
char* strcat(char* to, const char* from) { return lib::strcat(to, from); }

int vsnprintf(char* out, size_t size, const char* format, va_list args) {
    return lib::vsnprintf(out, size, format, args);
}

int snprintf(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = lib::vsnprintf(out, size, format, args);
    va_end(args);
    return length;
}

}  // extern "C"
