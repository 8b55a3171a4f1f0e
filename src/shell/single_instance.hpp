// One launcher per session: the first launch owns a name on the session bus; a
// later one hands its command line and working folder to it and ends.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace orvex::shell::single_instance {

enum class Outcome {
    first,      // this launch owns the name and serves later launches
    forwarded,  // another launcher runs and has our command line: end with status 0
    alone,      // no session bus: run without the service
};

using Callback = std::function<void(const std::vector<std::string>& argv, const std::string& cwd)>;

// Must run on the main thread before the event loop; `on_second` then runs on the
// main thread for each later launch. An error means a later launch could not hand
// over its command line.
std::expected<Outcome, std::string> claim(const std::string& identifier, const std::vector<std::string>& argv,
                                          Callback on_second);

// Gives the name up and closes the connection (before the process replaces itself).
void release();

}  // namespace orvex::shell::single_instance
