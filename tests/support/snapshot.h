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

// One line per file and folder below `root`: relative name, size, last write time.
std::set<std::string> SnapshotTree(const std::string& root);

// The lines in `after` but not in `before`, marked "+", and the other way round, marked "-",
// leaving out those that start with any of `ignoredPrefixes`.
std::vector<std::string> SnapshotDifference(const std::set<std::string>& before,
                                            const std::set<std::string>& after,
                                            const std::vector<std::string>& ignoredPrefixes);

} // namespace testsupport
