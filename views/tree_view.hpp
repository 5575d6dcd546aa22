// The main screen: frame with banner and credit, path line, counter,
// attribute-mask display, tree rows and the cursor bar; and the cursor jumps.
#pragma once

#include <cstdint>

namespace views {

constexpr const char* version = "1.05";

void draw_frame();
void center_on(int node);
void draw_tree_list();
void draw_cursor_line(bool on);
void draw_path_line();
void jump_to_initial(uint8_t key);
void jump_to_sibling(uint8_t direction);   // the Up scan code: backward, else forward
// The position counter shown on the separator line, or covered by the frame line again.
void show_counter(bool on);
// The whole main screen drawn again for the view as it stands.
void draw_main_screen();
// A tree just loaded: no horizontal offset, the current directory's node
// in the middle, tree rows, path line and cursor bar drawn.
void show_tree();
// The redraw after moving the cursor bar to node `target` anywhere in the tree.
void move_cursor_to(int target);

}  // namespace views
