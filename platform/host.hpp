// Host services in place of the DOS file and process services.
//
// Names are DOS names as the programs build them: an optional drive prefix
// ("C:", dropped: there is one file system), either '\' or '/' between
// components, and any letter case.  Each component of an existing path is
// found as the user spelled it (remember_spelling), then as given, then
// without regard to case; a file that does not exist yet is created with
// the spelling given.
//
// Nothing here reports: every call answers with a result, and a failed call
// leaves its DOS-style error code for last_error().  The modules above turn
// failures into reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// DOS attribute bits as a directory search reports them.
constexpr unsigned ATTR_READONLY = 0x01;
constexpr unsigned ATTR_DIRECTORY = 0x10;

enum class Access { read, write, read_write };

// The host path for a DOS name: the drive dropped, separators turned into
// '/', existing components matched without regard to case.  Components that
// do not exist keep the spelling given.
std::string host_path(const std::string& dos_name);
// Records that the user typed `given` for the name the program holds as
// `held` (the same name in other letter case): host_path then tries the
// user's spelling of each component first.
void remember_spelling(const std::string& held, const std::string& given);
// Whether both names lead to one existing file (same device and inode),
// whatever their spelling or the links between them.
bool same_file(const std::string& a, const std::string& b);

// File handles are small non-negative integers; -1 means the call failed.
int open_file(const std::string& dos_name, Access access);
int create_file(const std::string& dos_name);  // create or truncate, read and write
bool close_file(int handle);
bool seek_file(int handle, std::uint32_t offset);
// Byte counts transferred; -1 on an error.  A short count is not an error.
long read_file(int handle, void* buffer, std::size_t count);
long write_file(int handle, const void* buffer, std::size_t count);
// Pushes what was written to the disk (used before a rename that replaces a file).
bool sync_file(int handle);
// Pushes a closed file and the directory entry that names it to the disk.  A
// device (/dev/null) has nothing to push and succeeds.
bool sync_named_file(const std::string& dos_name);

// Takes an exclusive hold on the open file for as long as the handle (or a
// handle that replace_contents gave in its place) stays open; false at once,
// with ERROR_LOCKED, when another process holds it.
bool lock_file(int handle);

// Whether the name still leads to the file the handle has open (false also
// when the name leads nowhere).
bool names_file(const std::string& dos_name, int handle);

// Opens the named file for reading and writing and holds it (lock_file):
// the file the name leads to once the hold is taken, even when a
// replacement put another file under the name in between.  -1 when it
// cannot be opened, or at once with ERROR_LOCKED when another process holds it.
// `check`, when given, is called with each handle opened, before the hold
// is tried: what the caller must know of the file comes from the handle,
// never again from the name (it may end the program).
int open_held(const std::string& dos_name, const std::function<void(int)>& check = {});

// Another handle on the file the handle has open, for reading (and writing
// where the handle may write), with a position of its own and no share in a
// hold: the same file whatever its name leads to by now.  -1 on a failure.
int reopen_file(int handle);

// Puts `count` bytes under the name as one whole new file: they are written
// to an unnamed file in the same directory, pushed to the disk (unless
// `durable` is false: a name that holds nothing yet loses nothing when the
// machine stops before the disk has them), given the permission bits (and
// owner and group, where the process may set them) of the file `like` has
// open (-1: those of a new file), held with lock_file when `hold`, and only
// then put under the name by one atomic rename, after which the directory is
// pushed to the disk too.  The name holds the complete old file or the
// complete new one at every moment; a failure leaves the old file and no new
// one.  Returns the new file's handle, open for reading and writing, or -1
// (see last_error) on a failure.
// A name that leads through symbolic links is replaced where the file lies:
// the links stay and lead to the new file.
int replace_contents(const std::string& dos_name, int like, const void* bytes, std::size_t count,
                     bool hold, bool durable = true);
// The same with the new contents given as pieces, written one after
// another (so that a caller holding a file in parts need not join them).
struct Piece {
    const void* bytes;
    std::size_t count;
};
// `before_naming`, when given, is called once the new file is on the
// disk, before it is put under the name (it may end the program, and the
// name then keeps its old file).
// With `only_new`, the name is given only where it holds nothing: a link
// that fails (ERROR_FILE_EXISTS) when something took the name meanwhile,
// which then stays as it is.
int replace_contents(const std::string& dos_name, int like, const std::vector<Piece>& pieces,
                     bool hold, bool durable = true, const std::function<void()>& before_naming = {},
                     bool only_new = false);

// Claims a name that holds nothing yet for a file this process is about to
// create, against every other process that claims it: false at once, with
// ERROR_LOCKED, while another process holds the claim.  The
// claim lives in no file, so nothing of it is left when the process ends,
// however it ends.  `claim` is -1 where none could be taken (the name is
// then guarded by the only_new naming alone); release_claim lets it go.
bool claim_name(const std::string& dos_name, int& claim);
void release_claim(int claim);

