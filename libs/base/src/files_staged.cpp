// Folders built under a temporary name and put in whole.
#include "files_detail.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace orvex::files {

using detail::folder_of;
using detail::remove_at;
using detail::rename_noreplace;
using detail::temp_name;
using detail::without_trailing;

std::expected<StagedDir, std::string> StagedDir::begin(const std::filesystem::path& target_in) {
    const std::filesystem::path target = without_trailing(target_in);
    const std::filesystem::path parent = folder_of(target);
    Fd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent_fd.get() < 0) return std::unexpected(os_error(errno));
    for (int attempt = 0;; ++attempt) {
        const std::string name = temp_name();
        if (::mkdirat(parent_fd.get(), name.c_str(), 0777) != 0) {
            if (errno == EEXIST && attempt < 100) continue;
            return std::unexpected(os_error(errno));
        }
        const std::filesystem::path staging = parent / name;
        Fd hold(::openat(parent_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (hold.get() >= 0 && hold_name(hold.get(), staging))
            return StagedDir(std::move(hold), std::move(parent_fd), target, staging);
        if (attempt >= 100) return std::unexpected(os_error(EBUSY));
    }
}

StagedDir::StagedDir(StagedDir&& o) noexcept
    : hold_(std::move(o.hold_)),
      parent_(std::move(o.parent_)),
      target_(std::move(o.target_)),
      staging_(std::exchange(o.staging_, {})) {}

StagedDir& StagedDir::operator=(StagedDir&& o) noexcept {
    if (this != &o) {
        discard();
        hold_ = std::move(o.hold_);
        parent_ = std::move(o.parent_);
        target_ = std::move(o.target_);
        staging_ = std::exchange(o.staging_, {});
    }
    return *this;
}

StagedDir::~StagedDir() { discard(); }

void StagedDir::discard() {
    // Removed while still held, so no clearing sees it free in between; through the
    // folder it was made in, so a folder moved meanwhile (a renamed profile) keeps
    // no half copy.
    if (!staging_.empty()) (void)remove_at(parent_.get(), staging_.filename().c_str());
    staging_.clear();
    hold_ = Fd();
    parent_ = Fd();
}

namespace {

// Makes what was written below the folder open on `dir` durable: each file and each
// folder (fsync), never through a link. Only these writes are waited for, never the
// rest of the disk's, which may hold much of other programs'.
std::expected<void, std::string> flush_tree(int dir) {
    int listed = 0;
    const std::vector<std::string> names = detail::names_at(dir, listed);
    if (listed != 0) return std::unexpected(os_error(listed));
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(os_error(errno));
        // A link or a special file is an entry only, which its folder's flush holds.
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0);
        Fd fd(::openat(dir, name.c_str(), O_RDONLY | flags));
        if (fd.get() < 0 && errno == EACCES && S_ISREG(st.st_mode))
            fd = Fd(::openat(dir, name.c_str(), O_WRONLY | flags));
        if (fd.get() < 0) {
            // What its own mode bars even its owner from opening (an archive's entry
            // marked so) cannot be flushed alone; it is not worth refusing the folder.
            if (errno == EACCES) continue;
            return std::unexpected(os_error(errno));
        }
        if (S_ISDIR(st.st_mode)) {
            ORVEX_CHECK(flush_tree(fd.get()));
        } else if (::fsync(fd.get()) != 0) {
            return std::unexpected(os_error(errno));
        }
    }
    if (::fsync(dir) != 0) return std::unexpected(os_error(errno));
    return {};
}

