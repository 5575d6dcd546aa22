// The real-mode CPU running small DOS programs (assembled from
// tests/cpu/programs at build time) on the test machine: the loader, the
// INT dispatch of both families and of DOS, the program's own
// critical-error handler, memory blocks, and the faults that end a run.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/cpu.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/pc98/pc98.hpp"
#include "tests/machine/msdos_test_tree.hpp"

namespace {

using namespace msdos_test;
using machine::cpu::Family;

std::string program(const char* name) { return std::string(ZOLT_CPU_PROGRAMS) + "/" + name; }

std::string stdout_text() {
    size_t n = 0;
    const char* p = k::testing::stdout_bytes(&n);
    return std::string(p, n);
}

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
    EXPECT_NE(f, nullptr) << path;
    if (!f) return bytes;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

std::vector<uint8_t> exe(const char* name) { return read_file(program(name)); }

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
}

TEST(Cpu, FilesDirectoriesAndSearchGoThroughTheKernel) {
    Tree t;
    t.dir("sub/inner");
    t.file("sub/b.txt", "x");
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
    // anything from there.
    for (const char* program : {"smc.EXE", "smc_fresh.EXE"}) {
        SCOPED_TRACE(program);
        Tree t;
        Outcome r = run(Family::ibm, exe(program), drive_c(t));
        EXPECT_EQ(r.fault, "");
        EXPECT_EQ(r.code, 42);
    }
}

TEST(Cpu, Pc98TextMemoryAndKeyboard) {
    Tree t;
    Outcome r = run(Family::pc98, exe("pc98.EXE"), drive_c(t), {0x1D61});
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.code, 0x61);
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

}  // namespace
