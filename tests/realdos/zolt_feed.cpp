// zolt_feed / zolt98_feed: the program of the build (IBM or PC-9801) on the
// emulated machine that `zolt` / `zolt98` boot, driven by a key script of
// the DOSBox feeder (feed.asm) and leaving the same files, so the DOSBox
// and DOSBox-X tests can set both runs side by side.
//
//   zolt_feed [--display=color|dosv] [--japanese] [--drive=L=DIR]...
//             SCRIPT.KEY DRIVE_DIR START_DIR [arguments]
//   zolt_feed --codes KEY...
//
// DRIVE_DIR is C:, START_DIR (a directory under it, "" for the root) the
// directory the program starts in; --drive maps further drives. IBM: the
// display kind (default color) and DOS's double-byte mode (default off, the
// English text profile); the DOS/V text mode is 80 x 25. The script's words
// are keys, FFFFh dumps the screen to SCRIPT.S0, .S1, ... (in feed.asm's
// format), FFFEh sets the shift state from the next word. A key is offered
// once the program has found the keyboard empty after the key before. At
// the end: SCRIPT.FIN (the screen as the program left it), SCRIPT.RC (the
// exit code, three digits; 238 when the keys ran out, after SCRIPT.END)
// and SCRIPT.OUT (standard output). The shell of H takes the script's keys
// up to RETURN as its command line and ends.
//
// --codes prints the build's key code of each KEY in hex, one a line: Up,
// Down, Left, Right, Home, End, PgUp, PgDn, Enter, Esc, Tab, BS, Help (End
// on IBM, HELP on the PC-9801), Space, or a single character.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "build.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/pc98/pc98.hpp"
#include "machine/terminal/headless_frontend.hpp"
#include "tests/support/harness.hpp"

