// The screen writer: cells to terminal bytes, only what changed. See
// screen_writer.hpp for the contract.
//
// An update works on the whole terminal grid (the part outside the
// emulated screen is blank in the terminal's own colours): first a scroll
// of a region when a block of rows reappears moved up or down, then row by
// row the glyphs that differ, left to right. Within a row a short stretch
// of unchanged glyphs is written again when that is shorter than moving
// over it, and a run of blanks is erased (ECH, or EL at the end of the
// line) when the terminal erases in the current background colour.
#include "machine/terminal/screen_writer.hpp"

#include <stdio.h>

#include "machine/terminal/code_pages.hpp"

namespace machine::terminal {
namespace {

// SGR attribute bits of a Glyph.
constexpr uint8_t sgr_reverse = 0x01, sgr_underline = 0x02, sgr_blink = 0x04, sgr_bold = 0x08;
constexpr uint8_t shows_on_blank = sgr_reverse | sgr_underline;
// Attributes a pen may hold while it erases: erasing leaves the background
// alone of it on every terminal, but what reverse does to an erased cell
// differs between terminals, and some fill erased cells with the blink
// (a bright background) and underline of the pen.
constexpr uint8_t spoils_erase = sgr_reverse | sgr_underline | sgr_blink;
// The longest run of plain blanks that takes the pen of the glyph after
// it: written as spaces, it costs no more than erasing it and moving over
// it would.
constexpr int longest_pen_run = 8;

bool plain_blank(const ScreenWriter::Glyph& g) { return g.ch == U' ' && !(g.attrs & shows_on_blank); }

// Columns the terminal gives `c` (whatever the program's own locale is).
int char_width(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return 1;
    return unicode_width(c);
}

int utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

void append_csi(std::string* out, int n, char final) {
    char buf[16];
    int len = snprintf(buf, sizeof buf, "\x1b[%d%c", n, final);
    out->append(buf, size_t(len));
}

int digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4; }

// Bytes of "ESC [ n C" (or "ESC [ C" for one column).
int forward_cost(int n) { return n == 1 ? 3 : 3 + digits(n); }

}  // namespace

void ScreenWriter::reset(int cols, int rows, const TerminalTraits& traits) {
    cols_ = cols > 0 ? cols : 0;
    rows_ = rows > 0 ? rows : 0;
    traits_ = traits;
    cleared_ = true;
    shown_.assign(size_t(cols_) * size_t(rows_), Glyph{});
    next_.assign(shown_.size(), Glyph{});
    width_.assign(shown_.size(), 1);
    pen_ = Pen{};
    cursor_r_ = cursor_c_ = -1;
}

// A blank as erasing or scrolling leaves it with the current pen, whose
// foreground and attributes a plain blank never keeps.
ScreenWriter::Glyph ScreenWriter::blank() const {
    Glyph g;
    g.ch = U' ';
    g.fg = traits_.colours == 0 ? 0 : default_colour;
    g.bg = traits_.colours == 0 ? 0 : traits_.erase_with_colour && pen_.known ? pen_.bg : default_colour;
    return g;
}

ScreenWriter::Glyph ScreenWriter::glyph_of(const Cell* row, int c, int visible_cols, int* width) const {
    const Cell& cell = row[c];
    Glyph g;
    g.ch = U' ';
    *width = 1;
    const bool hidden = (cell.flags & cell_hidden) != 0;
    if (cell.ch != 0 && !hidden) {
        int w = char_width(cell.ch);
        if (w == 1 || (w == 2 && c + 1 < visible_cols)) {
            g.ch = cell.ch;
            *width = w;
        }
    }
    if (!hidden) {
        if (cell.flags & cell_reverse) g.attrs |= sgr_reverse;
        if (cell.flags & cell_underline) g.attrs |= sgr_underline;
        if (cell.flags & cell_blink) g.attrs |= sgr_blink;
    }
    if (traits_.colours != 0) {
        g.fg = cell.fg & 15;
        g.bg = cell.bg & 15;
        if (traits_.colours < 16) {
            if (g.fg >= 8) g.attrs |= sgr_bold;
            g.fg &= 7;
            g.bg &= 7;
        }
    }
    // A plain blank shows its background alone, and takes the terminal's
    // own foreground and no attributes, as erasing leaves a cell: the same
    // cell whatever the pen held before (pen_blanks may give a short run
    // the pen of the glyph after it instead).
    if (plain_blank(g)) {
        g.fg = traits_.colours == 0 ? 0 : default_colour;
        g.attrs = 0;
    }
    return g;
}

