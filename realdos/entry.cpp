// The entry of the DOS executables: the start-up code (start.S) calls
// realdos_main once DS, SS and .bss are set up; the program runs and its
// result becomes the exit code (INT 21h AH=4Ch).
#include "services/msdos.hpp"

namespace core {
int main_program();   // the program's entry
}

extern "C" [[noreturn]] void realdos_main() { services::msdos::exit_program(core::main_program()); }
