// zolt_feed: the IBM build's program on the emulated machine that `zolt`
// boots with ZOLT_DISPLAY=color in an English locale, driven by a key
// script of the DOSBox feeder (feed.asm) and leaving the same files, so the
// DOSBox tests can set both runs side by side.
//
//   zolt_feed SCRIPT.KEY DRIVE_DIR START_DIR [arguments]
//
// DRIVE_DIR is C:, START_DIR (a directory under it, "" for the root) the
// directory the program starts in. The script's words are keys, FFFFh
// dumps the screen to SCRIPT.S0, .S1, ..., FFFEh sets the shift state from
// the next word. A key is offered once the program has found the keyboard
// empty after the key before. At the end: SCRIPT.RC (the exit code, three digits;
// 238 when the keys ran out) and SCRIPT.OUT (standard output).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/ibm/ibm.hpp"
#include "machine/terminal/headless_frontend.hpp"
#include "tests/support/harness.hpp"

namespace {

std::string base_name;   // SCRIPT without its extension
int dump_number = 0;

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The 80 x 25 cells of the plain colour display, then mode, columns,
// rows - 1, cursor column and row, and a zero byte, as feed.asm writes them.
void dump_screen(const std::string& suffix) {
    namespace ibm = machine::ibm;
    std::string bytes(reinterpret_cast<const char*>(ibm::displayed_cells()), 4000);
    uint8_t row = 0, column = 0;
    uint16_t shape = 0;
    ibm::int10_get_cursor(0, &row, &column, &shape);
    bytes += std::string{char(ibm::int10_get_mode()), char(80), char(24), char(column), char(row), 0};
    write_file(base_name + "." + suffix, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: zolt_feed SCRIPT.KEY DRIVE_DIR START_DIR [arguments]\n");
        return 2;
    }
    const std::string script_path = argv[1];
    base_name = script_path.substr(0, script_path.rfind('.'));
    std::ifstream in(script_path, std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 1 < script.size(); i += 2)
        words.push_back(uint16_t(uint8_t(script[i]) | uint8_t(script[i + 1]) << 8));

    harness::MachineSetup setup;
    setup.display = 2;
    setup.japanese = false;
    setup.drives = {{'C', argv[2]}};
    setup.host_cwd = std::string(argv[2]) + (argv[3][0] ? "/" : "") + argv[3];
    for (int i = 4; i < argc; ++i) setup.args.push_back(argv[i]);
    setup.env = {"COMSPEC=Z:\\COMMAND.COM", "PATH=Z:\\"};
    harness::boot_machine(setup);

    // The next key when the program waits with none in the buffer and has
    // looked once since the key before was taken, as feed.asm does.
    size_t position = 0;
    bool looked_once = true;
    harness::on_idle([&] {
        if (machine::ibm::testing::keys_waiting() > 0) return;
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
        throw machine::terminal::KeysExhausted{};
    });
    int code = harness::run_program();
    if (code == -1000) code = 0xEE;
    char text[4];
    std::snprintf(text, sizeof text, "%03d", code & 0xFF);
    write_file(base_name + ".RC", text);
    write_file(base_name + ".OUT", harness::stdout_text());
    return 0;
}
