// INT 21h from the register record to the DOS kernel and back: paths and
// buffers in the program's memory, the search record in its disk transfer
// area, file handles, the memory blocks of its address space (48h, 49h,
// 4Ah), and the Ctrl-Break and critical-error vectors calling its handlers.
#include "machine/msdos/dispatch.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machine/msdos/msdos.hpp"

namespace machine::msdos {
namespace {

// DOS error codes left in AX with CF set.
constexpr uint16_t error_invalid_function = 0x01, error_file_not_found = 0x02,
                   error_path_not_found = 0x03, error_too_many_files = 0x04,
                   error_access_denied = 0x05, error_invalid_handle = 0x06,
                   error_no_memory = 0x08, error_invalid_block = 0x09,
                   error_invalid_access = 0x0C, error_no_more_files = 0x12;

constexpr int first_file_handle = 5;   // 0-4: the standard devices
constexpr int handle_count = 20;
constexpr size_t path_limit = 128;     // a DOS path with its terminating zero

struct Block {
    uint16_t segment = 0;
    uint16_t paras = 0;
    uint32_t end() const { return uint32_t(segment) + paras; }
};

struct Process {
    Guest guest;
    File* files[handle_count] = {};
    uint16_t dta_segment = 0, dta_offset = 0;
    std::vector<Block> blocks;   // in address order
    uint32_t vector23 = 0, vector24 = 0;
    uint8_t last_exit_code = 0;
};

Process& process() {
    static Process p;
    return p;
}

uint8_t* at(uint16_t segment, uint16_t offset) {
    return process().guest.memory + (uint32_t(segment) << 4) + offset;
}

// A zero-terminated string of the program's memory, at most `limit` bytes
// with its zero; false when it does not end within them.
bool read_string(uint16_t segment, uint16_t offset, char* out, size_t limit) {
    const uint8_t* p = at(segment, offset);
    for (size_t i = 0; i < limit; ++i) {
        out[i] = char(p[i]);
        if (p[i] == 0) return true;
    }
    return false;
}

void succeed(Registers& r) { r.set_carry(false); }
void fail(Registers& r, uint16_t code) {
    r.ax = code;
    r.set_carry(true);
}

// ---- the program's handlers --------------------------------------------------------

// A disk error: AH bit 7 clear, AL the drive, DI 02h "drive not ready".
// The handler answers AL: 0 ignore, 1 retry, 2 abort, 3 fail. Our
// operations cannot be ignored, so ignore is a failure; abort ends the
// program as DOS does, with return code 0.
Answer call_critical_handler(bool disk_error, uint8_t drive, uint16_t* fail_code) {
    Process& p = process();
    Registers r;
    r.ax = uint16_t(disk_error ? drive : 0x8000);
    r.di = 0x0002;
    r.bp = p.guest.dos_segment;
    r.si = 0x0010;   // a device header DOS would point at
    p.guest.call_handler(p.vector24, r);
    switch (r.al()) {
    case 1: return Answer::retry;
    case 2: exit_program(0);
    default: *fail_code = 0x53; return Answer::fail;   // 53h: fail on INT 24h
    }
}

void call_break_handler() {
    Registers r;
    process().guest.call_handler(process().vector23, r);
}

// ---- memory blocks --------------------------------------------------------------------

// The largest free run of paragraphs, and where the first one of `want` starts.
uint16_t largest_free(uint16_t want, uint16_t* found) {
    Process& p = process();
    uint32_t from = p.guest.environment;
    uint32_t largest = 0;
    bool have = false;
    auto gap = [&](uint32_t start, uint32_t end) {
        if (end <= start) return;
        uint32_t n = end - start;
        if (!have && n >= want) {
            *found = uint16_t(start);
            have = true;
        }
        largest = std::max(largest, n);
    };
    for (const Block& b : p.blocks) {
        gap(from, b.segment);
        from = std::max(from, b.end());
    }
    gap(from, p.guest.memory_top);
    if (!have) *found = 0;
    return uint16_t(std::min<uint32_t>(largest, 0xFFFF));
}

Block* block_at(uint16_t segment) {
    for (Block& b : process().blocks)
        if (b.segment == segment) return &b;
    return nullptr;
}

void allocate_block(Registers& r) {
    uint16_t segment = 0;
    uint16_t largest = largest_free(r.bx, &segment);
    if (segment == 0 || r.bx == 0) {
        r.bx = largest;
        fail(r, error_no_memory);
        return;
    }
    auto& blocks = process().blocks;
    Block b{segment, r.bx};
    blocks.insert(std::upper_bound(blocks.begin(), blocks.end(), b,
                                   [](const Block& x, const Block& y) { return x.segment < y.segment; }),
                  b);
    r.ax = segment;
    succeed(r);
}

void free_block(Registers& r) {
    auto& blocks = process().blocks;
    auto it = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.segment == r.es; });
    if (it == blocks.end()) return fail(r, error_invalid_block);
    blocks.erase(it);
    succeed(r);
}

