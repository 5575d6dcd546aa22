// The program's DOS services over the services both machines implement
// (services/msdos.hpp): the emulated kernel in zolt and zolt98, real DOS
// in the executables.
#include "dos/dos.hpp"

#include <cstring>

namespace dos {

namespace k = services::msdos;

int find_first(const char* pattern, uint16_t attributes, SearchRecord* record) {
    return k::find_first(pattern, attributes, record);
}

int find_next(SearchRecord* record) { return k::find_next(record); }

uint8_t get_current_drive() { return k::get_current_drive(); }
// Returns the drive count as well as selecting, so parse_options passes the current drive back in
// to learn the count without moving to another drive.
uint16_t select_drive(uint8_t drive) { return k::select_drive(drive); }
int get_current_dir(uint8_t drive, char* out) { return k::get_current_dir(drive, out); }
int change_dir(const char* path) { return k::change_dir(path); }

const char* get_env(const char* name) { return k::env_get(name); }
const char* env_entry(int index) { return k::env_entry(index); }
int arg_count() { return k::arg_count(); }
const char* arg(int index) { return k::arg(index); }

int run_and_wait(const char* interpreter) { return k::run_and_wait(interpreter); }
void replace_program(const char* interpreter, const char* batch) {
    k::replace_program(interpreter, batch);
}

void set_break_vector(void (*handler)()) { k::set_break_handler(handler); }

namespace {
// The handler forward_critical calls; nullptr while none is set.
CriticalHandler program_handler = nullptr;

// Stands between the service and the program's handler because the two use separate answer types;
// the drive and the fail code pointer pass through unchanged.
k::Answer forward_critical(bool disk_error, uint8_t drive, uint16_t* fail_code) {
    // With no handler to ask, the error is answered as a failure with code 1.
    if (program_handler == nullptr) {
        *fail_code = 1;
        return k::Answer::fail;
    }
    // Only retry maps to retry; every other answer becomes fail.
    return program_handler(disk_error, drive, fail_code) == CriticalAnswer::retry ? k::Answer::retry
                                                                                 : k::Answer::fail;
}
}  // namespace

void set_critical_handler(CriticalHandler handler) {
    // Stored before the hook goes in, so forward_critical finds the new handler from its first
    // call.
    program_handler = handler;
    k::set_critical_handler(handler ? forward_critical : nullptr);
}

uint32_t get_vector(uint8_t number) { return k::get_vector(number); }
const uint8_t* dbcs_lead_table() { return k::dbcs_lead_table(); }

void* allocate(size_t bytes) { return k::allocate(bytes); }
void release(void* block) { k::release(block); }

// Never instantiated: a File pointer is the service's own k::File pointer under another type, cast
// back before each use.
struct File {};
File* open_file(const char* path, const char* mode) {
    return reinterpret_cast<File*>(k::open(path, mode));
}
size_t write_bytes(File* file, const void* data, size_t size) {
    return k::write(reinterpret_cast<k::File*>(file), data, size);
}
size_t read_records(File* file, void* records, size_t record_size, size_t count) {
    // Keeps the division below from dividing by zero.
    if (record_size == 0) return 0;
    size_t got = k::read(reinterpret_cast<k::File*>(file), records, record_size * count);
    // Rounds down to whole records: 25 bytes read as 10-byte records return 2.
    return got / record_size;
}
int read_byte(File* file) { return k::get_byte(reinterpret_cast<k::File*>(file)); }
void close_file(File* file) { k::close(reinterpret_cast<k::File*>(file)); }

// The text must end in a zero byte; the overload below takes a size instead, so its bytes may
// include zeros.
void write_stdout(const char* text) { k::write_stdout(text, std::strlen(text)); }
void write_stdout(const char* bytes, size_t size) { k::write_stdout(bytes, size); }
void exit_program(int code) { k::exit_program(code); }

}  // namespace dos
