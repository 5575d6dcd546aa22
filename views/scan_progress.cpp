// The progress display of the directory scanner: the message on the
// progress row while a drive is scanned and the count the scanner reports
// for each directory it stores. Serves drive loading and the re-read key.
#include "views/scan_progress.hpp"

#include <cstdint>

#include "console/console.hpp"
#include "tree/scanner.hpp"
#include "views/messages.hpp"
#include "views/view_state.hpp"

namespace views {

namespace {

constexpr int counter_column = 44;
constexpr int message_column = 18;
constexpr console::ColorCode message_color = 7;

}  // namespace

int progress_row() { return (view.visible_rows * 10 / 2 + 5) / 10 + 3; }

void show_scan_count(int nodes) {
    console::goto_xy(counter_column, static_cast<uint16_t>(progress_row()));
    console::screen_printf("(%3d)", nodes);
}

tree::FillResult scan_with_progress() {
    const int row = progress_row();
    console::set_color(message_color);
    console::goto_xy(message_column, static_cast<uint16_t>(row));
    console::screen_printf(messages().reading_drive, tree::drive_letter());

    const tree::FillResult result = tree::scan_drive(show_scan_count);
    if (result.status != tree::FillStatus::ok) return result;

    console::goto_xy(message_column, static_cast<uint16_t>(row));
    console::put_string("                                 ");   // 33 blanks
    return result;
}

}  // namespace views
