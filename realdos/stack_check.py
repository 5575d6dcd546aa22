#!/usr/bin/env python3
"""The stack a DOS executable can ever need, from the compiler's own call
graph, held against the stacks link.ld and start.S give it.

    stack_check.py PROGRAM.elf OUT.EXE OBJECT_DIR...

The compiler (-fcallgraph-info=su) leaves beside each object a .ci file:
every function with its frame in bytes, return address included, and every
call it makes. This walks that graph from the roots on each stack: the
program's (realdos_main, and each constructor of .init_array, which
_start calls with one word pushed) and the handlers' (the Ctrl-Break and
critical-error functions, called by start.S with two words pushed). The
assembly routines of start.S have the frames below. A call through a
pointer may reach each function of the pointer's type whose address the
objects take (a 32- or 16-bit relocation to a function's start, read from
the objects); INDIRECT_CALLS names that type for each function that makes
such calls, and a function missing there fails the check. The deepest chain
plus a reserve (what runs on the program's stack besides the program: the
real machine's BIOS, a DOS/V text driver, hardware interrupts) must fit in
the stack; a recursion, a frame of unbounded size or a call to a function
of unknown frame fails the check, since none of them has a bound.

Writes OUT.EXE.stacks: one line per stack (name, first offset in the data
segment, offset past its end, the deepest chain's bytes), which the tests
that measure the marked stacks read. Exits 1 when a check fails or a
stack is too small, naming the chain, and removes the executable and its
ELF, so that the next build links again.
"""
import os
import re
import struct
import subprocess
import sys

from make_exe import symbols

# Bytes each routine of start.S puts on the stack it is called on: the
# return address, the registers it keeps, and for the INT routines the
# words they push around INT and the INT's own flags and return address.
ASSEMBLY_FRAMES = {
    'realdos_int10': 38, 'realdos_int15': 38, 'realdos_int16': 38,
    'realdos_int18': 38, 'realdos_int21': 38, 'realdos_int28': 38,
    'realdos_int21_exec': 44,   # SS:ESP kept besides
}
# Bytes the inline assembly of a function puts on the stack beyond its
# frame, by the function's symbol: realdos::int21_carry, written into
# find_next, keeps DS, ES and EBP around INT and the INT's flags and
# return address.
INLINE_ASSEMBLY_BYTES = {
    '_ZN8services5msdos9find_nextEPNS0_12SearchRecordE': 14,
}
PROGRAM_ROOT = 'realdos_main'
HANDLER_ROOTS = ('realdos_critical_error', 'realdos_break')
HANDLER_ENTRY_PUSHES = 8         # the two arguments start.S pushes
CONSTRUCTOR_ENTRY_PUSHES = 4     # ESI, kept across each constructor
PROGRAM_RESERVE = 1024           # for the BIOS, a DOS/V driver, hardware interrupts
HANDLER_RESERVE = 256            # for the BIOS calls of the handler's dialog
INDIRECT = '__indirect_call'
# The functions that call through a pointer (as c++filt names them, without
# parameters) and the pointer's type: result and parameters as the graph's
# labels spell them.
INDIRECT_CALLS = {
    'core::handle_key': ('core::BrowseResult', 'core::BrowseState&, uint8_t'),
    'core::(anonymous namespace)::leap': ('bool', ''),
    'core::find_option_text': ('const char*', 'int'),
    'console::shared::move_cells': ('void', 'int, int, int, int'),
    'tree::(anonymous namespace)::walk': ('void', 'int'),
    'dos::(anonymous namespace)::forward_critical': ('dos::CriticalAnswer', 'bool, uint8_t, uint16_t*'),
    'realdos_critical_error': ('services::msdos::Answer', 'bool, uint8_t, uint16_t*'),
    'realdos_break': ('void', ''),
}

NODE = re.compile(r'node: \{ title: "([^"]*)" label: "([^"]*)"(.*)\}')
EDGE = re.compile(r'edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"')
GRAPH = re.compile(r'graph: \{ title: "([^"]*)"')
FRAME = re.compile(r'\\n(\d+) bytes \(([a-z,]+)\)$')


