// The main loop: polls the keyboard, and for each pass splits the key into
// its character and scan code, runs the fast cursor of SHIFT+Up/Down, looks
// the key up in the table of bindings (key_bindings.cpp) and, where no key
// acts, refreshes the resident file panel, so the panel follows the cursor
// only while the keyboard is idle. Called once by main after the first tree
// is drawn; returns only when a key ends the program.
#include "build.hpp"
#include "console/console.hpp"
#include "core/browse.hpp"
#include "core/key_bindings.hpp"
#include "core/lifecycle.hpp"
#include "tree/node_text.hpp"
#include "views/file_lists.hpp"
#include "views/tree_view.hpp"
#include "views/view_state.hpp"

namespace core {

namespace {

using views::view;

constexpr uint8_t key_tab = 0x09;

// Whether the shift flags mean SHIFT: the one test of the program.
bool shift_held(console::ShiftState shift) { return (shift & build::shift_bits) != 0; }

// Draws the resident panel for the node under the cursor.
void show_panel(BrowseState& s) {
    s.panel_fresh = true;
    redraw_panel();
}

// No key acts in this pass: the stale panel is drawn again.
void idle_step(BrowseState& s) {
    if (view.file_panel_on && !s.fast_mode && !s.panel_fresh) show_panel(s);
}

// Splits the key of this pass into character and scan code.
void take_key(BrowseState& s, console::KeyCode key) {
    const uint8_t c = console::ascii_upper(static_cast<uint8_t>(key & 0xFF));
    s.character = c;
    s.scan = c == 0 ? static_cast<uint8_t>(key >> 8) : 0;
    // SHIFT+TAB arrives on this machine without its character.
    if constexpr (build::maps_shift_tab) {
        if (s.scan == build::scan_shift_tab) s.character = key_tab;
    }
}

bool ends_program(BrowseResult r) {
    return r == BrowseResult::change_dir || r == BrowseResult::quit || r == BrowseResult::change_dir_and_run;
}

}  // namespace

void after_move(BrowseState& s) {
    if (!s.fast_mode) views::draw_path_line();
    if (view.file_panel_on) s.panel_fresh = false;
}

void stop_fast_cursor(BrowseState& s) {
    if (!s.fast_mode) return;
    s.fast_mode = false;
    views::draw_path_line();
    if (view.file_panel_on && !s.panel_fresh) show_panel(s);
}

void redraw_panel() {
    if (!view.file_panel_on) return;
    char path[256];
    views::file_panel(tree::node_path(path, views::cursor_node()));
}

void drain_keyboard() {
    while (console::key_poll() != 0) {
    }
}

BrowseResult handle_key(BrowseState& s, console::KeyCode key, console::ShiftState shift) {
    // The fast cursor's key repeats itself until SHIFT is let go.
    if (!s.fast_mode) take_key(s, key);
    const bool shifted = shift_held(shift);
    if (s.fast_mode && !shifted) {
        views::draw_path_line();
        s.fast_mode = false;
        s.character = 0;
        s.scan = 0;
    }

    const uint16_t code = s.character != 0 ? s.character : static_cast<uint16_t>(s.scan << 8);
    BrowseResult r = BrowseResult::not_handled;
    if (const KeyBinding* binding = find_binding(code, shifted)) {
        r = binding->action(s, s.character);
    } else if (shifted && s.character != 0) {
        r = search_initial(s, s.character);
    }
    if (r == BrowseResult::not_handled) idle_step(s);
    return r;
}

BrowseResult browse_loop() {
    browse_running = true;
    BrowseState s;
    if (view.file_panel_on) show_panel(s);

    for (;;) {
        const console::KeyCode key = console::key_poll();
        // Anything typed while the fast cursor runs is dropped.
        if (s.fast_mode) drain_keyboard();
        const BrowseResult r = handle_key(s, key, console::shift_state());
        if (ends_program(r)) return r;
    }
}

}  // namespace core
