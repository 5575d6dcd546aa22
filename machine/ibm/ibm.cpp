// The emulated IBM PS/55 / DOS/V machine: real-mode memory with the text
// memory of the three displays and the BIOS data area, the video BIOS
// (INT 10h), the BIOS type query (INT 15h), the keyboard BIOS (INT 16h) fed
// by the terminal front end, and the DOS idle call (INT 28h). The console
// variant console/ibm calls it one service at a time.
//
// What the display shows: the plain colour display (kind 2) is B800:0000,
// the PS/55 native display (kind 1) E000:0000, both 80 x 25. The DOS/V
// display (kind 0) is drawn by software: its screen is a cell array of its
// own ("shown"), which INT 10h AH=13h and AH=09h write together with the
// virtual buffer at dosv_buffer_segment, and which AH=FFh refreshes from it.
#include "machine/ibm/ibm.hpp"


#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/msdos/msdos.hpp"
#include "machine/code_page.hpp"
#include "machine/key_buffer.hpp"
#include "machine/real_memory.hpp"
#include "machine/terminal/render.hpp"

namespace machine::ibm {
namespace {

constexpr uint32_t memory_size = 0x110000;  // 1 MiB + 64 KiB (FFFF:FFFF = 10FFEFh)

struct Machine {
    RealMemory<uint8_t> memory{memory_size};
    DisplayKind display = DisplayKind::dosv;
    int columns = 80;
    int rows = 25;
    uint8_t mode = 0x03;
    uint16_t cursor_shape = 0x0607;
    uint8_t cursor_row = 0;
    uint8_t cursor_column = 0;
    std::vector<uint8_t> shown;       // DOS/V: the real screen
    std::vector<uint8_t> last_idle;   // the displayed cells at the last idle call
    std::vector<uint8_t> last_told;   // kinds 1 and 2: the cells the front end was last told of
    bool changed = false;             // INT 10h changed the display since the last idle call
    KeyBuffer keys;
};

Machine& machine() {
    static Machine m;
    return m;
}

uint32_t linear(uint16_t segment, uint16_t offset) {
    return (uint32_t(segment) << 4) + offset;
}

// The memory the video BIOS writes cells into for the current display.
uint8_t* text_memory() {
    Machine& m = machine();
    switch (m.display) {
    case DisplayKind::color: return &m.memory[linear(color_text_segment, 0)];
    case DisplayKind::ps55: return &m.memory[linear(ps55_text_segment, 0)];
    case DisplayKind::dosv: break;
    }
    return &m.memory[linear(dosv_buffer_segment, 0)];
}

uint8_t* shown_cells() {
    Machine& m = machine();
    return m.display == DisplayKind::dosv ? m.shown.data() : text_memory();
}

int cell_count() { return machine().columns * machine().rows; }

// The text profile the front end draws with: the glyph row the console
// chooses from the same DOS lead table and display kind.
int render_profile() {
    const uint8_t* lead = msdos::dbcs_lead_table();
    if (lead[0] == 0 && lead[1] == 0) return 1;
    return machine().display == DisplayKind::color ? 2 : 0;
}

void fetch_row(int row, terminal::Cell* out, int cols) {
    Machine& m = machine();
    if (row < 0 || row >= m.rows) return;
    int n = cols < m.columns ? cols : m.columns;
    terminal::render_ibm_row(shown_cells() + size_t(row) * m.columns * 2, n, render_profile(),
                             int(m.display), out);
}

void show_cursor() {
    Machine& m = machine();
    bool visible = !(m.cursor_shape & 0x2000) && m.cursor_row < m.rows && m.cursor_column < m.columns;
    terminal::frontend().set_cursor(visible, m.cursor_column + 1, m.cursor_row + 1);
}

void mark_changed() {
    machine().changed = true;
    terminal::frontend().screen_changed();
}

// One cell written by the video BIOS (text memory, and the DOS/V screen).
void put_cell(int row, int column, uint8_t ch, uint8_t attr) {
    Machine& m = machine();
    if (row < 0 || row >= m.rows || column < 0 || column >= m.columns) return;
    size_t at = (size_t(row) * m.columns + column) * 2;
    uint8_t* mem = text_memory();
    mem[at] = ch;
    mem[at + 1] = attr;
    if (m.display == DisplayKind::dosv) {
        m.shown[at] = ch;
        m.shown[at + 1] = attr;
    }
}

// The attribute of a blank DOS screen: light grey on black (07h), which on
// the PS/55 native display is 00h (its 04h bit would be reverse video).
uint8_t blank_attribute() { return machine().display == DisplayKind::ps55 ? 0x00 : 0x07; }

// The teletype scroll of the write-string service at the bottom row.
void scroll_screen_up() {
    Machine& m = machine();
    size_t row_bytes = size_t(m.columns) * 2;
    size_t all = row_bytes * m.rows;
    for (uint8_t* mem : {text_memory(), m.display == DisplayKind::dosv ? m.shown.data() : nullptr}) {
        if (!mem) continue;
        std::memmove(mem, mem + row_bytes, all - row_bytes);
        for (size_t i = all - row_bytes; i < all; i += 2) {
            mem[i] = ' ';
            mem[i + 1] = blank_attribute();
        }
    }
}

void fill_blank(uint8_t* mem, size_t cells) {
    for (size_t i = 0; i < cells; ++i) {
        mem[2 * i] = ' ';
        mem[2 * i + 1] = blank_attribute();
    }
}

// US keyboard scan codes of the printable ASCII characters (0: none).
uint8_t ascii_scan(uint8_t c) {
    static const char* const rows[] = {
        "1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./",
        "!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?",
    };
    static const uint8_t first[] = {0x02, 0x10, 0x1E, 0x2B};
    if (c == ' ') return 0x39;
    for (int r = 0; r < 8; ++r) {
        const char* p = std::strchr(rows[r], c);
        if (c && p) return uint8_t(first[r % 4] + (p - rows[r]));
    }
    return 0;
}

void move_cursor(int column, int row) {
    machine().cursor_column = uint8_t(column - 1);
    machine().cursor_row = uint8_t(row - 1);
    show_cursor();
}

void key_sink(const terminal::KeyEvent& key) { machine().keys.push(key_code_for(key), key); }

// The idle step shared by INT 28h and the key wait of INT 16h AH=00h.
void idle_step() {
    Machine& m = machine();
    m.keys.idle_begins();
    size_t bytes = size_t(cell_count()) * 2;
    const uint8_t* now = shown_cells();
    bool moved = std::memcmp(m.last_idle.data(), now, bytes) != 0;
    if (moved) {
        std::memcpy(m.last_idle.data(), now, bytes);
        if (!m.changed) terminal::frontend().screen_changed();
    }
    bool busy = moved || m.changed;
    m.changed = false;
    terminal::frontend().idle(busy);
}

}  // namespace

// Boots as the host settings chose, at the terminal's size.
void boot_on_terminal(DisplayKind display) {
    Config config;
    config.display = display;
    terminal::frontend().terminal_size(&config.columns, &config.rows);
    boot(config);
}

// Sets the machine up afresh: memory, BIOS data area, INT 7Dh, the screen.
void boot(const Config& config) {
    Machine& m = machine();
    m.memory.clear();
    use_real_memory(far_ptr(0, 0));
    m.display = config.display;
    if (m.display == DisplayKind::dosv) {
        // At least 80 x 24; at most what one 64 KiB buffer segment holds.
        m.columns = config.columns < 80 ? 80 : config.columns > 255 ? 255 : config.columns;
        m.rows = config.rows < 24 ? 24 : config.rows > 100 ? 100 : config.rows;
    } else {
        m.columns = 80;
        m.rows = 25;
    }
    m.mode = 0x03;
    m.cursor_shape = 0x0607;
    m.cursor_row = 0;
    m.cursor_column = 0;
    m.keys.reset();
    m.changed = false;

    size_t cells = size_t(cell_count());
    fill_blank(&m.memory[linear(color_text_segment, 0)], 80 * 25);
    fill_blank(&m.memory[linear(ps55_text_segment, 0)], 80 * 25);
    fill_blank(&m.memory[linear(dosv_buffer_segment, 0)], cells);
    m.shown.assign(cells * 2, 0);
    fill_blank(m.shown.data(), cells);
    m.last_idle.assign(shown_cells(), shown_cells() + cells * 2);
    m.last_told = m.last_idle;

    // 0040:004A word: columns; 0040:0084 byte: rows - 1; 0040:0049 byte: mode.
    uint8_t* bda = far_ptr(bios_data_segment, 0);
    bda[0x49] = m.mode;
    bda[bda_columns] = uint8_t(m.columns);
    bda[bda_columns + 1] = uint8_t(m.columns >> 8);
    bda[bda_rows_minus_1] = uint8_t(m.rows - 1);

    // INT 7Dh: the PS/55 BIOS has a handler there; a plain PC has offset 0.
    msdos::set_vector(0x7D, m.display == DisplayKind::color ? 0xF0000000u : 0xE0001234u);

    // The text cursor stands where the terminal's does: under the command.
    terminal::frontend().set_cursor_mover(move_cursor);
    terminal::frontend().attach(m.columns, m.rows, fetch_row, key_sink);
    terminal::frontend().screen_changed();
    show_cursor();
}

uint8_t* far_ptr(uint16_t segment, uint16_t offset) {
    return &machine().memory[linear(segment, offset)];
}

DisplayKind display() { return machine().display; }
int screen_columns() { return machine().columns; }
int screen_rows() { return machine().rows; }
const uint8_t* displayed_cells() { return shown_cells(); }

}  // namespace machine::ibm

