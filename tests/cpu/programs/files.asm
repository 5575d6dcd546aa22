; Files and directories: writes OUT.TXT, enters SUB, prints its current
; directory and the names a search finds there, one per line.
%include "mz.inc"
mz_start_with_ds 0x1000
    mov es, ax
    mov dx, out_name
    xor cx, cx
    mov ah, 0x3C
    int 0x21
    jc .failed
    mov bx, ax
    mov dx, data
    mov cx, 4
    mov ah, 0x40
    int 0x21
    mov ah, 0x3E
    int 0x21
    jc .failed
    mov dx, sub
    mov ah, 0x3B
    int 0x21
    jc .failed
    mov si, cwd
    mov dl, 0
    mov ah, 0x47
    int 0x21
    mov dx, cwd
    call print_line
    mov dx, dta
    mov ah, 0x1A
    int 0x21
    mov dx, pattern
    mov cx, 0x10
    mov ah, 0x4E
    int 0x21
.next:
    jc .done
    mov dx, dta + 30
    call print_line
    mov ah, 0x4F
    int 0x21
    jmp .next
.done:
    exit 0
.failed:
    exit 1

; prints the zero-terminated string at DS:DX and a line feed
print_line:
    call print_z
    mov dx, newline
    mov cx, 1
    mov ah, 0x40
    int 0x21
    ret
print_z_routine

out_name: db "OUT.TXT", 0
data: db "data"
sub: db "SUB", 0
pattern: db "*.*", 0
newline: db 10
cwd: times 64 db 0
dta: times 43 db 0
mz_end
