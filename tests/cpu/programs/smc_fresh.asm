; Stores into a page it has run no code from, copies a routine there, runs
; it, rewrites the immediate of its one instruction and runs it again: the
; exit code is the sum of both runs (2 + 40).
%include "mz.inc"
mz_begin 0x1000
mz_code
area equ 0x2000     ; far enough from the code to lie on a page of its own
start:
    push cs
    pop ds
    push cs
    pop es
    cld
    mov di, area
    mov cx, 256
    mov al, 0x90
    rep stosb
    mov si, routine
    mov di, area
    mov cx, routine_end - routine
    rep movsb
    xor bl, bl
    mov cx, 2
again:
    call area
    mov byte [area + 2], 40
    loop again
    mov al, bl
    mov ah, 0x4C
    int 0x21
routine:
    add bl, 2
    ret
routine_end:
mz_end
