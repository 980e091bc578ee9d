// File helpers: the questions a program asks about a file before it opens it,
// on DOS names (see platform/host.hpp).  Access modes are strings of letters:
// e must exist, d must be a directory, f must not be a directory (and exist),
// r read, w a c write / append / create (a missing file that can be created
// is fine), + update (an existing file must be writable).
#pragma once

#include <cstdint>
#include <string>

int FHaccess(const std::string& name, const char* mode);
std::uint32_t FHsize(const std::string& name);
std::uint32_t FHfree_space(const std::string& path);
void FHdefext(std::string& name, const char* extension);
void FHsetext(std::string& name, const char* extension);
// Name parts.  The directory of a name (its drive with it), "." for a name
// without one; the name and extension after the last separator or drive.
std::string FHdirectory(const std::string& name);
std::string FHfilename(const std::string& name);
// The file name of name in the directory of place ("." when place has none).
std::string FHsibling(const std::string& place, const std::string& name);
// Whether the two names agree from their last drive colon or separator on,
// without regard to case (as the host finds files).
bool FHsame_filename(const std::string& a, const std::string& b);
// Whether the name holds a drive or a directory.
bool FHhas_path(const std::string& name);
void FHdelete(const std::string& name);
void FHrename(const std::string& old_name, const std::string& new_name);
void FHcheck(const std::string& name, const char* mode, std::uint32_t size);
