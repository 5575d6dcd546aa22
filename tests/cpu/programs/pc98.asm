; The PC-9801 text memory and keyboard BIOS: 'A' in white at the top left,
; then the key read is the exit code.
%include "mz.inc"
mz_begin 0x1000
mz_code
start:
    mov ax, 0xA000
    mov es, ax
    mov word [es:0], 0x0041
    mov ax, 0xA200
    mov es, ax
    mov word [es:0], 0x00E1
    mov ah, 0x00
    int 0x18
    mov ah, 0x4C
    int 0x21
mz_end
