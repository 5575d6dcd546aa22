// The emulated NEC PC-9801: real-mode memory with the text memory
// (characters at A000:0000, attributes at A200:0000, one word per cell) and
// the MS-DOS work area holding the console cursor, the CRT and keyboard
// BIOS (INT 18h) with its key buffer fed by the terminal front end, and the
// DOS idle call (INT 28h). The console variant console/pc98 writes text
// memory and the cursor bytes itself and calls the BIOS for the rest.
#include "machine/pc98/pc98.hpp"


#include <cstring>
#include <vector>

#include "machine/code_page.hpp"
#include "machine/key_buffer.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/real_memory.hpp"
#include "machine/terminal/frontend.hpp"
#include "machine/terminal/render.hpp"

namespace machine::pc98 {
namespace {

constexpr uint32_t memory_size = 0x110000;  // 1 MiB + 64 KiB
constexpr int cells = columns * rows;
constexpr uint16_t blank_char = 0x0020;
constexpr uint16_t blank_attribute = 0x00E1;  // white, shown

struct Machine {
    // Words, so that the text planes can be read as words; far_ptr hands out bytes.
    RealMemory<uint16_t> memory{memory_size / 2};
    uint8_t crt_mode = 0;
    bool cursor_shown = false;
    uint16_t cursor_address = 0;
    std::vector<uint16_t> last_idle = std::vector<uint16_t>(2 * cells);
    KeyBuffer keys;
};

Machine& machine() {
    static Machine m;
    return m;
}

uint16_t* words_at(uint16_t segment) {
    return &machine().memory[(uint32_t(segment) << 4) / 2];
}

void fetch_row(int row, terminal::Cell* out, int cols) {
    if (row < 0 || row >= rows) return;
    int n = cols < columns ? cols : columns;
    terminal::render_pc98_row(words_at(text_segment) + row * columns,
                              words_at(attribute_segment) + row * columns, n, out);
}

void show_cursor() {
    Machine& m = machine();
    int cell = m.cursor_address / 2;
    bool visible = m.cursor_shown && cell < cells;
    terminal::frontend().set_cursor(visible, cell % columns + 1, cell / columns + 1);
}

// PC-9801 keyboard scan codes of the unshifted ASCII characters (0: none).
uint8_t ascii_scan(uint8_t c) {
    static const char* const rows_of_keys[] = {"1234567890-^\\", "qwertyuiop@[", "asdfghjkl;:]",
                                               "zxcvbnm,./_"};
    static const uint8_t first[] = {0x01, 0x10, 0x1D, 0x29};
    if (c == ' ') return 0x34;
    if (c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
    for (int r = 0; r < 4; ++r) {
        const char* p = std::strchr(rows_of_keys[r], c);
        if (c && p) return uint8_t(first[r] + (p - rows_of_keys[r]));
    }
    return 0;
}

// The console cursor, as DOS keeps it in its work area and the CRT shows it.
void move_cursor(int column, int row) {
    *far_ptr(work_segment, work_cursor_column) = uint8_t(column - 1);
    *far_ptr(work_segment, work_cursor_row) = uint8_t(row - 1);
    machine().cursor_address = uint16_t(((row - 1) * columns + column - 1) * 2);
    show_cursor();
}

void key_sink(const terminal::KeyEvent& key) { machine().keys.push(key_code_for(key), key); }

// The idle step shared by INT 28h and the key wait of INT 18h AH=00h. The
// console writes text memory directly, so a change is found by comparing it
// with its state at the previous idle call.
void idle_step() {
    Machine& m = machine();
    m.keys.idle_begins();
    const uint16_t* chars = words_at(text_segment);
    const uint16_t* attrs = words_at(attribute_segment);
    bool changed = std::memcmp(m.last_idle.data(), chars, cells * 2) != 0 ||
                   std::memcmp(m.last_idle.data() + cells, attrs, cells * 2) != 0;
    if (changed) {
        std::memcpy(m.last_idle.data(), chars, cells * 2);
        std::memcpy(m.last_idle.data() + cells, attrs, cells * 2);
        terminal::frontend().screen_changed();
    }
    terminal::frontend().idle(changed);
}

}  // namespace

// Sets the machine up afresh: blank text memory, the cursor hidden where
// the terminal's stood (else at the top left), CRT mode 0, an empty key buffer.
void boot() {
    msdos::set_japanese();   // MS-DOS on the PC-9801 is always the Japanese one
    Machine& m = machine();
    m.memory.clear();
    use_real_memory(far_ptr(0, 0));
    uint16_t* chars = words_at(text_segment);
    uint16_t* attrs = words_at(attribute_segment);
    for (int i = 0; i < cells; ++i) {
        chars[i] = blank_char;
        attrs[i] = blank_attribute;
    }
    std::memcpy(m.last_idle.data(), chars, cells * 2);
    std::memcpy(m.last_idle.data() + cells, attrs, cells * 2);
    m.crt_mode = 0;
    m.cursor_shown = false;
    m.cursor_address = 0;
    m.keys.reset();
    // DOS's cursor stands where the terminal's does: under the command.
    terminal::frontend().set_cursor_mover(move_cursor);
    terminal::frontend().attach(columns, rows, fetch_row, key_sink);
    terminal::frontend().screen_changed();
    show_cursor();
}

uint8_t* far_ptr(uint16_t segment, uint16_t offset) {
    uint32_t at = (uint32_t(segment) << 4) + offset;
    return reinterpret_cast<uint8_t*>(machine().memory.data()) + at;
}

const uint16_t* character_plane() { return words_at(text_segment); }
const uint16_t* attribute_plane() { return words_at(attribute_segment); }

}  // namespace machine::pc98

// The BIOS services of services/pc98/bios.hpp, on this machine's state.
namespace services::pc98 {
using namespace ::machine::pc98;
using ::machine::pc98::machine;

// ---- INT 18h ------------------------------------------------------------------

uint16_t int18_read_key() { return machine().keys.take(idle_step); }

bool int18_sense_key(uint16_t* ax) { return machine().keys.peek(ax); }

uint8_t int18_shift_flags() { return machine().keys.shift_flags(0x01); }

void int18_set_crt_mode(uint8_t mode) { machine().crt_mode = mode; }

uint8_t int18_get_crt_mode() { return machine().crt_mode; }

void int18_show_cursor() {
    machine().cursor_shown = true;
    show_cursor();
}

void int18_hide_cursor() {
    machine().cursor_shown = false;
    show_cursor();
}

void int18_set_cursor_address(uint16_t dx) {
    machine().cursor_address = dx;
    show_cursor();
}

void int28_idle() { idle_step(); }

}  // namespace services::pc98

namespace machine::pc98 {

// PC-9801 key codes: the PC keys standing for the PC-9801's own keys (PgDn
// ROLL UP, PgUp ROLL DOWN, Home HOME CLR, End HELP, ...) as scan code with
// character 0; text as its character, with the key's scan code where the
// character has one and scan 0 otherwise.
uint16_t key_code_for(const terminal::KeyEvent& key) {
    using terminal::Key;
    switch (key.key) {
    case Key::none: return 0;
    case Key::page_down: return 0x3600;  // ROLL UP
    case Key::page_up: return 0x3700;    // ROLL DOWN
    case Key::insert: return 0x3800;
    case Key::del: return 0x3900;
    case Key::up: return 0x3A00;
    case Key::left: return 0x3B00;
    case Key::right: return 0x3C00;
    case Key::down: return 0x3D00;
    case Key::home: return 0x3E00;       // HOME CLR
    case Key::end: return 0x3F00;        // HELP
    case Key::escape: return 0x001B;
    case Key::enter: return 0x1C0D;
    case Key::backspace: return 0x0E08;
    case Key::tab: return 0x0F09;        // with Shift: the same, SHIFT held
    case Key::f11: case Key::f12: return 0;
    case Key::character: break;
    default: return uint16_t((0x62 + (int(key.key) - int(Key::f1))) << 8);  // f.1 .. f.10
    }
    char32_t ch = key.ch;
    switch (ch) {
    case 0x08: case 0x7F: return 0x0E08;
    case 0x09: return 0x0F09;
    case 0x0D: case 0x0A: return 0x1C0D;
    case 0x1B: return 0x001B;
    default: break;
    }
    if (ch < 0x20) return uint16_t(ascii_scan(uint8_t(ch + 0x60)) << 8 | ch);
    if (ch < 0x80) {
        uint8_t c = uint8_t(ch);
        if (key.ctrl && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return uint16_t(ascii_scan(c) << 8 | (c & 0x1F));
        return uint16_t(ascii_scan(c) << 8 | c);
    }
    return machine::code_page_byte(ch, true);
}

namespace testing {

bool cursor_shown() { return machine().cursor_shown; }

uint16_t cursor_address() { return machine().cursor_address; }

void push_key(uint16_t code) { machine().keys.push(code, false); }

void set_shift_flags(uint8_t flags) { machine().keys.set_shift_override(flags); }

void clear_shift_override() { machine().keys.set_shift_override(-1); }

int keys_waiting() { return machine().keys.waiting(); }

// Call after boot(), which starts in mode 0.
void set_crt_mode_value(uint8_t mode) { machine().crt_mode = mode; }

void set_idle_hook(void (*hook)()) { machine().keys.set_idle_hook(hook); }

}  // namespace testing

}  // namespace machine::pc98
