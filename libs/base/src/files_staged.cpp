// Folders built under a temporary name and put in whole.
#include "files_detail.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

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

std::expected<void, std::string> StagedDir::commit(Existing existing,
                                                   const std::function<int(std::string_view step)>& before_step) {
    if (staging_.empty()) return std::unexpected(os_error(ENOENT));
    auto step = [&](std::string_view what) { return before_step ? before_step(what) : 0; };
    // The staged files are on disk before the rename makes them the target.
    if (::syncfs(hold_.get()) != 0) return std::unexpected(os_error(errno));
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

    // No exchange here: the old folder goes aside first, recording its name inside,
    // so a kill before the new one is in leaves clear_leftovers what to put back.
    const std::filesystem::path aside = parent / temp_name();
    const bool folder = S_ISDIR(st.st_mode);
    if (folder) {
        const std::filesystem::path record = target_ / aside.filename();
        Fd fd(::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) return std::unexpected(os_error(errno));
        auto written = write_all(fd.get(), target_.filename().native());
        if (written && ::fsync(fd.get()) != 0) written = std::unexpected(os_error(errno));
        if (written) written = sync_folder(target_);
        if (!written) {
            ::unlink(record.c_str());
            return written;
        }
    }
    auto unrecord = [&](const std::filesystem::path& where) {
        if (folder) ::unlink((where / aside.filename()).c_str());
    };
    if (err = step("aside"); err != 0) {
        unrecord(target_);
        return std::unexpected(os_error(err));
    }
    if (auto moved = rename_noreplace(target_, aside); !moved) {
        unrecord(target_);
        return moved;
    }
    (void)sync_folder(parent);
    auto in = [&]() -> std::expected<void, std::string> {
        if (const int e = step("in"); e != 0) return std::unexpected(os_error(e));
        return rename_noreplace(staging_, target_);
    }();
    if (!in) {
        if (rename_noreplace(aside, target_)) unrecord(target_);
        return in;
    }
    staging_.clear();
    discard();
    auto synced = sync_folder(parent);
    (void)remove_tree(aside);
    return synced;
}

}  // namespace orvex::files
