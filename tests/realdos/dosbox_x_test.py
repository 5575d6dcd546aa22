#!/usr/bin/env python3
"""The DOS executables on an independent machine, DOSBox-X (npm `emulators`,
its WebAssembly build under node: dosbox_x.js), set beside the same trees
and keys on the emulated machine (zolt_feed, zolt98_feed).

    dosbox_x_test.py MACHINE TREE

MACHINE: pc98 (ZOLT98.EXE on machine=pc98), dosv (ZOLT.EXE on DOS/V,
dosv=jp: Japanese), color (ZOLT.EXE on the plain colour display, English),
svga (ZOLT.EXE on DOSBox-X's svga_s3 as it is). DOSBox-X's BIOS answers
INT 15h AX=4900h, the DOS/V and PS/55 BIOS type query, by leaving AH as it
was, where a BIOS without the query sets AH=86h; the program takes any
other AH for a DOS/V BIOS, so on svga it runs the DOS/V display (80 x 25)
with the English profile, beside zolt on DOS/V in English, and for color
the feeder (FEEDP.COM) answers the query as a plain BIOS does.
TREE: one of TREES below. The executables run from the disk image the build
made (ZOLT.IMG, ZOLT98.HDM), mounted as A:; the tree is a FAT image made
here with mtools from the same entries as the host folder, mounted as C:.
Keys come from FEED.COM / FEED98.COM (feed.asm) hooking the keyboard BIOS.

Two starts: the first scans the tree and takes the keys of `scripts`
(screens dumped between them), ending with W and RETURN on the tree's
target directory; the second starts there, reads VOVORU.DAT and ends with
ESC. Compared: every screen (rows 1 to 24, character and attribute of
every cell), the exit codes, the directory DOS is left in, and the bytes of
VOVORU.DAT after W.

What differs between the machines and is no fault, and so is left out of
the comparison: DOSBox-X has its own drive Z: (the host side maps an empty
Z: so that both count 26 drives); on the PC-9801 row 25 holds DOS's
function-key row, and the attribute plane's odd bytes, which the hardware
does not have, read FFh there; each start begins on a cleared screen, so
the DOS text that the PC-9801 program leaves right of column 65 is blank
on both. H is fed on the IBM machines only: DOSBox-X's shell on the
PC-9801 reads its keys without INT 18h. (The emulated machine's shell takes
the keys up to RETURN, as DOSBox-X's does with EXIT.) After the shell, the
text it left right of column 65 stays on DOSBox-X, and the screen the
program restores at its end is the one the shell left, where the
emulated machine's shell wrote to the terminal: those dumps are compared
in columns 1 to 65, the last not at all.

ZOLT_KEEP_WORK=1 keeps the work files (they are kept after a failure or
an error).
Needs ZOLT_BUILD_DIR (the feeders, and the images in its dos/); node
with tests/realdos/node_modules (scripts/setup.sh), nasm and mtools.
"""
import os
import shutil
import subprocess
import sys
import struct
import tempfile
import time

from feed_files import QUIET_MACHINE, dump_files, read, write_script

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get('ZOLT_SOURCE_DIR') or os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get('ZOLT_BUILD_DIR') or os.path.join(SOURCE, 'build')
DOS_DIR = os.path.join(BUILD, 'dos')
ENV = dict(os.environ, TZ='UTC', LANG='C', LC_ALL='C', MTOOLS_NO_VFAT='1')

MACHINES = {
    'pc98': dict(conf='[dosbox]\nmachine=pc98\n', image='ZOLT98.HDM', exe='ZOLT98.EXE',
                 feeder='zolt98_feed', feed='FEED98.COM', nasm=['-DPC98'], host=[]),
    'dosv': dict(conf='[dosbox]\nmachine=svga_s3\n[dosv]\ndosv=jp\n', image='ZOLT.IMG', exe='ZOLT.EXE',
                 feeder='zolt_feed', feed='FEED.COM', nasm=[], host=['--display=dosv', '--japanese']),
    'color': dict(conf='[dosbox]\nmachine=svga_s3\n', image='ZOLT.IMG', exe='ZOLT.EXE',
                  feeder='zolt_feed', feed='FEEDP.COM', nasm=['-DPLAIN_BIOS'], host=['--display=color']),
    'svga': dict(conf='[dosbox]\nmachine=svga_s3\n', image='ZOLT.IMG', exe='ZOLT.EXE',
                 feeder='zolt_feed', feed='FEED.COM', nasm=[], host=['--display=dosv']),
}

