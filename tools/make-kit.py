#!/usr/bin/env python3
"""Makes the kit archive: one folder NAME holding the programs, the other kit files and
SHA256SUMS, as OUT/NAME/ and as the ZIP archive OUT/NAME.zip. SHA256SUMS is the kit's seal: a
line for every other file of the folder, in the form `sha256sum -c --strict` reads and
`Ferrwind.exe /VERIFY=` checks, so that the unpacked kit verifies with the pin printed here
(the SHA-256 of SHA256SUMS itself).

  make-kit.py --out OUT --name NAME --program FILE... --file FILE...

The programs are signed with Authenticode (osslsigncode) when the environment names a
certificate:
  KIT_SIGN_PKCS12          the PKCS#12 file with the code-signing certificate and its key
  KIT_SIGN_PASSWORD_FILE   a file that holds its password, or else
  KIT_SIGN_PASSWORD        the password itself
  KIT_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamp server (optional)
The password goes to osslsigncode only through a file (-readpass), never on a command line.

The unsigned archive depends on nothing but the files' contents and names: the entries come
in a fixed order, each with the same time, the same attributes and no extra fields (where ZIP
tools keep Unix times, permissions and owner ids).
"""
import argparse
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import zipfile

# 1980-01-01 00:00:00, the first time a ZIP entry can hold: every entry gets it.
ZIP_TIME = (1980, 1, 1, 0, 0, 0)
# Made by MS-DOS: the attributes are DOS attributes, no Unix mode.
CREATE_SYSTEM_MSDOS = 0
ATTRIBUTE_DIRECTORY = 0x10
ATTRIBUTE_ARCHIVE = 0x20


def write_zip(path, folder, files):
    """A ZIP archive of `files` ([(name, bytes)]) inside `folder`, sorted by name."""
    entries = [(folder + "/", b"", True)]
    entries += [(folder + "/" + name, data, False) for name, data in sorted(files)]
    with zipfile.ZipFile(path, "w") as archive:
        for name, data, is_folder in entries:
            info = zipfile.ZipInfo(name, date_time=ZIP_TIME)
            info.create_system = CREATE_SYSTEM_MSDOS
            if is_folder:
                info.external_attr = ATTRIBUTE_DIRECTORY
                info.compress_type = zipfile.ZIP_STORED
            else:
                info.external_attr = ATTRIBUTE_ARCHIVE
                info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)


class SigningError(Exception):
    pass


def signing_settings(environ):
    """The certificate, the password file to make or use, and the time-stamp server; None
    without a certificate."""
    pkcs12 = environ.get("KIT_SIGN_PKCS12", "")
    if not pkcs12:
        return None
    if not os.path.isfile(pkcs12):
        raise SigningError(f"KIT_SIGN_PKCS12 names no file: {pkcs12}")
    password_file = environ.get("KIT_SIGN_PASSWORD_FILE", "")
    if password_file and not os.path.isfile(password_file):
        raise SigningError(f"KIT_SIGN_PASSWORD_FILE names no file: {password_file}")
    if not password_file and "KIT_SIGN_PASSWORD" not in environ:
        raise SigningError("KIT_SIGN_PKCS12 needs KIT_SIGN_PASSWORD_FILE or KIT_SIGN_PASSWORD")
    return pkcs12, password_file, environ.get("KIT_SIGN_TIMESTAMP_URL", "")


