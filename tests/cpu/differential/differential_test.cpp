// The DOS executable of this build (ZOLT.EXE or ZOLT98.EXE, from the
// build folder's dos/) on the real-mode CPU beside the program compiled for
// the host: a generated drive, a script of keys, and after every key the two
// screens, cell for cell (character and attribute of every cell, and the
// text cursor), then the exit code, the standard output and the files the
// session left on the drives. The drives are a mixed tree and the limits
// the program sets: the deepest chain a 66-character path holds, a tree past
// the table's 1,024 directories and a folder past the file list's 512 names,
// on every display and the DOS/V text mode up to the largest the executable
// serves. After each run of the executable, how deep its stacks ever went
// (start.S marks them) is held against what they have.
//
// Each session boots a fresh machine on a fresh copy of the drives, made
// the same way, so both runs see the same names in the same order.
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build.hpp"
#include "machine/cpu/cpu.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/pc98/pc98.hpp"
#include "machine/terminal/headless_frontend.hpp"
#include "tests/support/harness.hpp"

namespace {

namespace fs = std::filesystem;
namespace terminal = machine::terminal;
using terminal::Key;
using terminal::KeyEvent;

// ---- the drives ----------------------------------------------------------------------

// A host file with a fixed size and time (DOS shows both in its lists).
void put_file(const harness::TempDir& d, const std::string& rel, size_t size, long when) {
    std::string bytes(size, 'z');
    std::string path = d.write_file(rel, bytes);
    struct utimbuf t {};
    t.actime = t.modtime = 946684800 + when * 86461;   // from 2000-01-01, a day and a minute apart
    utime(path.c_str(), &t);
}

// Drive C: a tree long and wide enough to scroll both ways, with short,
// long (8.3-abbreviated), lower-case and Japanese names, deep chains,
// siblings to TAB through and files for the lists. Drive D: a small one.
void make_drives(const harness::TempDir& c, const harness::TempDir& d) {
    std::mt19937 rng(1234);
    const char* stems[] = {"APPS", "Data", "src", "Long directory name", "日本語", "TOOLS",
                           "work.old", "X", "backup", "Music files"};
    long file_number = 0;
    for (int top = 0; top < 10; ++top) {
        std::string base = stems[top];
        c.mkdir(base);
        const int children = 3 + int(rng() % 9);
        for (int i = 0; i < children; ++i) {
            std::string child = base + "/" + (i % 3 == 0 ? "SUB" : i % 3 == 1 ? "part" : "Folder ") +
                                std::to_string(i);
            c.mkdir(child);
            const int grandchildren = int(rng() % 5);
            for (int j = 0; j < grandchildren; ++j) c.mkdir(child + "/G" + std::to_string(j * 7 + i));
            const int files = int(rng() % 6);
            for (int f = 0; f < files; ++f)
                put_file(c, child + "/file" + std::to_string(f) + (f % 2 ? ".txt" : ".dat"),
                         size_t(rng() % 70000), ++file_number);
        }
        for (int f = 0; f < 3 + top % 4; ++f)
            put_file(c, base + "/" + char('A' + f) + "readme.doc", size_t(100 * f + top), ++file_number);
    }
    // A chain past the screen's right edge.
    std::string chain = "deep";
    for (int i = 0; i < 14; ++i) chain += "/LEVEL" + std::to_string(i);
    c.mkdir(chain);
    put_file(c, chain + "/bottom.txt", 12, ++file_number);
    // A folder with more files than a list shows at once.
    for (int f = 0; f < 90; ++f) put_file(c, "many/F" + std::to_string(f) + ".BIN", size_t(f * 37), ++file_number);
    for (int f = 0; f < 4; ++f) put_file(c, "root" + std::to_string(f) + ".sys", size_t(f), ++file_number);

    d.mkdir("ONE/TWO");
    d.mkdir("three");
    put_file(d, "ONE/note.txt", 5, 1);
}

// The limits. The deepest chain: 32 levels of one-letter names below the
// root, "C:\\A\\A...\\A" of 66 characters, files at its bottom, a second
// chain beside it halfway down and directories after it at the root, so
// that the last-child marks of every level show. The full table: 34 x 34
// directories, more than the table's 1,024. The wide folder: 600 files,
// more than a list's 512 names.
std::string deepest_chain() {
    std::string chain = "A";
    for (int i = 1; i < 32; ++i) chain += "/A";
    return chain;
}

void make_deep_drive(const harness::TempDir& c) {
    const std::string chain = deepest_chain();
    c.mkdir(chain);
    c.mkdir(chain.substr(0, 31) + "/B/C");
    for (const char* beside : {"D", "E", "F"}) c.mkdir(beside);
    for (int f = 0; f < 40; ++f) put_file(c, chain + "/F" + std::to_string(f) + ".TXT", size_t(f * 11), f);
}

void make_full_drive(const harness::TempDir& c) {
    for (int top = 0; top < 34; ++top)
        for (int sub = 0; sub < 34; ++sub) c.mkdir("T" + std::to_string(top) + "/S" + std::to_string(sub));
}

void make_wide_drive(const harness::TempDir& c) {
    c.mkdir("EMPTY");
    for (int f = 0; f < 600; ++f) put_file(c, "WIDE/N" + std::to_string(f) + ".DAT", size_t(f), f);
}

enum class Drive { mixed, deep, full, wide };

// Every file under `root` with its bytes (what a session wrote).
std::map<std::string, std::string> files_under(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[fs::relative(e.path(), root).string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// ---- the key script -------------------------------------------------------------------

struct Step {
    uint16_t code = 0;    // 0: no key, only SHIFT set
    bool shift = false;   // SHIFT held from this key until the next
    std::string name;     // for messages
};

uint16_t code_for(const KeyEvent& key) {
    if constexpr (build::pc9801) return machine::pc98::key_code_for(key);
    else return machine::ibm::key_code_for(key);
}

Step key(Key k, bool shift = false) {
    const struct {
        Key key;
        const char* name;
    } names[] = {{Key::up, "Up"},        {Key::down, "Down"},    {Key::left, "Left"},
                 {Key::right, "Right"},  {Key::home, "Home"},    {Key::end, "End"},
                 {Key::page_up, "PgUp"}, {Key::page_down, "PgDn"}, {Key::enter, "RETURN"},
                 {Key::tab, "TAB"},      {Key::backspace, "BS"}, {Key::escape, "ESC"}};
    std::string name = "?";
    for (const auto& n : names)
        if (n.key == k) name = n.name;
    KeyEvent e;
    e.key = k;
    e.shift = shift;
    return {code_for(e), shift, (shift ? "SHIFT+" : "") + name};
}

Step character(char32_t ch, bool shift = false) {
    KeyEvent e;
    e.key = Key::character;
    e.ch = ch;
    e.shift = shift;
    return {code_for(e), shift, std::string(shift ? "SHIFT+" : "") + char(ch)};
}

// `count` browse keys drawn from a weighted pool, mostly moves, then ESC.
// Not in the pool: RETURN and ESC, which end the session, and H (a shell).
// The drive dialog of L is answered at once with one of a few answers: a
// letter and RETURN, the arrows back to the drive shown and RETURN, ESC,
// or drive E, which is not ready, then retry and abort in the error window
// and drive C in the drive dialog that comes back.
std::vector<Step> key_script(unsigned seed, int count) {
    struct Weighted {
        int weight;
        Step step;
    };
    const std::vector<Weighted> pool = {
        {20, key(Key::down)},       {12, key(Key::up)},          {5, key(Key::page_down)},
        {4, key(Key::page_up)},     {4, key(Key::left)},         {4, key(Key::right)},
        {2, key(Key::left, true)},  {2, key(Key::right, true)},  {2, key(Key::down, true)},
        {2, key(Key::up, true)},    {3, key(Key::home)},         {4, key(Key::tab)},
        {2, key(Key::tab, true)},   {3, key(Key::backspace)},    {2, key(Key::end)},
        {1, character('<')},        {1, character('>')},         {4, character(' ')},
        {2, character('f')},        {2, character('c')},         {1, character('w')},
        {1, character('r')},        {2, character('l')},         {1, character('1')},
        {1, character('3')},        {1, character('4')},         {1, character('5')},
        {1, character('-')},        {2, character('S', true)},   {2, character('F', true)},
        {2, character('L', true)},  {1, character('G', true)},   {1, character('D', true)},
        {1, character('M', true)},
    };
    const std::vector<std::vector<Step>> drive_answers = {
        {key(Key::escape)},
        {character('d'), key(Key::enter)},
        {character('c'), key(Key::enter)},
        {key(Key::left), key(Key::right), key(Key::right), key(Key::left), key(Key::enter)},
        {character('e'), key(Key::enter), character('r'), character('a'), character('c'), key(Key::enter)},
    };
    int total = 0;
    for (const Weighted& w : pool) total += w.weight;
    std::mt19937 rng(seed);
    std::vector<Step> script;
    while (int(script.size()) < count) {
        int pick = int(rng() % unsigned(total));
        for (const Weighted& w : pool) {
            if ((pick -= w.weight) < 0) {
                script.push_back(w.step);
                break;
            }
        }
        const std::string last = script.back().name;
        // The fast cursor of SHIFT+Up/Down runs until SHIFT is let go, and
        // drops what is typed meanwhile: SHIFT is let go on its own first.
        if (last == "SHIFT+Up" || last == "SHIFT+Down") script.push_back(Step{0, false, "SHIFT let go"});
        // The help and the file list close on the next key: an unbound one
        // (after paging the list), so that no key meant for the browse ends
        // up in a window, nor one meant for a window in the browse.
        if (last == "End" || last == "SHIFT+End") script.push_back(character('x'));
        if (last == " ") {
            script.push_back(key(Key::page_down));
            script.push_back(key(Key::page_up));
            script.push_back(character('x'));
        }
        if (last == "l") {
            const std::vector<Step>& answer = drive_answers[rng() % drive_answers.size()];
            script.insert(script.end(), answer.begin(), answer.end());
        }
    }
    script.push_back(key(Key::escape));
    return script;
}

// What a limit session does before its seeded keys: every window and
// dialog over the node the tree starts on (the current directory: the
// bottom of the chain, the wide folder), the horizontal scroll to its end,
// the drive that is not ready, the shell and back, W, then drive D and back
// to C, which reads the tree from the file W wrote, and R, which scans it
// again; the full table goes to its last node first.
std::vector<Step> limit_prefix(Drive drive) {
    std::vector<Step> keys;
    if (drive == Drive::full) keys = {character('>'), key(Key::page_up), character('<'), character('>')};
    const std::vector<Step> visits = {
        key(Key::end), character('x'),
        character(' '), key(Key::page_down), key(Key::page_down), key(Key::page_down), key(Key::page_up),
        character('x'),
        character('f'), key(Key::up), key(Key::down), key(Key::home), character('f'),
        character('c'), character('c'),
        key(Key::right, true), key(Key::right, true), key(Key::right, true), key(Key::right, true),
        key(Key::right, true), key(Key::right, true), key(Key::right, true), key(Key::right, true),
        key(Key::left, true), key(Key::left, true), key(Key::home),
        character('l'), character('e'), key(Key::enter), character('r'), character('a'), character('c'),
        key(Key::enter),
        character('h'),
        character('w'),
        character('l'), character('d'), key(Key::enter), character('l'), character('c'), key(Key::enter),
        key(Key::home), character(' '), character('x'),
        character('r'), key(Key::home),
    };
    keys.insert(keys.end(), visits.begin(), visits.end());
    return keys;
}

// The limit sessions' whole script: the visits, seeded keys, then back to
// the start node and RETURN there (ESC for the full table, whose current
// directory the scan leaves at its end).
std::vector<Step> limit_script(Drive drive, unsigned seed) {
    std::vector<Step> script = limit_prefix(drive);
    std::vector<Step> tail = key_script(seed, 150);
    tail.pop_back();   // its ESC
    script.insert(script.end(), tail.begin(), tail.end());
    script.push_back(key(Key::home));
    script.push_back(key(drive == Drive::full ? Key::escape : Key::enter));
    return script;
}

// ---- the executable's stacks ----------------------------------------------------------

// How many bytes of each stack a run ever wrote, how many it has, and the
// deepest call chain the build's stack check found on it.
struct StackDepth {
    int program_used = 0, program_size = 0, program_bound = 0;
    int handler_used = 0, handler_size = 0, handler_bound = 0;
};

// The stacks of the run that just ended, from the executable's .stacks
// file (name, first offset, offset past the end in the data segment, the
// deepest chain) and the marks start.S left in them: a stack grows down,
// so its depth is what lies above the lowest byte that lost its mark.
StackDepth stack_depth(const std::string& executable) {
    constexpr uint8_t mark = 0x5A;
    const uint16_t segment = machine::cpu::testing::program_stack_segment();
    const uint8_t* data = build::pc9801 ? machine::pc98::far_ptr(segment, 0) : machine::ibm::far_ptr(segment, 0);
    StackDepth depth;
    std::ifstream in(executable + ".stacks");
    std::string name;
    int bottom = 0, top = 0, bound = 0;
    while (in >> name >> bottom >> top >> bound) {
        int lowest = bottom;
        while (lowest < top && data[lowest] == mark) ++lowest;
        const bool program = name == "program";
        (program ? depth.program_used : depth.handler_used) = top - lowest;
        (program ? depth.program_size : depth.handler_size) = top - bottom;
        (program ? depth.program_bound : depth.handler_bound) = bound;
    }
    return depth;
}

// ---- one session ----------------------------------------------------------------------

struct Screen {
    std::vector<uint16_t> cells;   // character, attribute, row by row
    bool cursor_visible = false;
    int cursor_column = 0;
    int cursor_row = 0;
    std::string text;              // as the terminal draws it, for messages
    bool operator==(const Screen& o) const {
        return cells == o.cells && cursor_visible == o.cursor_visible &&
               (!cursor_visible || (cursor_column == o.cursor_column && cursor_row == o.cursor_row));
    }
};

Screen screen_now() {
    Screen s;
    for (int row = 1; row <= harness::screen_rows(); ++row) {
        for (int col = 1; col <= harness::screen_columns(); ++col) {
            s.cells.push_back(harness::cell_char(col, row));
            s.cells.push_back(harness::cell_attr(col, row));
        }
    }
    const terminal::HeadlessFrontend& front = terminal::headless_frontend();
    s.cursor_visible = front.cursor_visible;
    s.cursor_column = front.cursor_column;
    s.cursor_row = front.cursor_row;
    s.text = harness::screen_text();
    return s;
}

struct Session {
    std::vector<Screen> screens;   // the first screen, then one after each key
    StackDepth stacks;             // the executable's
    int code = -1;
    std::string out;
    std::string fault;
    std::map<std::string, std::string> files_c, files_d;
};

enum class Runner { native, cpu };

std::string dos_executable() {
    return std::string(ZOLT_DOS_EXECUTABLES) + (build::pc9801 ? "/ZOLT98.EXE" : "/ZOLT.EXE");
}

// The shell of H, as the machine starts it: back at once.
int shell_and_back(const char*, const char*) { return 0; }

// Runs the script on a fresh machine of `display` over fresh drives.
Session run_session(Runner runner, const harness::MachineSetup& base, Drive drive,
                    const std::vector<Step>& script) {
    harness::TempDir c, d;
    harness::MachineSetup setup = base;
    switch (drive) {
    case Drive::mixed: make_drives(c, d); setup.host_cwd = c.path("Data"); break;
    case Drive::deep: make_deep_drive(c); setup.host_cwd = c.path(deepest_chain()); break;
    case Drive::full: make_full_drive(c); break;
    case Drive::wide: make_wide_drive(c); setup.host_cwd = c.path("WIDE"); break;
    }
    if (drive != Drive::mixed) d.mkdir("ONE/TWO");
    // E: is mapped to a folder that is not there: a drive that is not ready.
    setup.drives = {{'C', c.path()}, {'D', d.path()}, {'E', d.path("missing")}};
    harness::boot_machine(setup);
    machine::msdos::testing::set_run_hook(shell_and_back);

    // As the DOSBox feeder does: the next key once the program has found
    // the keyboard empty twice since the key before was taken; the screen
    // is taken at that moment.
    Session s;
    size_t position = 0;
    bool looked_once = true;
    harness::on_idle([&] {
        if (build::pc9801 ? machine::pc98::testing::keys_waiting() : machine::ibm::testing::keys_waiting())
            return;
        if (!looked_once) {
            looked_once = true;
            return;
        }
        looked_once = false;
        s.screens.push_back(screen_now());
        if (position == script.size()) throw terminal::KeysExhausted{};
        harness::set_shift(script[position].shift);
        if (script[position].code != 0) harness::push_key(script[position].code);
        ++position;
    });
    if (runner == Runner::native) {
        s.code = harness::run_program();
    } else {
        try {
            machine::cpu::Executable exe =
                machine::cpu::load_executable(build::pc9801 ? machine::cpu::Family::pc98 : machine::cpu::Family::ibm,
                                              dos_executable().c_str());
            machine::cpu::run(exe);
        } catch (const machine::msdos::ProgramExit& e) {
            s.code = e.code;
        } catch (const terminal::KeysExhausted&) {
            s.code = -1000;
        }
        s.stacks = stack_depth(dos_executable());
    }
    harness::on_idle({});
    machine::msdos::testing::set_run_hook(nullptr);
    s.screens.push_back(screen_now());   // after the end
    s.out = harness::stdout_text();
    s.fault = machine::msdos::testing::fault_message();
    s.files_c = files_under(c.path());
    s.files_d = files_under(d.path());
    return s;
}

// Where two screens part: the first cell that differs, or the cursor.
std::string first_difference(const Screen& a, const Screen& b) {
    const int columns = harness::screen_columns();
    for (size_t i = 0; i < a.cells.size() && i < b.cells.size(); ++i) {
        if (a.cells[i] == b.cells[i]) continue;
        char where[96];
        std::snprintf(where, sizeof where, "the %s of column %d, row %d: %04X, executable %04X",
                      i % 2 ? "attribute" : "character", int(i / 2) % columns + 1, int(i / 2) / columns + 1,
                      a.cells[i], b.cells[i]);
        return where;
    }
    char cursor[96];
    std::snprintf(cursor, sizeof cursor, "the cursor: %s at %d,%d, executable %s at %d,%d",
                  a.cursor_visible ? "shown" : "hidden", a.cursor_column, a.cursor_row,
                  b.cursor_visible ? "shown" : "hidden", b.cursor_column, b.cursor_row);
    return cursor;
}

std::string key_name(const std::vector<Step>& script, size_t screen) {
    if (screen == 0) return "the first screen";
    if (screen > script.size()) return "the screen after the end";
    return "the screen after key " + std::to_string(screen) + " (" + script[screen - 1].name + ")";
}

struct DisplayCase {
    const char* name;
    int display;       // IBM: 0 DOS/V, 1 PS/55, 2 plain colour
    bool japanese;
    unsigned seed;
    int columns = 80;  // the DOS/V text mode follows the terminal
    int rows = 25;
};

struct SessionCase {
    std::string name;
    DisplayCase display;
    Drive drive = Drive::mixed;
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

// What the stacks keep untouched at their deepest: room for what runs on
// the program's stack besides the program (the BIOS of the real machine,
// its DOS/V text driver, hardware interrupts) and for the critical-error
// handler's dialog on its own stack.
constexpr int program_stack_reserve = 1024;
constexpr int handler_stack_reserve = 256;

class Differential : public ::testing::TestWithParam<SessionCase> {};

TEST_P(Differential, EveryScreenOfASessionMatchesTheHostBuild) {
    ASSERT_TRUE(fs::exists(dos_executable())) << dos_executable() << " is not built";
    const SessionCase& c = GetParam();
    harness::MachineSetup setup;
    setup.display = c.display.display;
    setup.japanese = c.display.japanese;
    setup.columns = c.display.columns;
    setup.rows = c.display.rows;
    setup.env = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"};
    const std::vector<Step> script =
        c.drive == Drive::mixed ? key_script(c.display.seed, 400) : limit_script(c.drive, c.display.seed);

    const Session native = run_session(Runner::native, setup, c.drive, script);
    const Session cpu = run_session(Runner::cpu, setup, c.drive, script);

    ASSERT_EQ(cpu.fault, "");
    // The first screen, one after each key but the last, which ends the session.
    ASSERT_EQ(native.screens.size(), script.size() + 1)
        << "the host build took " << native.screens.size() - 1 << " keys, exit code " << native.code << ", then\n"
        << native.screens.back().text;
    for (size_t i = 0; i < native.screens.size() && i < cpu.screens.size(); ++i) {
        ASSERT_TRUE(native.screens[i] == cpu.screens[i])
            << key_name(script, i) << " differs in " << first_difference(native.screens[i], cpu.screens[i])
            << "\n--- host build\n" << native.screens[i].text << "\n--- executable\n" << cpu.screens[i].text;
    }
    EXPECT_EQ(cpu.screens.size(), native.screens.size());
    EXPECT_EQ(cpu.code, native.code);
    EXPECT_EQ(cpu.out, native.out);
    EXPECT_EQ(cpu.files_c, native.files_c);
    EXPECT_EQ(cpu.files_d, native.files_d);

    const StackDepth& st = cpu.stacks;
    ASSERT_GT(st.program_size, 0) << "no stacks in " << dos_executable() << ".stacks";
    std::printf("stacks of %s: program %d of %d bytes (deepest chain %d), handler %d of %d (%d)\n",
                c.name.c_str(), st.program_used, st.program_size, st.program_bound, st.handler_used,
                st.handler_size, st.handler_bound);
    EXPECT_LE(st.program_used, st.program_size - program_stack_reserve);
    EXPECT_LE(st.handler_used, st.handler_size - handler_stack_reserve);
    // What ran stayed within what the build's stack check allows for.
    EXPECT_LE(st.program_used, st.program_bound);
    EXPECT_LE(st.handler_used, st.handler_bound);
    // The handler's dialog ran: a limit session asks for drive E, which is not ready.
    if (c.drive != Drive::mixed) {
        EXPECT_GT(st.handler_used, 0);
    }
}

// The DOS/V text mode at a few sizes, up to the largest the executable
// serves, 255 x 64: its memory blocks (what its 64 KiB data segment leaves,
// about 30 KiB) hold the screen's save area, the file list's save area and
// its name buffer at once up to 64 rows (the machine's widest line is 255).
std::vector<DisplayCase> display_cases() {
    if constexpr (build::pc9801) return {{"pc9801", 0, true, 98}};
    else return {{"dosv", 0, true, 11}, {"dosv_120x28", 0, true, 43, 120, 28},
                 {"dosv_100x37", 0, true, 37, 100, 37}, {"dosv_200x60", 0, true, 60, 200, 60},
                 {"dosv_255x64", 0, true, 64, 255, 64}, {"ps55", 1, true, 55}, {"color", 2, false, 2}};
}

// The mixed tree on every display and size; the limits on every display,
// the DOS/V text mode at its smallest and largest.
std::vector<SessionCase> session_cases() {
    std::vector<SessionCase> cases;
    for (const DisplayCase& d : display_cases()) cases.push_back({d.name, d, Drive::mixed});
    const struct {
        Drive drive;
        const char* name;
    } limits[] = {{Drive::deep, "deepest_chain"}, {Drive::full, "full_table"}, {Drive::wide, "wide_folder"}};
    for (const auto& limit : limits) {
        for (const DisplayCase& d : display_cases()) {
            const std::string display = d.name;
            if (display == "dosv_120x28" || display == "dosv_100x37" || display == "dosv_200x60") continue;
            cases.push_back({std::string(limit.name) + "_" + display, d, limit.drive});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sessions, Differential, ::testing::ValuesIn(session_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
