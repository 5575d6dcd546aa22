// The front end for tests: no terminal. The test queues keys (or pushes key
// codes straight into the family's BIOS buffer) and reads the screen from
// text memory or, rendered, through rendered_row().
//
// A run whose keys have run out ends with KeysExhausted thrown from idle():
// when, after the hook ran and the queued keys were delivered, no key waits
// in the family's buffer (asked through family_keys_waiting) and no hook is
// set. With a hook set, idle_limit idle calls in a row without a waiting key
// end the run the same way, so a test never hangs.
#pragma once

#include <string>
#include <vector>

#include "machine/terminal/frontend.hpp"

namespace machine::terminal {

// Thrown by HeadlessFrontend::idle() when a test's keys have run out.
struct KeysExhausted {};

class HeadlessFrontend : public Frontend {
public:
    void terminal_size(int* cols, int* rows) override;
    void attach(int cols, int rows, RowFetcher fetch, KeySink sink) override;
    void screen_changed() override;
    void set_cursor(bool visible, int column, int row) override;
    void idle(bool busy) override;
    bool shift_held() override;
    void hand_back() override;
    void take_again() override;
    void shutdown() override;
    void set_cursor_mover(CursorMover move) override { mover = move; }

    // Test controls.
    int size_columns = 80;
    int size_rows = 25;
    std::vector<KeyEvent> queued;      // delivered at the next idle call
    bool shift = false;
    void (*idle_hook)() = nullptr;     // runs at every idle call, before delivery
    int (*family_keys_waiting)() = nullptr;  // the family's BIOS buffer count
    long idle_limit = 200000;          // idle calls without a waiting key, hook set
    long idle_calls = 0;               // every idle call since installation
    int hand_backs = 0;
    int take_agains = 0;
    int changes = 0;
    bool cursor_visible = false;
    int cursor_column = 0;
    int cursor_row = 0;
    int start_column = 0;              // the terminal's cursor at attach (0: not told)
    int start_row = 0;
    CursorMover mover = nullptr;       // what the family set

    // The screen as the terminal would show it.
    std::vector<Cell> rendered_row(int row) const;
    int columns() const { return cols_; }
    int rows() const { return rows_; }

private:
    int cols_ = 0;
    int rows_ = 0;
    RowFetcher fetch_ = nullptr;
    KeySink sink_ = nullptr;
    long idle_without_keys_ = 0;
};

// The headless front end, installed as the current one.
HeadlessFrontend& headless_frontend();

}  // namespace machine::terminal
