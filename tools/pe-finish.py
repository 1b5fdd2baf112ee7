#!/usr/bin/env python3
"""Gives a linked Windows program the two things that Authenticode signing would otherwise
change: a size that is a multiple of 8 bytes (zero bytes are appended) and the PE checksum
computed over the file (by pefile, Debian's python3-pefile). A signed program with its
signature removed is then byte for byte the program of the build.

  pe-finish.py PROGRAM...            finishes each program in place
  pe-finish.py --link LINKER ARGS... runs the link command, then finishes its -o output
                                     (the form CMake's <LANG>_LINKER_LAUNCHER calls)

Running it again on a finished program changes nothing. In --link mode it also names the
program's load configuration (the symbol _load_config_used, found in the link's map) in the PE
header, whose directory GNU ld leaves empty.
"""
import os
import re
import subprocess
import sys
import tempfile

import pefile

ALIGNMENT = 8


class NotAProgram(Exception):
    pass


LOAD_CONFIG_SYMBOL = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+_load_config_used\s*$")


def load_config_address(map_path):
    """The address of _load_config_used in the link map at map_path, or None."""
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            match = LOAD_CONFIG_SYMBOL.match(line)
            if match:
                return int(match.group(1), 16)
    return None


def name_load_config(pe, address):
    """Points the load configuration directory at the structure at address, with the size
    that the structure's own first field gives."""
    rva = address - pe.OPTIONAL_HEADER.ImageBase
    entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]]
    entry.VirtualAddress = rva
    entry.Size = pe.get_dword_at_rva(rva)


def finish(path, load_config=None):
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
    if load_config is not None:
        name_load_config(pe, load_config)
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
    load_config = None
    if argv[:1] == ["--link"]:
        command = argv[1:]
        handle, map_path = tempfile.mkstemp(suffix=".map")
        os.close(handle)
        try:
            result = subprocess.run(command + ["-Wl,-Map," + map_path], check=False)
            if result.returncode != 0:
                return result.returncode
            load_config = load_config_address(map_path)
        finally:
            os.remove(map_path)
        targets = [output_of(command)]
    else:
        targets = argv
    if not targets:
        print(__doc__, file=sys.stderr)
        return 2
    for target in targets:
        try:
            finish(target, load_config)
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