CONF = """{machine}memsize=16
startbanner=false
""" + QUIET_MACHINE + """[autoexec]
@echo off
mount d .
imgmount a {image} -t floppy
imgmount c TREE.IMG -t floppy
c:
cls
d:\\{feed} d:\\RUN1.KEY a:\\{exe}
cd > d:\\RUN1.CD
cls
d:\\{feed} d:\\RUN2.KEY a:\\{exe}
cd > d:\\RUN2.CD
echo ZOLT-SESSION-DONE
"""

# ---- the trees ---------------------------------------------------------------------
#
# A tree is a list of entries (path below C:\ with '/', size or None for a
# directory), each directory's entries in byte order of their names: the
# order DOS lists them in on both machines (a FAT directory in the order
# they were made, the emulated machine's by name).


def chain_of(name, depth):
    return ['/'.join([name] * d) for d in range(1, depth + 1)]


def files_in(folder, names, size=lambda i: 37 * i % 1000 + 5):
    return [(folder + '/' + n, size(i)) for i, n in enumerate(names)]


def plain_tree():
    dirs = (['ALPHA', 'ALPHA/ONE', 'ALPHA/THREE', 'ALPHA/TWO', 'BETA', 'GAMMA', 'GAMMA/DEEP',
             'GAMMA/DEEP/DEEPER'] + ['P%02d' % i for i in range(1, 26)] + ['ZULU'])
    return ([(d, None) for d in dirs]
            + files_in('ZULU', ['DATA.BIN', 'NOTES.TXT', 'README'], lambda i: (4096, 120, 7)[i]))


def chain_tree():
    # C:\A\A\...\A, 32 levels: the 66 characters of the longest DOS path;
    # then D, E, F beside the chain, after it in the tree.
    return ([(d, None) for d in chain_of('A', 32)] + files_in('/'.join(['A'] * 32), ['BOTTOM.TXT'])
            + [('D', None), ('E', None), ('F', None)])


def wide_tree():
    # 40 x 26 + 40 = 1,080 directories: past the 1,024 of the tree table.
    out = []
    for top in range(40):
        out.append(('D%02d' % top, None))
        out += [('D%02d/S%02d' % (top, sub), None) for sub in range(26)]
    return out


def files_tree():
    # A folder of 600 files, more than the 512 names of a file list.
    return ([('AAA', None), ('FILES', None)]
            + files_in('FILES', ['F%04d.DAT' % i for i in range(600)])
            + [('ZZZ', None)])


def limits_tree():
    # Names of 8 + 3 characters down to a path of exactly 66 characters
    # (C:\ABCDEFGH.IJK\...\ABCDEFGH.IJ), files with 8.3 names at its bottom.
    long_names = ['ABCDEFGH.IJK'] * 4 + ['ABCDEFGH.IJ']
    chain = ['/'.join(long_names[:d]) for d in range(1, 6)]
    assert len('C:\\' + chain[-1]) == 66
    return ([('ABCDEFGH', None), (chain[0], None)] + [(c, None) for c in chain[1:]]
            + files_in(chain[-1], ['ABCDEFGH.IJK', 'X.Y', 'ZZZZZZZZ'])
            + [('X.Y', None), ('ZZZZZZZZ.ZZZ', None)])


# Each tree with the keys that bring the cursor from the root to its target
# directory (the file list, the dialogs, W and RETURN are done there) and
# the keys used inside its file list.
TREES = {
    'plain': (plain_tree, ['>'], []),
    'chain': (chain_tree, ['Down'] * 32, []),
    'wide': (wide_tree, ['>'], []),
    'files': (files_tree, ['Down', 'Down'], ['PgDn', 'PgDn', 'End', 'PgUp']),
    'limits': (limits_tree, ['Down'] * 6, []),
}


TABLE = 1024   # the nodes of the tree table, the root among them


def target_of(tree, moves):
    """The DOS path of the directory `moves` bring the cursor to from the root,
    in the tree as the table holds it (the first directories in scan order)."""
    dirs = [p for p, size in tree if size is None]
    order = []

    def walk(parent):
        for d in dirs:
            if d.rpartition('/')[0] == parent:
                order.append(d)
                walk(d)
    walk('')
    order = order[:TABLE - 1]
    at = -1   # the root
    for m in moves:
        at = len(order) - 1 if m == '>' else at + 1
    return 'C:\\' + order[at].replace('/', '\\')