void ScreenWriter::set_pen(uint8_t fg, uint8_t bg, uint8_t attrs, std::string* out) {
    if (traits_.colours == 0) fg = bg = 0;
    if (pen_.known && pen_.fg == fg && pen_.bg == bg && pen_.attrs == attrs) return;
    std::string p;
    auto add = [&](int n) {
        if (!p.empty()) p.push_back(';');
        p += std::to_string(n);
    };
    const bool reset = !pen_.known || (pen_.attrs & ~attrs) != 0;
    const uint8_t added = reset ? attrs : uint8_t(attrs & ~pen_.attrs);
    if (reset) p = "0";
    if (added & sgr_bold) add(1);
    if (added & sgr_underline) add(4);
    if (added & sgr_blink) add(5);
    if (added & sgr_reverse) add(7);
    // The terminal's own colours are 39 and 49, which a reset gives too.
    if (traits_.colours != 0) {
        if (fg == default_colour ? !reset && pen_.fg != fg : reset || fg != pen_.fg)
            add(fg == default_colour ? 39 : fg < 8 ? 30 + fg : 90 + fg - 8);
        if (bg == default_colour ? !reset && pen_.bg != bg : reset || bg != pen_.bg)
            add(bg == default_colour ? 49 : bg < 8 ? 40 + bg : 100 + bg - 8);
    }
    *out += "\x1b[";
    *out += p;
    out->push_back('m');
    pen_ = Pen{fg, bg, attrs, true};
}

// A pen that erases to plain blanks of background `bg` (of the terminal's
// own background where erasing does not use the pen's): the foreground and
// bold do not reach an erased cell, so they stay as they are when they may.
void ScreenWriter::pen_for_erase(uint8_t bg, std::string* out) {
    if (traits_.colours == 0) bg = 0;
    const bool bg_counts = traits_.colours != 0 && traits_.erase_with_colour;
    if (pen_.known && !(pen_.attrs & spoils_erase) && (!bg_counts || pen_.bg == bg)) return;
    if (pen_.known && !(pen_.attrs & spoils_erase))
        set_pen(pen_.fg, bg, pen_.attrs, out);
    else
        set_pen(traits_.colours == 0 ? 0 : default_colour, bg, 0, out);
}

// Gives each short run of plain blanks of one background that a glyph of
// that background (no attributes but bold) follows that glyph's pen, so
// that the run and the glyph are written without a change of pen between
// them; unless a glyph of the same background and another pen stands
// before the run, where a change of pen is due anyway and a new glyph after
// blanks would make them be written again. It is still a function of the
// screen alone.
void ScreenWriter::pen_blanks(Glyph* want, const uint8_t* width) const {
    int c = 0;
    while (c < cols_) {
        if (width[c] == 0 || !plain_blank(want[c])) {
            ++c;
            continue;
        }
        int end = c;
        while (end < cols_ && width[end] == 1 && plain_blank(want[end]) && want[end].bg == want[c].bg) ++end;
        const int before = c > 0 && width[c - 1] == 0 ? c - 2 : c - 1;
        if (end < cols_ && end - c <= longest_pen_run) {
            const Glyph& next = want[end];
            const bool apart = before < 0 || want[before].bg != want[c].bg ||
                               (want[before].fg == next.fg && want[before].attrs == next.attrs);
            if (apart && next.ch != 0 && !plain_blank(next) && next.bg == want[c].bg && !(next.attrs & ~sgr_bold))
                for (int g = c; g < end; ++g) {
                    want[g].fg = next.fg;
                    want[g].attrs = next.attrs;
                }
        }
        c = end;
    }
}

void ScreenWriter::move_to(int r, int c, std::string* out) {
    if (cursor_r_ == r && cursor_c_ == c) return;
    char buf[24];
    int len;
    if (cursor_r_ == r && cursor_c_ >= 0) {
        if (c == 0) {
            out->push_back('\r');
        } else if (c > cursor_c_) {
            if (c - cursor_c_ == 1)
                *out += "\x1b[C";
            else
                append_csi(out, c - cursor_c_, 'C');
        } else {
            append_csi(out, cursor_c_ - c, 'D');
        }
    } else if (cursor_c_ == c && cursor_r_ >= 0) {
        append_csi(out, r + 1, 'd');
    } else if (c == 0) {
        append_csi(out, r + 1, 'H');
    } else {
        len = snprintf(buf, sizeof buf, "\x1b[%d;%dH", r + 1, c + 1);
        out->append(buf, size_t(len));
    }
    cursor_r_ = r;
    cursor_c_ = c;
}

int ScreenWriter::encoded_length(const Glyph& g) const { return utf8_length(g.ch); }

