// The display form of a tree line: the node's columns in the tree glyphs of
// the text profile (tree/node_text.hpp builds the line), clipped to the
// window of the tree view by its horizontal offset and its line width.
// Serves the tree rows and the cursor bar of the tree view.
#include "views/tree_line.hpp"

#include <cstring>

#include "console/console.hpp"
#include "tree/node_text.hpp"
#include "views/view_state.hpp"

namespace views {

void tree_line(char* prefix_out, char* name_out, int index) {
    const console::TreeGlyphs& glyphs = console::tree_glyphs(console::console_text_profile());
    tree::node_line(prefix_out, name_out, index, {glyphs.last_child, glyphs.branch, glyphs.continuation});

    // Clip by the horizontal offset, then by the line width.
    const int h = view.horizontal_offset;
    const int w = view.line_width;
    int lp = static_cast<int>(strlen(prefix_out));
    int ln = static_cast<int>(strlen(name_out));
    if (h > 0) {
        if (lp > h) {
            memmove(prefix_out, prefix_out + h, static_cast<size_t>(lp - h + 1));
        } else {
            prefix_out[0] = '\0';
            const int k = h - lp;
            if (lp + ln < h) {
                name_out[0] = '\0';
            } else {
                // A cut between the two bytes of a double-byte character
                // shows its trail byte as a blank.
                if (k > 0 && console::is_lead_byte(static_cast<uint8_t>(name_out[k - 1])) &&
                    console::is_trail_byte(static_cast<uint8_t>(name_out[k])))
                    name_out[k] = ' ';
                memmove(name_out, name_out + k, static_cast<size_t>(ln - k + 1));
            }
        }
        lp = static_cast<int>(strlen(prefix_out));
        ln = static_cast<int>(strlen(name_out));
    }
    if (lp > w) {
        prefix_out[w > 0 ? w : 0] = '\0';
        name_out[0] = '\0';
    } else if (lp + ln > w) {
        const int m = w - lp;
        name_out[m] = '\0';
        // A cut after a lead byte shows that byte as a blank.
        if (m > 0 && console::is_lead_byte(static_cast<uint8_t>(name_out[m - 1]))) name_out[m - 1] = ' ';
    }
}

}  // namespace views