// Grows or shrinks a block in place, as far as the next block or the top.
void resize_block(Registers& r) {
    Process& p = process();
    Block* b = block_at(r.es);
    if (!b) return fail(r, error_invalid_block);
    uint32_t limit = p.guest.memory_top;
    for (const Block& o : p.blocks)
        if (o.segment > b->segment) limit = std::min<uint32_t>(limit, o.segment);
    uint32_t room = limit - b->segment;
    if (r.bx > room) {
        r.bx = uint16_t(std::min<uint32_t>(room, 0xFFFF));
        return fail(r, error_no_memory);
    }
    b->paras = r.bx;
    succeed(r);
}

// ---- files ------------------------------------------------------------------------------

File* file_of(uint16_t handle) {
    if (handle < first_file_handle || handle >= first_file_handle + handle_count) return nullptr;
    return process().files[handle - first_file_handle];
}

void open_handle(Registers& r, const char* mode) {
    char path[path_limit];
    if (!read_string(r.ds, r.dx, path, sizeof path)) return fail(r, error_path_not_found);
    File** slot = std::find(std::begin(process().files), std::end(process().files), nullptr);
    if (slot == std::end(process().files)) return fail(r, error_too_many_files);
    File* f = open(path, mode);
    if (!f) return fail(r, mode[0] == 'w' ? error_access_denied : error_file_not_found);
    *slot = f;
    r.ax = uint16_t(first_file_handle + (slot - process().files));
    succeed(r);
}

void close_handle(Registers& r) {
    File* f = file_of(r.bx);
    if (!f) {
        if (r.bx < first_file_handle) return succeed(r);   // the standard devices stay
        return fail(r, error_invalid_handle);
    }
    process().files[r.bx - first_file_handle] = nullptr;
    if (close(f) != 0) return fail(r, error_access_denied);
    succeed(r);
}

void read_handle(Registers& r) {
    File* f = file_of(r.bx);
    if (!f) return fail(r, error_invalid_handle);
    r.ax = uint16_t(read(f, at(r.ds, r.dx), r.cx));
    succeed(r);
}

void write_handle(Registers& r) {
    const char* data = reinterpret_cast<const char*>(at(r.ds, r.dx));
    if (r.bx == 1 || r.bx == 2) {
        write_stdout(data, r.cx);
        r.ax = r.cx;
        return succeed(r);
    }
    File* f = file_of(r.bx);
    if (!f) return fail(r, error_invalid_handle);
    r.ax = uint16_t(write(f, data, r.cx));
    succeed(r);
}

// 4400h: the standard handles are the console, the others disk files.
void device_info(Registers& r) {
    if (r.bx < 3) r.dx = 0x80D3;
    else if (file_of(r.bx)) r.dx = get_current_drive();
    else return fail(r, error_invalid_handle);
    succeed(r);
}

// ---- search, directories, programs ----------------------------------------------------

SearchRecord* dta_record() {
    return reinterpret_cast<SearchRecord*>(at(process().dta_segment, process().dta_offset));
}

void search_first(Registers& r) {
    char pattern[path_limit];
    if (!read_string(r.ds, r.dx, pattern, sizeof pattern)) return fail(r, error_path_not_found);
    if (find_first(pattern, r.cx, dta_record()) != 0) return fail(r, error_no_more_files);
    r.ax = 0;
    succeed(r);
}

void search_next(Registers& r) {
    if (find_next(dta_record()) != 0) return fail(r, error_no_more_files);
    r.ax = 0;
    succeed(r);
}

// 4B00h: DS:DX the program, ES:BX its parameter block (environment
// segment, then the command tail as a far pointer). An empty tail runs it
// and waits; "/C batch" replaces this program by it.
void execute(Registers& r) {
    if (r.al() != 0) return fail(r, error_invalid_function);
    char program[path_limit];
    if (!read_string(r.ds, r.dx, program, sizeof program)) return fail(r, error_file_not_found);
    const uint8_t* block = at(r.es, r.bx);
    uint16_t tail_off = uint16_t(block[2] | block[3] << 8);
    uint16_t tail_seg = uint16_t(block[4] | block[5] << 8);
    const uint8_t* tail = at(tail_seg, tail_off);
    std::string text(reinterpret_cast<const char*>(tail + 1), std::min<size_t>(tail[0], 126));
    if (size_t cr = text.find('\r'); cr != std::string::npos) text.resize(cr);
    size_t start = text.find_first_not_of(' ');
    text = start == std::string::npos ? std::string() : text.substr(start);
    if (text.empty()) {
        int status = run_and_wait(program);
        if (status < 0) return fail(r, error_file_not_found);
        process().last_exit_code = uint8_t(status);
        return succeed(r);
    }
    if (text.size() > 3 && text[0] == '/' && (text[1] == 'C' || text[1] == 'c') && text[2] == ' ') {
        std::string batch = text.substr(text.find_first_not_of(' ', 3));
        replace_program(program, batch.c_str());
        return fail(r, error_file_not_found);   // it could not be started
    }
    fail(r, error_invalid_function);
}

