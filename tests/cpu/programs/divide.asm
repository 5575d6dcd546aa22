; Divides by zero.
%include "mz.inc"
mz_begin 0x1000
mz_code
start:
    xor bl, bl
    mov ax, 1
    div bl
    exit 0
mz_end
