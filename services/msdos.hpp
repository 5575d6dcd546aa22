// The DOS services the program calls, as both machines under it offer
// them: the emulated kernel over the host file system (machine/msdos) and
// real MS-DOS through INT 21h (realdos/msdos.cpp). dos/ is their only
// caller in the program; the function numbers stand beside each.
//
// Results: 0 for success and -1 for failure where a call returns int.
#pragma once

#include <cstddef>
#include <cstdint>

namespace services::msdos {

// ---- drives and directories ------------------------------------------------

uint8_t get_current_drive();                    // 19h: 0 = A
uint16_t select_drive(uint8_t drive);           // 0Eh: returns the number of logical drives
int get_current_dir(uint8_t drive, char* out64);  // 47h: drive 0 = default, 1 = A; 0 or -1
int change_dir(const char* path);               // 3Bh: 0 or -1

// The DOS search record as the disk transfer area holds it (43 bytes).
#pragma pack(push, 1)
struct SearchRecord {
    uint8_t reserved[21];   // the kernel's own: the search's handle
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[13];
};
#pragma pack(pop)
static_assert(sizeof(SearchRecord) == 43);

int find_first(const char* pattern, uint16_t attributes, SearchRecord* record);  // 4Eh: 0 or -1
int find_next(SearchRecord* record);                                           // 4Fh: 0 or -1

// Attribute bits.
constexpr uint8_t attr_read_only = 0x01, attr_hidden = 0x02, attr_system = 0x04,
                  attr_volume = 0x08, attr_directory = 0x10, attr_archive = 0x20;

// ---- files ------------------------------------------------------------------

struct File;
// "rb" or "wb"; nullptr when it cannot be opened.
File* open(const char* path, const char* mode);
size_t write(File* file, const void* data, size_t size);   // bytes written
size_t read(File* file, void* data, size_t size);          // bytes read
int get_byte(File* file);                                  // -1 at end of file
int close(File* file);   // 0, or -1 when a write had failed (the old file then stays)

// ---- critical errors and vectors ----------------------------------------------

enum class Answer : uint8_t { retry, fail };
// Called inside a failing operation; `fail_code` receives the code of a fail answer.
using CriticalHandler = Answer (*)(bool disk_error, uint8_t drive, uint16_t* fail_code);
void set_critical_handler(CriticalHandler handler);   // vector 24h
void set_break_handler(void (*handler)());            // vector 23h

// Interrupt vectors as seg:off (only what the program reads: 7Dh).
uint32_t get_vector(uint8_t number);                  // 35h

// 6300h: the double-byte lead-byte ranges, ended by 0, 0.
const uint8_t* dbcs_lead_table();

// ---- environment and programs ------------------------------------------------

const char* env_get(const char* name);    // value, or nullptr
const char* env_entry(int index);         // "NAME=value", nullptr after the last
int arg_count();                          // arguments after the program name
const char* arg(int index);               // 0-based

// Runs the interpreter interactively in the DOS current directory with the
// terminal handed back; returns its exit status or -1.
int run_and_wait(const char* interpreter);
// Replaces the program by `interpreter` running `batch` (a DOS name in the
// current directory); returns only when that fails.
void replace_program(const char* interpreter, const char* batch);

// ---- memory -----------------------------------------------------------------

void* allocate(size_t bytes);   // nullptr when the budget is exhausted
void release(void* block);

// ---- standard output and the end -----------------------------------------------

void write_stdout(const char* bytes, size_t size);   // code page 932 (437 in English)
[[noreturn]] void exit_program(int code);

}  // namespace services::msdos
