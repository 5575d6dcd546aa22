// The screen writer against a small model of a terminal that carries out
// what it sends (cursor moves, SGR, erasing, scroll margins, line feed and
// reverse index, wide characters that cover two columns): after every
// update the model must show the screen exactly, and the bytes must be
// the changed cells only, with whole rows moved by scrolling.
#include <gtest/gtest.h>

#include <locale.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "machine/terminal/screen_writer.hpp"

namespace machine::terminal {
namespace {

// One cell of the model: character (0: the right half of a wide one),
// colours (-1: the terminal's default) and SGR attributes.
struct TermCell {
    char32_t ch = U' ';
    int fg = -1, bg = -1;
    bool bold = false, underline = false, blink = false, reverse = false;
    bool operator==(const TermCell&) const = default;
};

int width_of(char32_t c) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    locale_t before = uselocale(utf8);
    int w = wcwidth(wchar_t(c));
    uselocale(before);
    return w;
}

class Terminal {
public:
    Terminal(int cols, int rows, bool bce) : cols_(cols), rows_(rows), bce_(bce), cells_(size_t(cols * rows)) {
        bottom_ = rows - 1;
    }

    void feed(const std::string& bytes) {
        size_t i = 0;
        while (i < bytes.size()) {
            unsigned char b = uint8_t(bytes[i]);
            if (b == 0x1b) {
                i = escape(bytes, i + 1);
            } else if (b == '\r') {
                c_ = 0, pending_ = false, ++i;
            } else if (b == '\n') {
                line_feed(), ++i;
            } else {
                ASSERT_GE(b, 0x20) << "control byte " << int(b) << " at " << i;
                char32_t ch = decode(bytes, &i);
                put(ch);
            }
        }
    }

    const TermCell& at(int r, int c) const { return cells_[size_t(r * cols_ + c)]; }
    int row() const { return r_; }
    int column() const { return c_; }

private:
    char32_t decode(const std::string& s, size_t* i) {
        unsigned char b = uint8_t(s[*i]);
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t ch = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        for (int k = 1; k < n; ++k) ch = ch << 6 | (uint8_t(s[*i + size_t(k)]) & 0x3F);
        *i += size_t(n);
        return ch;
    }

    TermCell& cell(int r, int c) { return cells_[size_t(r * cols_ + c)]; }

    TermCell erased() const {
        TermCell e;
        if (bce_) e.bg = pen_.reverse ? -2 : pen_.bg;   // -2: erased in reverse, which terminals disagree on
        return e;
    }

    // Clearing one half of a wide character clears the other, as xterm does.
    void break_wide(int r, int c) {
        if (cell(r, c).ch == 0 && c > 0) cell(r, c - 1) = erased();
        if (c + 1 < cols_ && cell(r, c + 1).ch == 0) cell(r, c + 1) = erased();
    }

    void put(char32_t ch) {
        int w = width_of(ch);
        ASSERT_GE(w, 1) << "a character without width reached the terminal";
        if (pending_) {
            c_ = 0;
            line_feed();
        }
        ASSERT_LE(c_ + w, cols_) << "wide character past the margin";
        break_wide(r_, c_);
        if (w == 2) break_wide(r_, c_ + 1);
        TermCell t = pen_;
        t.ch = ch;
        cell(r_, c_) = t;
        if (w == 2) {
            t.ch = 0;
            cell(r_, c_ + 1) = t;
        }
        c_ += w;
        if (c_ >= cols_) c_ = cols_ - 1, pending_ = true;
    }

    void line_feed() {
        pending_ = false;
        if (r_ == bottom_) {
            scroll_up();
        } else if (r_ < rows_ - 1) {
            ++r_;
        }
    }

    void scroll_up() {
        for (int r = top_; r < bottom_; ++r)
            for (int c = 0; c < cols_; ++c) cell(r, c) = cell(r + 1, c);
        for (int c = 0; c < cols_; ++c) cell(bottom_, c) = erased();
    }