// The BIOS services of services/ibm/bios.hpp, on this machine's state.
namespace services::ibm {
using namespace ::machine::ibm;
using ::machine::ibm::machine;
namespace terminal = ::machine::terminal;

// ---- INT 10h ----------------------------------------------------------------

void int10_set_mode(uint8_t mode) {
    machine().mode = mode;
    *far_ptr(bios_data_segment, 0x49) = mode;
}

void int10_set_cursor_shape(uint16_t cx) {
    machine().cursor_shape = cx;
    show_cursor();
}

// Kinds 1 and 2 have their cells written straight into memory; the console
// sets the cursor after each piece of text, so that is where the front end
// hears of them between idle calls (a long scan shows its progress).
void int10_set_cursor_position(uint8_t /*page*/, uint8_t row, uint8_t column) {
    Machine& m = machine();
    m.cursor_row = row;
    m.cursor_column = column;
    if (m.display != DisplayKind::dosv &&
        std::memcmp(m.last_told.data(), text_memory(), m.last_told.size()) != 0) {
        std::memcpy(m.last_told.data(), text_memory(), m.last_told.size());
        terminal::frontend().screen_changed();
    }
    show_cursor();
}

void int10_get_cursor(uint8_t /*page*/, uint8_t* row, uint8_t* column, uint16_t* shape) {
    *row = machine().cursor_row;
    *column = machine().cursor_column;
    *shape = machine().cursor_shape;
}

// Character and attribute `count` times from the cursor on; the cursor stays.
void int10_write_char_attr(uint8_t /*page*/, uint8_t ch, uint8_t attr, uint16_t count) {
    Machine& m = machine();
    if (m.cursor_row >= m.rows || m.cursor_column >= m.columns) return;
    int cell = m.cursor_row * m.columns + m.cursor_column;
    for (int i = 0; i < count && cell + i < cell_count(); ++i)
        put_cell((cell + i) / m.columns, (cell + i) % m.columns, ch, attr);
    mark_changed();
}

uint8_t int10_get_mode() { return machine().mode; }

// The write-string service. AL bit 0: the cursor moves behind the text;
// bit 1: the text holds character, attribute pairs. 07h is dropped, 08h,
// 0Ah and 0Dh move the position; every other byte takes one cell, so a
// double-byte character lands in two consecutive cells and is composed by
// the display. A lead byte in the last column stays there and its trail
// byte starts the next row (the program never writes that far). A line
// feed or a wrap below the bottom row scrolls the screen up.
void int10_write_string(uint8_t al, uint8_t /*page*/, uint8_t attr, const uint8_t* text,
                        uint16_t length, uint8_t row, uint8_t column) {
    Machine& m = machine();
    int r = row, c = column;
    bool on_screen = r < m.rows;
    auto next_row = [&] {
        ++r;
        if (on_screen && r >= m.rows) {
            scroll_screen_up();
            r = m.rows - 1;
        }
    };
    for (uint16_t i = 0; i < length; ++i) {
        uint8_t ch = text[i];
        uint8_t a = attr;
        if (al & 0x02) {
            if (++i >= length) break;
            a = text[i];
        }
        switch (ch) {
        case 0x07: break;
        case 0x08: if (c > 0) --c; break;
        case 0x0A: next_row(); break;
        case 0x0D: c = 0; break;
        default:
            put_cell(r, c, ch, a);
            if (++c >= m.columns) {
                c = 0;
                next_row();
            }
        }
    }
    if (al & 0x01) {
        m.cursor_row = uint8_t(r);
        m.cursor_column = uint8_t(c);
        show_cursor();
    }
    mark_changed();
}

void int10_get_video_buffer(uint16_t* es, uint16_t* di) {
    if (machine().display != DisplayKind::dosv) return;  // no DOS/V driver: unchanged
    *es = dosv_buffer_segment;
    *di = 0;
}

// Copies `count` cells from the virtual buffer at es:di to the DOS/V screen.
void int10_update_display(uint16_t es, uint16_t di, uint16_t count) {
    Machine& m = machine();
    if (m.display != DisplayKind::dosv) return;
    uint32_t base = linear(dosv_buffer_segment, 0);
    uint32_t at = linear(es, di);
    if (at < base) return;
    uint32_t first = (at - base) / 2;
    uint32_t cells = uint32_t(cell_count());
    if (first >= cells) return;
    uint32_t n = count;
    if (first + n > cells) n = cells - first;
    std::memcpy(&m.shown[first * 2], &m.memory[base + first * 2], n * 2);
    mark_changed();
}

// ---- INT 15h, 16h, 28h ----------------------------------------------------------

void int15_bios_type(uint8_t* ah, uint8_t* bl) {
    switch (machine().display) {
    case DisplayKind::dosv: *ah = 0x00; *bl = 0x00; break;
    case DisplayKind::ps55: *ah = 0x00; *bl = 0x01; break;
    case DisplayKind::color: *ah = 0x86; break;  // unsupported function
    }
}

bool int16_key_waiting(uint16_t* ax) { return machine().keys.peek(ax); }

uint16_t int16_read_key() { return machine().keys.take(idle_step); }

uint8_t int16_shift_flags() { return machine().keys.shift_flags(0x02); }

void int28_idle() { idle_step(); }

}  // namespace services::ibm

