// The small C library of the DOS executables: memory and string functions
// and a formatter with the conversions the program uses. Written as plain
// C++ in its own namespace so the host's tests can hold it up against the
// host's C library; c_names.cpp gives it the C names on DOS.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace realdos::libc {

void* memcpy(void* to, const void* from, size_t count);
void* memmove(void* to, const void* from, size_t count);
void* memset(void* to, int value, size_t count);
int memcmp(const void* a, const void* b, size_t count);   // bytes compared unsigned
const void* memchr(const void* from, int value, size_t count);
size_t strlen(const char* text);
size_t strnlen(const char* text, size_t limit);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t limit);
char* strcat(char* to, const char* from);

// vsnprintf for %s %c %d and %%, with the flags '-' and '0' (%d), a width
// and a precision (digits or '*'; a negative '*' width means '-'), as C's.
// Writes at most size - 1 characters and a terminating zero (nothing when
// size is 0); returns the length the whole result would have. Any other
// flag, length or conversion is refused: the text ends before it, no
// argument of it or after it is taken, and the result is -1.
int vsnprintf(char* out, size_t size, const char* format, va_list args);

}  // namespace realdos::libc
