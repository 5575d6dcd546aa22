#!/usr/bin/env python3
"""The linked DOS executables, ZOLT.EXE and ZOLT98.EXE (ZOLT98.EXE has no
PC-9801 emulator to run in here): nothing left undefined and no 64-bit
division helper, which the 16-bit target does not have; no instruction
newer than the 386 (CET's endbr32 and the multi-byte nop of later CPUs
among them, and the listing check shown to see them); an MZ header that
DOS loads as the small model (no relocations, SS above the code, SP inside
the data segment); each segment within 64 KiB, and a link that would pass
either limit, or hold a section a DOS executable cannot (a CET note,
relocations), refused by the linker script; room beyond the stack, within
the data segment's reach, for the memory blocks the program holds at once
(the screen save buffer, the file list window and its name buffer); and
the stack check of the build (stack_check.py) passing on the program's
call graph and failing on the same graph with a frame grown past the
stack, a recursion or a call through a pointer it does not know.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SOURCE = os.environ.get('ZOLT_SOURCE_DIR') or os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(os.environ.get('ZOLT_BUILD_DIR') or os.path.join(SOURCE, 'build'), 'dos')
# Instructions a 386 lacks (DOSBox's normal core hangs on CMOV).
LATER_INSTRUCTIONS = ('cmov', 'bswap', 'cmpxchg', 'xadd', 'cpuid', 'rdtsc', 'endbr', 'nopw', 'nopl',
                      'popcnt', 'lzcnt', 'tzcnt', 'movbe', 'sysenter', 'fcomi', 'fucomi')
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


def later_instructions(elf):
    """The mnemonics in the code of `elf` that a 386 does not have."""
    listing = subprocess.run(['objdump', '-d', '-m', 'i8086', elf], capture_output=True,
                             text=True, check=True).stdout
    return sorted({w.split()[0] for line in listing.splitlines() for w in line.split('\t')[-1:]
                   for op in LATER_INSTRUCTIONS if w.startswith(op)})


def check_executable(name):
    elf = os.path.join(OUT, name + '.elf')
    exe = os.path.join(OUT, name)
    table, undefined = symbols(elf)
    check(not undefined, '%s: undefined symbols %s' % (name, undefined))
    helpers = DIVISION_HELPERS & set(table)
    check(not helpers, '%s: 64-bit division helpers linked in: %s' % (name, sorted(helpers)))
    later = later_instructions(elf)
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
    ('data', '.section .text.start\n.globl _start\n_start:\nret\n.bss\n.fill 0xF800, 1, 0\n',
     'the data segment would pass 64 KiB'),
    ('CET note', '.section .text.start\n.globl _start\n_start:\nret\n'
     '.section .note.gnu.property,"a"\n.long 4, 12, 5\n.asciz "GNU"\n.long 0xc0000002, 4, 3\n',
     'a section a DOS executable cannot hold'),
    ('unwind table', '.section .text.start\n.globl _start\n_start:\nret\n'
     '.section .eh_frame,"a"\n.long 0, 0\n',
     'a section a DOS executable cannot hold'),
)
# Code of later CPUs, as a compiler with other defaults emits it (CET's
# entry mark, the alignment nops of a newer -march).
LATER_CODE = ('.code16\n.section .text.start\n.globl _start\n_start:\nendbr32\n'
              '.byte 0x66, 0x0f, 0x1f, 0x44, 0x00, 0x00\nret\n')


def check_limits(work):
    script = os.path.join(SOURCE, 'realdos', 'link.ld')
    for what, source, message in OVERSIZED:
        obj, elf = os.path.join(work, what + '.o'), os.path.join(work, what + '.elf')
        subprocess.run(['as', '--32', '-o', obj, '-'], input=source, text=True, check=True)
        link = subprocess.run(['ld', '-m', 'elf_i386', '-T', script, '-o', elf, obj],
                              capture_output=True, text=True)
        check(link.returncode != 0 and message in link.stderr,
              'a %s: the link must fail with "%s", got %d %s'
              % (what, message, link.returncode, link.stderr.strip()))
    obj, elf = os.path.join(work, 'later.o'), os.path.join(work, 'later.elf')
    subprocess.run(['as', '--32', '-o', obj, '-'], input=LATER_CODE, text=True, check=True)
    subprocess.run(['ld', '-m', 'elf_i386', '-T', script, '-o', elf, obj], check=True)
    found = later_instructions(elf)
    check('endbr32' in found and any(op.startswith('nop') for op in found),
          'the listing check must see endbr32 and a multi-byte nop, saw %s' % found)


def run_stack_check(work, name, edit):
    """stack_check.py on a copy of `name`'s call graph, changed by `edit`
    (title -> lines of its .ci file); its exit code and messages."""
    graph = os.path.join(work, name + '.graph')
    for top in (name + '.elf.dir', 'zolt_dos_runtime.dir'):
        shutil.copytree(os.path.join(OUT, 'CMakeFiles', top), os.path.join(graph, top))
    for folder, _, files in os.walk(graph):
        for f in files:
            if f.endswith('.ci'):
                path = os.path.join(folder, f)
                lines = edit(open(path).read().splitlines())
                open(path, 'w').write('\n'.join(lines) + '\n')
    elf = os.path.join(work, name + '.elf')
    shutil.copy(os.path.join(OUT, name + '.elf'), elf)
    run = subprocess.run([sys.executable, os.path.join(SOURCE, 'realdos', 'stack_check.py'), elf,
                          os.path.join(work, name), os.path.join(graph, name + '.elf.dir'),
                          os.path.join(graph, 'zolt_dos_runtime.dir')], capture_output=True, text=True)
    shutil.rmtree(graph)
    return run.returncode, run.stdout + run.stderr


WALK = 'tree/scanner.cpp:_ZN4tree12_GLOBAL__N_14walk'


def grown_frame(lines):
    """The scanner's walk with a frame as large as the old recursion's 32 levels."""
    return [re.sub(r'\\n\d+ bytes \(', r'\\n14000 bytes (', l) if ('title: "' in l and WALK in l) else l
            for l in lines]


def recursion(lines):
    """The scanner's walk calling itself."""
    out = list(lines)
    for l in lines:
        m = re.match(r'node: \{ title: "([^"]*%s[^"]*)"' % re.escape(WALK), l)
        if m:
            out.append('edge: { sourcename: "%s" targetname: "%s" label: "" }' % (m.group(1), m.group(1)))
    return out


