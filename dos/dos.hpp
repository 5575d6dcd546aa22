// The DOS services the program calls: directory search, drives, current
// directories, environment and arguments, running and replacing programs,
// the Ctrl-Break and critical-error vectors, the double-byte lead table,
// memory blocks, buffered binary files, standard output and the end of the
// program. DOS wrappers return 0 for success and -1 for failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/msdos.hpp"

namespace dos {

// The DOS search record (disk transfer area layout): the program reads
// `attribute` and `name`.
using SearchRecord = services::msdos::SearchRecord;

// 1Ah + 4Eh: first entry matching `pattern` and `attributes`.
int find_first(const char* pattern, uint16_t attributes, SearchRecord* record);
// 1Ah + 4Fh: the next entry of the same search.
int find_next(SearchRecord* record);

uint8_t get_current_drive();             // 19h: 0 = A
uint16_t select_drive(uint8_t drive);    // 0Eh: number of logical drives
// 47h: drive 1 = A; `out` (64 bytes) gets the directory without drive and
// leading backslash, empty for the root.
int get_current_dir(uint8_t drive, char* out);
int change_dir(const char* path);        // 3Bh

// Environment and command line.
const char* get_env(const char* name);   // value or nullptr
const char* env_entry(int index);        // "NAME=value", nullptr after the last
int arg_count();
const char* arg(int index);

// Runs `interpreter` with an empty command line and waits for it.
int run_and_wait(const char* interpreter);
// Replaces the program by `interpreter` "/c" `batch`; returns only on failure.
void replace_program(const char* interpreter, const char* batch);

// 25h 23h: the Ctrl-Break handler.
void set_break_vector(void (*handler)());
// 25h 24h: the critical-error hook. The handler gets whether the error is a
// disk error and the drive, and answers retry, or fail with a code.
enum class CriticalAnswer : uint8_t { retry, fail };
using CriticalHandler = CriticalAnswer (*)(bool disk_error, uint8_t drive, uint16_t* fail_code);
void set_critical_handler(CriticalHandler handler);

uint32_t get_vector(uint8_t number);     // 35h: seg << 16 | off
const uint8_t* dbcs_lead_table();        // 6300h

// Memory blocks (48h / 49h).
void* allocate(size_t bytes);            // nullptr when none
void release(void* block);

// Buffered binary files.
struct File;
File* open_file(const char* path, const char* mode);  // "rb" or "wb"; nullptr on failure
size_t write_bytes(File* file, const void* data, size_t size);
size_t read_records(File* file, void* records, size_t record_size, size_t count);  // whole records
int read_byte(File* file);               // -1 at end of file
void close_file(File* file);

// Standard output and the end of the program.
void write_stdout(const char* text);
void write_stdout(const char* bytes, size_t size);
[[noreturn]] void exit_program(int code);

}  // namespace dos