    void scroll_down() {
        for (int r = bottom_; r > top_; --r)
            for (int c = 0; c < cols_; ++c) cell(r, c) = cell(r - 1, c);
        for (int c = 0; c < cols_; ++c) cell(top_, c) = erased();
    }

    size_t escape(const std::string& s, size_t i) {
        if (s[i] == 'M') {   // reverse index
            pending_ = false;
            if (r_ == top_) scroll_down(); else if (r_ > 0) --r_;
            return i + 1;
        }
        EXPECT_EQ(s[i], '[') << "unknown escape";
        ++i;
        std::vector<int> p;
        int n = -1;
        while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) {
            if (s[i] == ';') {
                p.push_back(n < 0 ? 0 : n);
                n = -1;
            } else {
                n = (n < 0 ? 0 : n * 10) + (s[i] - '0');
            }
            ++i;
        }
        if (n >= 0 || !p.empty()) p.push_back(n < 0 ? 0 : n);
        char final = s[i];
        auto arg = [&](size_t k, int def) { return k < p.size() && p[k] > 0 ? p[k] : def; };
        pending_ = false;
        switch (final) {
        case 'H': r_ = arg(0, 1) - 1, c_ = arg(1, 1) - 1; break;
        case 'd': r_ = arg(0, 1) - 1; break;
        case 'C': c_ = std::min(cols_ - 1, c_ + arg(0, 1)); break;
        case 'D': c_ = std::max(0, c_ - arg(0, 1)); break;
        case 'X':
            for (int k = 0; k < arg(0, 1) && c_ + k < cols_; ++k) {
                break_wide(r_, c_ + k);
                cell(r_, c_ + k) = erased();
            }
            break;
        case 'K':
            break_wide(r_, c_);
            for (int c = c_; c < cols_; ++c) cell(r_, c) = erased();
            break;
        case 'J':
            EXPECT_EQ(arg(0, 0), 2);
            for (TermCell& t : cells_) t = erased();
            break;
        case 'r':
            top_ = arg(0, 1) - 1, bottom_ = arg(1, rows_) - 1;
            r_ = c_ = 0;
            break;
        case 'm': sgr(p); break;
        default: ADD_FAILURE() << "unknown sequence ending in " << final;
        }
        return i + 1;
    }

    void sgr(std::vector<int> p) {
        if (p.empty()) p.push_back(0);
        for (int v : p) {
            if (v == 0) pen_ = TermCell{};
            else if (v == 1) pen_.bold = true;
            else if (v == 4) pen_.underline = true;
            else if (v == 5) pen_.blink = true;
            else if (v == 7) pen_.reverse = true;
            else if (v >= 30 && v <= 37) pen_.fg = v - 30;
            else if (v >= 90 && v <= 97) pen_.fg = v - 90 + 8;
            else if (v == 39) pen_.fg = -1;
            else if (v == 49) pen_.bg = -1;
            else if (v >= 40 && v <= 47) pen_.bg = v - 40;
            else if (v >= 100 && v <= 107) pen_.bg = v - 100 + 8;
            else ADD_FAILURE() << "unknown SGR " << v;
        }
    }

    int cols_, rows_;
    bool bce_;
    std::vector<TermCell> cells_;
    TermCell pen_;
    int r_ = 0, c_ = 0, top_ = 0, bottom_ = 0;
    bool pending_ = false;
};

