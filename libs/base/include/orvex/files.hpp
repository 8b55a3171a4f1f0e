// File-system helpers with the launcher's error wording.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace orvex::files {

// Owns an open file descriptor and closes it on every path out of a scope. The one
// descriptor owner: movable, so a function can hand an open file back.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives the descriptor up without closing it (to close it checking the result).
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// "Permission denied (os error 13)": the operating system's text and number.
std::string os_error(int err);
std::string os_error(const std::error_code& ec);

// Paths compared component by component: "a//b/" equals "a/b".
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Size limits of what the launcher reads, far above any real file or answer, so a
// hostile or damaged one fails with a clear text instead of taking all memory.
inline constexpr std::size_t LIST_LIMIT = std::size_t(16) << 20;   // lists and documents
inline constexpr std::size_t MARKER_LIMIT = std::size_t(1) << 20;  // markers, small records, checksum lists

// "larger than 16 MiB": the size part of the texts for a file or answer past its limit.
std::string size_text(std::uint64_t bytes);

enum class Links { follow, refuse };

// A regular file open for reading. Move-only; the descriptor closes with it.
class File {
public:
    File() = default;
    File(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~File();
    File(File&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    int fd() const { return fd_; }
    // The size fstat gave when the file was opened.
    std::uint64_t size() const { return size_; }
    // Hands the descriptor over to the caller, who closes it.
    int release();

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The one way the launcher reads files. The App owns one and passes it in; code
// that runs without an App (start-up before it exists, tests, fuzz targets) makes
// the system's own, `Reader{}`. A test gives its own open to make a read fail or
// to record it; `read` goes through the same open, so both see it.
class Reader {
public:
    using Open = std::function<std::expected<File, std::string>(const std::filesystem::path&, Links)>;

    // The system's reader.
    Reader();
    explicit Reader(Open open);

    // Opens a file to read it. The open never waits (a named pipe without a
    // writer, a device), and anything fstat does not call a regular file is
    // refused: "the file is a named pipe, not a regular file"; a folder gives the
    // system's "Is a directory (os error 21)". With Links::refuse a symbolic link
    // as the last component is refused too.
    std::expected<File, std::string> open(const std::filesystem::path& p, Links links = Links::follow) const;

    // The whole file through open, at most `limit` bytes; a larger file fails with
    // "the file is larger than ...", and nothing past the limit is ever held.
    std::expected<std::string, std::string> read(const std::filesystem::path& p, std::size_t limit = LIST_LIMIT,
                                                 Links links = Links::follow) const;

private:
    Open open_;
};

// Copies what is left of the open file `in` to the descriptor `out`: sendfile, or
// read and write where the pair refuses it. The error is the failing call's own
// text, so a full disk says so. `before_chunk` (tests) may fail a chunk with an errno.
std::expected<void, std::string> copy_contents(int in, int out, const std::function<int()>& before_chunk = {});

// Copies the regular file `from`, opened through `reader` without following a link,
// to `to` with `from`'s permission bits. A file already at `to` is refused or
// replaced as `existing` says; a link there is never followed.
enum class Existing { refuse, replace };
std::expected<void, std::string> copy_file(const Reader& reader, const std::filesystem::path& from,
                                           const std::filesystem::path& to, Existing existing,
                                           const std::function<int()>& before_chunk = {});

// Makes `folder` and any missing parents; an existing folder is no error. The error
// is the system's own for the folder that could not be made: a file where the
// folder belongs is "File exists (os error 17)", one where a parent belongs
// "Not a directory (os error 20)".
std::expected<void, std::string> create_dirs(const std::filesystem::path& folder);

// Makes the one folder `folder`; an existing folder is no error. Its parent is never
// made: a missing one is "No such file or directory (os error 2)", so a folder whose
// owner is gone (the `mods` of a deleted profile) does not bring the owner back.
std::expected<void, std::string> create_dir(const std::filesystem::path& folder);

// Writes all of `bytes` to `fd`, again after a short write or an interrupted call.
// The error is the system's text ("No space left on device (os error 28)").
// `write_call` (tests) stands in for write(2).
using WriteCall = std::function<long(int fd, const void* data, std::size_t size)>;
std::expected<void, std::string> write_all(int fd, std::string_view bytes, const WriteCall& write_call = {});

// Takes the hold (flock, never waiting) on what `fd` has open, just created under
// `path`, and checks that `path` still names it: another launcher's clearing may
// have held and removed the name between the create and the hold. False when the
// hold is refused or the name is someone else's now; the caller makes a new name.
bool hold_name(int fd, const std::filesystem::path& path);

// Every temporary and staging name the launcher makes (temporary files, staging
// folders, folders put aside or removed aside) has one form: "." + "orvex-" + 16
// lowercase hex digits, e.g. ".orvex-3f09c1d27ab45e60". It is hidden and of fixed
// length whatever the item's name, so it fits beside any name that fits, and no user
// item has it: profile names, mod folder names and version ids never start with ".".
// clear_leftovers clears this form and nothing else.
bool is_temp_name(std::string_view name);

// A file written under a temporary name of its own beside the target (the form
// above, created exclusively, so writers that cannot see each other never share one)
// and renamed over the target only when whole: a reader, or the next start after a
// crash, sees the old file or the new one. The temporary file is held (flock) while
// it lives, so clear_leftovers of another launcher leaves it.
class AtomicFile {
public:
    // Makes the temporary file, created with `mode`. The target's folder must exist:
    // a missing one is "No such file or directory (os error 2)", never made here, so a
    // folder removed meanwhile (a deleted profile) does not come back.
    static std::expected<AtomicFile, std::string> create(const std::filesystem::path& target, unsigned mode = 0644);
    AtomicFile(AtomicFile&& o) noexcept;
    AtomicFile& operator=(AtomicFile&& o) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Without a commit the temporary file goes.
    ~AtomicFile();

    std::expected<void, std::string> write(std::string_view bytes, const WriteCall& write_call = {});
    int fd() const { return fd_.get(); }
    const std::filesystem::path& temp_path() const { return tmp_; }
    // Flushes the file, renames it over the target and flushes the folder's entry.
    // A failed commit removes the temporary file; the target is as it was.
    std::expected<void, std::string> commit();

private:
    AtomicFile(Fd fd, Fd parent, std::filesystem::path target, std::filesystem::path tmp)
        : fd_(std::move(fd)), parent_(std::move(parent)), target_(std::move(target)), tmp_(std::move(tmp)) {}
    void discard();
    Fd fd_;
    Fd parent_;  // the folder the temporary file was made in, followed wherever it moves
    std::filesystem::path target_, tmp_;
};

// A whole file through AtomicFile in one call.
std::expected<void, std::string> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                              unsigned mode = 0644);

// Makes `folder`'s own entries durable (fsync of the folder): what a rename inside it needs.
std::expected<void, std::string> sync_folder(const std::filesystem::path& folder);

// Removes `path` and, for a folder, everything below it, never through a symbolic
// link: a link at `path` or anywhere below is removed itself and its target stays.
// A missing path is no error. Removal goes on past a failure; the first error is given.
std::expected<void, std::string> remove_tree(const std::filesystem::path& path);
// The same for the entry `name` of the folder open on `folder`, wherever that folder
// was moved meanwhile: work that made a folder inside a profile removes it from the
// profile even when the profile was renamed.
std::expected<void, std::string> remove_tree(const Fd& folder, const std::filesystem::path& name);

// Copies the folder `from` into `to` (made when missing, one level: its parent must
// exist, and no folder removed meanwhile is made again), files through `reader`
// and copy_file. What `from` holds besides files and folders (links, pipes,
// devices, sockets) is skipped or refused ("<path> is a link", "<path> is not a
// regular file") as `odd` says; same-named files in `to` are refused or replaced
// as `existing` says, and a folder of `to` is refused unless files are replaced.
struct TreeCopy {
    enum class Odd { skip, refuse };
    Existing existing = Existing::refuse;
    Odd odd = Odd::refuse;
    // Tests: called before each chunk of the file copied to the given path; an errno fails it.
    std::function<int(const std::filesystem::path& to)> before_chunk;
};
std::expected<void, std::string> copy_tree(const Reader& reader, const std::filesystem::path& from,
                                           const std::filesystem::path& to, const TreeCopy& options = {});

// A folder built beside its target under a temporary name (the form above) and
// renamed in only when complete, so a crash leaves the old folder or the new one,
// never a half. The target's folder must exist, as for AtomicFile. The staging
// folder is held (flock) while it lives, so clear_leftovers of another launcher
// leaves it; without a commit it is removed, wherever its folder was moved meanwhile.
class StagedDir {
public:
    static std::expected<StagedDir, std::string> begin(const std::filesystem::path& target);
    StagedDir(StagedDir&& o) noexcept;
    StagedDir& operator=(StagedDir&& o) noexcept;
    StagedDir(const StagedDir&) = delete;
    StagedDir& operator=(const StagedDir&) = delete;
    ~StagedDir();

    const std::filesystem::path& path() const { return staging_; }
    // Flushes the staged files and folders (each one's fsync, run side by side and
    // all waited for: never the whole disk, whose other writes may be many) and puts
    // the folder at the target. An existing
    // target (a folder, or a link or file, which is replaced as itself, never followed)
    // is refused ("File exists (os error 17)") with Existing::refuse; with
    // Existing::replace the new folder and the old one swap in one step
    // (renameat2 RENAME_EXCHANGE) and the old one, now under the temporary name, is
    // removed. Where the file system refuses the swap, the old folder is renamed aside
    // under a temporary name and the new one renamed in, while a small file of the
    // temporary form beside them records both names: a kill between the two renames
    // leaves clear_leftovers what to put back. The record goes as soon as the new folder
    // is in, before the old one is removed, so the old one never comes back after that;
    // callers that remove or move such a folder clear its folder's leftovers first, so a
    // record a kill left just then puts nothing back either. `before_step` (tests) is
    // called before each rename ("exchange", "aside", "in"), and may fail it with an
    // errno, and before the record and the old folder go ("unrecord", "remove").
    std::expected<void, std::string> commit(Existing existing,
                                            const std::function<int(std::string_view step)>& before_step = {});

private:
    StagedDir(Fd hold, Fd parent, std::filesystem::path target, std::filesystem::path staging)
        : hold_(std::move(hold)),
          parent_(std::move(parent)),
          target_(std::move(target)),
          staging_(std::move(staging)) {}
    void discard();
    Fd hold_;
    Fd parent_;  // the folder the staging folder was made in, followed wherever it moves
    std::filesystem::path target_, staging_;
};

// Removes the file or folder `item` so that a kill never leaves a half: one rename
// to a temporary name in the same folder takes it out of every listing at once, then
// remove_tree removes it. The rename's failure is the error, and the item is as it
// was. A removal that fails afterwards is the error too: what is left of the item goes
// back under its name (a kill before that leaves a leftover clear_leftovers finishes).
// `last` names, relative to `item`, what makes it the item (a profile's file, a
// version's program): removed only once everything else is gone, then the folders
// leading to it, so a removal that fails brings the item back whole enough to be
// listed as before and removed again. A link at `item` is removed as a link; none
// below it is followed, a link on the way to a `last` path included.
std::expected<void, std::string> remove_aside(const std::filesystem::path& item,
                                              const std::vector<std::filesystem::path>& last = {});

// Finishes or clears what killed work left in `folder`: entries with a temporary
// name (is_temp_name) and nothing else, sparing what a running launcher holds
// (flock) and never following a link. A folder put aside by a replace that was cut
// short goes back to the name it records while that name is missing; every other
// such entry is removed.
void clear_leftovers(const std::filesystem::path& folder);

// Removes the file or folder at `path` (remove_tree) unless a running launcher holds
// it (flock): for leftovers under fixed names of older versions. True when it is gone.
bool remove_unheld(const std::filesystem::path& path);

}  // namespace orvex::files
