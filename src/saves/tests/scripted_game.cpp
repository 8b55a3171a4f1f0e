// Stands in for the game program in its maintenance runs. It appends its
// arguments (tab-separated) to $SCRIPTED_GAME_DIR/calls.log, then follows the
// script $SCRIPTED_GAME_DIR/<key>.script, where the key is "import" for
// --import-old-saves and the profile's name (the saves folder's parent) for
// --tidy-saves. Without a script it ends at once with code 0. Script lines:
//   out TEXT | err TEXT       TEXT and a line feed to standard output / error
//   outhex HEX | errhex HEX   raw bytes
//   outfill N | errfill N     N bytes of filler in lines of 64
//   exit N | signal N         end with code N / kill itself with signal N
//   linger                    leave a child holding both outputs; it ends when
//                             $SCRIPTED_GAME_DIR/release appears (or after 30 s),
//                             writing "late" first
//   waitfor NAME              go on once $SCRIPTED_GAME_DIR/NAME appears (or after 30 s)
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace orvex::saves {

namespace {

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::exit(99);
        done += static_cast<std::size_t>(n);
    }
}

std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string filler(std::size_t n) {
    std::string out;
    out.reserve(n);
    while (out.size() < n) out += out.size() % 64 == 63 ? '\n' : 'f';
    return out;
}

}  // namespace

}  // namespace orvex::saves

using namespace orvex::saves;

int main(int argc, char** argv) {
    const char* dir = std::getenv("SCRIPTED_GAME_DIR");
    if (!dir) return 98;
    std::string key;
    {
        std::ofstream log(std::string(dir) + "/calls.log", std::ios::app);
        for (int i = 1; i < argc; ++i) log << (i > 1 ? "\t" : "") << argv[i];
        log << "\n";
    }
    if (argc >= 2 && std::string(argv[1]) == "--import-old-saves") key = "import";
    if (argc >= 3 && std::string(argv[1]) == "--tidy-saves") {
        std::string saves = argv[2];
        std::string parent = saves.substr(0, saves.find_last_of('/'));
        key = parent.substr(parent.find_last_of('/') + 1);
    }
    std::ifstream script(std::string(dir) + "/" + key + ".script");
    std::string line;
    while (std::getline(script, line)) {
        const std::size_t space = line.find(' ');
        const std::string op = line.substr(0, space);
        const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
        if (op == "out")
            write_all(1, arg + "\n");
        else if (op == "err")
            write_all(2, arg + "\n");
        else if (op == "outhex")
            write_all(1, unhex(arg));
        else if (op == "errhex")
            write_all(2, unhex(arg));
        else if (op == "outfill")
            write_all(1, filler(std::stoul(arg)));
        else if (op == "errfill")
            write_all(2, filler(std::stoul(arg)));
        else if (op == "exit")
            return std::stoi(arg);
        else if (op == "waitfor") {
            const std::string file = std::string(dir) + "/" + arg;
            for (int i = 0; i < 3000 && ::access(file.c_str(), F_OK) != 0; ++i) ::usleep(10000);
        } else if (op == "linger") {
            if (::fork() == 0) {
                const std::string release = std::string(dir) + "/release";
                for (int i = 0; i < 3000 && ::access(release.c_str(), F_OK) != 0; ++i) ::usleep(10000);
                write_all(1, "late\n");
                ::_exit(0);
            }
        } else if (op == "signal") {
            ::signal(std::stoi(arg), SIG_DFL);
            ::raise(std::stoi(arg));
        }
    }
    return 0;
}