def sign_programs(programs, settings):
    """Signs each file of `programs` in place."""
    pkcs12, password_file, timestamp_url = settings
    # osslsigncode gets neither the password nor its variable: only the file.
    child_environ = {k: v for k, v in os.environ.items() if k != "KIT_SIGN_PASSWORD"}
    private = None
    try:
        if not password_file:
            # mkdtemp and mkstemp make a folder and a file that only this user can read.
            private = tempfile.mkdtemp(prefix="kit-sign.")
            descriptor, password_file = tempfile.mkstemp(dir=private)
            os.fchmod(descriptor, 0o600)
            with os.fdopen(descriptor, "w", encoding="utf-8") as f:
                f.write(os.environ["KIT_SIGN_PASSWORD"])
        for program in programs:
            signed = program + ".signed"
            command = ["osslsigncode", "sign", "-pkcs12", pkcs12, "-readpass", password_file,
                       "-h", "sha256", "-n", "Quarvex hotfix kit"]
            if timestamp_url:
                command += ["-ts", timestamp_url]
            command += ["-in", program, "-out", signed]
            result = subprocess.run(command, env=child_environ, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True, check=False)
            if result.returncode != 0:
                raise SigningError(f"osslsigncode could not sign {os.path.basename(program)}:\n"
                                   + result.stdout)
            os.replace(signed, program)
            print(f"make-kit: signed {os.path.basename(program)}"
                  + (f", time stamp from {timestamp_url}" if timestamp_url else ", no time stamp"))
    finally:
        if private is not None:
            shutil.rmtree(private, ignore_errors=True)


# Files are hashed in pieces of this size, so that a large payload is never read whole.
HASH_CHUNK_BYTES = 1 << 20


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(HASH_CHUNK_BYTES), b""):
            digest.update(chunk)
    return digest.hexdigest()


def seal_lines(folder):
    """SHA256SUMS for `folder`: one line per file under it, subfolders included, but SHA256SUMS
    itself; the path relative to the folder with "/" between folders, in UTF-8; sorted by those
    bytes (the order of `LC_ALL=C sort`), two blanks, LF line ends. The same bytes as
    `find . -type f ! -path ./SHA256SUMS -printf '%P\\0' | LC_ALL=C sort -z | xargs -0 sha256sum`
    writes, and as kitcheck /SEAL writes on Windows."""
    paths = []
    for top, _, files in os.walk(folder):
        for name in files:
            relative = os.path.relpath(os.path.join(top, name), folder).replace(os.sep, "/")
            if relative != "SHA256SUMS":
                paths.append(relative)
    paths.sort(key=os.fsencode)
    return b"".join(sha256(os.path.join(folder, p)).encode("ascii") + b"  " + os.fsencode(p) + b"\n"
                    for p in paths)


def main(argv):
    parser = argparse.ArgumentParser(description="Makes the kit archive.")
    parser.add_argument("--out", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--program", action="append", default=[], required=True)
    parser.add_argument("--file", action="append", default=[])
    args = parser.parse_args(argv)

    settings = signing_settings(os.environ)
    folder = os.path.join(args.out, args.name)
    archive = folder + ".zip"
    if os.path.exists(folder):
        shutil.rmtree(folder)
    if os.path.exists(archive):
        os.remove(archive)
    os.makedirs(folder)

    names = [os.path.basename(p) for p in args.program + args.file] + ["SHA256SUMS"]
    if len(set(names)) != len(names):
        raise SystemExit("make-kit: two kit files of the same name")
    programs = []
    for source in args.program:
        target = os.path.join(folder, os.path.basename(source))
        shutil.copyfile(source, target)
        programs.append(target)
    for source in args.file:
        shutil.copyfile(source, os.path.join(folder, os.path.basename(source)))
    if settings is not None:
        try:
            sign_programs(programs, settings)
        except BaseException:
            # No kit rather than one that looks signed and is not.
            shutil.rmtree(folder, ignore_errors=True)
            raise
    sums = seal_lines(folder)
    with open(os.path.join(folder, "SHA256SUMS"), "wb") as f:
        f.write(sums)

    files = []
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            files.append((name, f.read()))
    write_zip(archive, args.name, files)
    print(f"make-kit: {archive} ({'signed' if settings else 'unsigned'})")
    print(f"make-kit: the kit's pin, the SHA-256 of its SHA256SUMS: {hashlib.sha256(sums).hexdigest()}"
          " (Ferrwind.exe /VERIFY=...; a kit given a payload or a list is sealed anew)")
    return 0


if __name__ == "__main__":
    # An interrupted run still removes the password file (the finally clauses run).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        sys.exit(main(sys.argv[1:]))
    except SigningError as error:
        print(f"make-kit: {error}", file=sys.stderr)
        sys.exit(1)
