// Fuzz target for the services a DOS program calls on the CPU: INT 21h and
// the IBM BIOS's INT 10h from their register records, as the interrupt
// hook hands them over. The input picks the function and the registers,
// segments and offsets drawn mostly from the edges (0000h, FFF0h, FFFFh,
// ...), and a few bytes put at the far pointers first. The program's
// address space is a heap block of exactly 1 MiB + 64 KiB, so a service
// that reaches one byte outside it shows under AddressSanitizer; every
// range a service reports as written must lie inside it too.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/guest_memory.hpp"
#include "machine/ibm/dispatch.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/msdos/dispatch.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/terminal/headless_frontend.hpp"

namespace {

namespace k = machine::msdos;

std::string drive_dir;
uint8_t* memory = nullptr;

void check_written(uint32_t first, uint32_t count) {
    if (count == 0 || count > machine::guest_segment_size || first + count > 0x10FFF0) abort();
}

// The program's critical-error handler answers fail.
void handler(uint32_t, machine::Registers& r) { r.set_al(3); }

void remove_tree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    remove_tree(path + "/" + e->d_name);
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// The drive as each input finds it: a file to read and a directory.
void reset_drive() {
    if (DIR* d = opendir(drive_dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != ".." && name != "IN.BIN" && name != "SUB") remove_tree(drive_dir + "/" + name);
        }
        closedir(d);
    }
}

void boot_once() {
    if (memory) return;
    char pattern[] = "/tmp/zolt-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    drive_dir = pattern;
    atexit([] { remove_tree(drive_dir); });
    FILE* f = fopen((drive_dir + "/IN.BIN").c_str(), "wb");
    if (!f) abort();
    for (int i = 0; i < 70000; ++i) fputc(i * 7, f);
    fclose(f);
    mkdir((drive_dir + "/SUB").c_str(), 0755);

    machine::terminal::headless_frontend();
    static const char* const argv[] = {"TEST.EXE", nullptr};
    static const char* const env[] = {"COMSPEC=/zolt/shell", nullptr};
    static std::string missing = drive_dir + "/missing";
    k::Config config;
    config.drives[0] = {'C', drive_dir.c_str()};
    config.drives[1] = {'E', missing.c_str()};   // not ready: the handler is called
    config.drive_count = 2;
    config.host_cwd = drive_dir.c_str();
    config.argc = 1;
    config.argv = argv;
    config.environ = env;
    config.test_mode = true;
    k::boot(config);
    machine::ibm::boot(machine::ibm::Config{});   // DOS/V: AH=FFh and the virtual buffer too
    memory = static_cast<uint8_t*>(malloc(machine::guest_space_size));
    memset(memory, 0, machine::guest_space_size);
}

// The input, a byte at a time; zeros once it is used up.
struct Input {
    const uint8_t* data;
    size_t size;
    uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    uint16_t word() { return uint16_t(byte() | byte() << 8); }
    // A segment or offset, mostly from the edges of a segment or the space.
    uint16_t edge() {
        static const uint16_t edges[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0xFFF0, 0xFFF8,
                                         0xFFFC, 0xFFFE, 0xFFFF, 0x0080, 0x0090, 0x9000};
        uint8_t pick = byte();
        return pick < 0xC0 ? edges[pick % (sizeof edges / sizeof edges[0])] : word();
    }
};

// The functions the dispatch serves (4Ch ends the run: it throws).
const uint8_t dos_functions[] = {0x02, 0x09, 0x0E, 0x19, 0x1A, 0x25, 0x2F, 0x30, 0x35, 0x3B, 0x3C,
                                 0x3D, 0x3E, 0x3F, 0x40, 0x44, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C,
                                 0x4D, 0x4E, 0x4F, 0x51, 0x62, 0x63};
const uint8_t video_functions[] = {0x02, 0x03, 0x09, 0x0F, 0x13, 0xFE, 0xFF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boot_once();
    k::Guest guest;
    guest.memory = memory;
    guest.dos_segment = 0x0080;
    guest.environment = 0x0090;
    guest.environment_paras = 0x10;
    guest.psp = 0x00A0;
    guest.program_paras = 0x1000;
    guest.memory_top = 0x9000;
    guest.call_handler = handler;
    guest.written = check_written;
    k::start_program(guest);

    Input in{data, size};
    int calls = 1 + in.byte() % 4;
    for (int call = 0; call < calls; ++call) {
        machine::Registers r;
        bool video = in.byte() & 1;
        uint8_t ah = video ? video_functions[in.byte() % sizeof video_functions]
                           : dos_functions[in.byte() % sizeof dos_functions];
        r.ax = uint16_t(ah << 8 | in.byte());
        r.bx = in.edge();
        r.cx = in.edge();
        r.dx = in.edge();
        r.si = in.edge();
        r.di = in.edge();
        r.bp = in.edge();
        r.ds = in.edge();
        r.es = in.edge();
        // A few bytes at DS:DX and ES:BP (paths, strings, blocks), wrapping
        // as the program's own stores would.
        uint8_t bytes[16];
        for (uint8_t& b : bytes) b = in.byte();
        machine::write_guest(r.ds, r.dx, bytes, sizeof bytes);
        machine::write_guest(r.es, uint16_t(r.bp), bytes, 8);
        try {
            if (video) machine::ibm::dispatch(0x10, r);
            else k::int21(r);
        } catch (const k::ProgramExit&) {
            break;
        }
    }
    // The handles the calls left open, closed.
    for (uint16_t handle = 5; handle < 25; ++handle) {
        machine::Registers r;
        r.ax = 0x3E00;
        r.bx = handle;
        k::int21(r);
    }
    reset_drive();
    return 0;
}