namespace machine::ibm {

// IBM key codes: the keys of the program's tables as scan code with
// character 0, text as its character with the US keyboard's scan code, or
// scan 0 for a character of the code page with no key of its own.
uint16_t key_code_for(const terminal::KeyEvent& key) {
    using terminal::Key;
    switch (key.key) {
    case Key::none: return 0;
    case Key::up: return 0x4800;
    case Key::down: return 0x5000;
    case Key::left: return 0x4B00;
    case Key::right: return 0x4D00;
    case Key::home: return 0x4700;
    case Key::end: return 0x4F00;
    case Key::page_up: return 0x4900;
    case Key::page_down: return 0x5100;
    case Key::insert: return 0x5200;
    case Key::del: return 0x5300;
    case Key::enter: return key.ctrl ? 0x1C0A : 0x1C0D;
    case Key::tab: return key.shift ? 0x0F00 : 0x0F09;
    case Key::backspace: return 0x0E08;
    case Key::escape: return 0x011B;
    case Key::f11: return 0x8500;
    case Key::f12: return 0x8600;
    case Key::character: break;
    default: return uint16_t((0x3B + (int(key.key) - int(Key::f1))) << 8);  // F1..F10
    }
    char32_t ch = key.ch;
    if (key.keypad && !key.ctrl && !key.alt) {
        // Keypad keys with Num Lock carry the keypad's own scan codes, so
        // that 4 and 6 are Left and Right (4Bh, 4Dh) to whoever reads them.
        static constexpr char keys[] = "7894561230.*-+/";
        static constexpr uint8_t scans[] = {0x47, 0x48, 0x49, 0x4B, 0x4C, 0x4D, 0x4F, 0x50,
                                            0x51, 0x52, 0x53, 0x37, 0x4A, 0x4E, 0x35};
        const char* at = ch && ch < 0x80 ? std::strchr(keys, int(ch)) : nullptr;
        if (at) return uint16_t(scans[at - keys] << 8 | ch);
    }
    switch (ch) {
    case 0x08: case 0x7F: return 0x0E08;
    case 0x09: return 0x0F09;
    case 0x0D: return 0x1C0D;
    case 0x0A: return 0x1C0A;
    case 0x1B: return 0x011B;
    default: break;
    }
    if (ch < 0x20) {  // Ctrl+letter as its control character (Ctrl+C is 03)
        uint8_t scan = ascii_scan(uint8_t(ch + 0x60));
        return uint16_t(scan << 8 | ch);
    }
    if (ch < 0x80) {
        uint8_t c = uint8_t(ch);
        uint8_t scan = ascii_scan(c);
        if (key.ctrl && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return uint16_t(scan << 8 | (c & 0x1F));
        if (key.alt && scan) return uint16_t(scan << 8);
        return uint16_t(scan << 8 | c);
    }
    const uint8_t* lead = msdos::dbcs_lead_table();
    return machine::code_page_byte(ch, lead[0] != 0 || lead[1] != 0);
}

namespace testing {

uint16_t cursor_shape() { return machine().cursor_shape; }

void push_key(uint16_t code) { machine().keys.push(code, false); }

void set_shift_flags(uint8_t flags) { machine().keys.set_shift_override(flags); }

void clear_shift_override() { machine().keys.set_shift_override(-1); }

int keys_waiting() { return machine().keys.waiting(); }

void set_idle_hook(void (*hook)()) { machine().keys.set_idle_hook(hook); }

}  // namespace testing

}  // namespace machine::ibm
