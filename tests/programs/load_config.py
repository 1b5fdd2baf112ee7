#!/usr/bin/env python3
"""Checks the load configuration of a built Windows program: the PE header names it, and its
DependentLoadFlags are LOAD_LIBRARY_SEARCH_SYSTEM32, so that Windows (10 1607 and later)
resolves what the program's static imports need in turn from the system folder only.

  load_config.py FILE...   exit 0 when every file passes; else each fault is named, exit 1
"""
import sys

import pefile

LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
# Where DependentLoadFlags lies in IMAGE_LOAD_CONFIG_DIRECTORY32 and ...64.
DEPENDENT_LOAD_FLAGS_OFFSET = {pefile.OPTIONAL_HEADER_MAGIC_PE: 0x36,
                               pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS: 0x4E}


def faults_of(path):
    pe = pefile.PE(path, fast_load=True)
    entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]]
    if entry.VirtualAddress == 0 or entry.Size == 0:
        return ["no load configuration in the PE header"]
    size = pe.get_dword_at_rva(entry.VirtualAddress)
    offset = DEPENDENT_LOAD_FLAGS_OFFSET[pe.OPTIONAL_HEADER.Magic]
    faults = []
    if size != entry.Size:
        faults.append(f"the load configuration says {size:#x} bytes, the header {entry.Size:#x}")
    if size < offset + 2:
        return faults + [f"a load configuration of {size:#x} bytes holds no DependentLoadFlags"]
    flags = pe.get_word_at_rva(entry.VirtualAddress + offset)
    if flags != LOAD_LIBRARY_SEARCH_SYSTEM32:
        faults.append(f"DependentLoadFlags {flags:#x}, not LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800)")
    return faults


def main(paths):
    status = 0
    for path in paths:
        faults = faults_of(path)
        for fault in faults:
            print(f"{path}: {fault}")
        if faults:
            status = 1
        else:
            print(f"{path}: DependentLoadFlags LOAD_LIBRARY_SEARCH_SYSTEM32")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
