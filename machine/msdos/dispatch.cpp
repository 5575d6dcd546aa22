// INT 21h from the register record to the DOS kernel and back: paths and
// buffers in the program's memory (always through machine/guest_memory),
// the search record in its disk transfer area, file handles and the DOS
// devices, the memory blocks of its address space (48h, 49h, 4Ah), the
// programs EXEC may start, and the Ctrl-Break and critical-error vectors
// calling its handlers.
#include "machine/msdos/dispatch.hpp"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machine/guest_memory.hpp"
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

// The devices DOS reaches by name in any directory, whatever the
// extension. The console's output is standard output; the console has no
// line input here, so reading it gives end of file, as NUL does. AUX and
// PRN have nothing attached: what is written there is discarded and a read
// ends at once. CLOCK$ reads as DOS's 6-byte clock record of the host's
// local time; writing it does not set the host's clock.
enum class Device : uint8_t { none, console, null, aux, printer, clock };

struct Handle {
    File* file = nullptr;
    Device device = Device::none;
    bool used() const { return file || device != Device::none; }
};

struct Process {
    Guest guest;
    Handle files[handle_count] = {};
    uint16_t dta_segment = 0, dta_offset = 0;
    std::vector<Block> blocks;   // in address order
    uint32_t vector23 = 0, vector24 = 0;
    uint8_t last_exit_code = 0;
};

Process& process() {
    static Process p;
    return p;
}

// A buffer of the program's, in or out: one segment at most.
uint8_t transfer[guest_segment_size];

// Ends the program as DOS does: its handles are closed, files keeping what
// was written to them.
[[noreturn]] void end_program(int code) {
    for (Handle& h : process().files) {
        File* f = h.file;
        h = Handle{};
        if (f) close(f);
    }
    exit_program(code);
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
    case 2: end_program(0);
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

// ---- files and devices ----------------------------------------------------------------

Handle* handle_of(uint16_t handle) {
    if (handle < first_file_handle || handle >= first_file_handle + handle_count) return nullptr;
    Handle* h = &process().files[handle - first_file_handle];
    return h->used() ? h : nullptr;
}

File* file_of(uint16_t handle) {
    Handle* h = handle_of(handle);
    return h ? h->file : nullptr;
}

// The device of a handle: the standard ones are the console (0-2), AUX (3)
// and PRN (4); Device::none for a file or a handle not open.
Device device_of(uint16_t handle) {
    if (handle <= 2) return Device::console;
    if (handle == 3) return Device::aux;
    if (handle == 4) return Device::printer;
    Handle* h = handle_of(handle);
    return h ? h->device : Device::none;
}

// The device a path names: its last component, without its extension, is
// one of the device names (in any case).
Device device_named(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    std::string base;
    for (const char* p = name; *p && *p != '.'; ++p) base.push_back(dos_upper(*p));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base == "CON") return Device::console;
    if (base == "NUL") return Device::null;
    if (base == "AUX") return Device::aux;
    if (base == "PRN") return Device::printer;
    if (base == "CLOCK$") return Device::clock;
    return Device::none;
}

void open_handle(Registers& r, bool create) {
    char path[path_limit];
    if (!read_guest_string(r.ds, r.dx, path, sizeof path)) return fail(r, error_path_not_found);
    Device device = device_named(path);
    if (!create && device == Device::none && (r.al() & 0x07) != 0) return fail(r, error_invalid_access);
    Handle* slot = std::find_if(std::begin(process().files), std::end(process().files),
                                [](const Handle& h) { return !h.used(); });
    if (slot == std::end(process().files)) return fail(r, error_too_many_files);
    if (device != Device::none) {
        slot->device = device;
    } else {
        File* f = open(path, create ? "wb" : "rb");
        if (!f) return fail(r, create ? error_access_denied : error_file_not_found);
        slot->file = f;
    }
    r.ax = uint16_t(first_file_handle + (slot - process().files));
    succeed(r);
}

void close_handle(Registers& r) {
    Handle* h = handle_of(r.bx);
    if (!h) {
        if (r.bx < first_file_handle) return succeed(r);   // the standard devices stay
        return fail(r, error_invalid_handle);
    }
    File* f = h->file;
    *h = Handle{};
    if (f && close(f) != 0) return fail(r, error_access_denied);
    succeed(r);
}

