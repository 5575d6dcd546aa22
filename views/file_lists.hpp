// The files of the directory under the cursor: the paged pop-up (SPACE) and
// the resident panel beside the tree (F).
#pragma once

namespace views {

// The pop-up; false, with nothing drawn, without memory for its save buffer.
bool file_list_popup(const char* dir_path);
void list_file_pages(const char* pattern, char (*names)[13]);
void file_panel(const char* dir_path);
// The panel switched off and its area blanked, the tree rows redrawn wide.
void hide_file_panel();

}  // namespace views
