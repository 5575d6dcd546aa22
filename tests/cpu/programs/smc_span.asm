; Runs code on one page, stores into the next page (no code there yet),
; then runs a routine that begins on the first page and ends on the next,
; rewrites the immediate of its last instruction (on the next page) and
; runs it again: the exit code is the sum of both runs (2 + 40).
%include "mz.inc"
mz_begin 0x1000
mz_code
start:
    push cs
    pop ds
    push cs
    pop es
    cld
    ; di: an offset well past the code whose address lies 4 bytes before
    ; the end of a 4 KiB page, so that the routine's add is on the next.
    mov ax, cs
    mov cl, 4
    shl ax, cl
    mov di, 0x0FFC
    sub di, ax
    and di, 0x0FFF
    add di, 0x3000
    mov byte [di - 16], 0xC3        ; a RET on the first page
    mov si, routine
    mov bx, di
    mov cx, routine_end - routine
    rep movsb
    mov di, bx
    lea si, [di - 16]
    call si                         ; code runs from the first page
    mov byte [di + 16], 0           ; a store on the next page
    xor bl, bl
    mov cx, 2
again:
    call di
    mov byte [di + 6], 40
    loop again
    mov al, bl
    mov ah, 0x4C
    int 0x21
routine:
    nop
    nop
    nop
    nop
    add bl, 2                       ; 80 C3 02: its immediate at +6
    ret
routine_end:
mz_end
