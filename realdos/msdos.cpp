// The DOS services of services/msdos.hpp on real MS-DOS, through
// INT 21h: what dos/ calls, and nothing of the host machine's set-up or
// test hooks. Linked into both DOS executables.
//
// Pointers handed to DOS are offsets in our data segment (DS = ES = SS).
// The environment is read in place, one entry at a time (an entry or value
// handed out stays until the next call of its kind); the command tail is
// copied out of the PSP at the first look. Memory blocks come from DOS
// (48h) and must lie within reach of a near pointer; inside the
// critical-error handler, where DOS may not be called again, a small
// reserve serves instead.
// Files are DOS handles with one buffer each.
#include "services/msdos.hpp"

#include <cstring>

#include "realdos/interrupts.hpp"

extern "C" {
uint16_t realdos_data_segment = 0;
uint16_t realdos_psp_segment = 0;
void realdos_int23_entry();
void realdos_int24_entry();
}

namespace realdos {
Registers::Registers() : ds(realdos_data_segment), es(realdos_data_segment) {}
}  // namespace realdos

namespace services::msdos {
namespace {

using realdos::Registers;
using realdos::near_offset;

// INT 21h with AX, BX, CX and DX (the other registers 0, DS = ES = the
// program's data); the registers as DOS left them. Kept out of line: one
// call is smaller than the register set-up copied into every service.
[[gnu::noinline]] Registers dos_call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    Registers r;
    r.eax = ax;
    r.ebx = bx;
    r.ecx = cx;
    r.edx = dx;
    realdos::realdos_int21(&r);
    return r;
}

// INT 21h with AX and the common DS:DX argument.
Registers dos_call(uint16_t ax, const void* dx = nullptr) { return dos_call(ax, 0, 0, near_offset(dx)); }

// ---- interrupt vectors and handlers -------------------------------------------

CriticalHandler critical_handler = nullptr;
void (*break_handler)() = nullptr;
bool in_critical_handler = false;

// 25h: the vector `number` to one of our entries (code segment, offset).
void set_entry_vector(uint8_t number, void (*entry)()) {
    uint16_t code_segment;
    asm("movw %%cs, %0" : "=r"(code_segment));
    Registers r;
    r.eax = uint16_t(0x2500 | number);
    r.ds = code_segment;
    r.edx = near_offset(reinterpret_cast<const void*>(entry));
    realdos::realdos_int21(&r);
}

// ---- environment and command line ------------------------------------------------

constexpr uint16_t psp_environment = 0x2C;   // word: the environment's segment
constexpr uint16_t psp_tail_length = 0x80;   // byte, then the tail, ended by 0Dh

constexpr uint16_t environment_limit = 0x8000;   // bytes: DOS's largest environment
constexpr uint16_t entry_limit = 256;            // bytes of one entry kept, its end cut

char entry_copy[entry_limit];   // what env_entry found last
char value_copy[entry_limit];   // what env_get found last
char tail[128];
const char* arguments[64];
int argument_count = -1;

// Where the entry found last begins, so that entries asked for one after
// another (env_entry 0, 1, 2 ..., env_get's search) cost one walk of the
// block, not one walk from its start each.
struct EntryMark {
    uint16_t segment = 0;
    int index = 0;
    uint16_t offset = 0;
} last_entry;

// Copies entry `index` of our PSP's environment block into `out` (cut to
// fit); false after the last. Read where DOS keeps it, so that a long
// environment hides none of its entries.
bool copy_entry(int index, char* out) {
    const uint16_t segment = realdos::far_peek_word(realdos_psp_segment, psp_environment);
    if (segment == 0) return false;
    int at = 0;
    uint16_t offset = 0;
    if (last_entry.segment == segment && last_entry.index <= index) {
        at = last_entry.index;
        offset = last_entry.offset;
    }
    while (offset < environment_limit && realdos::far_peek_byte(segment, offset) != 0) {
        uint16_t length = 0;
        while (offset + length < environment_limit &&
               realdos::far_peek_byte(segment, uint16_t(offset + length)) != 0)
            ++length;
        if (at == index) {
            last_entry = {segment, at, offset};
            const uint16_t kept = length < entry_limit - 1 ? length : uint16_t(entry_limit - 1);
            realdos::far_copy_in(out, segment, offset, kept);
            out[kept] = '\0';
            return true;
        }
        ++at;
        offset = uint16_t(offset + length + 1);
    }
    return false;
}

// The command tail, split at blanks.
void read_arguments() {
    argument_count = 0;
    uint8_t length = realdos::far_peek_byte(realdos_psp_segment, psp_tail_length);
    if (length > 127) length = 127;
    realdos::far_copy_in(tail, realdos_psp_segment, psp_tail_length + 1, length);
    tail[length] = '\0';
    char* p = tail;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\r') *p++ = '\0';
        if (!*p) break;
        if (argument_count < int(sizeof arguments / sizeof arguments[0])) arguments[argument_count++] = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r') ++p;
    }
}