namespace {

namespace terminal = machine::terminal;

std::string base_name;   // SCRIPT without its extension
int dump_number = 0;
std::vector<uint16_t> words;   // the script
size_t position = 0;           // its next word

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string bytes_at(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// IBM: the 80 x 25 cells (DOS/V: of the virtual buffer, as INT 10h AH=FEh
// names it), then mode, columns, rows - 1, cursor column and row, and a
// zero byte. PC-9801: the character plane, the attribute plane, then CRT
// mode, 80, 24, DOS's cursor column - 1 and row - 1, and a zero byte.
void dump_screen(const std::string& suffix) {
    std::string bytes;
    if constexpr (build::pc9801) {
        namespace pc98 = machine::pc98;
        bytes = bytes_at(pc98::character_plane(), 4000) + bytes_at(pc98::attribute_plane(), 4000);
        bytes += std::string{char(pc98::int18_get_crt_mode()), char(80), char(24),
                             char(*pc98::far_ptr(pc98::work_segment, pc98::work_cursor_column)),
                             char(*pc98::far_ptr(pc98::work_segment, pc98::work_cursor_row)), 0};
    } else {
        namespace ibm = machine::ibm;
        const bool dosv = ibm::display() == ibm::DisplayKind::dosv;
        bytes = bytes_at(dosv ? ibm::far_ptr(ibm::dosv_buffer_segment, 0) : ibm::displayed_cells(), 4000);
        uint8_t row = 0, column = 0;
        uint16_t shape = 0;
        ibm::int10_get_cursor(0, &row, &column, &shape);
        bytes += std::string{char(ibm::int10_get_mode()), char(80), char(24), char(column), char(row), 0};
    }
    write_file(base_name + "." + suffix, bytes);
}

uint16_t code_for(const terminal::KeyEvent& key) {
    if constexpr (build::pc9801) return machine::pc98::key_code_for(key);
    else return machine::ibm::key_code_for(key);
}

// The key code of a --codes name; 0 for a name it does not know.
uint16_t named_code(const std::string& name) {
    using terminal::Key;
    const struct {
        const char* name;
        Key key;
    } keys[] = {{"Up", Key::up},        {"Down", Key::down},       {"Left", Key::left},
                {"Right", Key::right},  {"Home", Key::home},       {"End", Key::end},
                {"PgUp", Key::page_up}, {"PgDn", Key::page_down},  {"Enter", Key::enter},
                {"Esc", Key::escape},   {"Tab", Key::tab},         {"BS", Key::backspace},
                {"Help", Key::end},     {"Space", Key::character}};
    terminal::KeyEvent e;
    for (const auto& k : keys) {
        if (name != k.name) continue;
        e.key = k.key;
        e.ch = k.key == Key::character ? U' ' : 0;
        return code_for(e);
    }
    if (name.size() != 1) return 0;
    e.key = Key::character;
    e.ch = char32_t(uint8_t(name[0]));
    return code_for(e);
}

// The DOS shell of H: the shell reads its command line from the keyboard,
// which here is the script's keys up to RETURN (EXIT in the scripts), and
// ends. Replacing the program (SHIFT+RETURN) is not fed.
int shell(const char*, const char* argument) {
    if (argument) return -1;
    terminal::KeyEvent enter;
    enter.key = terminal::Key::enter;
    while (position < words.size())
        if (words[position++] == code_for(enter)) break;
    return 0;
}

int print_codes(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        const uint16_t code = named_code(argv[i]);
        if (!code) {
            std::fprintf(stderr, "zolt_feed: no key named %s\n", argv[i]);
            return 2;
        }
        std::printf("%04X\n", code);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--codes") == 0) return print_codes(argc, argv);
    harness::MachineSetup setup;
    setup.display = 2;
    setup.japanese = build::pc9801;
    std::vector<std::pair<char, std::string>> more_drives;
    int at = 1;
    for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
        const std::string option = argv[at];
        if (option == "--display=color") setup.display = 2;
        else if (option == "--display=dosv") setup.display = 0;
        else if (option == "--japanese") setup.japanese = true;
        else if (option.rfind("--drive=", 0) == 0 && option.size() > 10 && option[9] == '=')
            more_drives.push_back({option[8], option.substr(10)});
        else at = argc;   // unknown: the usage below
    }
    if (argc - at < 3) {
        std::fprintf(stderr, "usage: zolt_feed [--display=color|dosv] [--japanese] [--drive=L=DIR]... "
                             "SCRIPT.KEY DRIVE_DIR START_DIR [arguments]\n");
        return 2;
    }
    const std::string script_path = argv[at];
    base_name = script_path.substr(0, script_path.rfind('.'));
    std::ifstream in(script_path, std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 0; i + 1 < script.size(); i += 2)
        words.push_back(uint16_t(uint8_t(script[i]) | uint8_t(script[i + 1]) << 8));

    const std::string drive = argv[at + 1], start = argv[at + 2];
    setup.drives = {{'C', drive}};
    setup.drives.insert(setup.drives.end(), more_drives.begin(), more_drives.end());
    setup.host_cwd = drive + (start.empty() ? "" : "/") + start;
    for (int i = at + 3; i < argc; ++i) setup.args.push_back(argv[i]);
    setup.env = {"COMSPEC=Z:\\COMMAND.COM", "PATH=Z:\\"};
    harness::boot_machine(setup);
    machine::msdos::testing::set_run_hook(shell);

    // The next key when the program waits with none in the buffer and has
    // looked once since the key before was taken, as feed.asm does.
    bool looked_once = true;
    harness::on_idle([&] {
        int waiting = 0;
        if constexpr (build::pc9801) waiting = machine::pc98::testing::keys_waiting();
        else waiting = machine::ibm::testing::keys_waiting();
        if (waiting > 0) return;
        if (!looked_once) {
            looked_once = true;
            return;
        }
        looked_once = false;
        while (position < words.size()) {
            const uint16_t word = words[position++];
            if (word == 0xFFFF) {
                dump_screen("S" + std::string(1, char(dump_number < 10 ? '0' + dump_number : 'A' + dump_number - 10)));
                ++dump_number;
            } else if (word == 0xFFFE) {
                harness::set_shift(position < words.size() && words[position++] != 0);
            } else {
                harness::push_key(word);
                return;
            }
        }
        dump_screen("END");
        throw terminal::KeysExhausted{};
    });
    int code = harness::run_program();
    if (code == -1000) code = 0xEE;
    else dump_screen("FIN");
    char text[4];
    std::snprintf(text, sizeof text, "%03d", code & 0xFF);
    write_file(base_name + ".RC", text);
    write_file(base_name + ".OUT", harness::stdout_text());
    return 0;
}
