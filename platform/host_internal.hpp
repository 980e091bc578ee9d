// What the sources of the host layer share: the error of the last failed
// call, and the pieces of a name and of a directory entry that more than
// one of them builds.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/host.hpp"

namespace platform {

// Sets the DOS error code that last_error gives.
void set_error(int dos_code);
// Records errno as the DOS error code; returns false, for `return fail();`.
bool fail();

// The last component of a host path.
std::string base_name(const std::string& path);
// A directory entry from what stat gave for the name.
void fill_entry(const std::string& name, const struct stat& st, DirEntry& entry);

}  // namespace platform