// DOS's clock record: days since 1 January 1980, minutes, hours,
// hundredths, seconds, in local time.
void clock_record(uint8_t out[6]) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    time_t t = now.tv_sec;
    localtime_r(&t, &local);
    struct tm epoch {};
    epoch.tm_year = 80;
    epoch.tm_mday = 1;
    epoch.tm_isdst = -1;
    time_t start = mktime(&epoch);
    struct tm midnight = local;
    midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
    midnight.tm_isdst = -1;
    long days = long((mktime(&midnight) - start + 43200) / 86400);
    if (days < 0) days = 0;
    out[0] = uint8_t(days);
    out[1] = uint8_t(days >> 8);
    out[2] = uint8_t(local.tm_min);
    out[3] = uint8_t(local.tm_hour);
    out[4] = uint8_t(now.tv_nsec / 10000000);
    out[5] = uint8_t(local.tm_sec);
}

void read_handle(Registers& r) {
    Device device = device_of(r.bx);
    if (device == Device::clock) {
        uint8_t record[6];
        clock_record(record);
        r.ax = std::min<uint16_t>(r.cx, 6);
        write_guest(r.ds, r.dx, record, r.ax);
        return succeed(r);
    }
    if (device != Device::none) {   // end of file at once
        r.ax = 0;
        return succeed(r);
    }
    File* f = file_of(r.bx);
    if (!f) return fail(r, error_invalid_handle);
    size_t n = read(f, transfer, r.cx);
    write_guest(r.ds, r.dx, transfer, n);
    r.ax = uint16_t(n);
    succeed(r);
}

// A write to a file reaches it at once, so that a full disk shows in the
// count, as DOS's does.
void write_handle(Registers& r) {
    Device device = device_of(r.bx);
    if (device == Device::none && !file_of(r.bx)) return fail(r, error_invalid_handle);
    read_guest(r.ds, r.dx, transfer, r.cx);
    if (device == Device::console) write_stdout(reinterpret_cast<const char*>(transfer), r.cx);
    r.ax = device != Device::none ? r.cx : uint16_t(write_now(file_of(r.bx), transfer, r.cx));
    succeed(r);
}

// 4400h: the devices' words (bit 7: a device; the console's standard input
// and output bits, NUL's and the clock's), the drive for a file.
void device_info(Registers& r) {
    switch (device_of(r.bx)) {
    case Device::console: r.dx = 0x80D3; break;
    case Device::null: r.dx = 0x8084; break;
    case Device::clock: r.dx = 0x8088; break;
    case Device::aux: r.dx = 0x80C0; break;
    case Device::printer: r.dx = 0xA0C0; break;
    case Device::none:
        if (!file_of(r.bx)) return fail(r, error_invalid_handle);
        r.dx = get_current_drive();
        break;
    }
    succeed(r);
}

// ---- search, directories, programs ----------------------------------------------------

// The search record lives in the program's disk transfer area: copied in
// for the kernel (its reserved bytes say where the search stands) and out.
SearchRecord dta_in() {
    const Process& p = process();
    SearchRecord record;
    read_guest(p.dta_segment, p.dta_offset, &record, sizeof record);
    return record;
}
void dta_out(const SearchRecord& record) {
    const Process& p = process();
    write_guest(p.dta_segment, p.dta_offset, &record, sizeof record);
}

void search_first(Registers& r) {
    char pattern[path_limit];
    if (!read_guest_string(r.ds, r.dx, pattern, sizeof pattern)) return fail(r, error_path_not_found);
    SearchRecord record = dta_in();
    int result = find_first(pattern, r.cx, &record);
    dta_out(record);
    if (result != 0) return fail(r, error_no_more_files);
    r.ax = 0;
    succeed(r);
}

void search_next(Registers& r) {
    SearchRecord record = dta_in();
    int result = find_next(&record);
    dta_out(record);
    if (result != 0) return fail(r, error_no_more_files);
    r.ax = 0;
    succeed(r);
}

