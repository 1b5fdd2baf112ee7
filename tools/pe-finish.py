#!/usr/bin/env python3
"""Gives a linked Windows program the two things that Authenticode signing would otherwise
change: a size that is a multiple of 8 bytes (zero bytes are appended) and the PE checksum
computed over the file. A signed program with its signature removed is then byte for byte the
program of the build.

  pe-finish.py PROGRAM...            finishes each program in place
  pe-finish.py --link LINKER ARGS... runs the link command, then finishes its -o output
                                     (the form CMake's <LANG>_LINKER_LAUNCHER calls)

Running it again on a finished program changes nothing.
"""
import array
import os
import struct
import subprocess
import sys

ALIGNMENT = 8
# Offset of CheckSum in the optional header, the same for PE32 and PE32+.
CHECKSUM_IN_OPTIONAL_HEADER = 64
# The certificate table is entry 4 of the data directories.
SECURITY_DIRECTORY = 4


class NotAProgram(Exception):
    pass


def checksum_offset(data):
    """Offset of the CheckSum field; refuses what is no PE image."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        raise NotAProgram("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if pe + 24 + CHECKSUM_IN_OPTIONAL_HEADER + 4 > len(data) or data[pe:pe + 4] != b"PE\0\0":
        raise NotAProgram("no PE signature")
    return pe + 24 + CHECKSUM_IN_OPTIONAL_HEADER


def certificate_table(data):
    """(offset, size) of the certificate table, (0, 0) for an unsigned program."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    return struct.unpack_from("<II", data, directories + 8 * SECURITY_DIRECTORY)


def pe_checksum(data, field):
    """The standard PE checksum: the 16-bit words of the file summed with end-around carry,
    the CheckSum field counted as zero, plus the file's length."""
    length = len(data)
    counted = bytearray(data)
    counted[field:field + 4] = b"\0\0\0\0"
    counted.extend(b"\0" * (length % 2))
    words = array.array("H", bytes(counted))
    if sys.byteorder != "little":
        words.byteswap()
    total = sum(words)
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + length) & 0xFFFFFFFF


def finish(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    field = checksum_offset(data)
    if certificate_table(data) != (0, 0):
        raise NotAProgram("already signed: padding would break its signature")
    original = bytes(data)
    data.extend(b"\0" * (-len(data) % ALIGNMENT))
    struct.pack_into("<I", data, field, pe_checksum(bytes(data), field))
    if bytes(data) != original:
        with open(path, "r+b") as f:
            f.write(data)


def output_of(command):
    for i, arg in enumerate(command[:-1]):
        if arg == "-o":
            return command[i + 1]
    raise SystemExit("pe-finish: no -o in the link command")


def main(argv):
    if argv[:1] == ["--link"]:
        command = argv[1:]
        result = subprocess.run(command, check=False)
        if result.returncode != 0:
            return result.returncode
        targets = [output_of(command)]
    else:
        targets = argv
    if not targets:
        print(__doc__, file=sys.stderr)
        return 2
    for target in targets:
        try:
            finish(target)
        except (OSError, NotAProgram) as error:
            print(f"pe-finish: {target}: {error}", file=sys.stderr)
            if argv[:1] == ["--link"]:
                # A half-finished program must not look like a built one to make.
                try:
                    os.remove(target)
                except OSError:
                    pass
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