def unknown_pointer(lines):
    """A call through a pointer from a function INDIRECT_CALLS does not name."""
    out = list(lines)
    for l in lines:
        m = re.match(r'node: \{ title: "([^"]*_ZN4tree10scan_drive[^"]*)"', l)
        if m:
            out.append('edge: { sourcename: "%s" targetname: "__indirect_call" label: "" }' % m.group(1))
    return out


def check_stack_check(work):
    for name in ('ZOLT.EXE', 'ZOLT98.EXE'):
        code, said = run_stack_check(work, name, lambda lines: lines)
        check(code == 0 and 'deepest chain' in said, '%s: the stack check passes: %s' % (name, said))
        stacks = open(os.path.join(work, name + '.stacks')).read().split()
        check(len(stacks) == 8 and stacks[0] == 'program' and stacks[4] == 'handler',
              '%s: the stack check writes both stacks: %s' % (name, stacks))
        for edit, message in ((grown_frame, 'too small for its deepest chain'),
                              (recursion, 'a recursion'),
                              (unknown_pointer, 'calls through a pointer of a type not known')):
            code, said = run_stack_check(work, name, edit)
            check(code == 1 and message in said and not os.path.exists(os.path.join(work, name + '.elf')),
                  '%s: the stack check refuses %s (and removes the ELF): exit %d, %s'
                  % (name, edit.__doc__, code, said))


def main():
    for name in ('ZOLT.EXE', 'ZOLT98.EXE'):
        if not os.path.exists(os.path.join(OUT, name)):
            sys.exit('missing %s (the build\'s dos_executables target makes it)' % os.path.join(OUT, name))
    with tempfile.TemporaryDirectory(prefix='zolt-link.') as work:
        check_limits(work)
        check_stack_check(work)
    for name in ('ZOLT.EXE', 'ZOLT98.EXE'):
        check_executable(name)
    for f in failures:
        print('FAIL:', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
