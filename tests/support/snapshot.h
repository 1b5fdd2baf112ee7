// Snapshots of what a program could write: the registry (HKLM and HKCU, both views) and a
// folder tree (names, sizes, modification times). Two snapshots are compared line by line.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace testsupport {

// One line per key and per value of HKLM and HKCU as the registry saves them (every key it
// keeps, of both views), each value with its key in front; keys named in full from the root,
// "[HKEY_LOCAL_MACHINE\Software\...]", each line marked "64".
std::set<std::string> SnapshotRegistry();

// What Wine itself writes to the registry while programs run, as prefixes of snapshot lines:
// the records of the devices that its drivers set up at the start of each session and again
// when a program first uses the display (display adapters and monitors, its virtual input
// devices), under CurrentControlSet's Enum, Control\Class, Control\DeviceClasses and
// Control\Video. A snapshot taken while they are being written differs from any later one.
// Nothing of the kit goes there.
extern const std::vector<std::string> kWineDeviceRecords;

// One line per file and folder below `root`: relative name, size, last write time.
std::set<std::string> SnapshotTree(const std::string& root);

// The lines in `after` but not in `before`, marked "+", and the other way round, marked "-",
// leaving out those that start with any of `ignoredPrefixes`.
std::vector<std::string> SnapshotDifference(const std::set<std::string>& before,
                                            const std::set<std::string>& after,
                                            const std::vector<std::string>& ignoredPrefixes);

} // namespace testsupport
