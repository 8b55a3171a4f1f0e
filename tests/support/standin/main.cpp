// orvex_standin: serves the scripted hosting-service scenario on loopback ports.
// With --releases N and --mods N it also lists that many older releases and
// more catalogue mods; with --many-files N, a catalogue mod of N files besides
// its manifest.
// Prints one JSON line on standard output ({"api", "web", "raw", "release",
// "mods"}) once it answers, and ends when its standard input closes; then it
// writes every request it got to standard error, which helps a failed test.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "scenario.hpp"
#include "stubgame_record.hpp"

int main(int argc, char** argv) {
    // --releases N, --mods N: that many more older releases and catalogue mods, for long lists.
    orvex::standin::Extras extras;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        const std::size_t n = std::strtoul(argv[i + 1], nullptr, 10);
        if (flag == "--releases")
            extras.releases = n;
        else if (flag == "--mods")
            extras.mods = n;
        else if (flag == "--many-files")
            extras.many_files = n;
        else
            argc = 0;
    }
    if (argc % 2 == 0) {
        std::fprintf(stderr,
                     "usage: %s [--releases N] [--mods N] [--many-files N] (serves until standard input closes)\n",
                     argv[0]);
        return 2;
    }
    try {
        std::ifstream in(orvex::stubgame::program, std::ios::binary);
        std::string program(std::istreambuf_iterator<char>(in), {});
        if (program.empty())
            throw std::runtime_error("cannot read the stub game program " + orvex::stubgame::program.string());

        orvex::standin::Scenario scenario(std::move(program), extras);
        std::cout << scenario.describe().dump() << std::endl;

        char buf[256];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n == 0) break;
            if (n < 0 && errno != EINTR) break;
        }
        for (const auto& l : scenario.hub().log()) std::cerr << l.origin << l.path << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvex_standin: %s\n", e.what());
        return 1;
    }
}