// The host program EXEC may start for `program`: the command interpreter
// the machine offers (COMSPEC, as its environment holds it), or a program
// on a mapped drive (a plain file there, by its DOS path). Nothing else:
// a host path outside the drives is not found.
bool program_to_start(const char* program, std::string* host) {
    const char* comspec = env_get("COMSPEC");
    if (comspec && std::strcmp(program, comspec) == 0) {
        *host = comspec;
        return true;
    }
    char path[4096];
    if (!host_path(program, path, sizeof path)) return false;
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *host = path;
    return true;
}

// 4B00h: DS:DX the program, ES:BX its parameter block (environment
// segment, then the command tail as a far pointer). An empty tail runs it
// and waits; "/C batch" replaces this program by it.
void execute(Registers& r) {
    if (r.al() != 0) return fail(r, error_invalid_function);
    char program[path_limit];
    if (!read_guest_string(r.ds, r.dx, program, sizeof program)) return fail(r, error_file_not_found);
    uint16_t tail_off = guest_word(r.es, uint16_t(r.bx + 2));
    uint16_t tail_seg = guest_word(r.es, uint16_t(r.bx + 4));
    uint8_t tail[128];
    read_guest(tail_seg, tail_off, tail, sizeof tail);
    std::string text(reinterpret_cast<const char*>(tail + 1), std::min<size_t>(tail[0], 126));
    if (size_t cr = text.find('\r'); cr != std::string::npos) text.resize(cr);
    size_t start = text.find_first_not_of(' ');
    text = start == std::string::npos ? std::string() : text.substr(start);
    std::string host;
    if (!program_to_start(program, &host)) return fail(r, error_file_not_found);
    if (text.empty()) {
        int status = run_and_wait(host.c_str());
        if (status < 0) return fail(r, error_file_not_found);
        process().last_exit_code = uint8_t(status);
        return succeed(r);
    }
    if (text.size() > 3 && text[0] == '/' && (text[1] == 'C' || text[1] == 'c') && text[2] == ' ') {
        std::string batch = text.substr(text.find_first_not_of(' ', 3));
        replace_program(host.c_str(), batch.c_str());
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
    for (Handle& h : p.files) h = Handle{};   // a previous run's are the kernel's to abandon
    p.guest = guest;
    attach_guest_memory(guest.memory, guest.written);
    p.dta_segment = guest.psp;
    p.dta_offset = 0x80;
    p.blocks = {{guest.environment, guest.environment_paras}, {guest.psp, guest.program_paras}};
    p.vector23 = p.vector24 = 0;
    p.last_exit_code = 0;
    set_critical_handler(nullptr);
    set_break_handler(nullptr);
    const uint8_t* lead = dbcs_lead_table();
    size_t n = 0;
    while (n < 16 && !(lead[n] == 0 && lead[n + 1] == 0)) n += 2;
    write_guest(guest.dos_segment, 0, lead, n + 2);
}

Served int21(Registers& r) {
    switch (r.ah()) {
    case 0x02: {   // character output
        char c = char(r.dl());
        write_stdout(&c, 1);
        r.set_al(r.dl());
        return Served::done;
    }
    case 0x09: {   // string output up to '$', once round the segment at most
        size_t n = guest_length_before(r.ds, r.dx, '$');
        read_guest(r.ds, r.dx, transfer, n);
        write_stdout(reinterpret_cast<const char*>(transfer), n);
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
        if (!read_guest_string(r.ds, r.dx, path, sizeof path) || change_dir(path) != 0)
            fail(r, error_path_not_found);
        else
            succeed(r);
        return Served::done;
    }
    case 0x3C: open_handle(r, true); return Served::done;
    case 0x3D: open_handle(r, false); return Served::done;   // files for reading only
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
            write_guest(r.ds, r.si, dir, strnlen(dir, sizeof dir - 1) + 1);
            r.ax = 0x0100;
            succeed(r);
        }
        return Served::done;
    }
    case 0x48: allocate_block(r); return Served::done;
    case 0x49: free_block(r); return Served::done;
    case 0x4A: resize_block(r); return Served::done;
    case 0x4B: execute(r); return Served::done;
    case 0x4C: end_program(r.al());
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