void ScreenWriter::put_glyph(const Glyph& g, int width, std::string* out) {
    set_pen(g.fg, g.bg, g.attrs, out);
    append_utf8(g.ch, out);
    cursor_c_ += width;
    if (cursor_c_ >= cols_) cursor_r_ = cursor_c_ = -1;   // at the margin: where the next glyph goes depends on the terminal
}

// Scrolls a region when a block of rows of the next screen stands on the
// terminal already, a few rows higher or lower, and moving it saves more
// than the scroll costs; then draws the rows it uncovered.
bool ScreenWriter::scroll_region(int visible_rows, int visible_cols, std::string* out) {
    const size_t w = size_t(cols_);
    auto row_is = [&](int next_row, int shown_row) {
        const Glyph* a = &next_[size_t(next_row) * w];
        const Glyph* b = &shown_[size_t(shown_row) * w];
        for (size_t c = 0; c < w; ++c)
            if (!(a[c] == b[c])) return false;
        return true;
    };
    auto differing = [&](int r) {
        int n = 0;
        const Glyph* a = &next_[size_t(r) * w];
        const Glyph* b = &shown_[size_t(r) * w];
        for (size_t c = 0; c < w; ++c) n += !(a[c] == b[c]);
        return n;
    };
    int best_d = 0, best_a = 0, best_b = 0, best_gain = 0;
    for (int d : {1, -1, 2, -2, 3, -3}) {
        int r = 0;
        while (r < visible_rows) {
            if (r + d < 0 || r + d >= visible_rows || !row_is(r, r + d)) {
                ++r;
                continue;
            }
            int a = r, gain = 0;
            while (r < visible_rows && r + d >= 0 && r + d < visible_rows && row_is(r, r + d)) gain += differing(r++);
            int b = r - 1;
            int uncovered = d > 0 ? d : -d;
            if (b - a + 1 >= 3 && gain > best_gain && gain > 24 + uncovered * cols_ / 2) {
                best_gain = gain;
                best_d = d;
                best_a = a;
                best_b = b;
            }
        }
    }
    if (best_d == 0) return false;
    int k = best_d > 0 ? best_d : -best_d;
    int top = best_d > 0 ? best_a : best_a - k;
    int bottom = best_d > 0 ? best_b + k : best_b;
    // The rows it uncovers take the pen's background: a pen that erases,
    // with the background most of their blanks will have.
    {
        int count[17] = {};
        const int first = best_d > 0 ? bottom - k + 1 : top;
        for (int r = first; r < first + k; ++r)
            for (size_t c = 0; c < w; ++c) {
                const Glyph& g = next_[size_t(r) * w + c];
                if (plain_blank(g)) ++count[g.bg == default_colour ? 16 : g.bg & 15];
            }
        int most = 0;
        for (int i = 1; i < 17; ++i)
            if (count[i] > count[most]) most = i;
        pen_for_erase(most == 16 ? default_colour : uint8_t(most), out);
    }
    char buf[24];
    int len = snprintf(buf, sizeof buf, "\x1b[%d;%dr", top + 1, bottom + 1);
    out->append(buf, size_t(len));
    if (best_d > 0) {
        append_csi(out, bottom + 1, 'H');
        out->append(size_t(k), '\n');
    } else {
        append_csi(out, top + 1, 'H');
        for (int i = 0; i < k; ++i) *out += "\x1bM";
    }
    // The cursor stays in its column, on the row the scroll uncovered.
    cursor_r_ = best_d > 0 ? bottom : top;
    cursor_c_ = 0;

    const Glyph empty = blank();
    const int uncovered = best_d > 0 ? bottom - k + 1 : top;
    if (best_d > 0) {
        for (int r = top; r + k <= bottom; ++r)
            for (size_t c = 0; c < w; ++c) shown_[size_t(r) * w + c] = shown_[size_t(r + k) * w + c];
    } else {
        for (int r = bottom; r - k >= top; --r)
            for (size_t c = 0; c < w; ++c) shown_[size_t(r) * w + c] = shown_[size_t(r - k) * w + c];
    }
    for (int r = uncovered; r < uncovered + k; ++r)
        for (size_t c = 0; c < w; ++c) shown_[size_t(r) * w + c] = empty;
    // The uncovered rows are drawn while the cursor is there and the margins
    // still stand (nothing drawn in a row moves the cursor down a line).
    draw_row(cursor_r_, visible_cols, out);
    for (int r = uncovered; r < uncovered + k; ++r) draw_row(r, visible_cols, out);
    *out += "\x1b[r";
    cursor_r_ = cursor_c_ = -1;   // the margins' reset homes the cursor on some terminals only
    return true;
}

