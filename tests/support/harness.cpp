// The test harness: machine set-up, temporary drives, screen readers and
// keys for the program's suites of one build (see harness.hpp).
#include "tests/support/harness.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "build.hpp"
#include "console/console.hpp"
#include "core/browse.hpp"
#include "core/lifecycle.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/pc98/pc98.hpp"
#include "machine/terminal/headless_frontend.hpp"
#include "tree/scanner.hpp"
#include "tree/tree_table.hpp"
#include "views/view_state.hpp"

namespace harness {
namespace {

namespace fs = std::filesystem;
namespace terminal = machine::terminal;

// What the DOS kernel keeps pointers into for the whole run.
struct BootStorage {
    // Owns the strings whose c_str pointers the boot configuration carries, so neither these
    // vectors nor their strings may change between one boot and the next.
    std::vector<std::string> drive_paths;
    std::string host_cwd;
    std::vector<std::string> argv_strings;
    std::vector<const char*> argv;
    std::vector<std::string> env_strings;
    std::vector<const char*> env;
};

BootStorage& storage() {
    static BootStorage s;
    return s;
}

std::function<void()>& idle_function() {
    static std::function<void()> f;
    return f;
}

// The front end's hook is set to this plain function, which forwards to the stored std::function,
// so a test's hook can capture local state.
void idle_trampoline() {
    if (idle_function()) idle_function()();
}

int family_keys_waiting() {
    if constexpr (build::pc9801) return machine::pc98::testing::keys_waiting();
    else return machine::ibm::testing::keys_waiting();
}

// JIS X 0208 (first byte, second byte) to its Shift-JIS pair.
std::string jis_to_sjis(unsigned j1, unsigned j2) {
    // Two JIS rows share one Shift-JIS lead byte: an odd first byte takes the lower half of the
    // trail bytes, an even one the upper half. JIS 24h 22h gives 12h + 70h = 82h and 22h + 7Eh =
    // A0h. From 5Fh on, lead bytes jump to E0h, past the single-byte katakana.
    unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    // The step from 1Fh to 20h at j2 = 60h leaves out 7Fh, which is no trail byte: 5Fh becomes 7Eh
    // and 60h becomes 80h.
    unsigned s2 = (j1 & 1) ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E;
    return std::string{char(s1), char(s2)};
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+3042 becomes E3 81 82.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Byte offset of a 1-based cell. Each cell is a character byte and then its attribute byte, so
// with 80 columns column 1 of row 2 is at 160 and its attribute at 161.
size_t ibm_cell(int col, int row) {
    return (size_t(row - 1) * machine::ibm::screen_columns() + (col - 1)) * 2;
}

// Index in words, not bytes, and the same for both planes, as characters and attributes lie apart.
int pc98_cell(int col, int row) { return (row - 1) * machine::pc98::columns + (col - 1); }

}  // namespace

void boot_machine(const MachineSetup& setup) {
    terminal::HeadlessFrontend& front = terminal::headless_frontend();
    front = terminal::HeadlessFrontend{};
    front.size_columns = setup.columns;
    front.size_rows = setup.rows;
    front.family_keys_waiting = family_keys_waiting;
    // A hook left from the boot before may refer to locals of a test that has ended, so it is
    // dropped here; on_idle therefore has to come after boot_machine.
    idle_function() = nullptr;

    BootStorage& s = storage();
    s = BootStorage{};
    machine::msdos::Config config;
    // All paths are stored before the first c_str is taken below. A growing vector moves its
    // strings, and a short string keeps its characters inside itself, so earlier pointers would
    // dangle.
    for (const auto& [letter, path] : setup.drives) s.drive_paths.push_back(path);
    // Drives after the 26th are ignored.
    for (size_t i = 0; i < setup.drives.size() && i < 26; ++i) {
        config.drives[i].letter = setup.drives[i].first;
        config.drives[i].host = s.drive_paths[i].c_str();
        config.drive_count = int(i + 1);
    }
    s.host_cwd = !setup.host_cwd.empty() ? setup.host_cwd
                 : !setup.drives.empty() ? setup.drives.front().second
                                         : std::string("/");
    config.host_cwd = s.host_cwd.c_str();
    config.japanese = setup.japanese;
    s.argv_strings.push_back("ZOLT.EXE");
    for (const std::string& a : setup.args) s.argv_strings.push_back(a);
    for (const std::string& a : s.argv_strings) s.argv.push_back(a.c_str());
    // The closing null is not counted in argc: two arguments give argc 3 and four pointers.
    s.argv.push_back(nullptr);
    config.argc = int(s.argv_strings.size());
    config.argv = s.argv.data();
    s.env_strings = setup.env;
    for (const std::string& e : s.env_strings) s.env.push_back(e.c_str());
    s.env.push_back(nullptr);
    config.environ = s.env.data();
    config.test_mode = true;
    machine::msdos::boot(config);

    if constexpr (build::pc9801) {
        machine::pc98::boot();
        // The work area holds the cursor 0-based while the setup is 1-based, so column 1 is stored
        // as 0.
        machine::pc98::testing::set_crt_mode_value(setup.pc98_crt_mode);
        *machine::pc98::far_ptr(machine::pc98::work_segment, machine::pc98::work_cursor_column) =
            uint8_t(setup.cursor_column - 1);
        *machine::pc98::far_ptr(machine::pc98::work_segment, machine::pc98::work_cursor_row) =
            uint8_t(setup.cursor_row - 1);
    } else {
        machine::ibm::Config ibm_config;
        ibm_config.display = services::ibm::DisplayKind(setup.display);
        ibm_config.columns = setup.columns;
        ibm_config.rows = setup.rows;
        machine::ibm::boot(ibm_config);
        machine::ibm::int10_set_cursor_position(0, uint8_t(setup.cursor_row - 1),
                                                uint8_t(setup.cursor_column - 1));
    }

    // These records are globals that outlive a boot; without the reset one test's tree, view or
    // mask would reach the next.
    console::testing::reset();
    core::testing::reset();
    tree::tree_table = {};
    tree::drive_state = {};
    views::view = {};
    tree::attribute_mask = 0x27;
    core::browse_running = false;
}

// ---- TempDir ------------------------------------------------------------------------

TempDir::TempDir() {
    char pattern[] = "/tmp/zolt-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overloads keep a failed clean-up from throwing out of the destructor.
    std::error_code ec;
    // Read-only directories of a test must not keep their contents alive.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // The iterator opens a directory only when it is advanced, so the mode set here already
        // holds when it descends. Links are passed over because chmod follows them and could
        // change a directory outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path_.c_str(), 0700);
    fs::remove_all(path_, ec);
}

std::string TempDir::mkdir(const std::string& rel) const {
    std::string p = path(rel);
    fs::create_directories(p);
    return p;
}

std::string TempDir::write_file(const std::string& rel, const std::string& bytes) const {
    std::string p = path(rel);
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return p;
}

// ---- screen ---------------------------------------------------------------------------

int screen_columns() {
    if constexpr (build::pc9801) return machine::pc98::columns;
    else return machine::ibm::screen_columns();
}

int screen_rows() {
    if constexpr (build::pc9801) return machine::pc98::rows;
    else return machine::ibm::screen_rows();
}

// The result can be shorter than the range on the PC-9801, so an offset in it is not always a
// column. A range that starts on the right half of a character leaves that character out.
std::string cell_chars(int row, int col_from, int col_to) {
    std::string out;
    for (int col = col_from; col <= col_to; ++col) {
        if constexpr (build::pc9801) {
            uint16_t word = machine::pc98::character_plane()[pc98_cell(col, row)];
            if ((word >> 8) == 0) {
                out += char(word & 0xFF);
            } else if (!(word & 0x80)) {
                // The low byte holds the first JIS byte less 20h and the high byte the second:
                // 2204h is JIS 24h 22h. Bit 7 of the low byte marks the right half, so 2284h adds
                // nothing.
                out += jis_to_sjis((word & 0x7F) + 0x20, (word >> 8) & 0x7F);
            }
        } else {
            out += char(machine::ibm::displayed_cells()[ibm_cell(col, row)]);
        }
    }
    return out;
}

uint16_t cell_attr(int col, int row) {
    if constexpr (build::pc9801) return machine::pc98::attribute_plane()[pc98_cell(col, row)];
    else return machine::ibm::displayed_cells()[ibm_cell(col, row) + 1];
}

uint16_t cell_char(int col, int row) {
    if constexpr (build::pc9801) return machine::pc98::character_plane()[pc98_cell(col, row)];
    else return machine::ibm::displayed_cells()[ibm_cell(col, row)];
}

std::string screen_text() {
    const terminal::HeadlessFrontend& front = terminal::headless_frontend();
    std::string out;
    // Rows count from 0 here, unlike the 1-based cell readers. Trailing blanks stay, and cells
    // with character 0 are skipped, so a line may have fewer characters than the screen has
    // columns.
    for (int row = 0; row < front.rows(); ++row) {
        if (row) out += '\n';
        for (const terminal::Cell& cell : front.rendered_row(row))
            if (cell.ch != 0) append_utf8(out, cell.ch);
    }
    return out;
}

// ---- keys ------------------------------------------------------------------------------

void push_key(uint16_t code) {
    if constexpr (build::pc9801) machine::pc98::testing::push_key(code);
    else machine::ibm::testing::push_key(code);
}

void push_keys(std::initializer_list<uint16_t> codes) {
    for (uint16_t code : codes) push_key(code);
}

void set_shift(bool held) {
    // The shift bit differs by family: bit 0 on the PC-9801, bit 1 (left SHIFT) on IBM. The whole
    // flag value is replaced, so other modifiers are cleared.
    if constexpr (build::pc9801) machine::pc98::testing::set_shift_flags(held ? 0x01 : 0x00);
    else machine::ibm::testing::set_shift_flags(held ? 0x02 : 0x00);
}

void on_idle(std::function<void()> hook) {
    idle_function() = std::move(hook);
    // An empty function also clears the front end's pointer, so its test has to follow the store
    // above.
    terminal::headless_frontend().idle_hook = idle_function() ? idle_trampoline : nullptr;
}

int run_program() {
    try {
        // A plain return from main_program goes through exit_program too, so it ends in the same
        // handler as an exit from deep inside the program.
        machine::msdos::exit_program(core::main_program());
    } catch (const machine::msdos::ProgramExit& e) {
        return e.code;
    } catch (const terminal::KeysExhausted&) {
        // -1000 lies outside the 0 to 255 of a DOS exit code, so callers can tell it from a real
        // exit.
        return -1000;
    }
}

std::string stdout_text() {
    size_t size = 0;
    const char* bytes = machine::msdos::testing::stdout_bytes(&size);
    // The explicit size keeps zero bytes in the output; a null pointer gives an empty string.
    return bytes ? std::string(bytes, size) : std::string();
}

}  // namespace harness