// ---- programs --------------------------------------------------------------------

#pragma pack(push, 1)
struct ExecBlock {            // 4B00h parameter block
    uint16_t environment = 0;  // 0: a copy of ours
    uint16_t tail_offset = 0, tail_segment = 0;
    uint16_t fcb1_offset = 0, fcb1_segment = 0;
    uint16_t fcb2_offset = 0, fcb2_segment = 0;
};
#pragma pack(pop)

uint8_t empty_fcb[37];

// The disk transfer area set last by 1Ah (nullptr: DOS's own, or not known).
const void* transfer_area = nullptr;

// 1Ah, kept out of line: its register record would otherwise make the
// frame of find_next, called once per entry of every folder a scan reads,
// a realigned one.
[[gnu::noinline]] void set_transfer_area(const void* area) {
    dos_call(0x1A00, area);
    transfer_area = area;
}

void use_transfer_area(const void* area) {
    if (area != transfer_area) set_transfer_area(area);
}

// 4B00h: runs `program` with the command tail `arguments` (without the
// leading blank); false when DOS could not start it. The child's DOS
// leaves its own disk transfer area behind.
bool exec(const char* program, const char* arguments) {
    transfer_area = nullptr;
    static char command_tail[128];   // length, " " arguments, 0Dh
    size_t length = std::strlen(arguments);
    if (length > 125) length = 125;
    if (length) {
        command_tail[1] = ' ';
        std::memcpy(command_tail + 2, arguments, length);
        ++length;
    }
    command_tail[0] = char(length);
    command_tail[1 + length] = '\r';
    ExecBlock block;
    block.tail_offset = near_offset(command_tail);
    block.tail_segment = realdos_data_segment;
    block.fcb1_offset = block.fcb2_offset = near_offset(empty_fcb);
    block.fcb1_segment = block.fcb2_segment = realdos_data_segment;
    Registers r;
    r.eax = 0x4B00;
    r.edx = near_offset(program);
    r.ebx = near_offset(&block);
    realdos::realdos_int21_exec(&r);
    return !r.carry();
}

// 4Dh: the exit code of the program that ended last.
int child_exit_code() { return dos_call(0x4D00).al(); }

// ---- memory ----------------------------------------------------------------------

// What the critical-error handler may take without calling DOS: the one
// window it opens.
alignas(4) uint8_t handler_reserve[768];
bool handler_reserve_used = false;

// 49h: gives the DOS block at `segment` back.
void free_block(uint16_t segment) {
    Registers r;
    r.eax = 0x4900;
    r.es = segment;
    realdos::realdos_int21(&r);
}

// A DOS block at `segment` as a near pointer, when all of it is in reach.
void* near_block(uint16_t segment, size_t bytes) {
    if (segment <= realdos_data_segment) return nullptr;
    uint32_t offset = uint32_t(segment - realdos_data_segment) << 4;
    if (offset + bytes > 0x10000) return nullptr;
    return reinterpret_cast<void*>(uintptr_t(offset));
}

// ---- files -------------------------------------------------------------------------

constexpr size_t file_buffer_bytes = 512;
constexpr int file_slots = 1;   // the program has one file open at a time

}  // namespace

struct File {
    bool open = false;
    bool writing = false;
    bool failed = false;       // a write fell short
    uint16_t handle = 0;
    uint16_t filled = 0;       // bytes in `buffer`
    uint16_t next = 0;         // reading: the next byte of `buffer`
    uint8_t buffer[file_buffer_bytes] = {};
};

