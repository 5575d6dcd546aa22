; Memory blocks: the program shrinks its own block, allocates one, writes
; it, frees it, and asks for more than there is. Exit code 0 when every
; answer was DOS's, else the number of the first wrong one.
%include "mz.inc"
mz_begin 0x1000
mz_code
start:
    mov bx, 0x1100          ; shrink the program's block (ES = PSP)
    mov ah, 0x4A
    int 0x21
    jc .wrong1
    mov bx, 0x0100
    mov ah, 0x48
    int 0x21
    jc .wrong2
    mov es, ax
    mov byte [es:0], 0x5A
    mov ah, 0x49
    int 0x21
    jc .wrong3
    mov bx, 0xFFFF
    mov ah, 0x48
    int 0x21
    jnc .wrong4
    cmp ax, 8
    jne .wrong4
    cmp bx, 0x1000
    jb .wrong4
    exit 0
.wrong1: exit 1
.wrong2: exit 2
.wrong3: exit 3
.wrong4: exit 4
mz_end