// The record of a folder put aside, written and flushed beside it, and held (flock)
// while the replace runs, so another launcher's clearing leaves it.
class Record {
public:
    static std::expected<Record, std::string> write(const std::filesystem::path& parent,
                                                    const detail::AsideRecord& record) {
        Fd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent_fd.get() < 0) return std::unexpected(os_error(errno));
        ORVEX_TRY(made, detail::create_held_temp(parent_fd.get(), parent, 0600));
        Record r(std::move(made->first), std::move(made->second));
        ORVEX_CHECK(write_all(r.fd_.get(), detail::record_text(record)));
        if (::fsync(r.fd_.get()) != 0) return std::unexpected(os_error(errno));
        ORVEX_CHECK(sync_folder(parent));
        return r;
    }
    Record() = default;
    Record(Record&& o) noexcept : fd_(std::move(o.fd_)), path_(std::exchange(o.path_, {})) {}
    Record& operator=(Record&& o) noexcept {
        if (this != &o) {
            drop();
            fd_ = std::move(o.fd_);
            path_ = std::exchange(o.path_, {});
        }
        return *this;
    }
    ~Record() { drop(); }
    // Unlinked while still held, so no clearing sees it free in between.
    void drop() {
        if (!path_.empty()) ::unlink(path_.c_str());
        keep();
    }
    // Left for the next clearing.
    void keep() {
        path_.clear();
        fd_ = Fd();
    }

private:
    Record(Fd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
    Fd fd_;
    std::filesystem::path path_;
};

}  // namespace

std::expected<void, std::string> StagedDir::commit(Existing existing,
                                                   const std::function<int(std::string_view step)>& before_step) {
    if (staging_.empty()) return std::unexpected(os_error(ENOENT));
    auto step = [&](std::string_view what) { return before_step ? before_step(what) : 0; };
    // The staged files are on disk before the rename makes them the target.
    ORVEX_CHECK(flush_tree(hold_.get()));
    const std::filesystem::path parent = folder_of(target_);
    struct stat st {};
    const bool present = ::lstat(target_.c_str(), &st) == 0;
    if (!present || existing == Existing::refuse) {
        if (const int err = step("in"); err != 0) return std::unexpected(os_error(err));
        ORVEX_CHECK(rename_noreplace(staging_, target_));
        staging_.clear();
        discard();
        return sync_folder(parent);
    }
    // The old folder is held from here on, so no clearing of another launcher takes
    // it while it stands under a temporary name.
    Fd old_hold(::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (old_hold.get() >= 0 && ::flock(old_hold.get(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(os_error(EBUSY));

    int err = step("exchange");
    if (err == 0 && ::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0)
        err = errno;
    if (err == 0) {
        // The old folder now bears the staging name: there was no moment without the target.
        auto synced = sync_folder(parent);
        discard();
        return synced;
    }
    if (err != EINVAL) return std::unexpected(os_error(err));

    // No exchange here: the old folder goes aside first and the new one in after it,
    // a record beside them telling clear_leftovers what to put back after a kill
    // between the two. A link or file in the target's place is not worth one.
    const std::filesystem::path aside = parent / temp_name();
    Record record;
    if (S_ISDIR(st.st_mode)) {
        ORVEX_TRY(written, Record::write(parent, {aside.filename(), target_.filename()}));
        record = std::move(*written);
    }
    if (err = step("aside"); err != 0) return std::unexpected(os_error(err));
    ORVEX_CHECK(rename_noreplace(target_, aside));
    (void)sync_folder(parent);
    auto in = [&]() -> std::expected<void, std::string> {
        if (const int e = step("in"); e != 0) return std::unexpected(os_error(e));
        return rename_noreplace(staging_, target_);
    }();
    if (!in) {
        // Put back; where that fails too, the record stays for the next clearing.
        if (!rename_noreplace(aside, target_)) record.keep();
        return in;
    }
    staging_.clear();
    discard();
    auto synced = sync_folder(parent);
    // The new folder is in: the record goes before the old one, which from here on is
    // only a leftover and never comes back, however its removal ends.
    (void)step("unrecord");
    record.drop();
    (void)sync_folder(parent);
    (void)step("remove");
    (void)remove_tree(aside);
    return synced;
}

}  // namespace orvex::files
