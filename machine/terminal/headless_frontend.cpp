// The headless front end: the terminal stand-in of the test suites. It
// remembers what the machine tells it (screen size, cursor, changes, hand
// backs), delivers the keys a test queued at the next idle call, and ends a
// run whose keys have run out instead of letting it wait for ever.
#include "machine/terminal/headless_frontend.hpp"

namespace machine::terminal {

void HeadlessFrontend::terminal_size(int* cols, int* rows) {
    *cols = size_columns;
    *rows = size_rows;
}

void HeadlessFrontend::attach(int cols, int rows, RowFetcher fetch, KeySink sink) {
    cols_ = cols;
    rows_ = rows;
    fetch_ = fetch;
    sink_ = sink;
    if (mover && start_column > 0 && start_row > 0) mover(start_column, start_row);
}

void HeadlessFrontend::screen_changed() { ++changes; }

void HeadlessFrontend::set_cursor(bool visible, int column, int row) {
    cursor_visible = visible;
    cursor_column = column;
    cursor_row = row;
}

// The DOS idle call of a test: hook, then the queued keys, then the check
// that the run still has something to do.
void HeadlessFrontend::idle(bool /*busy*/) {
    ++idle_calls;
    if (idle_hook) idle_hook();
    if (sink_ && !queued.empty()) {
        std::vector<KeyEvent> keys;
        keys.swap(queued);
        for (const KeyEvent& key : keys) sink_(key);
    }
    int waiting = family_keys_waiting ? family_keys_waiting() : 0;
    if (waiting > 0) {
        idle_without_keys_ = 0;
        return;
    }
    if (!idle_hook) throw KeysExhausted{};
    if (++idle_without_keys_ >= idle_limit) throw KeysExhausted{};
}

bool HeadlessFrontend::shift_held() { return shift; }

void HeadlessFrontend::hand_back() { ++hand_backs; }

void HeadlessFrontend::take_again() { ++take_agains; }

void HeadlessFrontend::shutdown() {}

std::vector<Cell> HeadlessFrontend::rendered_row(int row) const {
    std::vector<Cell> out(cols_ > 0 ? cols_ : 0);
    if (fetch_ && row >= 0 && row < rows_ && cols_ > 0) fetch_(row, out.data(), cols_);
    return out;
}

HeadlessFrontend& headless_frontend() {
    static HeadlessFrontend instance;
    install_frontend(&instance);
    return instance;
}

}  // namespace machine::terminal
