// The program's single view record: the window onto the tree, the cursor
// bar, the row width and the optional elements of the main screen, with
// the rules that tie its fields together.
#include "views/view_state.hpp"

namespace views {

ViewState view;

namespace {

constexpr int16_t width_beside_panel = 33;
constexpr int16_t full_width = 63;

}  // namespace

void apply_start_options(bool attribute_mask, bool counter, bool file_panel, bool underline_cursor) {
    view.show_attribute_mask = attribute_mask;
    view.show_counter = counter;
    if (file_panel) use_file_panel(true);
    if (underline_cursor) view.cursor_style = cursor_underline;
}

void use_file_panel(bool on) {
    view.file_panel_on = on;
    view.line_width = on ? width_beside_panel : full_width;
}

void set_visible_rows(int16_t rows) { view.visible_rows = rows; }

}  // namespace views
