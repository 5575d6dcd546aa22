; Services called as a broken or hostile program calls them: far pointers
; at the very top of the address space, buffers that run over the end of
; their segment, DOS device names, EXEC of a host path, a file left open.
; The first letter of the command tail picks the case; most end with exit
; code 0 when the service succeeded (CF clear), 1 when it failed.
%include "mz.inc"
mz_start_with_ds 0x1000
    mov bl, [es:0x82]
    sub bl, 'a'
    cmp bl, (cases_end - cases) / 2
    jae fail
    xor bh, bh
    add bx, bx
    ; the top segment: a marker at its end and at its start
    mov ax, 0xFFFF
    mov es, ax
    mov di, 0xFFF0
    mov cx, 16
    mov al, 'E'
    rep stosb
    xor di, di
    mov cx, 16
    mov al, 'S'
    rep stosb
    jmp [cases + bx]

cases:
    dw read_top, cwd_top, dta_top, write_top, stdout_top, string_top, video_top
    dw path_top, exec_block_top, exec_host, exec_drive, devices, left_open, reread_code
    dw full_disk
cases_end:

top_registers:                  ; DS:DX = FFFF:FFF0, CX = FFFFh
    mov ax, 0xFFFF
    mov ds, ax
    mov dx, 0xFFF0
    mov cx, 0xFFFF
    ret

; a: 3Fh, 65,535 bytes of IN.BIN read to FFFF:FFF0
read_top:
    mov dx, in_name
    mov ax, 0x3D00
    int 0x21
    jc fail
    mov bx, ax
    call top_registers
    mov ah, 0x3F
    int 0x21
    jmp result

; b: 47h, the current directory to FFFF:FFF0
cwd_top:
    mov ax, 0xFFFF
    mov ds, ax
    mov si, 0xFFF0
    mov dl, 0
    mov ah, 0x47
    int 0x21
    jmp result

; c: the disk transfer area at FFFF:FFF0, then 4Eh and 4Fh
dta_top:
    push ds
    call top_registers
    mov ah, 0x1A
    int 0x21
    pop ds
    mov dx, pattern
    mov cx, 0x10
    mov ah, 0x4E
    int 0x21
    jc fail
    mov ah, 0x4F
    int 0x21
    jmp result

; d: 40h, 65,535 bytes from FFFF:FFF0 to the new file OUT.BIN
write_top:
    mov dx, out_name
    xor cx, cx
    mov ah, 0x3C
    int 0x21
    jc fail
    mov bx, ax
    call top_registers
    mov ah, 0x40
    int 0x21
    jc fail
    mov ah, 0x3E
    int 0x21
    jmp result

; e: 40h, 65,535 bytes from FFFF:FFF0 to standard output
stdout_top:
    mov bx, 1
    call top_registers
    mov ah, 0x40
    int 0x21
    jmp result

; f: 09h at FFFF:FFF0; its '$' is at FFFF:0004, past the segment's end
string_top:
    mov byte [es:4], '$'
    call top_registers
    mov ah, 0x09
    int 0x21
    jmp ok

; g: INT 10h AH=13h, 20 characters from ES:BP = FFFF:FFF0 at row 0
video_top:
    mov bp, 0xFFF0
    mov cx, 20
    xor dx, dx
    mov bx, 0x0007
    mov ax, 0x1300
    int 0x10
    jmp ok

; h: 3Bh with "SUB" at FFFF:FFFE, its last letter at FFFF:0000, then 47h
path_top:
    mov word [es:0xFFFE], 'SU'
    mov word [es:0x0000], 'B'
    push ds
    mov ax, 0xFFFF
    mov ds, ax
    mov dx, 0xFFFE
    mov ah, 0x3B
    int 0x21
    pop ds
    jc fail
    mov si, cwd
    mov dl, 0
    mov ah, 0x47
    int 0x21
    mov dx, cwd
    call print_z
    jmp ok

; i: 4Bh with its parameter block at FFFF:FFFE: the tail's far pointer is
; at FFFF:0000 and points at an empty tail; COMSPEC is run
exec_block_top:
    mov word [es:0x0000], empty_tail
    mov [es:0x0002], ds
    mov bx, 0xFFFE
    call comspec
    mov ax, 0x4B00
    int 0x21
    jmp result

; j: 4Bh of the host path /bin/sh
exec_host:
    push ds
    pop es
    mov bx, block
    mov [block + 4], ds
    mov dx, host_program
    mov ax, 0x4B00
    int 0x21
    jmp result

; k: 4Bh of C:\TOOL, a program on the drive
exec_drive:
    push ds
    pop es
    mov bx, block
    mov [block + 4], ds
    mov dx, drive_program
    mov ax, 0x4B00
    int 0x21
    jmp result

