; Relocation, command tail, environment, text output, the video BIOS, text
; memory and the keyboard: the exit code is the key read.
%include "mz.inc"
mz_start_with_ds 0x1000
    mov bp, es              ; the PSP
    mov bx, cs
    cmp ax, bx
    je .relocated
    exit 99
.relocated:
    ; the command tail, as DOS put it at PSP:0081h
    push ds
    mov ds, bp
    xor cx, cx
    mov cl, [0x80]
    mov dx, 0x81
    mov bx, 1
    mov ah, 0x40
    int 0x21
    pop ds
    mov dx, bar
    mov ah, 0x09
    int 0x21
    ; the first environment string
    mov es, bp
    mov es, [es:0x2C]
    xor di, di
    xor cx, cx
.length:
    cmp byte [es:di], 0
    je .print
    inc di
    inc cx
    jmp .length
.print:
    push ds
    push es
    pop ds
    xor dx, dx
    mov bx, 1
    mov ah, 0x40
    int 0x21
    pop ds
    ; "OK" at row 2, column 3 with attribute 1Eh, and 'X' straight into B800
    push ds
    pop es
    mov bp, ok
    mov cx, 2
    mov dx, 0x0203
    mov bx, 0x001E
    mov ax, 0x1301
    int 0x10
    mov ax, 0xB800
    mov es, ax
    mov word [es:0], 0x4F58
    ; the key
    mov ah, 0x00
    int 0x16
    mov ah, 0x4C
    int 0x21
bar: db "|$"
ok: db "OK"
mz_end
