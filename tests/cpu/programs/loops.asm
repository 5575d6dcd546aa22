; Endless loops over the machine's services, for the cases that end a run
; with a signal and watch its memory. The first letter of the command tail
; picks the loop:
;   a  INT 21h AH=30h             b  AH=3Dh + 3Eh of a missing file
;   c  AH=4Eh                     d  INT 10h AH=02h, or INT 18h AH=13h
;                                    with a third letter 'p' (PC-9801)
;   e  a search on drive E: (not ready) with a handler that answers retry
;      (counted: the handler's calls, the last one answering fail)
;   f  AH=40h of 65,535 bytes to standard output
; With a second letter 'n' the loop runs 2^n times (n = 'a' for 2^0 ...)
; and the program ends with exit code 0; the flood of standard output is
; then 2^n writes.
%include "mz.inc"
mz_start_with_ds 0x1000
    mov bl, [es:0x82]
    mov cl, [es:0x83]
    xor si, si
    xor di, di                  ; DI:SI counts down; 0:0 = for ever
    cmp cl, 'a'
    jb .forever
    sub cl, 'a'
    mov si, 1
.shift:
    jcxz .forever
    shl si, 1
    rcl di, 1
    dec cl
    jmp .shift
.forever:
    mov [count], si
    mov [count + 2], di
    sub bl, 'a'
    cmp bl, 4                   ; counted, the not-ready drive's handler
    jne .counted                ; counts its calls and one search is made
    mov [retries], si
    mov [retries + 2], di
    mov ax, si
    or ax, di
    jz .counted
    mov word [count], 1
    mov word [count + 2], 0
.counted:
    cmp bl, (cases_end - cases) / 2
    jae .bad
    xor bh, bh
    add bx, bx
    mov ax, [cases + bx]
    mov [body], ax
    mov dx, handler
    mov ax, 0x2524
    int 0x21
.loop:
    call [body]
    mov ax, [count]
    or ax, [count + 2]
    jz .loop
    sub word [count], 1
    sbb word [count + 2], 0
    mov ax, [count]
    or ax, [count + 2]
    jnz .loop
    mov ax, 0x4C00
    int 0x21
.bad:
    mov ax, 0x4C01
    int 0x21

cases:
    dw version, open_close, search, cursor, not_ready, flood
cases_end:

version:
    mov ah, 0x30
    int 0x21
    ret

open_close:
    mov dx, missing
    mov ax, 0x3D00
    int 0x21
    jc .done
    mov bx, ax
    mov ah, 0x3E
    int 0x21
.done:
    ret

search:
    mov dx, everything
    mov cx, 0x10
    mov ah, 0x4E
    int 0x21
    ret

cursor:
    xor dx, dx
    mov ah, 0x02
    xor bh, bh
    cmp byte [es:0x84], 'p'     ; third letter 'p': the PC-9801
    je .pc98
    int 0x10
    ret
.pc98:
    mov ah, 0x13
    int 0x18
    ret

not_ready:
    mov dx, drive_e
    mov cx, 0x10
    mov ah, 0x4E
    int 0x21
    ret

flood:
    mov bx, 1
    mov cx, 0xFFFF
    xor dx, dx
    mov ah, 0x40
    int 0x21
    ret

handler:
    mov al, 1                   ; retry
    cmp word [cs:retries], 0
    jne .count
    cmp word [cs:retries + 2], 0
    je .answer
.count:
    sub word [cs:retries], 1
    sbb word [cs:retries + 2], 0
    jnz .answer
    cmp word [cs:retries], 0
    jne .answer
    mov al, 3                   ; fail
.answer:
    iret

count: dd 0
retries: dd 0
body: dw 0
missing: db "NONE.TXT", 0
everything: db "*.*", 0
drive_e: db "E:\*.*", 0
mz_end
