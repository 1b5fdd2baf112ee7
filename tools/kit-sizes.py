#!/usr/bin/env python3
"""Prints the size of each program in a kit archive, one line each, as the archive holds it
(signed or not), so that figures of the shipped programs are read from what ships:

  kit-sizes.py TARGET ARCHIVE.zip
  size: i686 Ferrwind.exe 31232 bytes

Exit code 1 when the archive cannot be read or holds no program.
"""
import sys
import zipfile


def main(argv):
    if len(argv) != 3:
        print("usage: kit-sizes.py TARGET ARCHIVE.zip", file=sys.stderr)
        return 2
    target, path = argv[1], argv[2]
    try:
        with zipfile.ZipFile(path) as archive:
            programs = sorted(
                (info.filename.rsplit("/", 1)[-1], info.file_size)
                for info in archive.infolist()
                if not info.is_dir() and info.filename.lower().endswith(".exe"))
    except (OSError, zipfile.BadZipFile) as error:
        print(f"kit-sizes: cannot read {path}: {error}", file=sys.stderr)
        return 1
    if not programs:
        print(f"kit-sizes: {path} holds no program", file=sys.stderr)
        return 1
    for name, size in programs:
        print(f"size: {target} {name} {size} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
