// What the real terminal is sent to show the emulated screen.
//
// The writer keeps the cells the terminal shows and, given the next screen,
// produces the bytes that bring the terminal there: only the cells that
// changed, whole rows that moved up or down by scrolling a region of the
// terminal, one combined SGR per change of colours and attributes, runs of
// blanks erased rather than written. It speaks plain ECMA-48 (CUP, CUF,
// VPA, SGR, ECH, EL, DECSTBM, line feed and reverse index), which every
// terminal the program runs on understands. Serves tty_frontend.cpp;
// pure, so the tests drive it without a terminal.
//
// Cells are drawn as the front end always drew them: a character two
// columns wide (by wcwidth in a UTF-8 locale) stands in its left cell and
// covers the right one, and is a blank where it would not fit; a
// character without a width, and a hidden cell, is a blank; reverse,
// underline and blink come from the cell's flags. Every character in a
// cell is printable (render.hpp), so no control byte comes from a cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/terminal/frontend.hpp"

namespace machine::terminal {

struct TerminalTraits {
    int colours = 16;              // 16; 8: a bright foreground is drawn bold; 0: no colour
    bool erase_with_colour = true; // erasing and scrolling fill with the current background (bce)
};

class ScreenWriter {
public:
    // A terminal of `cols` x `rows` whose contents are unknown: the next
    // update clears it and draws every cell.
    void reset(int cols, int rows, const TerminalTraits& traits);

    // Appends to `out` what turns the terminal into `screen` (`cols` x
    // `rows` cells, shown at the terminal's top left and clipped to its
    // size), then, when `cursor_visible`, moves the cursor to the 1-based
    // `cursor_column`, `cursor_row`. The caller writes `out` to the terminal
    // before anything else is sent there. Leaves the colours and
    // attributes of the last cell drawn set.
    void update(const Cell* screen, int cols, int rows, bool cursor_visible, int cursor_column,
                int cursor_row, std::string* out);

    // One cell as the terminal shows it: the character (0 for the right
    // half of a wide one), colours and SGR attribute bits. Colours the cell
    // cannot show (a blank's foreground) are 0; `unknown` matches nothing.
    struct Glyph {
        char32_t ch = unknown;
        uint8_t fg = 0, bg = 0, attrs = 0;
        bool operator==(const Glyph&) const = default;
    };
    static constexpr char32_t unknown = 0xFFFFFFFF;
    static constexpr uint8_t default_colour = 0xFF;   // the terminal's own, after a clear

private:
    struct Pen {
        uint8_t fg = 0, bg = 0, attrs = 0;
        bool known = false;
    };

    Glyph glyph_of(const Cell* row, int c, int visible_cols, int* width) const;
    bool scroll_region(int visible_rows, int visible_cols, std::string* out);
    void draw_row(int r, int visible_cols, std::string* out);
    void move_to(int r, int c, std::string* out);
    void set_pen(uint8_t fg, uint8_t bg, uint8_t attrs, std::string* out);
    void pen_for_erase(uint8_t bg, std::string* out);
    void pen_blanks(Glyph* want, const uint8_t* width) const;
    int encoded_length(const Glyph& g) const;
    void put_glyph(const Glyph& g, int width, std::string* out);
    Glyph blank() const;

    int cols_ = 0, rows_ = 0;         // the terminal's size
    TerminalTraits traits_;
    bool cleared_ = false;            // the terminal needs clearing before the next update
    std::vector<Glyph> shown_;        // cols_ x rows_
    std::vector<Glyph> next_;         // the screen to draw, cols_ x rows_
    std::vector<uint8_t> width_;      // columns of each glyph of next_ (0: covered)
    Pen pen_;
    int cursor_r_ = -1, cursor_c_ = -1;   // -1: not known
};

}  // namespace machine::terminal
