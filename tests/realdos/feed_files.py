"""The files of the DOS key feeder (feed.asm) and of zolt_feed / zolt98_feed,
shared by the DOSBox and DOSBox-X tests: key scripts, screen dumps, and
the emulator settings that keep a session quiet and repeatable."""
import os
import struct

# The [cpu] and device sections of a DOSBox or DOSBox-X configuration: a
# fixed speed (runs repeat exactly) and no sound or serial devices.
QUIET_MACHINE = """[cpu]
core=normal
cputype=auto
cycles=fixed 100000
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[midi]
mpu401=none
[serial]
serial1=disabled
serial2=disabled
"""


def write_script(path, words):
    """A key script: little-endian words."""
    with open(path, 'wb') as f:
        f.write(b''.join(struct.pack('<H', w) for w in words))


def read(path, mode='rb'):
    """The file's contents, None when it cannot be read."""
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return None


def dump_files(folder, run, suffixes=('END',)):
    """The screen dumps RUN.S0, RUN.S1, ... in `folder` (and those with the
    other `suffixes`), by suffix, as bytes."""
    found = {}
    for name in sorted(os.listdir(folder)):
        base, _, suffix = name.upper().partition('.')
        if base == run and (suffix.startswith('S') or suffix in suffixes):
            found[suffix] = read(os.path.join(folder, name))
    return found
