#!/usr/bin/env python3
"""kitcheck's JSON report, read by a real JSON parser on the host.

Runs kitcheck.exe under Wine (the prefix, display and code page of the CTest run) in kits made
here, once with /JSON and once without, and holds the JSON object against the documented shape,
against the text report of the same kit, and against what the kit holds. The kits hold code
page 932 characters, quotes, backslashes, control characters and lone lead bytes.

    kitcheck_json_test.py --kitcheck EXE --fixture QXUI50.dll --view 32|64
The ANSI code page comes from KIT_TEST_ACP (1252 or 932), as for the other tests.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

PRODUCT_KEY = r"HKLM\SOFTWARE\Orbenda\Quarvex"
MAKER_KEY = r"HKLM\SOFTWARE\Orbenda"

# The start of the warning for /SILENT without /EXITCODE.
SILENT_WARNING = "/SILENT without /EXITCODE: a refused release shows no box"

# The documented shape: every key of every object, in every report.
TOP_KEYS = {"formatVersion", "product", "launchList", "seal", "launcherExitCode", "warnings",
            "warningsLeftOut", "exitCode", "result"}
PRODUCT_KEYS = {"key", "view", "location", "locationUnusable", "locationNote", "library",
                "shortPath", "fileVersion", "productVersion", "ferrwind", "compswitch"}
VERDICT_KEYS = {"accepts", "accepted"}
LIST_KEYS = {"kitFolder", "kitFolderUnusable", "listFile", "listFileExists", "section",
             "launcherOptions", "log", "entries"}
LOG_KEYS = {"path", "opens", "note"}
ENTRY_KEYS = {"key", "verdict", "command", "note"}
PREDICTION_KEYS = {"code", "text", "assumes"}
SEAL_KEYS = {"pin", "sealFile", "sealFileHash", "pinMatches", "files", "holds", "fault"}
SEAL_FILE_KEYS = {"name", "verdict", "listed", "found"}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def wine(args):
    """Runs a Windows program; its exit code and standard output. The output goes to a file,
    not a pipe: a helper process that Wine starts may hold a pipe open for seconds after the
    program has ended."""
    with tempfile.TemporaryFile() as output:
        done = subprocess.run(["wine"] + args, stdin=subprocess.DEVNULL, stdout=output,
                              stderr=subprocess.DEVNULL, timeout=120)
        output.seek(0)
        return done.returncode, output.read()


def reg(args, must=True):
    code, _ = wine(["reg"] + args)
    if must and code != 0:
        sys.exit("reg %s failed with %d" % (" ".join(args), code))


def clear_product():
    for view in ("/reg:32", "/reg:64"):
        for key in (PRODUCT_KEY, MAKER_KEY):
            reg(["delete", key, "/f", view], must=False)


def unique_keys(pairs):
    """The object hook: no key twice, and none that differs from another only in case."""
    seen = set()
    for key, _ in pairs:
        check(key.lower() not in seen, "a key twice, or in two letter cases: " + key)
        seen.add(key.lower())
    return dict(pairs)


def run_kitcheck(exe, arguments, codec):
    """Both forms of the report: the exit code and the parsed object of the JSON run, the exit
    code and the text of the run without /JSON."""
    json_code, raw = wine([exe, "/JSON"] + arguments)
    check(all(b in (0x0D, 0x0A) or 0x20 <= b < 0x7F for b in raw),
          "the JSON output holds a byte that is not printable ASCII")
    report = json.loads(raw.decode("ascii"), object_pairs_hook=unique_keys)
    text_code, text = wine([exe] + arguments)
    return json_code, report, text_code, text.decode(codec, errors="replace")


# ----- The text report, read back -----

LABEL_WIDTH = 20
KEY_WIDTH = 8
VERDICT_WIDTH = 9


def parse_text(text):
    """Sections of the text report: heading -> {"fields": [(label, value)], "entries": [...],
    "items": [...]}, and the result line."""
    sections = {}
    current = None
    in_entries = False
    result = None
    for line in text.split("\r\n"):
        if line == "":
            continue
        if not line.startswith(" "):
            if line.startswith("Result: "):
                result = line
                continue
            current = sections.setdefault(line, {"fields": [], "entries": [], "items": []})
            in_entries = False
            continue
        if current is None:
            continue
        if line.startswith("  (runs or fails"):
            in_entries = True
        elif in_entries:
            key = line[2:].split(" ", 1)[0]
            at = 2 + len(key)
            pad = max(KEY_WIDTH - len(key), 1)
            check(line[at:at + pad] == " " * pad, "an entry line out of its columns: " + line)
            at += pad
            verdict = line[at:].split(" ", 1)[0]
            at += len(verdict)
            pad = max(VERDICT_WIDTH - len(verdict), 1)
            check(line[at:at + pad] == " " * pad, "an entry line out of its columns: " + line)
            current["entries"].append((key, verdict, line[at + pad:]))
        elif line.startswith("  - "):
            current["items"].append(line[4:])
        else:
            current["fields"].append((line[2:2 + LABEL_WIDTH].strip(), line[2 + LABEL_WIDTH:]))
    return sections, result


def expected_product_fields(product):
    fields = [("Product key", product["key"]), ("Registry view", product["view"])]
    if product["location"] is not None:
        fields.append(("Location", product["location"] or "(empty: the root of the current drive)"))
        if product["locationNote"] is not None:
            fields.append(("", product["locationNote"]))
    else:
        fields.append(("Location", product["locationUnusable"]))
    if product["library"] is not None:
        fields += [("UI library", product["library"]), ("Short path", product["shortPath"])]
        if product["fileVersion"] is not None:
            fields.append(("File version", product["fileVersion"]))
            version = product["productVersion"]
            if version != product["fileVersion"]:
                version += " (differs: only the file version counts)"
            fields.append(("Product version", version))
        else:
            fields.append(("File version", "(none: the file has no fixed version information)"))
    elif product["location"] is not None:
        fields += [("UI library", "(QXUI50.dll not found in the Location folder)"),
                   ("Short path", "(none)")]
    for label, key in (("Ferrwind", "ferrwind"), ("compswitch", "compswitch")):
        verdict = product[key]
        fields.append((label, "%s this release (it accepts file version %s only)" %
                       ("accepts" if verdict["accepts"] else "refuses", verdict["accepted"])))
    if not product["ferrwind"]["accepts"]:
        fields.append(("", 'Ferrwind would show "This hotfix is valid only for Quarvex 6.02." '
                           "and run nothing"))
    return fields


def expected_list_fields(launch_list):
    fields = [("Kit folder", launch_list["kitFolder"] or "(the folder of kitcheck.exe)")]
    if launch_list["kitFolderUnusable"] is not None:
        fields.append(("", launch_list["kitFolderUnusable"]))
    else:
        fields.append(("List file", launch_list["listFile"] +
                       ("" if launch_list["listFileExists"] else " (missing)")))
        fields.append(("Section", "[%s]" % launch_list["section"]))
    fields.append(("Launcher options", " ".join(launch_list["launcherOptions"]) or "none"))
    if launch_list["log"] is not None:
        fields.append(("Log file", launch_list["log"]["path"] or "none"))
        fields.append(("", launch_list["log"]["note"]))
    return fields


def check_shape(report, label):
    check(set(report) == TOP_KEYS, label + ": the top keys are " + str(sorted(report)))
    check(report["formatVersion"] == 2, label + ": formatVersion")
    product = report["product"]
    check(set(product) == PRODUCT_KEYS, label + ": the product keys are " + str(sorted(product)))
    for program in ("ferrwind", "compswitch"):
        check(set(product[program]) == VERDICT_KEYS, label + ": the keys of " + program)
        check(isinstance(product[program]["accepts"], bool), label + ": accepts is no bool")
    launch_list = report["launchList"]
    check(set(launch_list) == LIST_KEYS, label + ": the list keys are " + str(sorted(launch_list)))
    check(isinstance(launch_list["launcherOptions"], list), label + ": launcherOptions")
    if launch_list["log"] is not None:
        check(set(launch_list["log"]) == LOG_KEYS, label + ": the log keys")
    for entry in launch_list["entries"]:
        check(set(entry) == ENTRY_KEYS, label + ": the keys of an entry")
    if report["seal"] is not None:
        check(set(report["seal"]) == SEAL_KEYS, label + ": the seal keys")
        for sealed in report["seal"]["files"]:
            check(set(sealed) == SEAL_FILE_KEYS, label + ": the keys of a sealed file")
    if report["launcherExitCode"] is not None:
        check(set(report["launcherExitCode"]) == PREDICTION_KEYS, label + ": the prediction keys")
        check(isinstance(report["launcherExitCode"]["code"], int), label + ": the code")
    check(all(isinstance(w, str) for w in report["warnings"]), label + ": the warnings")
    check(isinstance(report["exitCode"], int), label + ": exitCode")
    # The launcher answers 2 only where it uses no folder, and the report says why.
    prediction = report["launcherExitCode"]
    check(prediction is None or prediction["code"] != 2 or
          launch_list["kitFolderUnusable"] is not None,
          label + ": a prediction of 2 with no reason in kitFolderUnusable")


def check_against_text(report, json_code, text, text_code, label):
    """The JSON object says what the text report of the same kit says, field by field."""
    sections, result = parse_text(text)
    check(json_code == report["exitCode"] == text_code,
          "%s: exit codes %s (JSON run), %s (its field), %s (text run)" %
          (label, json_code, report["exitCode"], text_code))
    check(result == "Result: %d, %s" % (report["exitCode"], report["result"]),
          "%s: the result line %r" % (label, result))
    product = sections.get("Product", {"fields": []})["fields"]
    check(product == expected_product_fields(report["product"]),
          "%s: the product\n  text %r\n  JSON %r" %
          (label, product, expected_product_fields(report["product"])))
    launch_list = sections.get("Launch list", {"fields": [], "entries": []})
    check(launch_list["fields"] == expected_list_fields(report["launchList"]),
          "%s: the launch list\n  text %r\n  JSON %r" %
          (label, launch_list["fields"], expected_list_fields(report["launchList"])))
    entries = [(e["key"], e["verdict"], e["command"] if e["command"] is not None else e["note"])
               for e in report["launchList"]["entries"]]
    check(launch_list["entries"] == entries,
          "%s: the entries\n  text %r\n  JSON %r" % (label, launch_list["entries"], entries))
    warnings = sections.get("Warnings", {"items": []})["items"]
    check(warnings == report["warnings"],
          "%s: the warnings\n  text %r\n  JSON %r" % (label, warnings, report["warnings"]))
    prediction = report["launcherExitCode"]
    shown = sections.get("Launcher exit code")
    if prediction is None:
        check(shown is None, label + ": a prediction in the text only")
    else:
        check(shown is not None and shown["fields"] == [("Predicted", prediction["text"]),
                                                        ("Assumes", prediction["assumes"])],
              "%s: the prediction %r" % (label, shown))
        check(prediction["text"].split(":")[0] == str(prediction["code"]),
              label + ": the code and its text")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kitcheck", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--view", choices=("32", "64"), required=True)
    args = parser.parse_args()
    acp = os.environ.get("KIT_TEST_ACP", "")
    if acp not in ("1252", "932"):
        sys.exit("KIT_TEST_ACP must be 1252 or 932")
    codec = "cp" + acp
    view = "/reg:" + args.view

    scratch = tempfile.mkdtemp(prefix="kitcheck-json-")
    try:
        clear_product()
        product = os.path.join(scratch, "product")
        os.mkdir(product)
        shutil.copy(args.fixture, os.path.join(product, "QXUI50.dll"))

        def install(location):
            clear_product()
            reg(["add", PRODUCT_KEY, "/v", "Location", "/t", "REG_SZ", "/d", location, "/f", view])

        # The same bytes under both code pages: under 932 they are U+8868 U+793A (the first
        # with a second byte 0x5C), under 1252 four characters of that code page.
        wide = b"\x95\x5c\x8e\xa6"
        # A file name in the command line for /LOG=, of a character that the code page has.
        log_name = ("\u8868" if acp == "932" else "\u00e9") + ".log"

        def make_kit(name, lines):
            kit = os.path.join(scratch, name)
            os.mkdir(kit)
            if lines is not None:
                with open(os.path.join(kit, "Ferrwind.ini"), "wb") as f:
                    f.write(b"\r\n".join([b"[Ferrowind]"] + lines) + b"\r\n")
            return kit

        # 1. Characters of every kind in the command lines.
        install(windows_path(product))
        kit = make_kit("characters", [
            b'app1=cmd.exe /c echo ' + wide + b' "two words" back\\slash\ttab\x01end',
            b'app2="cmd.exe /c echo whole"',
            b'app3=missing' + wide + b'.exe /q',
            # The profile functions under Wine deliver a lead byte before the line end as a
            # character of its own; kitcheck then reports what it was handed.
            b'app4=cmd.exe /c echo lone\x95',
            b'app6=cmd.exe /c echo behind the gap',
        ])
        json_code, report, text_code, text = run_kitcheck(
            args.kitcheck, [windows_path(kit), "--", "/SILENT", "/DEBUG", "/EXITCODE",
                            "/LOG=" + log_name], codec)
        label = "characters"
        check_shape(report, label)
        check_against_text(report, json_code, text, text_code, label)
        entries = report["launchList"]["entries"]
        commands = [e["command"] for e in entries]
        check(commands[:3] == [
            "cmd.exe /c echo " + wide.decode(codec) + ' "two words" back\\slash\ttab\x01end',
            "cmd.exe /c echo whole",
            "missing" + wide.decode(codec) + ".exe /q"],
            "%s: the command lines %r" % (label, commands))
        check([(e["key"], e["verdict"]) for e in entries] ==
              [("app1", "runs"), ("app2", "runs"), ("app3", "fails"), ("app4", "runs"),
               ("app5", "ends"), ("app6", "unread")],
              "%s: the verdicts %r" % (label, entries))
        check(report["launchList"]["kitFolder"] == windows_path(kit), label + ": the kit folder")
        check(report["launchList"]["launcherOptions"] == ["/DEBUG", "/SILENT", "/LOG=",
                                                          "/EXITCODE"],
              label + ": the options %r" % report["launchList"]["launcherOptions"])
        log = report["launchList"]["log"]
        check(log is not None and log["path"] == windows_path(kit) + "\\" + log_name and
              log["opens"], "%s: the log %r" % (label, log))
        check(report["launcherExitCode"] is not None and
              report["launcherExitCode"]["code"] == 3 and
              report["launcherExitCode"]["text"] == "3: app3 cannot be started",
              "%s: the prediction %r" % (label, report["launcherExitCode"]))
        check(not any(w.startswith("/DEBUG") for w in report["warnings"]),
              label + ": a /DEBUG warning under /SILENT")
        check(not any(w.startswith(SILENT_WARNING) for w in report["warnings"]),
              label + ": a /SILENT warning with /EXITCODE")
        check(report["product"]["ferrwind"]["accepts"] and report["exitCode"] == 2,
              label + ": the verdict and the exit code")

        # 2. A lone lead byte at the end of Location (a value of raw bytes, taken as it is).
        kit = make_kit("location", [b"app1=cmd.exe /c exit 0"])
        location = (windows_path(product) + "\\x").encode("ascii") + b"\x95"
        clear_product()
        reg(["add", PRODUCT_KEY, "/v", "Location", "/t", "REG_BINARY", "/d",
             (location + b"\0").hex(), "/f", view])
        json_code, report, text_code, text = run_kitcheck(
            args.kitcheck, [windows_path(kit), "--", "/EXITCODE"], codec)
        label = "lone lead byte"
        check_shape(report, label)
        check_against_text(report, json_code, text, text_code, label)
        expected = location.decode(codec, errors="replace")
        check(report["product"]["location"] == expected,
              "%s: Location %r, not %r" % (label, report["product"]["location"], expected))
        check(acp != "932" or report["product"]["location"].endswith("x\ufffd"),
              label + ": no U+FFFD for the lone lead byte")
        check(report["product"]["library"] is None and
              not report["product"]["ferrwind"]["accepts"] and report["exitCode"] == 1 and
              report["launcherExitCode"]["code"] == 1, label + ": the refusal")

        # 3. A kit folder whose name the code page writes only approximately.
        install(windows_path(product))
        approximated = "\u00a5" if acp == "932" else "\uff41"
        kit = make_kit("kit" + approximated, [b"app1=cmd.exe /c exit 0"])
        json_code, report, text_code, text = run_kitcheck(
            args.kitcheck, [windows_path(kit), "--", "/EXITCODE", "/LOG=x.log"], codec)
        label = "approximated kit folder"
        check_shape(report, label)
        check_against_text(report, json_code, text, text_code, label)
        launch_list = report["launchList"]
        check(launch_list["kitFolderUnusable"] is not None and launch_list["entries"] == [] and
              launch_list["listFile"] is None and launch_list["listFileExists"] is None,
              "%s: %r" % (label, launch_list))
        check(launch_list["log"] is not None and launch_list["log"]["path"] is None and
              not launch_list["log"]["opens"], "%s: the log %r" % (label, launch_list["log"]))
        check(report["launcherExitCode"]["code"] == 2, label + ": the prediction")

        # 4. No launch list, and no launcher option.
        kit = make_kit("empty", None)
        json_code, report, text_code, text = run_kitcheck(args.kitcheck, [windows_path(kit)],
                                                          codec)
        label = "no list"
        check_shape(report, label)
        check_against_text(report, json_code, text, text_code, label)
        launch_list = report["launchList"]
        check(launch_list["listFileExists"] is False and launch_list["log"] is None and
              launch_list["launcherOptions"] == [] and report["launcherExitCode"] is None and
              report["exitCode"] == 2, "%s: %r" % (label, report))
        check(launch_list["entries"] == [{"key": "app1", "verdict": "ends", "command": None,
                                          "note": "no list file: the list ends here"}],
              "%s: the entries %r" % (label, launch_list["entries"]))

        # 5. /SILENT without /EXITCODE: a refusal would reach no one, which is a warning.
        kit = make_kit("silent", [b"app1=cmd.exe /c exit 0"])
        json_code, report, text_code, text = run_kitcheck(
            args.kitcheck, [windows_path(kit), "--", "/SILENT"], codec)
        label = "/SILENT alone"
        check_shape(report, label)
        check_against_text(report, json_code, text, text_code, label)
        check(len(report["warnings"]) == 1 and report["warnings"][0].startswith(SILENT_WARNING)
              and report["exitCode"] == 2 and report["result"] == "warnings",
              "%s: %r" % (label, report))

        # 6. A Location whose library path is too long for the ANSI file functions, and an
        # empty one, which names the root folder of the current drive.
        kit = make_kit("locations", [b"app1=cmd.exe /c exit 0"])
        base = windows_path(scratch) + "\\"
        install(base + "x" * (270 - len(base) - len("\\QXUI50.dll")))
        json_code, report, text_code, text = run_kitcheck(
            args.kitcheck, [windows_path(kit), "--", "/EXITCODE"], codec)
        label = "a library path of 270 characters"
        check_shape(report, label)
        check_against_text(report, json_code, text, text_code, label)
        product_found = report["product"]
        check(product_found["location"] is None and product_found["library"] is None and
              product_found["locationUnusable"] is not None and
              "is 270 characters, longer than the ANSI file functions take" in
              product_found["locationUnusable"] and report["exitCode"] == 1,
              "%s: %r" % (label, product_found))
        install("")
        json_code, report, text_code, text = run_kitcheck(
            args.kitcheck, [windows_path(kit), "--", "/EXITCODE"], codec)
        label = "an empty Location"
        check_shape(report, label)
        check_against_text(report, json_code, text, text_code, label)
        check(report["product"]["location"] == "" and
              report["product"]["locationUnusable"] is None and
              any(re.fullmatch(r"Location is empty: the programs look for QXUI50\.dll in the root "
                               r"folder of the current drive, which is [A-Za-z]:\\ here \(.*\)", w)
                  for w in report["warnings"]), "%s: %r" % (label, report))

        # 7. Logs that the launcher would not write: a path that the code page writes only
        # approximately, a device, and the launch list by another name.
        kit = make_kit("logs", [b"app1=cmd.exe /c exit 0"])
        install(windows_path(product))
        logs = (
            ("an approximated log path", "/LOG=" + base + "twin" + approximated + ".log",
             "writes the path only approximately"),
            ("a log on a device", "/LOG=\\\\.\\NUL", "not a disk file but a device"),
            ("a log on the launch list", "/LOG=FERRWIND.INI", "a file of the kit"),
        )
        for label, option, reason in logs:
            json_code, report, text_code, text = run_kitcheck(
                args.kitcheck, [windows_path(kit), "--", "/EXITCODE", option], codec)
            check_shape(report, label)
            check_against_text(report, json_code, text, text_code, label)
            log = report["launchList"]["log"]
            check(log is not None and log["opens"] is False and reason in log["note"] and
                  report["launcherExitCode"]["code"] == 5 and
                  any(w.startswith("/LOG=") and reason in w for w in report["warnings"]),
                  "%s: %r" % (label, report))

        # 8. Kit folders at the path limit: Ferrwind.exe in them has a path of 259 and of 260
        # characters, and only the first can be started.
        suffix = len("\\Ferrwind.exe")
        for length, usable in ((259, True), (260, False)):
            kit = os.path.join(scratch, "limit%d" % length)
            while len(windows_path(kit)) + suffix < length:
                room = length - suffix - len(windows_path(kit)) - 1
                kit = os.path.join(kit, "d" * (room - 2 if 100 < room < 102 else min(room, 100)))
            os.makedirs(kit)
            with open(os.path.join(kit, "Ferrwind.ini"), "wb") as f:
                f.write(b"[Ferrowind]\r\napp1=cmd.exe /c exit 0\r\n")
            json_code, report, text_code, text = run_kitcheck(
                args.kitcheck, [windows_path(kit), "--", "/EXITCODE"], codec)
            label = "Ferrwind.exe at %d characters" % length
            check(len(windows_path(kit)) + suffix == length, label + ": the kit")
            check_shape(report, label)
            check_against_text(report, json_code, text, text_code, label)
            launch_list = report["launchList"]
            check((launch_list["kitFolderUnusable"] is None) == usable and
                  (launch_list["entries"] == []) != usable and
                  report["launcherExitCode"]["code"] == (0 if usable else 2) and
                  report["exitCode"] == (0 if usable else 2),
                  "%s: %r" % (label, report))
            check(any("cannot be started" in w for w in report["warnings"]) != usable,
                  "%s: the warnings %r" % (label, report["warnings"]))

        # 9. A wrong command line: still one JSON object, with exit code 2.
        code, raw = wine([args.kitcheck, "/JSON", windows_path(kit), "two"])
        report = json.loads(raw.decode("ascii"), object_pairs_hook=unique_keys)
        check(code == 2 and report["exitCode"] == 2 and "error" in report,
              "a wrong command line: %r" % report)

        # 10. A sealed kit, sealed on the host with sha256sum: the seal object names each file
        # exactly (a name that the code page cannot write as well), then a changed file and a
        # wrong pin.
        install(windows_path(product))
        kit = make_kit("sealed", [b"app1=cmd.exe /c exit 0"])
        os.mkdir(os.path.join(kit, "sub"))
        sealed_names = ["Ferrwind.ini", "sub/\uff41\u8868.cab"]
        with open(os.path.join(kit, "sub", "\uff41\u8868.cab"), "wb") as f:
            f.write(b"payload")
        lines = subprocess.run(["sha256sum"] + sealed_names, cwd=kit, check=True,
                               stdout=subprocess.PIPE).stdout
        with open(os.path.join(kit, "SHA256SUMS"), "wb") as f:
            f.write(lines)
        pin = hashlib.sha256(lines).hexdigest()
        for label, change, code in (("sealed", None, 0), ("sealed, a file changed", b"changed", 6)):
            if change is not None:
                with open(os.path.join(kit, "sub", "\uff41\u8868.cab"), "wb") as f:
                    f.write(change)
            json_code, report, text_code, text = run_kitcheck(
                args.kitcheck, [windows_path(kit), "--", "/EXITCODE", "/VERIFY=" + pin], codec)
            check_shape(report, label)
            seal = report["seal"]
            check(seal["pin"] == pin and seal["pinMatches"] is True and
                  seal["sealFileHash"] == pin and seal["holds"] == (code == 0) and
                  [f["name"] for f in seal["files"]] == sealed_names and
                  report["launcherExitCode"]["code"] == code and
                  report["exitCode"] == (0 if code == 0 else 2),
                  "%s: %r" % (label, report))
            verdicts = [f["verdict"] for f in seal["files"]]
            check(verdicts == ["matches", "matches" if code == 0 else "changed"],
                  "%s: the verdicts %r" % (label, verdicts))
            verdict = ("holds: 2 files match" if code == 0 else "does not hold: " + seal["fault"])
            check(re.search(r"^  Verdict +" + re.escape(verdict) + r"\r?$", text, re.M) is not None,
                  "%s: no verdict line %r in the text:\n%s" % (label, verdict, text))
        json_code, report, text_code, text = run_kitcheck(
            args.kitcheck, [windows_path(kit), "--", "/EXITCODE", "/VERIFY=" + "0" * 64], codec)
        check(report["seal"]["pinMatches"] is False and report["seal"]["pin"] == "0" * 64 and
              report["launcherExitCode"]["code"] == 6 and
              report["launcherExitCode"]["text"] == "6: the kit does not hold its seal",
              "a wrong pin: %r" % report)
    finally:
        clear_product()
        shutil.rmtree(scratch, ignore_errors=True)

    if failures:
        print("%d failures" % len(failures))
        return 1
    print("kitcheck's JSON report agrees with its text report in every kit")
    return 0


if __name__ == "__main__":
    sys.exit(main())