# ---- making the drives ------------------------------------------------------------

WHEN = 946684800   # 2000-01-01 00:00 UTC; file i is i days and a minute later


def make_host(root, tree):
    os.makedirs(root)
    for i, (path, size) in enumerate(tree):
        full = os.path.join(root, path)
        if size is None:
            os.makedirs(full)
            continue
        with open(full, 'wb') as f:
            f.write(b'z' * size)
        os.utime(full, (WHEN + i * 86460, WHEN + i * 86460))


def mtools(*args):
    done = subprocess.run(list(args), capture_output=True, text=True, env=ENV)
    if done.returncode != 0:
        sys.exit('%s failed: %s' % (args[0], done.stderr.strip()))


def make_image(image, root, tree):
    """A 2.88 MB FAT floppy with the entries of `tree`, made in the tree's
    order; files keep their times (mcopy -m) and get no archive bit, as
    the emulated machine sets none."""
    mtools('mformat', '-C', '-i', image, '-f', '2880', '::')
    batch, kind = [], None

    def flush():
        if not batch:
            return
        if kind == 'dirs':
            mtools('mmd', '-i', image, *['::' + p for p in batch])
        else:
            folder = batch[0].rpartition('/')[0]
            mtools('mcopy', '-m', '-i', image, *[os.path.join(root, p) for p in batch], '::' + folder + '/')
            mtools('mattrib', '-i', image, '-a', *['::' + p for p in batch])
        batch.clear()
    for path, size in tree:
        this = 'dirs' if size is None else 'files:' + path.rpartition('/')[0]
        if this != kind:
            flush()
            kind = this
        batch.append(path)
    flush()


def image_file(image, name):
    done = subprocess.run(['mtype', '-i', image, '::' + name], capture_output=True, env=ENV)
    return done.stdout if done.returncode == 0 else None


# The geometry of each disk image the build makes: bytes a sector, sectors
# a track, heads, cylinders; and the FAT media byte.
IMAGE_GEOMETRY = {'ZOLT.IMG': (512, 18, 2, 80, 0xF0), 'ZOLT98.HDM': (1024, 8, 2, 77, 0xFE)}


def image_faults(path):
    """What is wrong with the disk image at `path`: its size or the BIOS
    parameter block of its boot sector against its geometry."""
    sector, per_track, heads, cylinders, media = IMAGE_GEOMETRY[os.path.basename(path)]
    blob = read(path)
    faults = []
    if len(blob) != sector * per_track * heads * cylinders:
        faults.append('%s: %d bytes' % (path, len(blob)))
    bpb = struct.unpack_from('<HBHBHHBHHH', blob, 11)
    if (bpb[0], bpb[5], bpb[6], bpb[8], bpb[9]) != (sector, per_track * heads * cylinders, media,
                                                    per_track, heads):
        faults.append('%s: boot sector geometry %s' % (path, bpb))
    return faults


# ---- the key scripts --------------------------------------------------------------

DUMP = 0xFFFF


def key_codes(feeder, names):
    """The build's key codes of `names` (zolt_feed --codes)."""
    unique = sorted(set(names))
    out = subprocess.run([feeder, '--codes'] + unique, check=True, capture_output=True, text=True).stdout
    return dict(zip(unique, (int(c, 16) for c in out.split())))


def scripts(feeder, moves, list_keys, shell):
    """RUN1: the first screen, cursor keys, the last directory, the target
    with its file list, the help window and the drive dialog there, the DOS
    shell of H left with EXIT (where `shell`), W, RETURN; RUN2: the screen
    read from VOVORU.DAT, the root, ESC. A dump (screen) after each step.
    Returns both scripts' words and the number of RUN1's first dump after
    the shell (None without it)."""
    run1 = [[], ['Down'], ['PgDn'], ['Up'], ['>'], ['<'] + moves, ['Space']]
    run1 += [[k] for k in list_keys]
    run1 += [['Esc'], ['Help'], ['Esc'], ['L'], ['Esc']]
    after_shell = None
    if shell:
        # DOSBox-X's shell looks at the keyboard again after EXIT: the key
        # it may find there is one the program has nothing bound to.
        run1.append(['H', 'E', 'X', 'I', 'T', 'Enter', 'x'])
        after_shell = len(run1) - 1
    run1 += [['W', 'Enter']]
    run2 = [[], ['<'], ['Esc']]
    names = [k for step in run1 + run2 for k in step]
    codes = key_codes(feeder, names)

    def words(steps):
        out = []
        for i, step in enumerate(steps):
            out += [codes[k] for k in step]
            if i + 1 < len(steps):
                out.append(DUMP)
        return out
    return words(run1), words(run2), after_shell


