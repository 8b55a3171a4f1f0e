// orvex_standin [--many-files N]: serves the scripted hosting-service scenario on
// loopback ports (with N, a catalogue mod of N files besides its manifest).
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
    std::size_t many_files = 0;
    if (argc == 3 && std::string_view(argv[1]) == "--many-files") {
        many_files = std::strtoul(argv[2], nullptr, 10);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--many-files N] (serves until standard input closes)\n", argv[0]);
        return 2;
    }
    try {
        std::ifstream in(orvex::stubgame::program, std::ios::binary);
        std::string program(std::istreambuf_iterator<char>(in), {});
        if (program.empty())
            throw std::runtime_error("cannot read the stub game program " + orvex::stubgame::program.string());

        orvex::standin::Scenario scenario(std::move(program), {}, many_files);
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
