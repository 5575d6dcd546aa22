// The real-mode CPU running small DOS programs (assembled from
// tests/cpu/programs at build time) on the test machine: the loader, the
// INT dispatch of both families and of DOS, the program's own
// critical-error handler, memory blocks, and the faults that end a run.
#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include "machine/cpu/cpu.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/pc98/pc98.hpp"
#include "tests/machine/msdos_test_tree.hpp"

namespace {

using namespace msdos_test;
using machine::cpu::Family;

std::string program(const char* name) { return std::string(ZOLT_CPU_PROGRAMS) + "/" + name; }

// Copies by the reported length, so the text may hold NUL bytes and still compare whole.
std::string stdout_text() {
    size_t n = 0;
    const char* p = k::testing::stdout_bytes(&n);
    return std::string(p, n);
}

// A code still at -1 means the run ended without a ProgramExit or KeysExhausted being caught.
struct Outcome {
    int code = -1;
    std::string out;
    std::string fault;
};

// Boots the family (IBM: the plain colour display) on `s`, pushes `keys`
// into its BIOS buffer and runs the executable `file` to its end.
Outcome run(Family family, const std::vector<uint8_t>& file, const BootSetup& s,
        std::vector<uint16_t> keys = {}) {
    boot(s);
    auto& front = machine::terminal::headless_frontend();
    front.family_keys_waiting =
        family == Family::ibm ? machine::ibm::testing::keys_waiting : machine::pc98::testing::keys_waiting;
    Outcome r;
    try {
        machine::cpu::Executable exe;
        exe.family = family;
        exe.name = "TEST.EXE";
        exe.file = file;
        if (family == Family::ibm) {
            machine::ibm::Config c;
            c.display = machine::ibm::DisplayKind::color;
            machine::ibm::boot(c);
            for (uint16_t key : keys) machine::ibm::testing::push_key(key);
        } else {
            machine::pc98::boot();
            for (uint16_t key : keys) machine::pc98::testing::push_key(key);
        }
        machine::cpu::run(exe);
    } catch (const k::ProgramExit& e) {
        r.code = e.code;
    } catch (const machine::terminal::KeysExhausted&) {
        r.code = -1000;
    }
    r.out = stdout_text();
    r.fault = k::testing::fault_message();
    return r;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    // EXPECT rather than ASSERT, since ASSERT can only return from a void function. A missing
    // program is recorded as a failure here and the caller goes on with an empty file.
    EXPECT_NE(f, nullptr) << path;
    if (!f) return bytes;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

std::vector<uint8_t> exe(const char* name) { return read_file(program(name)); }

// The tree's root is both drive C and the host's current directory, so files a program creates
// there can be checked through the tree. The one variable, ZT, is the text the basic.EXE test
// expects after the bar.
BootSetup drive_c(const Tree& t) {
    BootSetup s;
    s.drives = {{'C', t.root()}};
    s.host_cwd = t.root();
    s.env = {"ZT=one"};
    return s;
}

TEST(Cpu, LoadsRelocatesAndServesTheBiosAndDos) {
    Tree t;
    BootSetup s = drive_c(t);
    s.args = {"/A", "two"};
    Outcome r = run(Family::ibm, exe("basic.EXE"), s, {0x1E61});   // 'a'
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.code, 'a');
    EXPECT_EQ(r.out, " /A two|ZT=one");
    const uint8_t* text = machine::ibm::far_ptr(machine::ibm::color_text_segment, 0);
    EXPECT_EQ(text[0], 'X');
    EXPECT_EQ(text[1], 0x4F);
    const uint8_t* ok = text + (2 * 80 + 3) * 2;
    EXPECT_EQ(std::string({char(ok[0]), char(ok[2])}), "OK");
    EXPECT_EQ(ok[1], 0x1E);
    // The distribution's 2.0 engine: its registers read and written in its own state.
    unsigned major = 0, minor = 0;
    uc_version(&major, &minor);
    if (major == 2 && minor == 0) {
        EXPECT_TRUE(machine::cpu::testing::registers_in_place());
    }
}

TEST(Cpu, FilesDirectoriesAndSearchGoThroughTheKernel) {
    Tree t;
    t.dir("sub/inner");
    t.file("sub/b.txt", "x");
    // The space and the four-letter extension do not fit 8.3, so the search must report this file
    // under a generated short name.
    t.file("sub/Long name.text", "y");
    Outcome r = run(Family::ibm, exe("files.EXE"), drive_c(t));
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(t.read("OUT.TXT"), "data");
    // 47h, then the search's names as the DTA holds them (8.3, DOS order).
    EXPECT_EQ(r.out, "SUB\n.\n..\nB.TXT\nINNER\nLONG_N~1.TEX\n");
}

TEST(Cpu, TheProgramsCriticalErrorHandlerAnswers) {
    Tree t;
    BootSetup s = drive_c(t);
    // Nothing creates this directory in the tree, which is what makes the drive fail.
    s.drives.push_back({'E', t.path("missing")});   // mapped, not ready
    Outcome r = run(Family::ibm, exe("critical.EXE"), s);
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.code, 12);   // called twice (retry, then fail), and the search failed
}