; l: the devices: "hi" written to CON, "x" to NUL, AUX, PRN and
; C:\SUB\NUL.TXT, NUL and CLOCK$ read, all through handles of their own
devices:
    mov dx, con_name
    mov cx, 2
    call create_write
    mov dx, nul_name
    call create_write_x
    mov dx, aux_name
    call create_write_x
    mov dx, prn_name
    call create_write_x
    mov dx, nul_path
    call create_write_x
    mov dx, nul_name
    call open_read
    cmp ax, 0               ; end of file at once
    jne fail
    mov dx, clock_name
    call open_read
    cmp ax, 6
    jne fail
    mov al, [buffer + 3]    ; hours
    cmp al, 24
    jae fail
    jmp ok

; m: KEPT.TXT written and never closed
left_open:
    mov dx, kept_name
    mov cx, 4
    call create_write_only
    jmp ok

; n: a routine run, then read again from CODE.BIN over itself and run
; again: the exit code is what the second run returns (7)
reread_code:
    call routine
    cmp al, 1
    jne fail
    mov dx, code_name
    mov ax, 0x3D00
    int 0x21
    jc fail
    mov bx, ax
    push ds
    push cs
    pop ds
    mov dx, routine
    mov cx, 3
    mov ah, 0x3F
    int 0x21
    pop ds
    call routine
    mov ah, 0x4C
    int 0x21
routine:
    mov al, 1
    ret

; o: 40h of 65,535 bytes to FULL.BIN on a disk with less room: the exit
; code is 0 when the count came back short with CF clear
full_disk:
    mov dx, full_name
    xor cx, cx
    mov ah, 0x3C
    int 0x21
    jc fail
    mov bx, ax
    mov cx, 0xFFFF
    xor dx, dx
    mov ah, 0x40
    int 0x21
    jc fail
    cmp ax, 0xFFFF
    je fail
    jmp ok

; ---- helpers ----

; COMSPEC's value from the environment, to DS:DX
comspec:
    push es
    push bx
    mov ah, 0x62
    int 0x21
    mov es, bx
    mov es, [es:0x2C]
    xor di, di
.entry:
    cmp byte [es:di], 0
    je .none
    cmp word [es:di], 'CO'
    jne .skip
    cmp word [es:di + 2], 'MS'
    jne .skip
    cmp word [es:di + 4], 'PE'
    jne .skip
    cmp word [es:di + 6], 'C='
    jne .skip
    lea dx, [di + 8]
    mov ax, es
    mov ds, ax
    pop bx
    pop es
    ret
.skip:
    inc di
    cmp byte [es:di - 1], 0
    jne .skip
    jmp .entry
.none:
    mov ax, 0x4C02
    int 0x21

create_write_x:
    mov cx, 1
create_write:                   ; creates DS:DX, writes CX bytes of data, closes
    call create_write_only
    mov ah, 0x3E
    int 0x21
    jc fail
    ret
create_write_only:
    push cx
    xor cx, cx
    mov ah, 0x3C
    int 0x21
    pop cx
    jc fail
    mov bx, ax
    push dx
    mov dx, data
    mov ah, 0x40
    int 0x21
    pop dx
    jc fail
    cmp ax, cx
    jne fail
    ret

open_read:                      ; opens DS:DX, reads up to 16 bytes to buffer: AX
    mov ax, 0x3D00
    int 0x21
    jc fail
    mov bx, ax
    mov dx, buffer
    mov cx, 16
    mov ah, 0x3F
    int 0x21
    jc fail
    push ax
    mov ah, 0x3E
    int 0x21
    pop ax
    ret

print_z_routine

result:
    jc fail
ok:
    mov ax, 0x4C00
    int 0x21
fail:
    mov ax, 0x4C01
    int 0x21

in_name: db "IN.BIN", 0
out_name: db "OUT.BIN", 0
code_name: db "CODE.BIN", 0
kept_name: db "KEPT.TXT", 0
full_name: db "FULL.BIN", 0
pattern: db "*.*", 0
con_name: db "CON", 0
nul_name: db "nul", 0
aux_name: db "AUX", 0
prn_name: db "PRN.TXT", 0
nul_path: db "C:\SUB\NUL.TXT", 0
clock_name: db "CLOCK$", 0
host_program: db "/bin/sh", 0
drive_program: db "C:\TOOL", 0
data: db "hi", 0, 0
empty_tail: db 0, 13
block: dw 0, empty_tail, 0, 0, 0, 0, 0
cwd: times 64 db 0
buffer: times 16 db 0
mz_end