// Whether anything is there under the name: a file of any kind, or a
// symbolic link, also one that leads nowhere.
bool name_taken(const std::string& dos_name);

// A new file for the named one that has no name while it is written: a
// program killed meanwhile leaves nothing, and the name keeps its old file.
// put_in_place pushes it to the disk and puts it under the name by one
// atomic rename (where a symbolic link leads, keeping the permission bits of
// a file there); close_file without it drops the file.  -1 or false (see
// last_error) on a failure.
int create_unnamed(const std::string& dos_name);
bool put_in_place(int handle);

// Gives the open file one more name, replacing any file of that name by one
// atomic rename: its contents (unless `pushed` says sync_file has just done
// it) and the new directory entry are pushed to the disk first.  false (see
// last_error), with nothing changed, where the file system has no hard links
// or the name cannot be made.
bool link_name(int handle, const std::string& dos_name, bool pushed = false);

// Whether replace_contents could make its new file beside the named one:
// tried by making (and dropping) an unnamed file there.  false, with
// last_error, when the directory does not let this process create a file.
bool can_replace(const std::string& dos_name);

// The number of names (hard links) the open file has; 0 on a failure.
unsigned link_count(int handle);

// Whether the directory the name's file lies in keeps this process from
// putting another file under the name: a sticky directory (as /tmp is) lets
// only the owner of a file, the owner of the directory and root remove or
// replace it, and the file the handle has open belongs to another user.
bool sticky_keeps_file(int handle, const std::string& dos_name);

// Whether the name is a symbolic link that leads to no file (true, `loop`
// false) or into a loop of links (true, `loop` true).
bool broken_link(const std::string& dos_name, bool* loop = nullptr);

bool delete_file(const std::string& dos_name);
// Renames old onto new; an existing file of the new name is replaced atomically.
bool rename_file(const std::string& old_name, const std::string& new_name);
// Swaps the files of two names in one atomic step (where symbolic links
// lead, as replace_contents goes) and pushes the directory to the disk.
// false (see last_error), with nothing changed, where the file system
// cannot.
bool exchange_files(const std::string& a, const std::string& b);

// The DOS error codes that last_error gives.
constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_PATH_NOT_FOUND = 3;
constexpr int ERROR_TOO_MANY_OPEN = 4;
constexpr int ERROR_ACCESS_DENIED = 5;
constexpr int ERROR_INVALID_HANDLE = 6;
constexpr int ERROR_NO_MEMORY = 8;
constexpr int ERROR_NOT_SAME_DEVICE = 17;
constexpr int ERROR_NO_MORE_FILES = 18;
constexpr int ERROR_GENERAL_FAILURE = 31;
constexpr int ERROR_LOCKED = 33;      // lock violation: another process holds the file
constexpr int ERROR_DISK_FULL = 39;   // also a quota or the file-size limit
constexpr int ERROR_FILE_EXISTS = 80;
constexpr int ERROR_INVALID_ARGUMENT = 87;

// The DOS error code of the last failed call (one of the above).
int last_error();
// What the host said of the last failed call, in a few words for a
// message ("read-only file system", "permission denied"); "" when the
// layer refused the call itself.
std::string last_reason();

// One directory entry as a DOS directory search reports it.
struct DirEntry {
    std::string name;       // the name as stored on disk
    unsigned attributes = 0;  // ATTR_READONLY, ATTR_DIRECTORY
    std::uint32_t size = 0;   // 32-bit size; larger files report 0xFFFFFFFF
};

// Looks up one existing name (no wildcards): true and its entry when found.
bool find_entry(const std::string& dos_name, DirEntry& entry);
// The entry of the file a handle has open (its name left empty): what the
// file is, whatever its name leads to by now.
bool entry_of(int handle, DirEntry& entry);

// Directory search with '*' and '?' in the last component, matched without
// regard to case.  find_first fills the search state; find_next goes on.
struct DirSearch {
    std::string directory;  // host directory being searched
    std::string pattern;    // last component of the DOS name
    void* stream = nullptr; // the open directory, owned by the search
    DirSearch() = default;
    DirSearch(const DirSearch&) = delete;
    DirSearch& operator=(const DirSearch&) = delete;
    ~DirSearch();
};
bool find_first(const std::string& dos_pattern, DirSearch& search, DirEntry& entry);
bool find_next(DirSearch& search, DirEntry& entry);

// DOS-style wildcard match of a name against a pattern, without regard to case.
bool wildcard_match(const std::string& pattern, const std::string& name);

// Free bytes on the file system that holds the named path (its directory
// when the path itself does not exist), capped at 32 bits.
std::uint32_t free_space(const std::string& dos_path);

// Whether the named file exists and has none of its write permission bits
// set (root may write anything, so access(2) cannot tell).
bool read_only(const std::string& dos_name);

// Whether standard input is a terminal (answers typed, and echoed, there).
bool input_is_terminal();

// Whether standard output is a terminal (someone reads it as it comes).
bool output_is_terminal();
// Whether standard error is a terminal.
bool error_output_is_terminal();

}  // namespace platform
