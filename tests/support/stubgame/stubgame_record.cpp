/*
 * Test-side control of the stub game: install copies the built stub into place, and the other
 * calls read or write small files in the folder the stub was started for, which the stub polls. A
 * test calls forget before starting the stub so wait_record sees only the new record, then
 * releases the stub with let_end and its helper with let_helper_end.
 */
#include "stubgame_record.hpp"

#include <fstream>
#include <sstream>
#include <thread>

namespace orvex::stubgame {

namespace fs = std::filesystem;

fs::path install(const fs::path& folder, const std::string& name, bool executable) {
    fs::create_directories(folder);
    const fs::path target = folder / name;
    fs::copy_file(program, target, fs::copy_options::overwrite_existing);
    const auto x = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // Adds or removes execute for owner, group and others together, so executable false gives a
    // copy no one can run.
    fs::permissions(target, x, executable ? fs::perm_options::add : fs::perm_options::remove);
    return target;
}

std::optional<Record> wait_record(const fs::path& dir, std::chrono::milliseconds limit) {
    const fs::path file = dir / "stubgame.record";
    const auto until = std::chrono::steady_clock::now() + limit;
    std::error_code ec;
    // The error_code form makes a failed check count as not there yet instead of throwing; the
    // stub renames its record into place, so an existing file is complete.
    while (!fs::exists(file, ec)) {
        if (std::chrono::steady_clock::now() > until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::ifstream in(file);
    Record r;
    std::string line;
    while (std::getline(in, line)) {
        // Only the first space splits key from value, so a cwd or argument with spaces stays
        // whole; a line without a space gets an empty value.
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "start") {
            r.start_ns = std::stoll(value);
        } else if (key == "pid") {
            r.pid = static_cast<std::uint32_t>(std::stoul(value));
        } else if (key == "helper") {
            r.helper = static_cast<std::uint32_t>(std::stoul(value));
        } else if (key == "cwd") {
            r.cwd = value;
        } else if (key == "mark") {
            r.mark = value;
        } else if (key == "fd") {
            const auto gap = value.find(' ');
            r.fds[std::stoi(value.substr(0, gap))] = gap == std::string::npos ? "" : value.substr(gap + 1);
        } else if (key == "argv0") {
            r.argv0 = value;
        } else if (key == "arg") {
            r.args.push_back(value);
        }
    }
    return r;
}

void forget(const fs::path& dir) {
    std::error_code ec;
    fs::remove(dir / "stubgame.record", ec);
}

// The stub removes this file once it sees it, so a later run waits for a new call.
void let_end(const fs::path& dir) { std::ofstream(dir / "stubgame.end").put('\n'); }

void hold_tidy(const fs::path& dir, bool hold) {
    std::error_code ec;
    // The stub compares this file's whole text with its saves argument, so only a tidy given
    // exactly dir/saves waits.
    if (hold)
        std::ofstream(dir / "stubgame.hold-tidy") << (dir / "saves").native();
    else
        fs::remove(dir / "stubgame.hold-tidy", ec);
}

void let_helper_end(const fs::path& dir) { std::ofstream(dir / "stubgame.helper-end").put('\n'); }

}  // namespace orvex::stubgame