// What the screen must look like on the model, cell by cell, as the front
// end draws it: a wide character covers the cell to its right and is a
// blank where it does not fit; a hidden cell or a lone right half is a blank.
void expect_shows(const Terminal& term, const std::vector<Cell>& screen, int cols, int rows, int colours,
                  const char* step) {
    for (int r = 0; r < rows; ++r) {
        bool covered = false;
        for (int c = 0; c < cols; ++c) {
            SCOPED_TRACE(testing::Message() << step << ": row " << r << " column " << c);
            const TermCell& t = term.at(r, c);
            if (covered) {
                EXPECT_EQ(t.ch, 0u);
                covered = false;
                continue;
            }
            const Cell& cell = screen[size_t(r * cols + c)];
            const bool hidden = cell.flags & cell_hidden;
            char32_t want = U' ';
            if (cell.ch != 0 && !hidden) {
                int w = width_of(cell.ch);
                if (w == 1 || (w == 2 && c + 1 < cols)) want = cell.ch, covered = w == 2;
            }
            EXPECT_EQ(t.ch, want);
            const bool rev = !hidden && (cell.flags & cell_reverse);
            const bool ul = !hidden && (cell.flags & cell_underline);
            EXPECT_EQ(t.reverse, rev);
            EXPECT_EQ(t.underline, ul);
            int fg = colours == 8 ? cell.fg & 7 : cell.fg, bg = colours == 8 ? cell.bg & 7 : cell.bg;
            if (colours == 0) {
                EXPECT_EQ(t.bg, -1);
            } else {
                EXPECT_EQ(t.bg, bg);
                if (want != U' ' || rev || ul) {
                    EXPECT_EQ(t.fg, fg);
                    EXPECT_EQ(t.bold, colours == 8 && cell.fg >= 8);
                    EXPECT_EQ(t.blink, !hidden && (cell.flags & cell_blink) != 0);
                }
            }
        }
    }
}

struct Screen {
    int cols, rows;
    std::vector<Cell> cells;
    Screen(int c, int r) : cols(c), rows(r), cells(size_t(c * r)) {}
    Cell& at(int r, int c) { return cells[size_t(r * cols + c)]; }
    void text(int r, int c, const std::u32string& s, uint8_t fg = 7, uint8_t bg = 0, uint8_t flags = 0) {
        for (char32_t ch : s) {
            at(r, c) = Cell{ch, fg, bg, flags};
            if (ch != 0 && width_of(ch) == 2) at(r, ++c) = Cell{0, fg, bg, flags};
            ++c;
        }
    }
};

// A frame and a tree of lines, like the program's, with a bar on one row.
Screen tree_screen(int top_line, int bar_row) {
    Screen s(40, 12);
    for (int r = 0; r < 12; ++r) {
        s.at(r, 0) = Cell{U'║', 11, 0, 0};
        s.at(r, 30) = Cell{U'║', 11, 0, 0};
    }
    for (int r = 1; r < 11; ++r) {
        int line = top_line + r;
        std::u32string t = U"│  ├──";
        t += U"DIR" + std::u32string(1, char32_t(U'A' + line % 26)) + (line % 3 == 0 ? U"写真" : U"");
        bool bar = r == bar_row;
        for (int c = 1; c < 30; ++c) s.at(r, c) = Cell{U' ', uint8_t(bar ? 0 : 7), uint8_t(bar ? 6 : 0), 0};
        s.text(r, 1 + line % 4, t, bar ? 0 : 15, bar ? 6 : 0);
    }
    return s;
}

std::string update(ScreenWriter& w, Terminal& t, const Screen& s, bool cursor = false, int col = 1, int row = 1) {
    std::string out;
    w.update(s.cells.data(), s.cols, s.rows, cursor, col, row, &out);
    t.feed(out);
    return out;
}

TEST(ScreenWriter, TheTerminalShowsEveryScreenOfASession) {
    for (int colours : {16, 8, 0}) {
        for (bool bce : {true, false}) {
            SCOPED_TRACE(testing::Message() << colours << " colours, bce " << bce);
            ScreenWriter w;
            Terminal t(40, 12, bce);
            w.reset(40, 12, TerminalTraits{colours, bce});
            // Down through the tree, then scrolling both ways, then pages.
            const int steps[][2] = {{0, 1}, {0, 2}, {0, 10}, {1, 10}, {2, 10}, {3, 10}, {3, 1},
                                    {2, 1}, {1, 1}, {11, 5}, {0, 5}, {5, 9}, {7, 9}};
            for (auto [top, bar] : steps) {
                Screen s = tree_screen(top, bar);
                update(w, t, s);
                expect_shows(t, s.cells, s.cols, s.rows, colours, "tree");
            }
        }
    }
}

