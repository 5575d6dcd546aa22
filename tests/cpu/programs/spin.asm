; Loops for ever without calling DOS.
%include "mz.inc"
mz_begin 0x1000
mz_code
start:
    jmp start
mz_end
