#!/usr/bin/env python3
"""Writes the seed inputs of the front-end fuzzer into fuzz/corpus/frontend.

Each seed is: the number of arguments, each argument as a length byte and
its bytes, standard input as a length byte and its bytes, then the input
file; the PCX files are the conversion seeds without their settings prefix.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = os.path.join(HERE, "corpus", "convert")
OUT = os.path.join(HERE, "corpus", "frontend")
SETTINGS_BYTES = 5


def pcx(name):
    with open(os.path.join(CONVERT, name), "rb") as f:
        return f.read()[SETTINGS_BYTES:]


def seed(args, stdin, data):
    out = bytes([len(args)])
    for arg in args:
        out += bytes([len(arg)]) + arg
    return out + bytes([len(stdin)]) + stdin + data


SEEDS = {
    "yes-over-old": ([b"IN.PCX", b"OUT.PCX"], b"y\n", pcx("seed-1bit.bin")),
    "new-output": ([b"-o", b"IN.PCX", b"NEW.PCX"], b"", pcx("seed-8bit.bin")),
    "default-name": ([b"IN.PCX"], b"", pcx("seed-4bit.bin")),
    "other-then-no": ([b"-v-", b"IN.PCX", b"OUT.PCX"], b"x\nn\n", pcx("seed-2bit.bin")),
    "nul-answer": ([b"IN.PCX", b"OUT.PCX"], b"\0y\n", pcx("seed-1bit.bin")),
    "help": ([b"-?"], b"", b""),
    "zero-separation": ([b"-s0", b"IN.PCX", b"OUT.PCX"], b"", pcx("seed-1bit.bin")),
    "options-yes": ([b"-m3", b"-r", b"IN.PCX", b"OUT"], b"Y", pcx("seed-2planes-4bit.bin")),
    "truncated": ([b"-o", b"IN.PCX", b"OUT.PCX"], b"", pcx("seed-8bit.bin")[:200]),
    "old-as-input": ([b"OUT.PCX", b"IN.PCX"], b"y", pcx("seed-1bit.bin")),
    "two-planes": ([b"IN.PCX", b"in.pcx"], b"", pcx("seed-2planes.bin")),
}

os.makedirs(OUT, exist_ok=True)
for name, (args, stdin, data) in SEEDS.items():
    with open(os.path.join(OUT, "seed-" + name + ".bin"), "wb") as f:
        f.write(seed(args, stdin, data))
