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
void FHdelete(const std::string& name);
void FHrename(const std::string& old_name, const std::string& new_name);
void FHcheck(const std::string& name, const char* mode, std::uint32_t size);