TEST(Cpu, MemoryBlocksInTheProgramsAddressSpace) {
    Tree t;
    Outcome r = run(Family::ibm, exe("memory.EXE"), drive_c(t));
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.code, 0);
}

TEST(Cpu, AProgramThatRewritesItsOwnCodeRunsWhatItWrote) {
    // smc_fresh writes its code to a page it stored into before it ran
    // anything from there; smc_span rewrites the part of a routine that
    // runs over into a page it had stored into just before.
    for (const char* program : {"smc.EXE", "smc_fresh.EXE", "smc_span.EXE"}) {
        SCOPED_TRACE(program);
        Tree t;
        Outcome r = run(Family::ibm, exe(program), drive_c(t));
        EXPECT_EQ(r.fault, "");
        EXPECT_EQ(r.code, 42);
    }
}

// IP wraps at the end of its segment, in a segment of the program's and at
// FFFF:FFFF (wrap.asm: exit code 42 once it ran on at offset 0).
TEST(Cpu, IpWrapsAtTheEndOfItsSegment) {
    for (const char* where : {"a", "b"}) {
        SCOPED_TRACE(where);
        Tree t;
        BootSetup s = drive_c(t);
        s.args = {where};
        Outcome r = run(Family::ibm, exe("wrap.EXE"), s);
        EXPECT_EQ(r.fault, "");
        EXPECT_EQ(r.code, 42);
    }
}

TEST(Cpu, Pc98TextMemoryAndKeyboard) {
    Tree t;
    Outcome r = run(Family::pc98, exe("pc98.EXE"), drive_c(t), {0x1D61});
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.code, 0x61);
    // The planes are indexed by words, one per cell, so index 0 of each is the top left cell's
    // character and its attribute.
    EXPECT_EQ(machine::pc98::character_plane()[0], 0x0041);
    EXPECT_EQ(machine::pc98::attribute_plane()[0], 0x00E1);
}

TEST(Cpu, FaultsEndTheRunWithAMessageAndNothingWritten) {
    std::vector<uint8_t> basic = exe("basic.EXE");
    std::vector<uint8_t> truncated(basic.begin(), basic.end() - 10);
    std::vector<uint8_t> text = {'e', 'c', 'h', 'o', ' ', 'h', 'i', '\n'};
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        Family family;
        const char* message;
    } cases[] = {
        {"not MZ", text, Family::ibm, "TEST.EXE: not an MZ executable"},
        {"truncated", truncated, Family::ibm, "TEST.EXE: truncated: the header says 186 bytes, the file has 176"},
        {"too much memory", exe("greedy.EXE"), Family::pc98,
         "TEST.EXE: needs 1024 KiB of memory, the machine has 637 KiB free"},
        {"unserved INT", exe("unserved.EXE"), Family::ibm,
         "TEST.EXE: unsupported interrupt INT 13h at 009F:0042"},
        {"PC-9801 has no INT 10h", exe("unserved.EXE"), Family::pc98,
         "TEST.EXE: unsupported interrupt INT 13h at 009F:0042"},
        {"divide by zero", exe("divide.EXE"), Family::ibm, "TEST.EXE: divide by zero at 009F:0045"},
        {"INT 3 at its own byte", exe("breakpoint.EXE"), Family::ibm,
         "TEST.EXE: unsupported interrupt INT 03h at 009F:0041"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        Outcome r = run(c.family, c.file, drive_c(t));
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.fault, c.message);
        EXPECT_TRUE(t.host_names("").empty());
    }
}

