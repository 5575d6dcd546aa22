; IP wraps at the end of its segment: sixteen NOPs end at S:FFFFh and the
; program goes on at S:0000h, where it ends with exit code 42. The first
; letter of the command tail picks S: 'a' the segment after the program's
; own, 'b' FFFFh, the top of the address space.
%include "mz.inc"
mz_start_with_ds 0x2000
    add ax, 0x1000
    cmp byte [es:0x82], 'b'
    jne .copy
    mov ax, 0xFFFF
.copy:
    mov [target + 2], ax
    mov es, ax
    mov di, 0xFFF0
    mov cx, 16
    mov al, 0x90                ; NOP
    rep stosb
    xor di, di
    mov si, ending
    mov cx, ending_end - ending
    rep movsb
    jmp far [target]

ending:
    mov ax, 0x4C2A
    int 0x21
ending_end:

target: dw 0xFFF0, 0
mz_end
