#!/usr/bin/env python3
"""Makes a small-model MZ executable of a linked image, and prints its
segments.

    make_exe.py PROGRAM.elf PROGRAM.bin OUT.EXE

PROGRAM.bin is the image objcopy made of the ELF that link.ld laid out: the
code segment from offset 0, the data segment from the next paragraph. The
header is 32 bytes with no relocations: DOS adds the load segment to the
header's CS and SS, so CS = the code, SS = DS = the data. The memory asked
for beyond the file is exactly what .bss and the stack need (minimum and
maximum alike), so the rest stays free for the program's blocks and the
programs it starts. Fails when a segment passes its limit.
"""
import struct
import subprocess
import sys

SEGMENT_LIMIT = 0x10000
HEADER_PARAGRAPHS = 2


def symbols(elf):
    out = subprocess.run(['nm', elf], capture_output=True, text=True, check=True).stdout
    table = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3:
            table[fields[2]] = int(fields[0], 16)
    return table


def mz_header(file_bytes, extra_paragraphs, ss, sp, cs, ip):
    total = file_bytes + HEADER_PARAGRAPHS * 16
    last_page_bytes, pages = total % 512, (total + 511) // 512
    header = struct.pack('<2s13H', b'MZ', last_page_bytes, pages, 0, HEADER_PARAGRAPHS,
                         extra_paragraphs, extra_paragraphs, ss, sp, 0, ip, cs, 0x1C, 0)
    return header.ljust(HEADER_PARAGRAPHS * 16, b'\0')


def main():
    elf, binary, out = sys.argv[1:4]
    s = symbols(elf)
    image = open(binary, 'rb').read()
    code = s['__code_end']
    code_paragraphs = s['__code_paragraphs']
    data_in_file = len(image) - code_paragraphs * 16
    bss = s['__bss_end'] - s['__bss_start']
    stack_top = s['__stack_top']
    stack = stack_top - s['__bss_end']
    name = out.rsplit('/', 1)[-1]
    # DOS blocks of the program (48h) must lie within the data segment's reach.
    heap_room = SEGMENT_LIMIT - ((stack_top + 15) & ~15)
    print('%s: code segment %d bytes of %d; data segment %d bytes of %d '
          '(data %d, bss %d, stack %d), %d left for memory blocks'
          % (name, code, SEGMENT_LIMIT, stack_top, SEGMENT_LIMIT, data_in_file, bss, stack, heap_room))
    if code > SEGMENT_LIMIT or stack_top > SEGMENT_LIMIT:
        sys.exit('%s: a segment passes 64 KiB' % name)
    extra = (stack_top - data_in_file + 15) // 16
    with open(out, 'wb') as f:
        f.write(mz_header(len(image), extra, code_paragraphs, stack_top, 0, s['_start']))
        f.write(image)


if __name__ == '__main__':
    main()