TEST(ScreenWriter, WideCharactersHiddenCellsAndAttributes) {
    Screen a(20, 3), b(20, 3);
    a.text(0, 0, U"表示ABC漢字");
    a.text(1, 0, U"hidden", 7, 0, cell_hidden);
    a.text(1, 8, U"rev", 1, 7, cell_reverse | cell_blink);
    a.text(2, 0, U"under", 12, 4, cell_underline);
    a.text(2, 18, U"字");   // fits: columns 18 and 19
    // Narrow over the halves of wide ones, wide over narrow ones, a wide
    // character that no longer fits at the edge, reverse turned off.
    b = a;
    b.text(0, 1, U"xy");   // the right half of 表 and the left half of 示
    b.text(0, 5, U"漢");   // over B and C
    b.text(1, 8, U"rev", 1, 7, cell_blink);
    b.at(2, 18) = Cell{U'x', 7, 0, 0};
    b.at(2, 19) = Cell{0, 7, 0, 0};   // a right half without its left: a blank
    for (int colours : {16, 8}) {
        ScreenWriter w;
        Terminal t(20, 3, true);
        w.reset(20, 3, TerminalTraits{colours, true});
        update(w, t, a);
        expect_shows(t, a.cells, 20, 3, colours, "first");
        update(w, t, b);
        expect_shows(t, b.cells, 20, 3, colours, "second");
        update(w, t, a);
        expect_shows(t, a.cells, 20, 3, colours, "back");
    }
}

TEST(ScreenWriter, ATerminalLargerOrSmallerThanTheScreen) {
    Screen s = tree_screen(0, 3);
    for (auto [cols, rows] : {std::pair{50, 15}, std::pair{25, 8}}) {
        ScreenWriter w;
        Terminal t(cols, rows, true);
        w.reset(cols, rows, TerminalTraits{16, true});
        update(w, t, s);
        int vc = std::min(cols, s.cols), vr = std::min(rows, s.rows);
        Screen clipped(vc, vr);
        for (int r = 0; r < vr; ++r)
            for (int c = 0; c < vc; ++c) clipped.at(r, c) = s.at(r, c);
        expect_shows(t, clipped.cells, vc, vr, 16, "clipped");
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                if (r >= vr || c >= vc) {
                    EXPECT_EQ(t.at(r, c), TermCell{}) << r << "," << c;
                }
            }
    }
}

TEST(ScreenWriter, SendsOnlyWhatChanged) {
    ScreenWriter w;
    Terminal t(40, 12, true);
    w.reset(40, 12, TerminalTraits{16, true});
    Screen s = tree_screen(0, 3);
    update(w, t, s);
    EXPECT_EQ(update(w, t, s), "");   // nothing changed, nothing sent

    Screen one = s;
    one.at(5, 20).ch = U'Q';
    std::string out = update(w, t, one);
    EXPECT_EQ(out.find("Q"), out.size() - 1) << out;   // a move, then the one cell
    EXPECT_LE(out.size(), 16u) << out;

    // The bar moved: its row is written again in one pen, the blanks between
    // the lines of the tree included.
    out = update(w, t, tree_screen(0, 10));
    EXPECT_NE(out.find("\x1b[30;46m  │  ├──DIRK"), std::string::npos) << testing::PrintToString(out);
    // The tree moved up by one row: the block is scrolled, not written again.
    out = update(w, t, tree_screen(1, 10));
    expect_shows(t, tree_screen(1, 10).cells, 40, 12, 16, "scrolled");
    EXPECT_NE(out.find("\x1b[2;10r"), std::string::npos) << out;   // rows 3 to 10 move up into 2 to 9
    // Two rows drawn besides (the uncovered one and the bar's); writing the
    // eight moved rows again would take well over 300 bytes.
    EXPECT_LT(out.size(), 120u) << out;
}

