// The front end in use: one pointer, set by the executable's entry (the
// real terminal) or by a test (the headless front end).
#include "machine/terminal/frontend.hpp"

namespace machine::terminal {
namespace {
Frontend* installed = nullptr;
}

Frontend& frontend() { return *installed; }

void install_frontend(Frontend* f) { installed = f; }

}  // namespace machine::terminal
