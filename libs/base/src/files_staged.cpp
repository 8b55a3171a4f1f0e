// Folders built under a temporary name and put in whole.
#include "files_detail.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"

#include <fcntl.h>
#include <linux/aio_abi.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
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

// The most flushes under way at once: more let the disk's cache flushes serve more
// files each, up to about this many.
constexpr long FLUSH_DEPTH = 256;

// The kernel's queues for flushes (Linux AIO contexts), each kept for the next
// commit once made: giving one back (io_destroy) waits tens of milliseconds. One per
// commit under way at once.
class Queues {
public:
    // A queue, or 0 where the kernel gives none.
    aio_context_t take() {
        {
            std::lock_guard lock(mu_);
            if (!free_.empty()) {
                const aio_context_t ctx = free_.back();
                free_.pop_back();
                return ctx;
            }
        }
        aio_context_t ctx = 0;
        return ::syscall(SYS_io_setup, FLUSH_DEPTH, &ctx) == 0 ? ctx : 0;
    }
    // Takes back a queue with nothing under way.
    void give(aio_context_t ctx) {
        std::lock_guard lock(mu_);
        free_.push_back(ctx);
    }

private:
    std::mutex mu_;
    std::vector<aio_context_t> free_;
};

Queues& queues() {
    static Queues q;
    return q;
}

// Flushes under way hold a descriptor each: a quarter of what the process may open
// at most, so a commit never runs the rest of the program out of them.
long flush_depth() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return FLUSH_DEPTH;
    return std::clamp(static_cast<long>(limit.rlim_cur / 4), 1L, FLUSH_DEPTH);
}

// fsync of many files at once. Each fsync of its own waits for the disk to empty its
// cache, which on a disk with a write cache costs milliseconds, so 2,000 files one
// after the other keep the window still for about a second. Given to the kernel
// together (IOCB_CMD_FSYNC), they run side by side and share those cache flushes and
// journal commits; each file still gets its own fsync, so what each makes durable is
// what it always did. Where the kernel refuses the queue or one file's entry in it,
// that file's fsync runs here instead.
class Flushes {
public:
    Flushes() : ctx_(queues().take()), cbs_(static_cast<std::size_t>(depth_)), fds_(cbs_.size()), events_(cbs_.size()) {
        for (std::size_t i = 0; i < fds_.size(); ++i) free_slots_.push_back(i);
    }
    Flushes(const Flushes&) = delete;
    Flushes& operator=(const Flushes&) = delete;
    // What is still under way is waited for before its descriptor closes.
    ~Flushes() {
        while (ctx_ != 0 && in_flight_ > 0) reap();
        if (ctx_ != 0) queues().give(ctx_);
    }

    // Flushes `fd` now or later; it stays open until then.
    void add(Fd fd) {
        while (ctx_ != 0 && in_flight_ == depth_) reap();
        if (ctx_ != 0) {
            const std::size_t slot = free_slots_.back();
            iocb& cb = cbs_[slot];
            cb = iocb{};
            cb.aio_data = slot;
            cb.aio_lio_opcode = IOCB_CMD_FSYNC;
            cb.aio_fildes = static_cast<std::uint32_t>(fd.get());
            iocb* list[1] = {&cb};
            if (::syscall(SYS_io_submit, ctx_, 1, list) == 1) {
                free_slots_.pop_back();
                fds_[slot] = std::move(fd);
                ++in_flight_;
                return;
            }
        }
        if (::fsync(fd.get()) != 0) note(errno);
    }

    // Waits for every flush; the first error, if any.
    std::expected<void, std::string> finish() {
        while (ctx_ != 0 && in_flight_ > 0) reap();
        if (error_ != 0) return std::unexpected(os_error(error_));
        return {};
    }

private:
    // Waits for at least one flush under way and frees its slot.
    void reap() {
        const long got = ::syscall(SYS_io_getevents, ctx_, 1, in_flight_, events_.data(), nullptr);
        if (got < 0) {
            if (errno == EINTR) return;
            // The queue cannot be read: what was under way has no known outcome, so no
            // rename may follow. Destroying the queue waits for it before the
            // descriptors close.
            note(errno);
            ::syscall(SYS_io_destroy, ctx_);
            ctx_ = 0;
            fds_.clear();
            in_flight_ = 0;
            return;
        }
        for (long i = 0; i < got; ++i) {
            if (events_[i].res < 0) note(static_cast<int>(-events_[i].res));
            fds_[events_[i].data] = Fd();
            free_slots_.push_back(events_[i].data);
            --in_flight_;
        }
    }

    void note(int err) {
        if (error_ == 0) error_ = err;
    }

    aio_context_t ctx_;
    long depth_ = flush_depth();
    long in_flight_ = 0;
    std::vector<iocb> cbs_;
    std::vector<Fd> fds_;
    std::vector<io_event> events_;
    std::vector<std::size_t> free_slots_;
    int error_ = 0;
};

// Hands every file and folder below the folder open on `dir` to `flushes`, never
// through a link. Only these writes are waited for, never the rest of the disk's,
// which may hold much of other programs'.
std::expected<void, std::string> flush_below(int dir, Flushes& flushes) {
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
        if (S_ISDIR(st.st_mode)) ORVEX_CHECK(flush_below(fd.get(), flushes));
        flushes.add(std::move(fd));
    }
    return {};
}

// Makes what was written below the folder open on `dir`, and the folder itself,
// durable: each file's and each folder's own fsync, all waited for before this returns.
std::expected<void, std::string> flush_tree(int dir) {
    Flushes flushes;
    ORVEX_CHECK(flush_below(dir, flushes));
    Fd self(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (self.get() < 0) return std::unexpected(os_error(errno));
    flushes.add(std::move(self));
    return flushes.finish();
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
