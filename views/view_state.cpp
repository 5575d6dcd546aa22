// The program's single view record: the window onto the tree, the cursor
// bar, the row width and the optional elements of the main screen.
#include "views/view_state.hpp"

namespace views {

ViewState view;

}  // namespace views
