// The seam between the emulated machine and the user's terminal.
//
// A machine family (machine/ibm, machine/pc98) owns the text memory and the
// BIOS keyboard buffer. It attaches itself to one Frontend: the front end
// draws the family's cells (fetched row by row through RowFetcher, already
// turned into terminal characters by render.hpp) and feeds decoded terminal
// keys back through KeySink. Two front ends exist: the real terminal
// (tty_frontend.cpp, on terminfo) and the headless one for tests
// (headless_frontend.hpp), where the test queues keys and reads text memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine::terminal {

// One screen cell as the terminal shows it.
enum CellFlag : uint8_t {
    cell_reverse = 0x01,
    cell_underline = 0x02,
    cell_blink = 0x04,
    cell_left_line = 0x08,  // PC-9801 vertical line at the cell's left edge
    cell_hidden = 0x10,     // PC-9801 cell without the "shown" bit
};

struct Cell {
    char32_t ch = U' ';   // 0: right half of the wide character to its left
    uint8_t fg = 7;       // ANSI colour 0..15
    uint8_t bg = 0;       // ANSI colour 0..15
    uint8_t flags = 0;    // CellFlag bits
    bool operator==(const Cell&) const = default;
};

// Fills out[0..cols) with the cells of screen row `row` (0-based).
using RowFetcher = void (*)(int row, Cell* out, int cols);

// A terminal key, decoded. Keys the families map to scan codes carry a Key
// other than character; text arrives as character with its code point.
enum class Key : uint8_t {
    none, character, up, down, left, right, home, end, page_up, page_down,
    insert, del, enter, tab, backspace, escape,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};

struct KeyEvent {
    Key key = Key::none;
    char32_t ch = 0;      // for Key::character (and the character of enter/tab/...)
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool keypad = false;  // a key of the numeric keypad, where the terminal tells (kitty, SS3)
    bool operator==(const KeyEvent&) const = default;
};

using KeySink = void (*)(const KeyEvent& key);

class Frontend {
public:
    virtual ~Frontend() = default;

    // The terminal's size when the machine boots (the DOS/V text mode follows
    // it). The real terminal ends the process here, with exit code 2 and one
    // line on standard error, when there is no terminal it can drive.
    virtual void terminal_size(int* cols, int* rows) = 0;

    // Shows an emulated screen of cols x rows cells; keys go to `sink`.
    virtual void attach(int cols, int rows, RowFetcher fetch, KeySink sink) = 0;

    // Text memory changed: the front end redraws within 1/30 s or at the next wait.
    virtual void screen_changed() = 0;

    // The displayed text cursor: 1-based column and row, or hidden.
    virtual void set_cursor(bool visible, int column, int row) = 0;

    // The DOS idle call: draws what changed, then sleeps until input arrives
    // or a timed event (escape wait, shift hold) is due. With `busy` (the
    // previous pass changed the screen) it also wakes after a few ms.
    // Decoded keys are delivered to the sink before it returns.
    virtual void idle(bool busy) = 0;

    // Acts on the signals that arrived meanwhile, as the idle call does: a
    // terminating one ends the program with the terminal given back, a stop
    // (Ctrl-Z) stops it. Long DOS operations call it as they go.
    virtual void poll_signals() {}

    // Whether Shift is held now (exact where the terminal tells, else inferred).
    virtual bool shift_held() = 0;

    // Hands the terminal back (DOS shell, end of the program) and takes it again.
    virtual void hand_back() = 0;
    virtual void take_again() = 0;

    // Gives the terminal back for good; safe to call more than once.
    virtual void shutdown() = 0;

    // The same, for an end the program did not come to by itself (a fault
    // of the DOS program): the terminal's cursor goes where it stood when
    // the terminal was last taken, on a line of its own, so what follows
    // stands where the command's output goes on. (A terminating signal ends
    // the program the same way, inside the front end.)
    virtual void give_up() { shutdown(); }

    // The machine's text cursor follows the terminal's: whenever the front
    // end takes the terminal (attach, and again after a child) it calls
    // `move` with where the terminal's cursor stands, 1-based and within the
    // screen, as DOS's cursor is wherever the last program left it; where
    // the terminal does not tell, it does not call. Handing the terminal
    // back puts the terminal's cursor where the text cursor is then. Set
    // before attach().
    using CursorMover = void (*)(int column, int row);
    virtual void set_cursor_mover(CursorMover /*move*/) {}

    // Standard output received `text` (in the terminal's encoding; possibly
    // nothing) while the terminal was handed back. Before a child or the end
    // takes the terminal, the front end makes sure that the cursor starts a
    // line of its own, as a DOS prompt does.
    virtual void output_written(const char* /*text*/, size_t /*size*/) {}
};

// The front end in use; the executables install the real one, tests the
// headless one. Defined here, so that every layer calling it (the machine
// families, the DOS kernel) links whatever the order of the libraries.
inline Frontend*& installed_frontend() {
    static Frontend* installed = nullptr;
    return installed;
}
inline Frontend& frontend() { return *installed_frontend(); }
inline void install_frontend(Frontend* f) { installed_frontend() = f; }

}  // namespace machine::terminal