class Graph:
    def __init__(self):
        self.frames = {}     # title -> bytes, None when unbounded
        self.calls = {}      # title -> set of titles
        self.where = {}      # title -> the label's first line, for messages

    def read(self, path):
        """Adds one .ci file; returns its translation unit's file name."""
        unit = None
        for line in open(path, encoding='utf-8', errors='replace'):
            m = GRAPH.match(line)
            if m:
                unit = m.group(1)
                continue
            m = NODE.match(line)
            if m:
                title, label, rest = m.groups()
                if 'shape : ellipse' in rest:
                    continue            # a declaration: defined elsewhere, or not at all
                f = FRAME.search(label)
                if f is None:
                    continue
                self.frames[title] = None if f.group(2) == 'dynamic' else int(f.group(1))
                self.where[title] = label.split('\\n')[0]
                self.calls.setdefault(title, set())
                continue
            m = EDGE.match(line)
            if m:
                self.calls.setdefault(m.group(1), set()).add(m.group(2))
        return unit


def elf_sections(data):
    """The sections of an ELF32 file: (name, type, address, offset, size, link, info)."""
    (shoff,) = struct.unpack_from('<I', data, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from('<HHH', data, 0x2E)
    raw = [struct.unpack_from('<IIIIIIIIII', data, shoff + i * shentsize) for i in range(shnum)]
    names = raw[shstrndx][4]
    def name(off):
        end = data.index(b'\0', names + off)
        return data[names + off:end].decode()
    return [(name(s[0]), s[1], s[3], s[4], s[5], s[6], s[7]) for s in raw]


def address_taken(obj, unit):
    """The call-graph titles of the functions whose address `obj` takes:
    a 32- or 16-bit absolute relocation to the start of a function."""
    data = open(obj, 'rb').read()
    sections = elf_sections(data)
    symtab = next(s for s in sections if s[1] == 2)
    strtab = sections[symtab[5]]
    entries = []
    for i in range(symtab[4] // 16):
        st_name, value, _, info, _, shndx = struct.unpack_from('<IIIBBH', data, symtab[3] + i * 16)
        end = data.index(b'\0', strtab[3] + st_name)
        entries.append((data[strtab[3] + st_name:end].decode(), value, info >> 4, info & 15, shndx))
    def title(sym):
        name, _, bind, _, _ = sym
        return name if bind != 0 else '%s:%s' % (unit, name)   # local ones carry their unit
    functions = {(s[4], s[1]): s for s in entries if s[3] == 2}
    taken = set()
    for name, kind, _, offset, size, link, target in sections:
        if kind != 9:                   # SHT_REL
            continue
        for i in range(size // 8):
            r_offset, r_info = struct.unpack_from('<II', data, offset + i * 8)
            rel_type, sym = r_info & 0xFF, entries[r_info >> 8]
            if rel_type not in (1, 20):  # R_386_32, R_386_16
                continue
            if sym[3] == 2 or (sym[3] == 0 and sym[4] == 0 and sym[0]):   # a function, or one defined elsewhere
                taken.add(title(sym))
            elif sym[3] == 3:            # a section: the addend sits in the relocated bytes
                width = 4 if rel_type == 1 else 2
                place = sections[target][3] + r_offset
                addend = int.from_bytes(data[place:place + width], 'little')
                f = functions.get((sym[4], addend))
                if f is not None:
                    taken.add(title(f))
    return taken


class Deepest:
    """The deepest chain from each function, with recursion refused."""

    def __init__(self, graph, indirect_targets):
        self.graph = graph
        self.indirect = indirect_targets
        self.done = {}
        self.problems = []

    def callees(self, title):
        for callee in sorted(self.graph.calls.get(title, ())):
            if callee != INDIRECT:
                yield self.known(callee)
                continue
            caller = demangle(title)
            if caller not in INDIRECT_CALLS:
                self.problems.append('%s calls through a pointer of a type not known here (INDIRECT_CALLS)'
                                     % caller)
                continue
            wanted = INDIRECT_CALLS[caller]
            targets = [t for t in sorted(self.indirect) if signature(self.graph.where[t]) == wanted]
            if not targets:
                self.problems.append('%s calls through a pointer to %s (%s), and no such function '
                                     'has its address taken' % ((caller,) + wanted))
            yield from targets

    def known(self, callee):
        # A complete-object constructor or destructor is the base one's alias.
        if callee not in self.graph.frames:
            for alias, base in (('C1E', 'C2E'), ('D1E', 'D2E')):
                if alias in callee and callee.replace(alias, base) in self.graph.frames:
                    return callee.replace(alias, base)
        return callee

    def depth(self, title, path=()):
        """(bytes, chain) of the deepest chain from `title`."""
        if title in self.done:
            return self.done[title]
        if title in path:
            self.problems.append('a recursion, which has no bound: ' + ' -> '.join(
                self.name(t) for t in path[path.index(title):] + (title,)))
            return 0, [title]
        if title in ASSEMBLY_FRAMES:
            return ASSEMBLY_FRAMES[title], [title]
        if title not in self.graph.frames:
            self.problems.append('%s calls %s, whose frame is not known' % (self.name(path[-1]), title))
            return 0, [title]
        frame = self.graph.frames[title]
        if frame is None:
            self.problems.append('%s has a frame of unbounded size' % self.name(title))
            frame = 0
        frame += INLINE_ASSEMBLY_BYTES.get(title, 0)
        best = (0, [])
        for callee in self.callees(title):
            d = self.depth(callee, path + (title,))
            if d[0] > best[0]:
                best = d
        result = (frame + best[0], [title] + best[1])
        self.done[title] = result
        return result

    def name(self, title):
        return self.graph.where.get(title, title)


def demangle(title):
    """A call-graph title as c++filt names it, without parameters or clone."""
    mangled = title.rsplit(':', 1)[-1]
    name = subprocess.run(['c++filt', mangled], capture_output=True, text=True, check=True).stdout.strip()
    anonymous = '(anonymous namespace)'
    return name.replace(anonymous, '\0').split('(', 1)[0].replace('\0', anonymous)


def signature(label):
    """(result, parameters) of a function's label, "RESULT NAME(PARAMETERS)"."""
    open_paren = label.find('(')
    head = label[:open_paren]
    return head[:head.rfind(' ')] if ' ' in head else '', label[open_paren + 1:label.rfind(')')]


def init_array(elf, table):
    """The constructors _start calls, by their symbols."""
    data = open(elf, 'rb').read()
    sections = elf_sections(data)
    by_address = {v: k for k, v in table.items()}
    start, end = table['__init_array_start'], table['__init_array_end']
    _, _, address, offset, _, _, _ = next(s for s in sections if s[0] == '.data')
    words = data[offset + start - address:offset + end - address]
    return [by_address.get(w) for (w,) in struct.iter_unpack('<I', words)]


def main():
    elf, out, *object_dirs = sys.argv[1:]
    graph = Graph()
    taken = set()
    for top in object_dirs:
        for folder, _, files in os.walk(top):
            for f in files:
                if f.endswith('.ci'):
                    unit = graph.read(os.path.join(folder, f))
                    obj = os.path.join(folder, f[:-3] + '.obj')
                    if os.path.exists(obj):
                        taken |= address_taken(obj, unit)
    taken &= set(graph.frames)
    table = symbols(elf)
    deepest = Deepest(graph, taken)
    name = os.path.basename(out)

    program = deepest.depth(PROGRAM_ROOT)
    for constructor in init_array(elf, table):
        titles = [t for t in graph.frames if t == constructor or t.endswith(':' + str(constructor))]
        for t in titles:
            d = deepest.depth(t)
            if d[0] + CONSTRUCTOR_ENTRY_PUSHES > program[0]:
                program = (d[0] + CONSTRUCTOR_ENTRY_PUSHES, d[1])
    handler = max((deepest.depth(root) for root in HANDLER_ROOTS), key=lambda d: d[0])
    handler = (handler[0] + HANDLER_ENTRY_PUSHES, handler[1])

    stacks = [
        ('program', table['__stack_bottom'], table['__stack_top'], program, PROGRAM_RESERVE),
        ('handler', table['realdos_handler_stack_bottom'], table['realdos_handler_stack_top'],
         handler, HANDLER_RESERVE),
    ]
    failed = list(deepest.problems)
    # A function named above that is gone (renamed, or inlined into its
    # callers) would leave its assembly's bytes uncounted.
    for title in sorted(INLINE_ASSEMBLY_BYTES):
        if title not in graph.frames:
            failed.append('%s, whose inline assembly INLINE_ASSEMBLY_BYTES counts, is not in the '
                          'call graph' % title)
    with open(out + '.stacks', 'w') as f:
        for stack, bottom, top, (need, chain), reserve in stacks:
            f.write('%s %d %d %d\n' % (stack, bottom, top, need))
            size = top - bottom
            print('%s: %s stack %d bytes, deepest chain %d, %d kept for what else runs on it'
                  % (name, stack, size, need, reserve))
            if need + reserve > size:
                failed.append('the %s stack (%d bytes) is too small for its deepest chain (%d bytes) '
                              'and %d more:\n    %s' % (stack, size, need, reserve,
                                                        '\n    '.join(deepest.name(t) for t in chain)))
    for problem in failed:
        print('%s: %s' % (name, problem), file=sys.stderr)
    if failed:
        for f in (out, elf):
            if os.path.exists(f):
                os.remove(f)
        sys.exit(1)


if __name__ == '__main__':
    main()
