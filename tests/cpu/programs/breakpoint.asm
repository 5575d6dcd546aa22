; Stops at a one-byte breakpoint (INT 3, CCh), which no debugger serves.
%include "mz.inc"
mz_begin 0x1000
mz_code
start:
    nop
    int3
    exit 0
mz_end
