; The critical-error handler: a search on a drive that is not ready calls
; it; it answers retry the first time and fail the second. The exit code
; is the number of calls, plus 10 when the search failed.
%include "mz.inc"
mz_start_with_ds 0x1000
    mov dx, handler
    mov ax, 0x2524
    int 0x21
    mov dx, pattern
    mov cx, 0x10
    mov ah, 0x4E
    int 0x21
    mov al, [cs:calls]
    jnc .found
    add al, 10
.found:
    mov ah, 0x4C
    int 0x21

handler:
    inc byte [cs:calls]
    mov al, 1               ; retry
    cmp byte [cs:calls], 1
    je .answer
    mov al, 3               ; fail
.answer:
    iret

calls: db 0
pattern: db "E:\*.*", 0
mz_end
