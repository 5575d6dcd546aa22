#!/usr/bin/env python3
"""Generates the benchmark fixtures, the same for the same seed.

  make_fixtures.py OUT [--seed N]

OUT/drive   exactly 1,023 directories below the root (depth up to 7, long
            and short names, dot-directories, some Japanese names, 0 to 40
            empty files each)
OUT/home    100,000 directories
OUT/files   one directory of 20,000 files and 500 subdirectories
OUT/.complete  written last, when all of it is there
"""
import argparse
import os
import random

SHORT = ["bin", "src", "doc", "lib", "tmp", "etc", "old", "new", "usr", "var"]
LONG = ["projects", "documents", "photographs", "downloads", "configuration",
        "a_rather_long_directory_name", "build-output", "node_modules"]
JAPANESE = ["写真", "文書", "音楽", "設定", "ダウンロード", "作業"]


def name(rng, i):
    kind = rng.random()
    if kind < 0.08:
        return "." + rng.choice(SHORT) + str(i)
    if kind < 0.16:
        return rng.choice(JAPANESE) + str(i)
    if kind < 0.5:
        return rng.choice(LONG) + str(i)
    return rng.choice(SHORT) + str(i)


def make_tree(rng, root, count, max_depth, files):
    os.makedirs(root, exist_ok=True)
    dirs = [(root, 0)]
    made = 0
    while made < count:
        parent, depth = rng.choice(dirs)
        if depth >= max_depth:
            continue
        path = os.path.join(parent, name(rng, made))
        if os.path.exists(path):
            continue
        os.mkdir(path)
        made += 1
        dirs.append((path, depth + 1))
        for f in range(rng.randint(0, files)):
            open(os.path.join(path, "file%d.txt" % f), "w").close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1995)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    make_tree(rng, os.path.join(args.out, "drive"), 1023, 7, 40)
    make_tree(rng, os.path.join(args.out, "home"), 100000, 9, 0)
    files = os.path.join(args.out, "files")
    os.makedirs(files, exist_ok=True)
    for i in range(20000):
        open(os.path.join(files, "f%05d.dat" % i), "w").close()
    for i in range(500):
        os.makedirs(os.path.join(files, "sub%03d" % i), exist_ok=True)
    open(os.path.join(args.out, ".complete"), "w").close()


if __name__ == "__main__":
    main()