namespace {

File files[file_slots];

void flush(File* file) {
    if (file->filled == 0) return;
    const Registers r = dos_call(0x4000, file->handle, file->filled, near_offset(file->buffer));
    if (r.carry() || r.ax() != file->filled) file->failed = true;
    file->filled = 0;
}

// Refills the read buffer; false at the end of the file or on an error.
bool refill(File* file) {
    const Registers r = dos_call(0x3F00, file->handle, file_buffer_bytes, near_offset(file->buffer));
    file->next = 0;
    file->filled = r.carry() ? 0 : r.ax();
    return file->filled != 0;
}

}  // namespace

// ---- drives and directories ------------------------------------------------------------

uint8_t get_current_drive() { return dos_call(0x1900).al(); }

uint16_t select_drive(uint8_t drive) { return dos_call(0x0E00, 0, 0, drive).al(); }

int get_current_dir(uint8_t drive, char* out64) {
    Registers r;
    r.eax = 0x4700;
    r.edx = drive;
    r.esi = near_offset(out64);
    realdos::realdos_int21(&r);
    return r.carry() ? -1 : 0;
}

int change_dir(const char* path) { return dos_call(0x3B00, path).carry() ? -1 : 0; }

// The search keeps its state in the record's reserved bytes, so each
// record is made the disk transfer area (1Ah) before the search goes on;
// the area set last is remembered, as a scan's searches of one folder
// follow each other on the same record.
int find_first(const char* pattern, uint16_t attributes, SearchRecord* record) {
    use_transfer_area(record);
    return dos_call(0x4E00, 0, attributes, near_offset(pattern)).carry() ? -1 : 0;
}

int find_next(SearchRecord* record) {
    use_transfer_area(record);
    return realdos::int21_carry(0x4F00) != 0 ? -1 : 0;
}

// ---- files ---------------------------------------------------------------------------

// "rb" opens for reading (3Dh), "wb" creates or truncates (3Ch).
File* open(const char* path, const char* mode) {
    File* file = nullptr;
    for (File& slot : files)
        if (!slot.open) {
            file = &slot;
            break;
        }
    if (file == nullptr) return nullptr;
    const bool writing = mode[0] == 'w';
    const Registers r = dos_call(writing ? 0x3C00 : 0x3D00, path);   // CX = 0, for 3Ch a normal file
    if (r.carry()) return nullptr;
    *file = File{};
    file->open = true;
    file->writing = writing;
    file->handle = r.ax();
    return file;
}

size_t write(File* file, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        if (file->filled == file_buffer_bytes) flush(file);
        file->buffer[file->filled++] = bytes[i];
    }
    return file->failed ? 0 : size;
}

size_t read(File* file, void* data, size_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    size_t got = 0;
    while (got < size) {
        if (file->next == file->filled && !refill(file)) break;
        bytes[got++] = file->buffer[file->next++];
    }
    return got;
}

int get_byte(File* file) {
    if (file->next == file->filled && !refill(file)) return -1;
    return file->buffer[file->next++];
}

int close(File* file) {
    if (file->writing) flush(file);
    const Registers r = dos_call(0x3E00, file->handle, 0, 0);
    file->open = false;
    return file->failed || r.carry() ? -1 : 0;
}

// ---- critical errors and vectors --------------------------------------------------------

void set_critical_handler(CriticalHandler handler) {
    critical_handler = handler;
    set_entry_vector(0x24, realdos_int24_entry);
}

void set_break_handler(void (*handler)()) {
    break_handler = handler;
    set_entry_vector(0x23, realdos_int23_entry);
}

uint32_t get_vector(uint8_t number) {
    Registers r = dos_call(uint16_t(0x3500 | number));
    return uint32_t(r.es) << 16 | uint16_t(r.ebx);
}

// 6300h answers DS:SI; the ranges are copied here, up to the ending 0, 0.
const uint8_t* dbcs_lead_table() {
    static uint8_t table[16];
    Registers r = dos_call(0x6300);
    std::memset(table, 0, sizeof table);
    if (r.carry() || r.al() != 0) return table;   // no table on this DOS
    const uint16_t segment = r.ds;
    const uint16_t offset = uint16_t(r.esi);
    for (unsigned i = 0; i + 2 < sizeof table; i += 2) {
        table[i] = realdos::far_peek_byte(segment, uint16_t(offset + i));
        table[i + 1] = realdos::far_peek_byte(segment, uint16_t(offset + i + 1));
        if (table[i] == 0 && table[i + 1] == 0) break;
    }
    return table;
}

