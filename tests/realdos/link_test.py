#!/usr/bin/env python3
"""The linked DOS executables, ZOLT.EXE and ZOLT98.EXE (ZOLT98.EXE has no
PC-9801 emulator to run in here): nothing left undefined and no 64-bit
division helper, which the 16-bit target does not have; no instruction
newer than the 386; an MZ header that
DOS loads as the small model (no relocations, SS above the code, SP inside
the data segment); each segment within 64 KiB, and a link that would pass
either limit refused by the linker script; and room beyond the stack,
within the data segment's reach, for the memory blocks the program holds at
once (the screen save buffer, the file list window and its name buffer).
"""
import os
import struct
import subprocess
import sys
import tempfile

SOURCE = os.environ.get('ZOLT_SOURCE_DIR') or os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(SOURCE, 'build-dos')
# Instructions a 386 lacks (DOSBox's normal core hangs on CMOV).
LATER_INSTRUCTIONS = ('cmov', 'bswap', 'cmpxchg', 'xadd', 'cpuid', 'rdtsc')
DIVISION_HELPERS = {'__udivdi3', '__divdi3', '__umoddi3', '__moddi3', '__udivmoddi4', '__divmoddi4'}
# 260 x 24 bytes of saved screen, 120 x 20 of the file list window, 512
# names of 13 bytes, each block behind a 16-byte DOS arena header.
BLOCKS_HELD_AT_ONCE = 6240 + 2400 + 6656 + 3 * 16

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def symbols(elf):
    out = subprocess.run(['nm', elf], capture_output=True, text=True, check=True).stdout
    table, undefined = {}, []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 2 and fields[0] == 'U':
            undefined.append(fields[1])
        elif len(fields) == 3:
            table[fields[2]] = int(fields[0], 16)
    return table, undefined


def check_executable(name):
    elf = os.path.join(OUT, name + '.elf')
    exe = os.path.join(OUT, name)
    table, undefined = symbols(elf)
    check(not undefined, '%s: undefined symbols %s' % (name, undefined))
    helpers = DIVISION_HELPERS & set(table)
    check(not helpers, '%s: 64-bit division helpers linked in: %s' % (name, sorted(helpers)))
    code_listing = subprocess.run(['objdump', '-d', '-m', 'i8086', elf], capture_output=True,
                                  text=True, check=True).stdout
    later = sorted({w for line in code_listing.splitlines() for w in line.split('\t')[-1:]
                    for op in LATER_INSTRUCTIONS if w.startswith(op)})
    check(not later, '%s: instructions a 386 does not have: %s' % (name, later))
    data = open(exe, 'rb').read()
    (magic, last_page, pages, relocations, header_paragraphs, min_alloc, max_alloc, ss, sp, _,
     ip, cs, relocation_table, _) = struct.unpack('<2s13H', data[:28])
    check(magic == b'MZ' and relocations == 0 and header_paragraphs == 2,
          '%s: a 32-byte MZ header without relocations' % name)
    check((pages - 1) * 512 + (last_page or 512) == len(data), '%s: the header gives the file size' % name)
    check(cs == 0 and ip == table['_start'], '%s: execution starts at _start' % name)
    code = table['__code_end']
    check(code <= 0x10000, '%s: code segment %d bytes, over 64 KiB' % (name, code))
    check(ss * 16 >= code and ss == table['__code_paragraphs'], '%s: SS is the paragraph after the code' % name)
    check(sp == table['__stack_top'] and sp <= 0xFFFC, '%s: SP %#x inside the data segment' % (name, sp))
    data_in_file = len(data) - 32 - ss * 16
    check(min_alloc == max_alloc and data_in_file + min_alloc * 16 >= sp,
          '%s: the memory asked for holds .bss and the stack, and no more' % name)
    room = 0x10000 - ((sp + 15) & ~15)
    check(room >= BLOCKS_HELD_AT_ONCE, '%s: %d bytes beyond the stack for memory blocks, %d needed'
          % (name, room, BLOCKS_HELD_AT_ONCE))
    print('%s: code segment %d bytes, data segment %d bytes, %d bytes for memory blocks'
          % (name, code, sp, room))


# Programs just past each limit, linked with the executables' script: the
# link must refuse them with the script's message (DOSBox would not notice).
OVERSIZED = (
    ('code', '.section .text.start\n.globl _start\n_start:\n.fill 0x10001, 1, 0x90\n',
     'the code segment would pass 64 KiB'),
    ('data', '.section .text.start\n.globl _start\n_start:\nret\n.bss\n.fill 0xE400, 1, 0\n',
     'the data segment would pass 64 KiB'),
)


def check_limits(work):
    script = os.path.join(SOURCE, 'realdos', 'link.ld')
    for what, source, message in OVERSIZED:
        obj, elf = os.path.join(work, what + '.o'), os.path.join(work, what + '.elf')
        subprocess.run(['as', '--32', '-o', obj, '-'], input=source, text=True, check=True)
        link = subprocess.run(['ld', '-m', 'elf_i386', '-T', script, '-o', elf, obj],
                              capture_output=True, text=True)
        check(link.returncode != 0 and message in link.stderr,
              'a %s segment over 64 KiB: the link must fail with "%s", got %d %s'
              % (what, message, link.returncode, link.stderr.strip()))


def main():
    with tempfile.TemporaryDirectory(prefix='zolt-link.') as work:
        check_limits(work)
    for name in ('ZOLT.EXE', 'ZOLT98.EXE'):
        if not os.path.exists(os.path.join(OUT, name)):
            sys.exit('missing %s (scripts/build-dos.sh makes it)' % os.path.join(OUT, name))
        check_executable(name)
    for f in failures:
        print('FAIL:', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