// The bytes of the IBM machine's address space at segment:offset, the
// offset wrapping at the end of the segment.
std::string wrapped(uint16_t segment, uint16_t offset, size_t count) {
    const uint8_t* memory = machine::ibm::far_ptr(0, 0);
    std::string out;
    for (size_t i = 0; i < count; ++i) out.push_back(char(memory[(uint32_t(segment) << 4) + uint16_t(offset + i)]));
    return out;
}

std::string pattern(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out.push_back(char((i * 7 + 3) % 251));
    return out;
}

std::vector<std::string> started;   // what EXEC ran through the run hook
int record_start(const char* interpreter, const char*) {
    started.push_back(interpreter);
    return 0;
}

// Far pointers at the top of memory, buffers over the end of their segment,
// device names, EXEC and files left open (tests/cpu/programs/hostile.asm,
// one case per letter). The markers it leaves: 16 'E' at FFFF:FFF0, 16 'S'
// at FFFF:0000.
TEST(Cpu, ServicesKeepToTheAddressSpaceAndToDos) {
    const std::string top_marks = std::string(16, 'E') + std::string(16, 'S');
    const struct {
        const char* what;
        char letter;
        std::function<void(Tree&, BootSetup&)> setup;
        int code;
        std::function<void(const Outcome&, const Tree&)> check;
    } cases[] = {
        {"3Fh read to FFFF:FFF0", 'a', [](Tree& t, BootSetup&) { t.file("IN.BIN", pattern(65535)); }, 0,
         [](const Outcome&, const Tree&) { EXPECT_EQ(wrapped(0xFFFF, 0xFFF0, 65535), pattern(65535)); }},
        {"47h to FFFF:FFF0", 'b', [](Tree& t, BootSetup& s) { s.host_cwd = t.dir("ALPHA/BRAVO/CHARLIE"); }, 0,
         [](const Outcome&, const Tree&) {
             EXPECT_EQ(wrapped(0xFFFF, 0xFFF0, 20), std::string("ALPHA\\BRAVO\\CHARLIE", 20));
         }},
        {"the DTA at FFFF:FFF0", 'c',
         [](Tree& t, BootSetup&) {
             t.file("AAAAAAAA.TXT", "a");
             t.file("BBBBBBBB.TXT", "b");
         },
         0, [](const Outcome&, const Tree&) { EXPECT_EQ(wrapped(0xFFFF, 0x000E, 13), std::string("BBBBBBBB.TXT", 13)); }},
        {"40h from FFFF:FFF0 to a file", 'd', nullptr, 0,
         [&](const Outcome&, const Tree& t) {
             std::string written = t.read("OUT.BIN");
             EXPECT_EQ(written.substr(0, 32), top_marks);
             EXPECT_TRUE(written == wrapped(0xFFFF, 0xFFF0, 65535));
         }},
        {"40h from FFFF:FFF0 to standard output", 'e', nullptr, 0,
         [&](const Outcome& r, const Tree&) {
             EXPECT_EQ(r.out.substr(0, 32), top_marks);
             EXPECT_TRUE(r.out == wrapped(0xFFFF, 0xFFF0, 65535));
         }},
        {"09h past the segment's end", 'f', nullptr, 0,
         [](const Outcome& r, const Tree&) { EXPECT_EQ(r.out, std::string(16, 'E') + "SSSS"); }},
        {"INT 10h AH=13h from FFFF:FFF0", 'g', nullptr, 0,
         [](const Outcome&, const Tree&) {
             const uint8_t* text = machine::ibm::far_ptr(machine::ibm::color_text_segment, 0);
             std::string shown;
             for (int i = 0; i < 21; ++i) shown.push_back(char(text[2 * i]));
             EXPECT_EQ(shown, std::string(16, 'E') + "SSSS ");
         }},
        {"3Bh path over the segment's end", 'h', [](Tree& t, BootSetup&) { t.dir("SUB"); }, 0,
         [](const Outcome& r, const Tree&) { EXPECT_EQ(r.out, "SUB"); }},
        {"4Bh block over the segment's end", 'i', nullptr, 0,
         [](const Outcome&, const Tree&) { EXPECT_EQ(started, std::vector<std::string>{"/zolt/shell"}); }},
        {"4Bh of a host path", 'j', nullptr, 1,
         [](const Outcome&, const Tree&) { EXPECT_TRUE(started.empty()); }},
        {"4Bh of a program on the drive", 'k', [](Tree& t, BootSetup&) { t.file("TOOL", "#!/bin/sh\n"); }, 0,
         [](const Outcome&, const Tree& t) { EXPECT_EQ(started, std::vector<std::string>{t.path("TOOL")}); }},
        {"devices", 'l', [](Tree& t, BootSetup&) { t.dir("SUB"); }, 0,
         [](const Outcome& r, const Tree& t) {
             EXPECT_EQ(r.out, "hi");
             EXPECT_EQ(t.host_names(""), std::vector<std::string>{"SUB"});
             EXPECT_TRUE(t.host_names("SUB").empty());
         }},
        {"a file left open", 'm', nullptr, 0,
         [](const Outcome&, const Tree& t) { EXPECT_EQ(t.read("KEPT.TXT"), std::string("hi\0\0", 4)); }},
        {"code read over itself", 'n', [](Tree& t, BootSetup&) { t.file("CODE.BIN", "\xB0\x07\xC3"); }, 7,
         nullptr},
    };
    k::testing::set_run_hook(record_start);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        BootSetup s = drive_c(t);
        s.env.push_back("COMSPEC=/zolt/shell");
        s.args = {std::string(1, c.letter)};
        if (c.setup) c.setup(t, s);
        started.clear();
        Outcome r = run(Family::ibm, exe("hostile.EXE"), s);
        EXPECT_EQ(r.fault, "");
        EXPECT_EQ(r.code, c.code);
        if (c.check) c.check(r, t);
    }
    k::testing::set_run_hook(nullptr);
}

// A write that does not fit (here the file size limit) returns the short
// count with CF clear, as DOS's does on a full disk.
TEST(Cpu, AWriteThatDoesNotFitReturnsTheShortCount) {
    Tree t;
    int code = in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit{40000, 40000};
        CHILD_CHECK(setrlimit(RLIMIT_FSIZE, &limit) == 0);
        BootSetup s = drive_c(t);
        s.args = {"o"};
        Outcome r = run(Family::ibm, exe("hostile.EXE"), s);
        CHILD_CHECK(r.fault.empty());
        return r.code;
    });
    EXPECT_EQ(code, 0);
}

}  // namespace

namespace {

// An MZ of `declared` bytes by its header (64 of them header), `present`
// of them in the file.
std::vector<uint8_t> large_mz(size_t declared, size_t present) {
    std::vector<uint8_t> file(present, 0x90);
    auto put = [&](size_t at, uint16_t v) {
        file[at] = uint8_t(v);
        file[at + 1] = uint8_t(v >> 8);
    };
    file[0] = 'M';
    file[1] = 'Z';
    put(2, uint16_t(declared % 512));
    put(4, uint16_t((declared + 511) / 512));
    put(6, 0);
    put(8, 4);
    put(10, 0);
    put(12, 0xFFFF);
    for (size_t at = 14; at < 28; at += 2) put(at, 0);
    return file;
}

std::string load_fault(Family family, const std::string& path) {
    try {
        machine::cpu::load_executable(family, path.c_str());
    } catch (const k::ProgramExit&) {
    }
    return k::testing::fault_message();
}

// The loader reads what the header says and measures it against the
// machine: a whole executable larger than conventional memory needs more
// memory; one shorter than its header is truncated, with both sizes right.
TEST(Cpu, ALargeExecutableIsMeasuredByItsHeader) {
    Tree t;
    boot(drive_c(t));
    const struct {
        size_t declared, present;
        const char* message;
    } cases[] = {
        {1200000, 1200000, "BIG.EXE: needs 1172 KiB of memory, the machine has 637 KiB free"},
        {1200000, 1200100, "BIG.EXE: needs 1172 KiB of memory, the machine has 637 KiB free"},
        {1200000, 1150000, "BIG.EXE: truncated: the header says 1200000 bytes, the file has 1150000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<uint8_t> bytes = large_mz(c.declared, c.present);
        std::string path = t.file("BIG.EXE", std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(load_fault(Family::pc98, path), c.message);
    }
}

}  // namespace
