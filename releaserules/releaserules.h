// The releases of the product's UI library that each program of the kit accepts, and the
// release check they make with them. kitcheck judges with the very same rules and check.
#pragma once

#include "probe.h"
#include "steplog.h"

// The launcher: file version 6.2, any build (6.2.x.x), the release its message calls 6.02.
constexpr VersionRule kLauncherRelease = {6, 2, true};
// The box with which the launcher refuses any other release.
constexpr const char kLauncherRefusal[] = "This hotfix is valid only for Quarvex 6.02.";
constexpr const char kLauncherRefusalCaption[] = "Hotfix Error";

// The component switch: any 7.x, whose UI library speaks the interface the switch calls.
constexpr VersionRule kSwitchRelease = {7, 0, false};

// Locates the UI library into `shortPath` (kShortPathBufferSize bytes) and judges it by
// `rule`. True only when both succeed; no version check is made when the location cannot be
// read.
bool PassesReleaseCheck(VersionRule rule, char* shortPath);

// PassesReleaseCheck, with the judged library, its file version and the verdict written to
// `log` (nothing more is read without an open log).
bool PassesReleaseCheckLogged(VersionRule rule, char* shortPath, steplog::Log* log);