// A cell looks the same whatever was drawn before it: the terminal after
// any history of screens holds, cell for cell (colours and attributes of
// blanks included), what it holds when the last screen is drawn alone.
// The last screen has a dialog of white on black over the tree, blanks of
// black among text, and a bar; the histories draw bold (bright) and
// blinking text, other backgrounds and reverse blanks where it stands.
TEST(ScreenWriter, ACellDependsOnItsContentsAlone) {
    Screen dialog = tree_screen(0, 3);
    for (int r = 4; r < 9; ++r) {
        for (int c = 6; c < 28; ++c) dialog.at(r, c) = Cell{U' ', 15, 0, 0};
        dialog.at(r, 6) = dialog.at(r, 27) = Cell{U'║', 15, 0, 0};
    }
    dialog.text(6, 9, U"(A:) - (D:)   [C]", 15, 0);
    Screen loud(40, 12), blinking(40, 12), reversed = tree_screen(5, 6);
    for (int r = 0; r < 12; ++r) {
        loud.text(r, 0, std::u32string(40, U'#'), uint8_t(9 + r % 7), uint8_t(r % 8));
        blinking.text(r, 0, U"blink " + std::u32string(34, U'x'), 14, 1, cell_blink);
    }
    for (int c = 0; c < 40; ++c) reversed.at(5, c) = Cell{U' ', 12, 4, cell_reverse};
    const std::vector<std::vector<Screen>> histories = {
        {loud}, {blinking}, {reversed}, {loud, tree_screen(1, 10), blinking}, {tree_screen(1, 10)},
        {tree_screen(3, 2), reversed, tree_screen(2, 2)},
    };
    // On a terminal of the screen's size, and on a larger one, whose cells
    // outside the screen keep the terminal's own colours.
    for (auto [cols, rows] : {std::pair{40, 12}, std::pair{44, 14}}) {
        for (int colours : {16, 8}) {
            for (bool bce : {true, false}) {
                SCOPED_TRACE(testing::Message() << cols << " x " << rows << ", " << colours << " colours, bce " << bce);
                const TerminalTraits traits{colours, bce};
                ScreenWriter alone_writer;
                Terminal alone(cols, rows, bce);
                alone_writer.reset(cols, rows, traits);
                update(alone_writer, alone, dialog);
                for (size_t h = 0; h < histories.size(); ++h) {
                    ScreenWriter w;
                    Terminal t(cols, rows, bce);
                    w.reset(cols, rows, traits);
                    for (const Screen& s : histories[h]) update(w, t, s);
                    update(w, t, dialog);
                    expect_shows(t, dialog.cells, 40, 12, colours, "after the history");
                    for (int r = 0; r < rows; ++r)
                        for (int c = 0; c < cols; ++c) {
                            const TermCell &a = t.at(r, c), &b = alone.at(r, c);
                            EXPECT_TRUE(a == b) << "history " << h << ", row " << r << " column " << c << ": fg "
                                                << a.fg << "/" << b.fg << " bg " << a.bg << "/" << b.bg << " bold "
                                                << a.bold << "/" << b.bold << " blink " << a.blink << "/" << b.blink;
                        }
                }
                // The dialog's black is black (SGR 40), never the terminal's own.
                EXPECT_EQ(alone.at(5, 10).bg, 0);
            }
        }
    }
}

TEST(ScreenWriter, CursorGoesWhereTheMachineHasIt) {
    ScreenWriter w;
    Terminal t(40, 12, true);
    w.reset(40, 12, TerminalTraits{16, true});
    Screen s = tree_screen(0, 3);
    update(w, t, s, true, 7, 4);
    EXPECT_EQ(t.row(), 3);
    EXPECT_EQ(t.column(), 6);
    s.at(9, 30).ch = U'x';
    update(w, t, s, true, 40, 12);
    EXPECT_EQ(t.row(), 11);
    EXPECT_EQ(t.column(), 39);
}

}  // namespace
}  // namespace machine::terminal
