#!/usr/bin/env python3
"""Gives a linked Windows program the two things that Authenticode signing would otherwise
change: a size that is a multiple of 8 bytes (zero bytes are appended) and the PE checksum
computed over the file (by pefile, Debian's python3-pefile). A signed program with its
signature removed is then byte for byte the program of the build.

  pe-finish.py PROGRAM...            finishes each program in place
  pe-finish.py --link LINKER ARGS... runs the link command, then finishes its -o output
                                     (the form CMake's <LANG>_LINKER_LAUNCHER calls)

Running it again on a finished program changes nothing.
"""
import os
import subprocess
import sys

import pefile

ALIGNMENT = 8


class NotAProgram(Exception):
    pass


def finish(path):
    with open(path, "rb") as f:
        original = f.read()
    try:
        pe = pefile.PE(data=original + b"\0" * (-len(original) % ALIGNMENT), fast_load=True)
    except pefile.PEFormatError as error:
        raise NotAProgram(error.value) from None
    directories = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    security = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]
    if security < len(directories) and (directories[security].VirtualAddress != 0
                                        or directories[security].Size != 0):
        raise NotAProgram("already signed: padding would break its signature")
    pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    data = bytes(pe.write())
    if data != original:
        with open(path, "wb") as f:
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