# ---- the runs --------------------------------------------------------------------


def run_dosbox_x(work, machine, tree, run1, run2):
    """One DOSBox-X session in `work/x`; its files afterwards in work/x/after."""
    m = MACHINES[machine]
    folder = os.path.join(work, 'x')
    os.makedirs(folder)
    subprocess.run(['nasm', '-f', 'bin'] + m['nasm'] + ['-o', os.path.join(folder, m['feed']),
                    os.path.join(HERE, 'feed.asm')], check=True)
    shutil.copy(os.path.join(DOS_DIR, m['image']), folder)
    make_host(os.path.join(work, 'image-files'), tree)
    make_image(os.path.join(folder, 'TREE.IMG'), os.path.join(work, 'image-files'), tree)
    write_script(os.path.join(folder, 'RUN1.KEY'), run1)
    write_script(os.path.join(folder, 'RUN2.KEY'), run2)
    with open(os.path.join(folder, 'dosbox.conf'), 'w') as f:
        f.write(CONF.format(machine=m['conf'], image=m['image'], exe=m['exe'], feed=m['feed']))
    # The WebAssembly build traps now and then ("RuntimeError: unreachable",
    # dosbox_x.js exit code 4): such a session runs again from the start.
    # The PC-9801 does so in about 4 starts of 10, while it boots (1.3 s),
    # and on a machine with three busy processes to each processor in most
    # starts (20 in a row were seen there), so the sessions are tried again
    # for as long as the case's time allows, not a number of times.
    deadline = time.monotonic() + 300   # a last session may take its 240 s: within the case's 600
    attempt = 0
    while attempt == 0 or time.monotonic() < deadline:
        attempt += 1
        shutil.rmtree(os.path.join(folder, 'after'), ignore_errors=True)
        done = subprocess.run(['node', os.path.join(HERE, 'dosbox_x.js'), folder, '240'],
                              capture_output=True, text=True, timeout=300)
        if done.returncode == 0:
            return os.path.join(folder, 'after')
        if done.returncode != 4:
            sys.exit('DOSBox-X session failed (exit code %d):\n%s' % (done.returncode, done.stderr[-3000:]))
        print('DOSBox-X trapped (%s); running the session again' % done.stderr.split('\n')[0])
    sys.exit('DOSBox-X trapped %d times in a row' % attempt)


def run_host(work, machine, tree, run1, run2, start2):
    """The same starts on the emulated machine, in work/host."""
    m = MACHINES[machine]
    out = os.path.join(work, 'host')
    drive = os.path.join(out, 'c')
    make_host(drive, tree)
    empty = os.path.join(out, 'z')
    os.makedirs(empty)
    feeder = os.path.join(BUILD, m['feeder'])
    for name, words, start in (('RUN1', run1, ''), ('RUN2', run2, start2)):
        script = os.path.join(out, name + '.KEY')
        write_script(script, words)
        subprocess.run([feeder] + m['host'] + ['--drive=Z=' + empty, script, drive, start],
                       check=True, timeout=120, env=ENV)
    return out, read(os.path.join(drive, 'VOVORU.DAT'))


# ---- comparing -----------------------------------------------------------------

class Screen:
    """Rows 1 to 24 of a dump: per cell the character and attribute bytes
    (PC-9801: the character word and the attribute word's low byte)."""

    def __init__(self, blob, pc98):
        self.pc98 = pc98
        self.rows = []
        for r in range(24):
            if pc98:
                chars, attrs = blob[r * 160:(r + 1) * 160], blob[4000 + r * 160:4000 + (r + 1) * 160]
                self.rows.append([(chars[2 * c], chars[2 * c + 1], attrs[2 * c]) for c in range(80)])
            else:
                cells = blob[r * 160:(r + 1) * 160]
                self.rows.append([(cells[2 * c], cells[2 * c + 1]) for c in range(80)])

    def text(self):
        out = []
        for row in self.rows:
            if self.pc98:
                out.append('|' + ''.join(chr(c[0]) if 0x20 <= c[0] < 0x7F and c[1] == 0 else '.'
                                         for c in row).rstrip())
            else:
                out.append('|' + bytes(c[0] for c in row).decode('cp437').rstrip())
        return '\n'.join(out)

    def first_difference(self, other, columns=80):
        for r, (a, b) in enumerate(zip(self.rows, other.rows)):
            for c, (x, y) in enumerate(zip(a[:columns], b[:columns])):
                if x != y:
                    return 'row %d column %d: %s against %s' % (r + 1, c + 1, x, y)
        return None