// ---- environment and programs ------------------------------------------------------------

const char* env_entry(int index) { return copy_entry(index, entry_copy) ? entry_copy : nullptr; }

// Names are compared as they stand, as DOS keeps them.
const char* env_get(const char* name) {
    const size_t length = std::strlen(name);
    for (int i = 0; copy_entry(i, value_copy); ++i) {
        if (std::strncmp(value_copy, name, length) == 0 && value_copy[length] == '=') {
            std::memmove(value_copy, value_copy + length + 1, std::strlen(value_copy + length + 1) + 1);
            return value_copy;
        }
    }
    return nullptr;
}

int arg_count() {
    if (argument_count < 0) read_arguments();
    return argument_count;
}

const char* arg(int index) { return index < arg_count() ? arguments[index] : nullptr; }

int run_and_wait(const char* interpreter) { return exec(interpreter, "") ? child_exit_code() : -1; }

// DOS cannot hand our memory to another program: the interpreter runs as
// our child, and its exit code becomes ours.
void replace_program(const char* interpreter, const char* batch) {
    char arguments_text[128] = "/c ";
    size_t length = std::strnlen(batch, sizeof arguments_text - 4);
    std::memcpy(arguments_text + 3, batch, length);
    arguments_text[3 + length] = '\0';
    if (exec(interpreter, arguments_text)) exit_program(child_exit_code());
}

// ---- memory ---------------------------------------------------------------------------

// 48h for whole paragraphs. A block DOS finds below our data segment, or
// too far above it, is held while DOS is asked again, then given back.
void* allocate(size_t bytes) {
    if (bytes == 0 || bytes > 0xFFF0) return nullptr;
    if (in_critical_handler) {
        if (handler_reserve_used || bytes > sizeof handler_reserve) return nullptr;
        handler_reserve_used = true;
        return handler_reserve;
    }
    uint16_t held[8];
    int held_count = 0;
    void* block = nullptr;
    while (block == nullptr) {
        const Registers r = dos_call(0x4800, uint16_t((bytes + 15) / 16), 0, 0);
        if (r.carry()) break;
        block = near_block(r.ax(), bytes);
        if (block == nullptr) {
            held[held_count++] = r.ax();
            if (held_count == int(sizeof held / sizeof held[0])) break;
        }
    }
    for (int i = 0; i < held_count; ++i) free_block(held[i]);
    return block;
}

void release(void* block) {
    if (block == nullptr) return;
    if (block == handler_reserve) {
        handler_reserve_used = false;
        return;
    }
    free_block(uint16_t(realdos_data_segment + (near_offset(block) >> 4)));
}

// ---- standard output and the end --------------------------------------------------------

void write_stdout(const char* bytes, size_t size) {
    if (size) dos_call(0x4000, 1, uint16_t(size), near_offset(bytes));
}

void exit_program(int code) {
    dos_call(uint16_t(0x4C00 | (code & 0xFF)));
    for (;;) {
    }
}

}  // namespace services::msdos

// Called by the interrupt entries of start.S on the handlers' stack.
extern "C" uint32_t realdos_critical_error(uint32_t ax, uint32_t /*di*/) {
    using namespace services::msdos;
    constexpr uint32_t answer_retry = 1, answer_fail = 3;
    if (critical_handler == nullptr) return answer_fail;
    in_critical_handler = true;
    uint16_t fail_code = 0;
    const bool disk_error = (ax & 0x8000) == 0;
    const Answer answer = critical_handler(disk_error, uint8_t(ax), &fail_code);
    in_critical_handler = false;
    return answer == Answer::retry ? answer_retry : answer_fail;
}

// The AL that goes back is the one that came: DOS goes on as it was.
extern "C" uint32_t realdos_break(uint32_t ax, uint32_t) {
    if (services::msdos::break_handler != nullptr) services::msdos::break_handler();
    return ax;
}
