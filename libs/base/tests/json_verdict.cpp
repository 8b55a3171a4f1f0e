// Prints "accept" or "reject: <error>" for each file named on the command line.
#include <iostream>

#include "orvex/files.hpp"
#include "orvex/json.hpp"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        auto bytes = orvex::files::Reader{}.read(argv[i]);
        if (!bytes) {
            std::cerr << argv[i] << ": " << bytes.error() << "\n";
            return 2;
        }
        auto v = orvex::json::parse(*bytes);
        std::cout << argv[i] << "\t" << (v ? "accept" : "reject: " + v.error()) << "\n";
    }
    return 0;
}
