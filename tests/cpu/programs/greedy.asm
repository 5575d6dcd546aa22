; Asks for more memory than any machine has.
%include "mz.inc"
mz_begin 0xFFFF
mz_code
start:
    exit 0
mz_end
