// Names that are near a name the launcher reads, and so are likely meant for it.
#pragma once

namespace nearnames {

// Whether `name` is another name than `target` (letters compared without case, as the
// profile functions and the file system compare them) but within two edits of it.
bool IsNear(const char* name, const char* target);

} // namespace nearnames
