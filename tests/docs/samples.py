#!/usr/bin/env python3
"""The sample outputs of README.md and docs/*.md, held against what the programs print today.

A sample is a fenced block right after a marker line `<!-- sample: NAME -->`. Each row of ROWS
below names one block, the build it runs in, the machine state and kit it sets up in the test's
own Wine prefix (C:\\kits\\QX602-HF3, the product key, QXUI50.dll of the test fixtures) and the
command whose output (or, for the launcher, whose log) the block shows. The row `markers` checks
that every marker names a row and every row's marker stands once.

Two things in a log vary from run to run and are replaced, in the block and in the real output
alike, before they are compared: the time stamp at the start of each line
(`YYYY-MM-DD HH:MM:SS.mmm`) and the milliseconds of an `ended:` line (`after N ms`). Nothing
else is changed; paths are the real ones of the prefix.

    samples.py --list TARGET        the rows of that build, one a line (for CTest)
    samples.py ROW --docs DIR --bin DIR --target TARGET
    samples.py ROW --docs DIR --bin DIR --target TARGET --print   (the real output, to write a block)
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

PRODUCT_KEY = r"HKLM\SOFTWARE\Orbenda\Quarvex"
KIT = r"C:\kits\QX602-HF3"
LOG = r"C:\Windows\Logs\QX602-HF3.log"
DEPLOYMENT = ["/SILENT", "/EXITCODE", "/EXITONFAIL", "/LOG=" + LOG]
CODEC = "cp1252"

# A payload of fixed bytes, so that the hashes and the pin in the seal samples stay the same
# from build to build (a kit with the programs in it would change with every build).
PAYLOAD = bytes(range(256)) * 64
PAYLOAD_CHANGED = PAYLOAD[:8000] + b"\x00" + PAYLOAD[8001:]

MARKER = re.compile(r"^<!-- sample: ([a-z0-9-]+) -->$")
TIME_STAMP = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ", re.M)
DURATION = re.compile(r" after \d+ ms$", re.M)


def wine(args, cwd=None):
    """Runs a Windows program; its exit code and standard output (to a file, not a pipe: a
    helper that Wine starts may hold a pipe open after the program has ended)."""
    with tempfile.TemporaryFile() as output:
        done = subprocess.run(["wine"] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=output, stderr=subprocess.DEVNULL, timeout=120)
        output.seek(0)
        return done.returncode, output.read().decode(CODEC).replace("\r\n", "\n")


class Machine:
    """The test prefix's drive C: and registry, set up for one row."""

    def __init__(self, bin_dir, target):
        self.bin = bin_dir
        self.bits = 32 if target == "i686" else 64
        self.drive = os.path.join(os.environ["WINEPREFIX"], "drive_c")

    def path(self, windows_path):
        """The Unix path of C:\\..., each existing folder found in any letter case, as Windows
        finds it (the prefix's own folders are in lower case: C:\\windows\\logs)."""
        path = self.drive
        for part in windows_path[3:].split("\\"):
            if os.path.isdir(path):
                part = next((name for name in os.listdir(path) if name.lower() == part.lower()),
                            part)
            path = os.path.join(path, part)
        return path

    def product(self):
        """Quarvex 6.02 where its installer puts it for this bitness."""
        folder = (r"C:\Program Files (x86)\Orbenda\Quarvex" if self.bits == 32
                  else r"C:\Program Files\Orbenda\Quarvex")
        os.makedirs(self.path(folder), exist_ok=True)
        shutil.copy(os.path.join(self.bin, "fixtures", "v6_2_0_0", "QXUI50.dll"),
                    self.path(folder + r"\QXUI50.dll"))
        code, _ = wine(["reg", "add", PRODUCT_KEY, "/v", "Location", "/t", "REG_SZ", "/d", folder,
                        "/f", "/reg:%d" % self.bits])
        if code != 0:
            sys.exit("cannot write the product key")

    def kit(self, entries, programs=True):
        """The kit folder with its launch list; with the kit's programs, or without them."""
        folder = self.path(KIT)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        if programs:
            for program in ("Ferrwind.exe", "kitcheck.exe"):
                shutil.copy(os.path.join(self.bin, program), folder)
        lines = ["[Ferrowind]"] + entries
        with open(os.path.join(folder, "Ferrwind.ini"), "wb") as ini:
            ini.write("".join(line + "\r\n" for line in lines).encode(CODEC))
        return folder

    def program(self, windows_path):
        """A program at that path (the tests' own test command)."""
        os.makedirs(os.path.dirname(self.path(windows_path)), exist_ok=True)
        shutil.copy(os.path.join(self.bin, "launchprobe.exe"), self.path(windows_path))

    def kitcheck(self, args, cwd=None):
        return wine([os.path.join(self.bin, "kitcheck.exe")] + args, cwd=cwd)[1]

    def seal(self):
        """Seals the kit with kitcheck /SEAL; the pin."""
        self.kitcheck(["/SEAL", KIT])
        with open(os.path.join(self.path(KIT), "SHA256SUMS"), "rb") as sums:
            return hashlib.sha256(sums.read()).hexdigest()

    def launcher_log(self, options):
        """Runs the kit's launcher from another folder; the log it wrote."""
        log = self.path(LOG)
        if os.path.exists(log):
            os.remove(log)
        wine([KIT + r"\Ferrwind.exe"] + options, cwd=self.drive)
        with open(log, "rb") as text:
            return text.read().decode(CODEC).replace("\r\n", "\n")


