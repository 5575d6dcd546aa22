#!/usr/bin/env python3
"""ZOLT.EXE under DOSBox, fed keys by FEED.COM (feed.asm), set beside the
same key scripts on the emulated machine (zolt_feed).

One DOSBox session runs four starts on a drive made here, one after the
other from a batch file: the scanned first screen with /C, Down, PgDn, the
help window, the file list popup and W, then RETURN (the batch records
`CD` after it); a second start that reads VOVORU.DAT (a directory made
between the starts stays out of the tree) and ends with ESC; a start on an
invalid drive; the DOS shell of H and SHIFT+RETURN running ZOLT_EXE.BAT;
and a start on a second drive that holds the deepest chain a 66-character
path allows (32 levels of one-letter names, directories after it at the
root), from the bottom of the chain: the whole tree is there, and W writes
all of it and nothing else. The first three starts run again on zolt_feed
over a copy of the drive: every screen dump and VOVORU.DAT must be byte for
byte the same (DOSBox lists a directory in an order of its own, so the deep
start is checked on its own).

Needs ZOLT_BUILD_DIR/dos/ZOLT.EXE and ZOLT_BUILD_DIR/zolt_feed; dosbox and nasm.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from feed_files import QUIET_MACHINE, dump_files, read, write_script

SOURCE = os.environ.get('ZOLT_SOURCE_DIR') or os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get('ZOLT_BUILD_DIR') or os.path.join(SOURCE, 'build')
ZOLT_EXE = os.path.join(BUILD, 'dos', 'ZOLT.EXE')
ZOLT_FEED = os.path.join(BUILD, 'zolt_feed')

# IBM key codes (INT 16h AX) and the feeder's markers.
KEY = {'Esc': 0x011B, 'Enter': 0x1C0D, 'Space': 0x3920, 'Down': 0x5000, 'Up': 0x4800,
       'PgDn': 0x5100, 'End': 0x4F00, '<': 0x333C, '>': 0x343E, 'W': 0x1157, 'H': 0x2368,
       'E': 0x1245, 'X': 0x2D58, 'I': 0x1749, 'T': 0x1454}
DUMP = [0xFFFF]
SHIFT = [0xFFFE, 0x0002]
NO_SHIFT = [0xFFFE, 0x0000]


def keys(*names):
    return [KEY[n] for n in names]


# Start 1 (C:\, /C): dumps S0 first screen, S1 after Down, S2 after PgDn,
# S3 the help window, S4 after it closed, S5 the file list of BETA, S6
# after it closed; W; RETURN on ALPHA\ONE.
RUN1 = (DUMP + keys('Down') + DUMP + keys('PgDn') + DUMP + keys('<', 'End') + DUMP + keys('Esc')
        + DUMP + keys('Down', 'Down', 'Down', 'Down', 'Down', 'Space') + DUMP + keys('Esc') + DUMP
        + keys('W', 'Up', 'Up', 'Up', 'Enter'))
# Start 2 (C:\ALPHA\ONE after start 1): S0 the tree of VOVORU.DAT, S1 the
# cursor moved to the root; ESC there changes nothing.
RUN2 = DUMP + keys('<') + DUMP + keys('Esc')
# Start 3: "1:" is no drive. (DOSBox counts 26 logical drives, so any
# letter would pass the drive count there.)
RUN3 = []
# Start 4: H, EXIT typed at the shell, the main screen again; then
# SHIFT+RETURN on the last directory, which holds ZOLT_EXE.BAT.
RUN4 = keys('H', 'E', 'X', 'I', 'T', 'Enter') + DUMP + keys('>') + SHIFT + keys('Enter') + NO_SHIFT
# Start 5 (E:, at the bottom of the deepest chain): S0 the first screen on
# the bottom, S1 the last directory; W; ESC.
RUN5 = DUMP + keys('>') + DUMP + keys('W', 'Esc')
CHAIN = ['A'] * 32
BESIDE_CHAIN = ['D', 'E', 'F']

DIRECTORIES = (['ALPHA/ONE', 'ALPHA/THREE', 'ALPHA/TWO', 'BETA', 'GAMMA/DEEP/DEEPER']
               + ['P%02d' % i for i in range(1, 26)] + ['ZULU'])


def make_drive(root):
    for d in DIRECTORIES:
        os.makedirs(os.path.join(root, d))
    for name, size in (('NOTES.TXT', 120), ('DATA.BIN', 4096), ('README', 7)):
        with open(os.path.join(root, 'BETA', name), 'wb') as f:
            f.write(b'x' * size)
        os.utime(os.path.join(root, 'BETA', name), (1700000000, 1700000000))
    with open(os.path.join(root, 'ZULU', 'ZOLT_EXE.BAT'), 'wb') as f:
        f.write(b'@echo off\r\necho ran> D:\\BATRAN.TXT\r\n')


def make_deep_drive(root):
    os.makedirs(os.path.join(root, *CHAIN))
    for d in BESIDE_CHAIN:
        os.makedirs(os.path.join(root, d))


CONF = """[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
""" + QUIET_MACHINE + """[autoexec]
@echo off
mount c "{drive}"
mount d "{out}"
c:
cls
d:\\FEED.COM d:\\RUN1.KEY d:\\ZOLT.EXE /C
cd > d:\\RUN1.CD
md c:\\ADDED
cls
d:\\FEED.COM d:\\RUN2.KEY d:\\ZOLT.EXE
cd > d:\\RUN2.CD
d:\\FEED.COM d:\\RUN3.KEY d:\\ZOLT.EXE 1: > d:\\RUN3.OUT
d:\\FEED.COM d:\\RUN4.KEY d:\\ZOLT.EXE
cd > d:\\RUN4.CD
mount e "{deep}"
e:
cd {chain}
d:\\FEED.COM d:\\RUN5.KEY d:\\ZOLT.EXE
exit
"""


class Screen:
    def __init__(self, blob):
        self.cells = blob[:4000]
        self.rows = [bytes(self.cells[r * 160:(r + 1) * 160:2]).decode('cp437') for r in range(25)]

    def row(self, n):   # 1-based
        return self.rows[n - 1]

    def attr(self, column, row):
        return self.cells[(row - 1) * 160 + (column - 1) * 2 + 1]

    def text(self):
        return '\n'.join('|' + r.rstrip() for r in self.rows)


failures = []


def check(condition, what, screen=None):
    if not condition:
        failures.append(what + ('\n' + screen.text() if screen else ''))


def run_dosbox(work):
    drive, out, deep = os.path.join(work, 'c'), os.path.join(work, 'd'), os.path.join(work, 'e')
    make_drive(drive)
    make_deep_drive(deep)
    os.makedirs(out)
    subprocess.run(['nasm', '-f', 'bin', '-o', os.path.join(out, 'FEED.COM'),
                    os.path.join(SOURCE, 'tests', 'realdos', 'feed.asm')], check=True)
    shutil.copy(ZOLT_EXE, os.path.join(out, 'ZOLT.EXE'))
    for name, words in (('RUN1', RUN1), ('RUN2', RUN2), ('RUN3', RUN3), ('RUN4', RUN4), ('RUN5', RUN5)):
        write_script(os.path.join(out, name + '.KEY'), words)
    conf = os.path.join(work, 'dosbox.conf')
    with open(conf, 'w') as f:
        f.write(CONF.format(drive=drive, out=out, deep=deep, chain='\\' + '\\'.join(CHAIN)))
    env = dict(os.environ, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
    subprocess.run(['dosbox', '-conf', conf, '-noconsole', '-exit'], env=env, cwd=work,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    return drive, out, deep


def dumps(out, run):
    return {suffix: Screen(blob) for suffix, blob in dump_files(out, run).items()}


def check_dosbox(drive, out):
    rc = {r: (read(os.path.join(out, r + '.RC'), 'r') or '').strip() for r in ('RUN1', 'RUN2', 'RUN3', 'RUN4')}
    cd = {r: (read(os.path.join(out, r + '.CD'), 'r') or '').strip() for r in ('RUN1', 'RUN2', 'RUN4')}
    s1, s2, s4 = dumps(out, 'RUN1'), dumps(out, 'RUN2'), dumps(out, 'RUN4')
    check(sorted(s1) == ['S%d' % i for i in range(7)], 'start 1: dumps S0..S6, found %s' % sorted(s1))
    if 'S0' in s1:
        first = s1['S0']
        check('for IBM PS/55' in first.row(1) and first.row(1).startswith('\u2554'),
              'first screen: the frame and the banner', first)
        check(first.row(2).startswith('\u2551path=C:\\'), 'first screen: the path line', first)
        check(first.row(4).startswith('\u2551C:\\') and '\u251c\u2500\u2500ALPHA' in first.row(5),
              'first screen: the tree from the root', first)
        check(first.row(3)[53:64] == '[   1/  35]', 'first screen: the counter of /C', first)
        check(first.attr(2, 4) == 0x30, 'first screen: the cursor bar on the root', first)
    if 'S1' in s1:
        check(s1['S1'].attr(5, 5) == 0x60 and s1['S1'].attr(2, 4) != 0x30,
              'Down: the bar on ALPHA', s1['S1'])
    if 'S2' in s1:
        check('P' in s1['S2'].row(4) and s1['S2'].rows != s1['S1'].rows, 'PgDn: the next page', s1['S2'])
    if 'S3' in s1:
        check(s1['S3'].rows[3:22] != s1['S2'].rows[3:22], 'help: a window over the tree', s1['S3'])
    if 'S4' in s1 and 'S0' in s1:
        check(s1['S4'].cells == s1['S0'].cells, 'help closed: the first screen again', s1['S4'])
    if 'S5' in s1:
        text = s1['S5'].text()
        check('NOTES' in text and 'DATA' in text and 'README' in text, 'SPACE: the files of BETA', s1['S5'])
    check(rc['RUN1'] == '001', 'RETURN: exit code 1, got %r' % rc['RUN1'])
    check(cd['RUN1'] == 'C:\\ALPHA\\ONE', 'RETURN: DOS left in C:\\ALPHA\\ONE, got %r' % cd['RUN1'])
    vovoru = read(os.path.join(drive, 'VOVORU.DAT'))
    check(vovoru is not None and b'DEEPER' in vovoru, 'W: VOVORU.DAT in the root with the tree')
    if 'S0' in s2:
        text = s2['S0'].text()
        check('ADDED' not in text and 'ALPHA' in text, 'second start: the tree of VOVORU.DAT', s2['S0'])
        check(s2['S0'].row(2).startswith('\u2551path=C:\\ALPHA\\ONE'), 'second start: on the current directory',
              s2['S0'])
    check(sorted(s2) == ['S0', 'S1'], 'second start: dumps S0 and S1, found %s' % sorted(s2))
    if 'S1' in s2:
        check(s2['S1'].row(2).startswith('\u2551path=C:\\     (ROOT DIRECTORY)'),
              'second start: the cursor on the root', s2['S1'])
    check(rc['RUN2'] == '001', 'ESC: exit code 1, got %r' % rc['RUN2'])
    check(cd['RUN2'] == 'C:\\ALPHA\\ONE', 'ESC: DOS left where it was, got %r' % cd['RUN2'])
    check(rc['RUN3'] == '255', 'invalid drive: exit code 255, got %r' % rc['RUN3'])
    check(b'Invalid Drive' in (read(os.path.join(out, 'RUN3.OUT')) or b''), 'invalid drive: the message')
    if 'S0' in s4:
        check('for IBM PS/55' in s4['S0'].row(1), 'H: the main screen after EXIT', s4['S0'])
    check('S0' in s4 and 'END' not in s4, 'H and SHIFT+RETURN: keys used as written, dumps %s' % sorted(s4))
    check(read(os.path.join(out, 'BATRAN.TXT')) is not None, 'SHIFT+RETURN: ZOLT_EXE.BAT ran')
    check(cd['RUN4'] == 'C:\\ZULU', 'SHIFT+RETURN: DOS left in C:\\ZULU, got %r' % cd['RUN4'])
    return s1, s2, rc, vovoru


def check_deep(deep, out):
    """Start 5: the tree below and beside the deepest chain, whole."""
    s5 = dumps(out, 'RUN5')
    rc = (read(os.path.join(out, 'RUN5.RC'), 'r') or '').strip()
    check(sorted(s5) == ['S0', 'S1'], 'deep start: dumps S0 and S1, found %s' % sorted(s5))
    if 'S0' in s5:
        first = s5['S0']
        check(first.row(2).startswith('\u2551path=E:\\A\\A\\A'), 'deep start: the path of the bottom', first)
        check(first.row(1).startswith('\u2554') and 'for IBM PS/55' in first.row(1),
              'deep start: the frame and the banner', first)
        check(b'\0' not in bytes(first.cells[1:4000:2]), 'deep start: every cell has its colour', first)
    if 'S1' in s5:
        text = s5['S1'].text()
        check(all('\u2500\u2500' + d in text for d in BESIDE_CHAIN), 'deep start: D, E and F after the chain',
              s5['S1'])
    check(rc == '001', 'deep start: ESC, exit code 1, got %r' % rc)
    vovoru = read(os.path.join(deep, 'VOVORU.DAT'))
    check(vovoru is not None, 'deep start: W wrote E:\\VOVORU.DAT')
    if vovoru is not None and b'\x1a\x00' in vovoru:
        records = vovoru[vovoru.index(b'\x1a\x00') + 2:]
        names = sorted(records[i:i + 13].rstrip(b'\0').decode() for i in range(0, len(records) - 2, 16))
        levels = [records[i + 15] for i in range(0, len(records) - 2, 16)]
        check(names == sorted(CHAIN + BESIDE_CHAIN) and len(records) == 16 * 35 + 2,
              'deep start: VOVORU.DAT holds the 35 directories, found %s' % names)
        check(0x80 | 32 in levels and all((l & 0x7F) <= 32 for l in levels),
              'deep start: the bottom at level 32 in VOVORU.DAT, levels %s' % levels)
    check(sorted(os.listdir(deep)) == sorted(['A', 'VOVORU.DAT'] + BESIDE_CHAIN),
          'deep start: nothing else written on E:, found %s' % sorted(os.listdir(deep)))


def run_host(work):
    drive = os.path.join(work, 'host')
    make_drive(drive)
    results = {}
    for name, words, start, args in (('RUN1', RUN1, '', ['/C']), ('RUN2', RUN2, 'ALPHA/ONE', []),
                                     ('RUN3', RUN3, 'ALPHA/ONE', ['1:'])):
        if name == 'RUN2':
            os.mkdir(os.path.join(drive, 'ADDED'))
        script = os.path.join(work, name + '.KEY')
        write_script(script, words)
        subprocess.run([ZOLT_FEED, script, drive, start] + args, check=True, timeout=60,
                       env=dict(os.environ, LANG='C', LC_ALL='C'))
        results[name] = (dumps(work, name), (read(os.path.join(work, name + '.RC'), 'r') or '').strip())
    return results, read(os.path.join(drive, 'VOVORU.DAT'))


def main():
    for path in (ZOLT_EXE, ZOLT_FEED):
        if not os.path.exists(path):
            sys.exit('missing ' + path)
    work = tempfile.mkdtemp(prefix='zolt-dosbox.')
    try:
        drive, out, deep = run_dosbox(work)
        s1, s2, rc, vovoru = check_dosbox(drive, out)
        check_deep(deep, out)
        host, host_vovoru = run_host(work)
        for name, screens in (('RUN1', s1), ('RUN2', s2)):
            host_screens, host_rc = host[name]
            check(sorted(host_screens) == sorted(screens),
                  '%s: the same dumps on zolt (%s) and DOSBox (%s)' % (name, sorted(host_screens), sorted(screens)))
            for key in sorted(set(screens) & set(host_screens)):
                if host_screens[key].cells != screens[key].cells:
                    failures.append('%s.%s differs between DOSBox and zolt\nDOSBox:\n%s\nzolt:\n%s'
                                    % (name, key, screens[key].text(), host_screens[key].text()))
            check(host_rc == rc[name], '%s: exit code on zolt %s, on DOSBox %s' % (name, host_rc, rc[name]))
        check(host['RUN3'][1] == rc['RUN3'], 'RUN3: exit code on zolt %s, on DOSBox %s'
              % (host['RUN3'][1], rc['RUN3']))
        check(host_vovoru == vovoru, 'VOVORU.DAT: the same bytes on zolt and DOSBox')
    finally:
        if failures:
            print('work files kept in', work)
        else:
            shutil.rmtree(work)
    for f in failures:
        print('FAIL:', f, '\n')
    print('%d failures' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
