// The console operations whose algorithm is the same on both machines:
// formatted output, the Shift-JIS byte classes, the Shift-JIS to JIS
// conversion, the keyboard read and poll, the rectangle tests and the cell
// order of a scroll. Compiled into each variant, on top of that variant's
// put_string, key_pressed, take_waiting_key, copy_cell and geometry.
#include <cstdarg>
#include <cstdio>

#include "console/console.hpp"
#include "console/shared.hpp"

namespace console {

namespace {

// Shift-JIS byte classes: bit 0 lead byte, bit 1 trail byte.
struct ByteClasses {
    uint8_t of[256] = {};
    constexpr ByteClasses() {
        for (int b = 0; b < 256; ++b) {
            if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) of[b] |= 1;
            if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)) of[b] |= 2;
        }
    }
};
constexpr ByteClasses byte_classes;

char format_buffer[512];

}  // namespace

bool shared::rect_refused(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    const ScreenGeometry& g = geometry();
    if (left > right || top > bottom) return true;
    return left < int(g.first_column) || top < int(g.first_row) || right > int(g.last_column) ||
           bottom > int(g.last_row);
}

bool shared::scroll_refused(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t dest_left,
                            int16_t dest_top) {
    if (rect_refused(left, top, right, bottom)) return true;
    const ScreenGeometry& g = geometry();
    if (dest_left < int(g.first_column) || dest_left > int(g.last_column) || dest_top < int(g.first_row) ||
        dest_top > int(g.last_row))
        return true;
    return dest_left + (right - left) > int(g.last_column) || dest_top + (bottom - top) > int(g.last_row);
}

void shared::move_cells(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t dest_left,
                        int16_t dest_top, void (*copy_cell)(int, int, int, int)) {
    const int dx = dest_left - left;
    const int dy = dest_top - top;
    if (dy < 0) {
        for (int row = top; row <= bottom; ++row)
            for (int col = left; col <= right; ++col) copy_cell(col, row, col + dx, row + dy);
    } else if (dy > 0) {
        for (int row = bottom; row >= top; --row)
            for (int col = right; col >= left; --col) copy_cell(col, row, col + dx, row + dy);
    } else if (dx < 0) {
        for (int col = left; col <= right; ++col)
            for (int row = top; row <= bottom; ++row) copy_cell(col, row, col + dx, row);
    } else if (dx > 0) {
        for (int col = right; col >= left; --col)
            for (int row = top; row <= bottom; ++row) copy_cell(col, row, col + dx, row);
    }
}

// printf into the 512-byte format buffer, then put_string.
int screen_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(format_buffer, sizeof format_buffer, format, args);
    va_end(args);
    return put_string(format_buffer);
}

bool is_lead_byte(uint8_t byte) { return byte_classes.of[byte] & 1; }
bool is_trail_byte(uint8_t byte) { return byte_classes.of[byte] & 2; }

// Shift-JIS (lead byte high) to JIS X 0208: the first JIS byte in the low
// byte, the second in the high byte.
uint16_t sjis_to_vram_code(uint16_t code) {
    unsigned h = code >> 8, t = code & 0xFF;
    h = h <= 0x9F ? h - 0x71 : h - 0xB1;
    h = 2 * h + 1;
    if (t >= 0x7F) --t;
    if (t >= 0x9E) {
        t -= 0x7D;
        ++h;
    } else {
        t -= 0x1F;
    }
    return uint16_t((t << 8) | (h & 0xFF));
}

// Waits, with the idle call, until a key is there, then takes it out.
KeyCode key_read() {
    while (key_pressed() == 0) {
    }
    return shared::take_waiting_key();
}

// One idle call per poll, with or without a key.
KeyCode key_poll() { return key_pressed() == 0 ? 0 : shared::take_waiting_key(); }

}  // namespace console
