// File helpers: the questions a program asks about a file before it opens it,
// on DOS names (see platform/host.hpp).  Access modes are strings of letters:
// e must exist, d must be a directory, f must not be a directory (and exist),
// r read, w a c write / append / create (a missing file that can be created
// is fine), + update (an existing file must be writable).
#pragma once

#include <cstdint>
#include <string>

// 1 when the file may be used as the mode says, else 0.  A read-only file
// passes only modes without w, a, c or +; a missing file passes w, a or c
// when its directory exists and is not read-only, and is not named by a
// symbolic link that leads to no file (which a new file would replace).
int FHaccess(const std::string& name, const char* mode);
// The size of the file in bytes; 0 when it does not exist.
std::uint32_t FHsize(const std::string& name);
// The free bytes of the drive that holds the path.
std::uint32_t FHfree_space(const std::string& path);
// Adds the extension (".ekl") to a name that has none, unless a readable
// file of the bare name exists and none of the completed one; then
// upper-cases the name.  The spelling typed is kept for the host, which
// finds that exact file first (platform::remember_spelling).
void FHdefext(std::string& name, const char* extension);
// Replaces the name's extension by `extension` (drops it for null) and
// upper-cases the name; nothing for an empty name.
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
// Whether both names lead to one existing file, by any spelling or link.
bool FHsame_file(const std::string& a, const std::string& b);
// Whether the name holds a drive or a directory.
bool FHhas_path(const std::string& name);
// Finds a file a text names (its model, say): as given, or else, for a
// name without a directory, beside `place`; asks for it (PRfilename, with
// `what` and `extension`) when neither can be read.
void FHfind_beside(std::string& name, const std::string& place, const char* what, const char* extension);
// What FHcopy did.  Every outcome but `opened_nothing` and `done` may leave
// a partial copy, which is the caller's to remove.
enum class FHcopied { done, opened_nothing, created_nothing, read_failed, write_failed, no_space };
// Copies the file `from` byte for byte to a new file `to` (replacing one of
// that name) and pushes the copy to the disk before it returns `done`.
// Reports nothing: the caller knows what its user must be told.
FHcopied FHcopy(const std::string& from, const std::string& to);
// Deletes the file; a failure (a missing file, say) is not reported.
void FHdelete(const std::string& name);
// Renames the file, replacing a file of the new name at once; nothing when
// the names are equal.  "Rename error %d %d, unable to rename %s to %s"
// (199, 3601) when the old file cannot be read or the host refuses.
void FHrename(const std::string& old_name, const std::string& new_name);
// The checks before a file is opened in `mode` (as FHaccess) for `size`
// bytes.  A missing file to read asks "Can't find %s.  Insert correct disk.
// Retry access?" until it is there (no: 199, 3602, an empty message; the
// input ended: "No answer: can't find %s", followed by " (what)" when
// `what` says what the file is); an existing one to change must be
// writable ("File is read-only: %s", 299, 3606); one to write anew asks
// "Warning: file exists: %s.  Overwrite it?" (no: 199, 3607; no answer
// from a person: "No answer: %s left as it was", 199, 3607); less free
// space than the size needs asks through the question "You might run out
// of disk space (%ld bytes remaining)" (100, 3608).  The space an existing
// file gives back counts for "w", which writes over it; not for "wc", a
// file written beside the old one, which keeps its space until the new one
// takes its name.
// A file to update ("r+", "w+") whose name is a symbolic link that leads to
// no file, or into a loop of links, is refused at once: "Can't use %s: it
// is a symbolic link to a file that does not exist" or "... it is a loop of
// symbolic links" (299, 3609).
void FHcheck(const std::string& name, const char* mode, std::uint32_t size, const char* what = nullptr);
