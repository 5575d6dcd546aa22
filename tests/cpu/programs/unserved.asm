; Calls a disk BIOS the machine does not have.
%include "mz.inc"
mz_begin 0x1000
mz_code
start:
    mov ah, 0x02
    int 0x13
    exit 0
mz_end
