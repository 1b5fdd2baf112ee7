// The folder of the running program's own executable, as the ANSI functions name it: where
// the launcher reads its list, and where a relative log path of either program lies.
#pragma once

#include <cstddef>

namespace ownfolder {

// The program's own path and the folder made of it: 260 characters and the terminator.
constexpr unsigned kOwnPathCapacity = 260;
constexpr unsigned kOwnPathBufferSize = kOwnPathCapacity + 1;

enum OwnFolder {
    kOwnFolderOk,
    kOwnPathNotWhole,       // the own path does not fit into kOwnPathCapacity characters
    kOwnFolderApproximated, // the ANSI code page names another folder than the system does
    kOwnFolderNotEntered,   // empty, or the system would not make it current
    // Named exactly, but a file that the program reads there (the launch list) would have a
    // path longer than the narrow file functions open.
    kOwnFolderTooDeep,
};

// The folder of this program's own executable, with its last separator, into `folder`
// (kOwnPathBufferSize bytes): the drive and the folder part of the ANSI own path, walked by
// characters. kOwnFolderOk only when that name converts back to exactly the folder that the
// system names: a character that the code page lacks is written as a similar one, and the
// name then names a twin folder, perhaps one that someone else made.
OwnFolder FindOwnFolder(char* folder);

// This program's own path as the system holds it (UTF-16), into `path` (kOwnPathBufferSize
// characters), and the length of its folder part with the last separator into
// `folderLength`. False when it does not fit. The one name that surely names the running
// program's own file, also where the ANSI name names a twin.
bool FindOwnPathW(wchar_t* path, size_t* folderLength);

} // namespace ownfolder