# ----- The rows: what each block shows -----

def kitcheck_report(m):
    m.product()
    m.program(r"C:\Program Files\x\setup.exe")
    m.kit(["app1=msiexec /p QX602-HF3.msp /qn /norestart",
           r"app2=C:\Program Files\x\setup.exe /quiet",
           "app4=setup.exe /quiet /log hotfix.log"])
    return m.kitcheck([KIT, "--", "/EXITONFAIL"])


def kitcheck_deployment(m):
    m.product()
    m.kit(["app1=msiexec /p QX602-HF3.msp /qn /norestart", "app2=setup.exe /quiet"])
    return m.kitcheck([KIT, "--"] + DEPLOYMENT)


def sealed_payload_kit(m):
    folder = m.kit(["app1=msiexec /i QX602-HF3.msi REINSTALL=ALL REINSTALLMODE=vomus /qn "
                    "/norestart"], programs=False)
    with open(os.path.join(folder, "QX602-HF3.msi"), "wb") as package:
        package.write(PAYLOAD)
    return folder


def kitcheck_seal_write(m):
    m.product()
    sealed_payload_kit(m)
    return m.kitcheck(["/SEAL", KIT, "--"] + DEPLOYMENT)


def kitcheck_seal_report(m):
    m.product()
    folder = sealed_payload_kit(m)
    pin = m.seal()
    with open(os.path.join(folder, "QX602-HF3.msi"), "wb") as package:
        package.write(PAYLOAD_CHANGED)
    with open(os.path.join(folder, "setup.cmd"), "wb") as added:
        added.write(b"@echo added after sealing\r\n")
    return m.kitcheck([KIT, "--"] + DEPLOYMENT + ["/VERIFY=" + pin])


def launcher_log(m):
    m.product()
    m.kit(["app1=cmd /c exit 3010", "app2=setup.exe /quiet"])
    return m.launcher_log(DEPLOYMENT)


def launcher_seal_log(m):
    m.product()
    folder = sealed_payload_kit(m)
    for program in ("Ferrwind.exe", "kitcheck.exe"):
        shutil.copy(os.path.join(m.bin, program), folder)
    pin = m.seal()
    with open(os.path.join(folder, "QX602-HF3.msi"), "wb") as package:
        package.write(PAYLOAD_CHANGED)
    with open(os.path.join(folder, "setup.cmd"), "wb") as added:
        added.write(b"@echo added after sealing\r\n")
    return m.launcher_log(DEPLOYMENT + ["/VERIFY=" + pin])


def kitcheck_lowercase_json(m):
    m.product()
    folder = m.kit(["app1=msiexec /p QX602-HF3.msp /qn /norestart"])
    return wine([KIT + r"\kitcheck.exe", "/json"], cwd=folder)[1]


def kitcheck_usage(m):
    return m.kitcheck(["/?"])


def kitcheck_json_error(m):
    return m.kitcheck(["/JSON", "/SEAL", KIT])


