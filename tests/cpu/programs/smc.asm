; Runs a routine, rewrites the immediate of its one instruction, and runs
; it again: the exit code is the sum of both runs (2 + 40).
%include "mz.inc"
mz_begin 0x1000
mz_code
start:
    push cs
    pop ds
    xor bl, bl
    mov cx, 2
again:
    call routine
    mov byte [patch + 2], 40
    loop again
    mov al, bl
    mov ah, 0x4C
    int 0x21
routine:
patch:
    add bl, 2
    ret
mz_end