void set_vector_of(Registers& r) {
    uint32_t seg_off = uint32_t(r.ds) << 16 | r.dx;
    Process& p = process();
    switch (r.al()) {
    case 0x23:
        p.vector23 = seg_off;
        set_break_handler(seg_off ? call_break_handler : nullptr);
        break;
    case 0x24:
        p.vector24 = seg_off;
        set_critical_handler(seg_off ? call_critical_handler : nullptr);
        break;
    default: break;
    }
    set_vector(r.al(), seg_off);
}

}  // namespace

void start_program(const Guest& guest) {
    Process& p = process();
    for (File*& f : p.files) f = nullptr;   // a previous run's are the kernel's to abandon
    p.guest = guest;
    p.dta_segment = guest.psp;
    p.dta_offset = 0x80;
    p.blocks = {{guest.environment, guest.environment_paras}, {guest.psp, guest.program_paras}};
    p.vector23 = p.vector24 = 0;
    p.last_exit_code = 0;
    set_critical_handler(nullptr);
    set_break_handler(nullptr);
    const uint8_t* lead = dbcs_lead_table();
    uint8_t* table = at(guest.dos_segment, 0);
    for (int i = 0; i < 16; i += 2) {
        table[i] = lead[i];
        table[i + 1] = lead[i + 1];
        if (lead[i] == 0 && lead[i + 1] == 0) break;
    }
}

Served int21(Registers& r) {
    switch (r.ah()) {
    case 0x02: {   // character output
        char c = char(r.dl());
        write_stdout(&c, 1);
        r.set_al(r.dl());
        return Served::done;
    }
    case 0x09: {   // string output up to '$'
        const char* s = reinterpret_cast<const char*>(at(r.ds, r.dx));
        size_t n = 0;
        while (n < 0xFFFF && s[n] != '$') ++n;
        write_stdout(s, n);
        r.set_al('$');
        return Served::done;
    }
    case 0x0E: r.set_al(uint8_t(select_drive(r.dl()))); return Served::done;
    case 0x19: r.set_al(get_current_drive()); return Served::done;
    case 0x1A:
        process().dta_segment = r.ds;
        process().dta_offset = r.dx;
        return Served::done;
    case 0x25: set_vector_of(r); return Served::done;
    case 0x2F:
        r.es = process().dta_segment;
        r.bx = process().dta_offset;
        return Served::done;
    case 0x30: r.ax = 0x0005; r.bx = 0; r.cx = 0; return Served::done;   // DOS 5.0
    case 0x35: {
        uint32_t v = get_vector(r.al());
        r.es = uint16_t(v >> 16);
        r.bx = uint16_t(v);
        return Served::done;
    }
    case 0x3B: {
        char path[path_limit];
        if (!read_string(r.ds, r.dx, path, sizeof path) || change_dir(path) != 0)
            fail(r, error_path_not_found);
        else
            succeed(r);
        return Served::done;
    }
    case 0x3C: open_handle(r, "wb"); return Served::done;
    case 0x3D:
        if ((r.al() & 0x07) != 0) fail(r, error_invalid_access);   // reading only
        else open_handle(r, "rb");
        return Served::done;
    case 0x3E: close_handle(r); return Served::done;
    case 0x3F: read_handle(r); return Served::done;
    case 0x40: write_handle(r); return Served::done;
    case 0x44:
        if (r.al() != 0x00) return Served::unsupported;
        device_info(r);
        return Served::done;
    case 0x47: {
        char dir[64] = {};
        if (get_current_dir(r.dl(), dir) != 0) {
            fail(r, 0x0F);   // invalid drive
        } else {
            std::memcpy(at(r.ds, r.si), dir, sizeof dir);
            r.ax = 0x0100;
            succeed(r);
        }
        return Served::done;
    }
    case 0x48: allocate_block(r); return Served::done;
    case 0x49: free_block(r); return Served::done;
    case 0x4A: resize_block(r); return Served::done;
    case 0x4B: execute(r); return Served::done;
    case 0x4C: exit_program(r.al());
    case 0x4D: r.ax = process().last_exit_code; return Served::done;
    case 0x4E: search_first(r); return Served::done;
    case 0x4F: search_next(r); return Served::done;
    case 0x51: case 0x62: r.bx = process().guest.psp; return Served::done;
    case 0x63:
        if (r.al() != 0x00) return Served::unsupported;
        r.ds = process().guest.dos_segment;
        r.si = 0;
        r.set_al(0);
        return Served::done;
    default: return Served::unsupported;
    }
}

}  // namespace machine::msdos