# name: (build, the row's function)
ROWS = {
    "kitcheck-report": ("i686", kitcheck_report),
    "kitcheck-deployment": ("x86_64", kitcheck_deployment),
    "kitcheck-seal-write": ("x86_64", kitcheck_seal_write),
    "kitcheck-seal-report": ("x86_64", kitcheck_seal_report),
    "launcher-log": ("x86_64", launcher_log),
    "launcher-seal-log": ("x86_64", launcher_seal_log),
    "kitcheck-lowercase-json": ("i686", kitcheck_lowercase_json),
    "kitcheck-usage": ("x86_64", kitcheck_usage),
    "kitcheck-json-error": ("x86_64", kitcheck_json_error),
}


# ----- The blocks -----

def doc_files(docs_root):
    files = [os.path.join(docs_root, "README.md")]
    docs = os.path.join(docs_root, "docs")
    files += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    return files


def blocks(docs_root):
    """Every marked block: (name, file, line number, text)."""
    found = []
    for path in doc_files(docs_root):
        with open(path, encoding="utf-8") as doc:
            lines = doc.read().split("\n")
        for number, line in enumerate(lines):
            marker = MARKER.match(line)
            if not marker:
                continue
            if number + 1 >= len(lines) or not lines[number + 1].startswith("```"):
                found.append((marker.group(1), path, number + 1, None))
                continue
            end = number + 2
            while end < len(lines) and lines[end] != "```":
                end += 1
            found.append((marker.group(1), path, number + 1, "\n".join(lines[number + 2:end]) + "\n"))
    return found


def normalised(text):
    return DURATION.sub(" after N ms", TIME_STAMP.sub("YYYY-MM-DD HH:MM:SS.mmm ", text))


def check_markers(docs_root):
    failures = []
    seen = {}
    for name, path, number, text in blocks(docs_root):
        where = "%s:%d" % (os.path.relpath(path, docs_root), number)
        if name not in ROWS:
            failures.append("%s: the sample %s has no row in tests/docs/samples.py" % (where, name))
        if text is None:
            failures.append("%s: the marker of %s is not followed by a fenced block" % (where, name))
        seen.setdefault(name, []).append(where)
    for name in ROWS:
        if len(seen.get(name, [])) != 1:
            failures.append("the sample %s stands %d times in the docs (%s), not once"
                            % (name, len(seen.get(name, [])), ", ".join(seen.get(name, []))))
    return failures


def check_row(name, docs_root, bin_dir, target):
    build, make = ROWS[name]
    if build != target:
        return ["the row %s runs in the %s build, not in %s" % (name, build, target)]
    matching = [(path, number, text) for block, path, number, text in blocks(docs_root)
                if block == name and text is not None]
    if len(matching) != 1:
        return ["the sample %s stands %d times in the docs, not once" % (name, len(matching))]
    path, number, text = matching[0]
    shown = normalised(text)
    printed = normalised(make(Machine(bin_dir, target)))
    if shown == printed:
        print("the sample %s (%s:%d) is what the programs print" %
              (name, os.path.relpath(path, docs_root), number))
        return []
    import difflib
    diff = difflib.unified_diff(shown.split("\n"), printed.split("\n"), "the docs' sample",
                                "the real output", lineterm="")
    return ["%s:%d: the sample %s is not what the programs print:\n%s" %
            (os.path.relpath(path, docs_root), number, name, "\n".join(diff))]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--list":
        print("markers")
        for name, (build, _) in ROWS.items():
            if build == sys.argv[2]:
                print(name)
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("row")
    parser.add_argument("--docs", required=True)
    parser.add_argument("--bin")
    parser.add_argument("--target")
    parser.add_argument("--print", action="store_true",
                        help="print the row's real output instead of comparing it")
    args = parser.parse_args()
    if args.print and args.row in ROWS:
        sys.stdout.write(ROWS[args.row][1](Machine(args.bin, args.target)))
        return 0
    if args.row == "markers":
        failures = check_markers(args.docs)
    elif args.row in ROWS:
        failures = check_row(args.row, args.docs, args.bin, args.target)
    else:
        failures = ["no row %s" % args.row]
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
