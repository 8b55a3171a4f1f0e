#include "saves/hold.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "core/app.hpp"
#include "orvex/cat.hpp"

namespace orvex::saves {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LOCK_NAME = ".saves.lock";

// What a lock file says of its holder.
constexpr std::string_view GAME_WORD = "game";
constexpr std::string_view TIDY_WORD = "tidy";
constexpr std::string_view IMPORT_WORD = "import";

constexpr claims::Kind GAME{"saves-game", core::running_text};
constexpr claims::Kind TIDY{"saves-tidy", tidying_text};
constexpr claims::Kind IMPORT{"saves-import", importing_text};

std::string import_while_playing(std::string_view profile) {
    return text::cat("The old saves cannot be imported while ", profile,
                     " runs. Close the game, and they are imported at the next start.");
}

// The refusal for a lock another process holds, by the word its holder wrote.
std::string held_elsewhere(std::string_view word, std::string_view profile) {
    if (word == GAME_WORD) return core::running_text(profile);
    if (word == TIDY_WORD) return tidying_text(profile);
    if (word == IMPORT_WORD) return importing_text(profile);
    return text::cat("The saves of ", profile, " are in use by another run of orvex. Try again when it has ended.");
}

// Takes the lock file of the saves of the profile in `dir` for a run of kind
// `word`, never waiting. Held by another process: the word that holder wrote.
// A lock that cannot be made at all (a read-only folder) is an empty descriptor:
// the launcher's claims still keep its own runs apart.
std::expected<files::Fd, std::string> lock(const fs::path& dir, std::string_view word) {
    files::Fd fd(::open((dir / LOCK_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (fd.get() < 0) return files::Fd();
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return files::Fd();
        std::array<char, 16> said{};
        const ssize_t n = ::pread(fd.get(), said.data(), said.size(), 0);
        return std::unexpected(std::string(said.data(), n > 0 ? static_cast<std::size_t>(n) : 0));
    }
    // Only for a later launcher's text: the lock holds without it.
    if (::ftruncate(fd.get(), 0) == 0) (void)files::write_all(fd.get(), word);
    return fd;
}

}  // namespace

std::string tidying_text(std::string_view profile) {
    return text::cat("orvex is putting the saves of ", profile, " in order. Try again in a moment.");
}

std::string importing_text(std::string_view) { return "orvex is importing the old saves. Try again in a moment."; }

std::expected<Hold, std::string> Hold::game(claims::Registry& claims, const core::layout::Layout& layout,
                                            std::string_view profile) {
    auto claim = claims.take(GAME, profile, {&TIDY, &IMPORT});
    if (!claim) return std::unexpected(std::move(claim.error()));
    Hold hold;
    hold.claims_.push_back(std::move(*claim));
    auto fd = lock(layout.profile(profile), GAME_WORD);
    if (!fd) return std::unexpected(held_elsewhere(fd.error(), profile));
    if (fd->get() >= 0) hold.locks_.push_back(std::move(*fd));
    return hold;
}

std::optional<Hold> Hold::tidy(claims::Registry& claims, const core::layout::Layout& layout, std::string_view profile) {
    Hold hold;
    for (;;) {
        if (auto claim = claims.take(TIDY, profile, {&GAME, &IMPORT})) {
            hold.claims_.push_back(std::move(*claim));
            break;
        }
        if (claims.held(GAME, profile)) return std::nullopt;
        claims.wait_while_held(profile, {&TIDY, &IMPORT});
    }
    auto fd = lock(layout.profile(profile), TIDY_WORD);
    if (!fd) return std::nullopt;
    if (fd->get() >= 0) hold.locks_.push_back(std::move(*fd));
    return hold;
}

std::expected<Hold, std::string> Hold::import(claims::Registry& claims, const core::layout::Layout& layout,
                                              const std::vector<std::string>& profiles) {
    Hold hold;
    for (;;) {
        // All profiles or none: a run that waits holds nothing meanwhile.
        std::optional<std::string_view> busy;
        for (const std::string& name : profiles) {
            auto claim = claims.take(IMPORT, name, {&GAME, &TIDY});
            if (!claim) {
                busy = name;
                break;
            }
            hold.claims_.push_back(std::move(*claim));
        }
        if (!busy) break;
        hold.claims_.clear();
        if (claims.held(GAME, *busy)) return std::unexpected(import_while_playing(*busy));
        claims.wait_while_held(*busy, {&TIDY, &IMPORT});
    }
    for (const std::string& name : profiles) {
        auto fd = lock(layout.profile(name), IMPORT_WORD);
        if (!fd)
            return std::unexpected(fd.error() == GAME_WORD ? import_while_playing(name)
                                                           : held_elsewhere(fd.error(), name));
        if (fd->get() >= 0) hold.locks_.push_back(std::move(*fd));
    }
    return hold;
}

std::vector<int> Hold::fds() const {
    std::vector<int> out;
    for (const files::Fd& fd : locks_) out.push_back(fd.get());
    return out;
}

}  // namespace orvex::saves