void ScreenWriter::draw_row(int r, int visible_cols, std::string* out) {
    (void)visible_cols;
    const size_t base = size_t(r) * size_t(cols_);
    const Glyph* want = &next_[base];
    const uint8_t* width = &width_[base];
    Glyph* have = &shown_[base];
    auto changed = [&](int c) {
        return !(want[c] == have[c]) || (width[c] == 2 && !(want[c + 1] == have[c + 1]));
    };
    const Glyph erased_blank = blank();
    auto erasable = [&](const Glyph& g) { return g.ch == U' ' && g.attrs == 0 && g.fg == erased_blank.fg; };
    auto pen_fits = [&](const Glyph& g) {
        return pen_.known && pen_.fg == g.fg && pen_.bg == g.bg && pen_.attrs == g.attrs;
    };
    const bool erase_ok = traits_.erase_with_colour || traits_.colours == 0;

    int c = 0;
    while (c < cols_) {
        if (width[c] == 0 || !changed(c)) {
            ++c;
            continue;
        }
        // Between the cursor and this glyph, on this row: write the glyphs
        // there again when that is shorter than moving over them.
        if (cursor_r_ == r && cursor_c_ >= 0 && cursor_c_ < c && width[cursor_c_] != 0) {
            int cost = 0;
            bool fits = true;
            for (int g = cursor_c_; g < c && fits; g += width[g] ? width[g] : 1) {
                fits = width[g] != 0 && pen_fits(want[g]);
                cost += encoded_length(want[g]);
            }
            if (fits && cost <= forward_cost(c - cursor_c_)) {
                for (int g = cursor_c_; g < c; g += width[g]) {
                    put_glyph(want[g], width[g], out);
                    have[g] = want[g];
                    if (width[g] == 2) have[g + 1] = want[g + 1];
                }
            }
        }
        // A run of the same plain blank from here.
        if (erase_ok && erasable(want[c])) {
            int end = c;
            while (end < cols_ && width[end] == 1 && want[end] == want[c]) ++end;
            const int n = end - c;
            bool later = false;
            for (int g = end; g < cols_ && !later; ++g) later = width[g] != 0 && changed(g);
            const bool to_end = end == cols_;
            const int cost = to_end ? 3 : 3 + digits(n);
            if (n > cost + (later ? forward_cost(n) : 0)) {
                move_to(r, c, out);
                pen_for_erase(want[c].bg, out);
                if (to_end)
                    *out += "\x1b[K";
                else
                    append_csi(out, n, 'X');
                for (int g = c; g < end; ++g) have[g] = want[g];
                c = end;
                continue;
            }
        }
        move_to(r, c, out);
        put_glyph(want[c], width[c], out);
        have[c] = want[c];
        if (width[c] == 2) have[c + 1] = want[c + 1];
        c += width[c];
    }
}

void ScreenWriter::update(const Cell* screen, int cols, int rows, bool cursor_visible, int cursor_column,
                          int cursor_row, std::string* out) {
    const int visible_cols = cols < cols_ ? cols : cols_;
    const int visible_rows = rows < rows_ ? rows : rows_;
    if (cleared_) {
        *out += "\x1b[0m\x1b[H\x1b[2J";
        pen_ = Pen{default_colour, default_colour, 0, true};
        if (traits_.colours == 0) pen_.fg = pen_.bg = 0;
        cursor_r_ = cursor_c_ = 0;
        const Glyph empty = blank();
        for (Glyph& g : shown_) g = empty;
        cleared_ = false;
    }
    // The next screen as glyphs; outside it, the terminal's own blank.
    Glyph outside;
    outside.ch = U' ';
    outside.fg = outside.bg = traits_.colours == 0 ? 0 : default_colour;
    for (int r = 0; r < rows_; ++r) {
        Glyph* want = &next_[size_t(r) * size_t(cols_)];
        uint8_t* width = &width_[size_t(r) * size_t(cols_)];
        const Cell* row = r < visible_rows ? screen + size_t(r) * size_t(cols) : nullptr;
        int c = 0;
        while (c < cols_) {
            if (!row || c >= visible_cols) {
                want[c] = outside;
                width[c++] = 1;
                continue;
            }
            int w = 1;
            want[c] = glyph_of(row, c, visible_cols, &w);
            width[c] = uint8_t(w);
            if (w == 2) {
                want[c + 1] = Glyph{0, 0, 0, 0};
                width[c + 1] = 0;
            }
            c += w;
        }
        pen_blanks(want, width);
    }
    scroll_region(visible_rows, visible_cols, out);
    for (int r = 0; r < rows_; ++r) draw_row(r, visible_cols, out);
    if (cursor_visible && cursor_column >= 1 && cursor_row >= 1 && cursor_column <= visible_cols &&
        cursor_row <= visible_rows)
        move_to(cursor_row - 1, cursor_column - 1, out);
}

}  // namespace machine::terminal