def dumps(folder, run, pc98):
    return {suffix: Screen(blob, pc98) for suffix, blob in dump_files(folder, run, ('END', 'FIN')).items()}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in MACHINES or sys.argv[2] not in TREES:
        sys.exit('usage: dosbox_x_test.py %s %s' % ('|'.join(MACHINES), '|'.join(TREES)))
    machine, tree_name = sys.argv[1:]
    make_tree, moves, list_keys = TREES[tree_name]
    tree = make_tree()
    target = target_of(tree, moves)
    pc98 = machine == 'pc98'
    feeder = os.path.join(BUILD, MACHINES[machine]['feeder'])
    for path in (os.path.join(DOS_DIR, MACHINES[machine]['image']), feeder):
        if not os.path.exists(path):
            sys.exit('missing ' + path)
    run1, run2, after_shell = scripts(feeder, moves, list_keys, not pc98)
    failures = image_faults(os.path.join(DOS_DIR, MACHINES[machine]['image']))
    work = tempfile.mkdtemp(prefix='zolt-dosbox-x.')
    try:
        after = run_dosbox_x(work, machine, tree, run1, run2)
        cd = {r: (read(os.path.join(after, r + '.CD'), 'r') or '').strip() for r in ('RUN1', 'RUN2')}
        rc = {r: (read(os.path.join(after, r + '.RC'), 'r') or '').strip() for r in ('RUN1', 'RUN2')}
        vovoru = image_file(os.path.join(after, 'TREE.IMG'), 'VOVORU.DAT')
        if cd['RUN1'] != target:
            failures.append('RETURN: DOSBox-X left DOS in %r, not in %r' % (cd['RUN1'], target))
        if cd['RUN2'] != cd['RUN1']:
            failures.append('ESC: DOSBox-X left DOS in %r, not in %r' % (cd['RUN2'], cd['RUN1']))
        host, host_vovoru = run_host(work, machine, tree, run1, run2, cd['RUN1'][3:].replace('\\', '/'))
        for run, code in (('RUN1', '001'), ('RUN2', '001')):
            screens, host_screens = dumps(after, run, pc98), dumps(host, run, pc98)
            host_rc = (read(os.path.join(host, run + '.RC'), 'r') or '').strip()
            if rc[run] != code or host_rc != code:
                failures.append('%s: exit code %r on DOSBox-X, %r on zolt; %s expected'
                                % (run, rc[run], host_rc, code))
            if 'END' in screens or 'END' in host_screens:
                failures.append('%s: the keys ran out before the program ended' % run)
            if sorted(screens) != sorted(host_screens):
                failures.append('%s: dumps %s on DOSBox-X, %s on zolt'
                                % (run, sorted(screens), sorted(host_screens)))
            for key in sorted(set(screens) & set(host_screens)):
                columns = 80
                if run == 'RUN1' and after_shell is not None:
                    # After the shell: DOS's text right of the program's 65
                    # columns stays, and at the end the program restores
                    # the screen as the shell left it, which on the
                    # emulated machine had the shell on the terminal.
                    if key == 'FIN':
                        continue
                    if key.startswith('S') and int(key[1:], 36) >= after_shell:
                        columns = 65
                difference = screens[key].first_difference(host_screens[key], columns)
                if difference:
                    failures.append('%s.%s differs (%s)\nDOSBox-X:\n%s\nzolt:\n%s'
                                    % (run, key, difference, screens[key].text(), host_screens[key].text()))
        if vovoru is None or vovoru != host_vovoru:
            failures.append('VOVORU.DAT after W: %s bytes on DOSBox-X, %s on zolt, %s'
                            % (len(vovoru) if vovoru is not None else 'no file',
                               len(host_vovoru) if host_vovoru is not None else 'no file',
                               'the same' if vovoru == host_vovoru else 'not the same'))
    finally:
        if failures or os.environ.get('ZOLT_KEEP_WORK') or sys.exc_info()[0]:
            print('work files kept in', work)
        else:
            shutil.rmtree(work)
    for f in failures:
        print('FAIL:', f, '\n')
    print('%s on %s: %d failures' % (tree_name, machine, len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
