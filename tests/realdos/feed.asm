; FEED.COM: runs a DOS program with its keyboard fed from a script, for the
; DOSBox and DOSBox-X tests of the DOS executables.
;   nasm -f bin -o FEED.COM feed.asm             IBM (INT 16h)
;   nasm -f bin -DPC98 -o FEED98.COM feed.asm    NEC PC-9801 (INT 18h)
;   nasm -f bin -DPLAIN_BIOS -o FEEDP.COM feed.asm
;       IBM, and INT 15h AX=4900h answered as a BIOS without the DOS/V and
;       PS/55 BIOS type query answers it (AH=86h, CF set), for a machine
;       whose BIOS leaves AH as it was (DOSBox-X without its DOS/V)
;
;   FEED SCRIPT.KEY PROGRAM [arguments]
;
; SCRIPT.KEY holds little-endian words. Each is a key code of the machine's
; keyboard BIOS (scan code high, character low) handed to whoever reads the
; keyboard, except:
;   FFFFh  dump the screen to SCRIPT.S0, .S1, ... (the next number each time)
;   FFFEh  the next word is the shift state that the BIOS's shift query
;          (INT 16h AH=02h, INT 18h AH=02h) reports from now on (0: the real
;          keyboard's again)
; Like a typist who waits for the screen, the feeder offers a key only
; once the program has looked for one and found none after the key before:
; the first look after each key read finds the keyboard empty, so a program
; that discards typed-ahead keys discards none of the script.
; When the script runs out while a program waits for a key, the screen goes
; to SCRIPT.END and that program is ended with exit code EEh, so a test
; never hangs. After PROGRAM ends: the screen to SCRIPT.FIN, its exit code
; as three digits to SCRIPT.RC, and FEED ends with the same code.
;
; IBM: a screen dump is the 4000 bytes (80 x 25 cells) of the text buffer
; that INT 10h AH=FEh names (DOS/V's virtual buffer; B800:0000 elsewhere,
; where the call changes nothing), then the video mode (0040:0049), the
; columns (0040:004A), the rows - 1 (0040:0084), the cursor column and row
; (0040:0050, 0040:0051), and a zero byte.
; PC-9801: the 4000 bytes of the character plane A000:0000, the 4000 of the
; attribute plane A200:0000, then the CRT mode (INT 18h AH=0Bh), 80, 24,
; DOS's cursor column - 1 and row - 1 (0060:011C, 0060:0110), and a zero byte.

        cpu     386
        org     100h

%ifdef PC98
KEYBOARD equ 18h
%else
KEYBOARD equ 16h
%endif

start:  jmp     install

previous        dd 0            ; the keyboard BIOS before us
previous15      dd 0            ; INT 15h before us (PLAIN_BIOS)
position        dw 0            ; next word of the script
script_words    dw 0
shift_set       db 0            ; a shift state was given by the script
shift_flags     db 0
looked_once     db 1            ; the program has found the keyboard empty since the last read
dump_digit      db '0'
suffix          dw 0            ; where the name's extension goes in `name`
name            times 80 db 0   ; SCRIPT without its extension, then the suffix
trailer         times 6 db 0

; ---- the keyboard BIOS: INT 16h, INT 18h on the PC-9801 ------------------
keyboard:
%ifdef PC98
        cmp     ah, 00h         ; read
        je      .read
        cmp     ah, 01h         ; sense
        je      .peek
        cmp     ah, 02h         ; shift state
        je      .shift
%else
        cmp     ah, 00h
        je      .read
        cmp     ah, 10h
        je      .read
        cmp     ah, 01h
        je      .peek
        cmp     ah, 11h
        je      .peek
        cmp     ah, 02h
        je      .shift
        cmp     ah, 12h
        je      .shift
%endif
        jmp     far [cs:previous]
.read:  call    next_key
        jc      script_out
        inc     word [cs:position]
        mov     byte [cs:looked_once], 0
        iret
.peek:  cmp     byte [cs:looked_once], 0
        je      .empty
        call    next_key
        jc      script_out
%ifdef PC98
        mov     bh, 1           ; a key waits
%else
        push    bp              ; clear ZF in the caller's flags: a key waits
        mov     bp, sp
        and     word [bp+6], 0FFBFh
        pop     bp
%endif
        iret
.empty: mov     byte [cs:looked_once], 1
%ifdef PC98
        xor     bh, bh          ; no key
%else
        xor     ax, ax
        push    bp              ; set ZF in the caller's flags: no key
        mov     bp, sp
        or      word [bp+6], 0040h
        pop     bp
%endif
        iret
.shift: cmp     byte [cs:shift_set], 0
        je      .real
        mov     al, [cs:shift_flags]
        iret
.real:  jmp     far [cs:previous]

%ifdef PLAIN_BIOS
; ---- INT 15h: the BIOS type query unsupported ------------------------------
bios_type:
        cmp     ax, 4900h
        jne     .other
        mov     ah, 86h
        push    bp              ; set CF in the caller's flags
        mov     bp, sp
        or      word [bp+6], 0001h
        pop     bp
        iret
.other: jmp     far [cs:previous15]
%endif

; AX = the next key of the script, left there; CF set when none is left.
; Dumps and shift changes on the way are carried out.
next_key:
        push    si
.again: mov     si, [cs:position]
        cmp     si, [cs:script_words]
        jae     .none
        shl     si, 1
        mov     ax, [cs:script+si]
        cmp     ax, 0FFFFh
        je      .dump
        cmp     ax, 0FFFEh
        je      .shift
        pop     si
        clc
        ret
.dump:  inc     word [cs:position]
        mov     ax, 'S'
        mov     ah, [cs:dump_digit]
        call    dump_screen
        inc     byte [cs:dump_digit]
        cmp     byte [cs:dump_digit], '9' + 1
        jne     .again
        mov     byte [cs:dump_digit], 'A'
        jmp     .again
.shift: mov     ax, [cs:script+si+2]
        mov     [cs:shift_flags], al
        mov     byte [cs:shift_set], 1
        test    al, al
        jnz     .kept
        mov     byte [cs:shift_set], 0
.kept:  add     word [cs:position], 2
        jmp     .again
.none:  pop     si
        stc
        ret

; The script is used up: the waiting program ends with EEh.
script_out:
        mov     ax, 'E' | ('N' << 8)
        mov     dl, 'D'
        call    dump_screen_3
        mov     ax, 4CEEh
        int     21h

; Writes the screen to `name` + "." + AL AH (dump_screen) or AL AH DL
; (dump_screen_3). Keeps every register.
dump_screen:
        mov     dl, 0
dump_screen_3:
        pusha
        push    ds
        push    es
        push    cs
        pop     ds
        mov     di, [suffix]
        mov     byte [di], '.'
        mov     [di+1], ax
        mov     [di+3], dl
        mov     byte [di+4], 0
%ifdef PC98
        mov     ah, 0Bh
        pushf                   ; the BIOS itself, not through us
        call    far [previous]
        mov     [trailer], al
        mov     word [trailer+1], 80 | (24 << 8)
        mov     ax, 60h
        mov     es, ax
        mov     al, [es:11Ch]
        mov     [trailer+3], al
        mov     al, [es:110h]
        mov     [trailer+4], al
%else
        mov     ax, 40h
        mov     es, ax
        mov     al, [es:49h]
        mov     [trailer], al
        mov     al, [es:4Ah]
        mov     [trailer+1], al
        mov     al, [es:84h]
        mov     [trailer+2], al
        mov     ax, [es:50h]
        mov     [trailer+3], ax
%endif
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, name
        int     21h
        jc      .done
        mov     bx, ax
%ifdef PC98
        mov     ax, 0A000h
        xor     dx, dx
        call    write_plane
        mov     ax, 0A200h
        xor     dx, dx
        call    write_plane
%else
        push    bx
        mov     ax, 0B800h
        mov     es, ax
        xor     di, di
        mov     ah, 0FEh        ; DOS/V: ES:DI = the virtual buffer
        int     10h
        pop     bx
        mov     ax, es
        mov     dx, di
        call    write_plane
%endif
        mov     dx, trailer
        mov     cx, 6
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
.done:  pop     es
        pop     ds
        popa
        ret

; Writes the 4000 bytes at AX:DX to the file BX.
write_plane:
        push    ds
        mov     ds, ax
        mov     cx, 4000
        mov     ah, 40h
        int     21h
        pop     ds
        ret

script  times 2048 dw 0
script_end:

; ---- what runs once, before the program ----------------------------------
install:
        mov     sp, stack_top
        mov     bx, (stack_top - start + 100h + 15) / 16
        mov     ah, 4Ah                 ; keep only what we use
        int     21h
        mov     si, 81h                 ; the command tail
        mov     cl, [80h]
        xor     ch, ch
        add     cx, 81h
        mov     [tail_end], cx
        mov     di, name                ; first word: the script
        call    copy_word
        jc      usage
        mov     di, program             ; second word: the program
        call    copy_word
        jc      usage
        mov     di, child_tail + 1      ; the rest, its leading blank kept
        xor     bx, bx
.rest:  cmp     si, [tail_end]
        jae     .rest_done
        lodsb
        cmp     al, 0Dh
        je      .rest_done
        stosb
        inc     bx
        jmp     .rest
.rest_done:
        mov     byte [di], 0Dh
        mov     [child_tail], bl
        ; the script, read whole
        mov     ax, 3D00h
        mov     dx, name
        int     21h
        jc      no_script
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, script_end - script
        mov     dx, script
        int     21h
        jc      no_script
        shr     ax, 1
        mov     [script_words], ax
        mov     ah, 3Eh
        int     21h
        ; `suffix`: after the last '.' that follows the last '\' of the name
        mov     si, name
        mov     bx, 0
.scan:  lodsb
        test    al, al
        jz      .scanned
        cmp     al, '\'
        jne     .dot
        xor     bx, bx
.dot:   cmp     al, '.'
        jne     .scan
        lea     bx, [si-1]
        jmp     .scan
.scanned:
        test    bx, bx
        jnz     .has_dot
        lea     bx, [si-1]
.has_dot:
        mov     [suffix], bx
        ; the keyboard BIOS through us
        mov     ax, 3500h | KEYBOARD
        int     21h
        mov     [previous], bx
        mov     [previous+2], es
        mov     ax, 2500h | KEYBOARD
        mov     dx, keyboard
        int     21h
%ifdef PLAIN_BIOS
        mov     ax, 3515h
        int     21h
        mov     [previous15], bx
        mov     [previous15+2], es
        mov     ax, 2515h
        mov     dx, bios_type
        int     21h
%endif
        ; the program
        mov     [exec_tail+2], cs
        mov     [exec_fcb1+2], cs
        mov     [exec_fcb2+2], cs
        push    cs
        pop     es
        mov     [kept_sp], sp
        mov     bx, exec_block
        mov     dx, program
        mov     ax, 4B00h
        int     21h
        cli
        mov     bx, cs
        mov     ss, bx
        mov     sp, [cs:kept_sp]
        sti
        mov     ds, bx
        mov     es, bx
        pushf
        push    ds
        lds     dx, [previous]
        mov     ax, 2500h | KEYBOARD
        int     21h
%ifdef PLAIN_BIOS
        push    cs
        pop     ds
        lds     dx, [previous15]
        mov     ax, 2515h
        int     21h
%endif
        pop     ds
        popf
        jc      exec_failed
        mov     ah, 4Dh
        int     21h
        mov     [exit_code], al
        mov     ax, 'F' | ('I' << 8)
        mov     dl, 'N'
        call    dump_screen_3
        ; SCRIPT.RC: the exit code, three digits
        mov     al, [exit_code]
        xor     ah, ah
        mov     bl, 100
        div     bl
        add     al, '0'
        mov     [code_text], al
        mov     al, ah
        xor     ah, ah
        mov     bl, 10
        div     bl
        add     ax, '00'
        mov     [code_text+1], ax
        mov     di, [suffix]
        mov     dword [di], '.RC' ; with its terminating zero
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, name
        int     21h
        jc      .quit
        mov     bx, ax
        mov     ah, 40h
        mov     cx, 3
        mov     dx, code_text
        int     21h
        mov     ah, 3Eh
        int     21h
.quit:  mov     al, [exit_code]
        mov     ah, 4Ch
        int     21h

; Copies the next blank-separated word of the tail at SI to DI, ended by a
; zero; CF set when there is none.
copy_word:
.skip:  cmp     si, [tail_end]
        jae     .none
        lodsb
        cmp     al, ' '
        je      .skip
        cmp     al, 0Dh
        je      .none
        dec     si
.copy:  cmp     si, [tail_end]
        jae     .done
        lodsb
        cmp     al, ' '
        je      .back
        cmp     al, 0Dh
        je      .back
        stosb
        jmp     .copy
.back:  dec     si
.done:  mov     byte [di], 0
        clc
        ret
.none:  stc
        ret

exec_failed:
        mov     dx, exec_failed_text
        jmp     fail
no_script:
        mov     dx, no_script_text
        jmp     fail
usage:  mov     dx, usage_text
fail:   mov     ah, 09h
        int     21h
        mov     ax, 4CFDh
        int     21h

usage_text       db 'usage: FEED SCRIPT.KEY PROGRAM [arguments]', 13, 10, '$'
no_script_text   db 'FEED: the script cannot be read', 13, 10, '$'
exec_failed_text db 'FEED: the program cannot be started', 13, 10, '$'
code_text        db '000'
exit_code        db 0
tail_end         dw 0
kept_sp          dw 0
exec_block       dw 0                   ; our environment
exec_tail        dw child_tail, 0
exec_fcb1        dw empty_fcb, 0
exec_fcb2        dw empty_fcb, 0
empty_fcb        times 37 db 0
child_tail       times 130 db 0
program          times 80 db 0
                 align 2
                 times 512 db 0
stack_top:
