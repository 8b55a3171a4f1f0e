// The one way the launcher starts another program (the game, its maintenance runs,
// the desktop's folder opener, the launcher's own restart). The App owns a Starter
// and hands it to what starts programs, so a test can give one that records
// instead. Whatever the launcher's threads and toolkits did to themselves, a child
// of the system starter starts clean: only its three standard streams open (and
// the descriptors it is handed), every signal at its default disposition (an
// inherited "ignore" would survive the exec), no signal blocked, and the
// environment as the user set it, without what the launcher set for itself.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace orvex::process {

struct Options {
    // The folder the program runs in; empty keeps the launcher's.
    std::filesystem::path folder;
    // Look a bare program name up in PATH.
    bool search_path = false;
    // The child's standard streams: `inherit` keeps the launcher's, `null` gives
    // /dev/null, any other value is a descriptor of the launcher put in its place.
    static constexpr int inherit = -1;
    static constexpr int null = -2;
    int in = inherit;
    int out = inherit;
    int err = inherit;
    // Descriptors of the launcher the child gets as its descriptors 3, 4, ... in
    // this order. Each must be above 2.
    std::vector<int> pass;

    bool operator==(const Options&) const = default;
};

class Starter {
public:
    virtual ~Starter() = default;

    // Starts `program` with `args` (argv[0] is the program as given) and the
    // user's environment. The error is the system's text.
    virtual std::expected<pid_t, std::string> start(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args, const Options& options) = 0;

    // Blocks until `pid` ends and reaps it; the wait status, or the system's text.
    virtual std::expected<int, std::string> wait(pid_t pid) = 0;

    // Reaps `pid` on a thread of its own, so no finished child is left as a zombie.
    // When no thread can be started the child is left unreaped: it costs a process
    // table entry, never a failure of what started it.
    virtual void reap_later(pid_t pid) = 0;
};

// Starts real processes, with the guarantees above. It holds no state.
class SystemStarter final : public Starter {
public:
    std::expected<pid_t, std::string> start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                            const Options& options) override;
    std::expected<int, std::string> wait(pid_t pid) override;
    void reap_later(pid_t pid) override;
};

// Sets `name` to `value` for the launcher alone, unless the user has set it: the
// system starter's children get the variable only as the user set it. Call it
// before any other thread runs: setenv beside threads that read the environment
// is not safe.
void set_for_launcher_only(const char* name, const char* value);

}  // namespace orvex::process
