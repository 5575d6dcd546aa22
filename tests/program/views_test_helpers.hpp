// Helpers of the window and file-list tests: a screen filled with known
// cells, snapshots of the whole text memory, key scripts that look at the
// screen while a window waits, and calls that may end the program.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "build.hpp"
#include "console/console.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/pc98/pc98.hpp"
#include "machine/terminal/headless_frontend.hpp"
#include "tests/support/harness.hpp"

namespace views_test {

// Every cell of the screen: character and attribute.
using Cells = std::vector<std::pair<uint16_t, uint16_t>>;

inline Cells snapshot() {
    Cells cells;
    for (int row = 1; row <= harness::screen_rows(); ++row)
        for (int col = 1; col <= harness::screen_columns(); ++col)
            cells.emplace_back(harness::cell_char(col, row), harness::cell_attr(col, row));
    return cells;
}

// Letters in every colour over the whole screen but the last column, so
// that a window's restore has something to get wrong.
inline void fill_screen() {
    for (int row = 1; row <= harness::screen_rows() - 1; ++row) {
        console::set_color(static_cast<console::ColorCode>(row % 8));
        std::string text;
        for (int col = 1; col < harness::screen_columns(); ++col) text += char('a' + (row * 7 + col) % 26);
        console::goto_xy(1, static_cast<uint16_t>(row));
        console::put_string(text.c_str());
    }
}

inline int keys_waiting() {
    if constexpr (build::pc9801) return machine::pc98::testing::keys_waiting();
    else return machine::ibm::testing::keys_waiting();
}

// Thrown by a script whose steps have all run while the program still waits.
struct ScriptDone {};

// Runs one step at each key wait that finds no key waiting: a step looks at
// the screen and pushes the next key.
inline void script(std::vector<std::function<void()>> steps) {
    auto state = std::make_shared<std::pair<std::vector<std::function<void()>>, size_t>>(std::move(steps), 0);
    harness::on_idle([state] {
        if (keys_waiting() > 0) return;
        if (state->second == state->first.size()) throw ScriptDone{};
        state->first[state->second++]();
    });
}

// A key with a character only, and a key with a scan code only.
constexpr uint16_t char_key(uint8_t c) { return c; }
constexpr uint16_t scan_key(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }
constexpr uint16_t key_return = 0x0D;
constexpr uint16_t key_escape = 0x1B;

// The exit code of `body` when it ends the program, or -1 when it returns.
inline int exit_code_of(const std::function<void()>& body) {
    try {
        body();
    } catch (const machine::msdos::ProgramExit& e) {
        return e.code;
    }
    return -1;
}

// A UTF-8 text in code page 932.
inline std::string sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* dst = out.data();
    size_t out_left = out.size();
    iconv(cd, &in, &in_left, &dst, &out_left);
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

// Whether the text cursor is shown, and where (1-based).
inline const machine::terminal::HeadlessFrontend& front() { return machine::terminal::headless_frontend(); }

}  // namespace views_test
