// Every clearing of a launcher-made folder against a symbolic link: one in the
// folder's place, and one inside it. The link is removed, never followed: what it
// points at (the user's photos on another disk) keeps every file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "catalog/catalog.hpp"
#include "core/app.hpp"
#include "core/core_commands.hpp"
#include "core_testsupport.hpp"
#include "mods/mods.hpp"
#include "orvex/claims.hpp"
#include "versions/install.hpp"
#include "versions/versions.hpp"

namespace orvex::integration {

namespace fs = std::filesystem;

namespace {

// Each row pairs a folder below the data root with the call that clears it, and each row runs
// twice: once with a directory link in the folder's place, once with a real folder holding a link.
// A case passes only when both files behind the link remain and the link entry itself is gone.
TEST(Links, NoClearingFollowsALink) {
    struct Row {
        const char* clearing;
        fs::path folder;  // below the data root: what the clearing removes
        std::function<void(const fs::path& root)> clear;
    };
    // One registry serves every row and both placements, because the lambdas capture it by
    // reference; only the install leftovers sweep uses it.
    claims::Registry claims;
    // Rows that clear a profile's folders address the profile Black below whatever temporary root
    // the current case made.
    const auto profile = [](const fs::path& root) { return root / "profiles" / "Black"; };
    // Four rows reuse the same install sweep, each with a different folder: the whole downloads
    // folder, one download in it, an older staging name ending in `.partial`, and a `.orvex-`
    // staging name. The catalogue's download folder appears twice, once cleared by the sweep over
    // every profile at a listing and once by `TempFolder::take` at an install.
    const Row rows[] = {
        {"old downloads", "launcher/downloads",
         [&](const fs::path& root) { versions::install::clear_leftovers(claims, root); }},
        {"one old download", "launcher/downloads/0.2.9",
         [&](const fs::path& root) { versions::install::clear_leftovers(claims, root); }},
        {"an older launcher's version staging", "versions/0.2.partial",
         [&](const fs::path& root) { versions::install::clear_leftovers(claims, root); }},
        {"a version's staging", "versions/.orvex-0123456789abcdef",
         [&](const fs::path& root) { versions::install::clear_leftovers(claims, root); }},
        {"remove_version", "versions/0.2.7",
         [&](const fs::path& root) {
             (void)versions::remove_version(files::Reader{}, core::layout::Layout{root}, "0.2.7");
         }},
        {"the catalogue's download folder at a listing", "profiles/Black/.quillane-download",
         [&](const fs::path& root) { catalog::clear_leftovers(root / "profiles"); }},
        {"the catalogue's download folder at an install", "profiles/Black/.quillane-download",
         [&](const fs::path& root) { (void)catalog::TempFolder::take(profile(root)); }},
        {"an older launcher's mod staging", "profiles/Black/mods/.Shiny.new",
         [&](const fs::path& root) { mods::clear_leftovers(profile(root)); }},
        {"a mod's staging", "profiles/Black/mods-disabled/.orvex-0123456789abcdef",
         [&](const fs::path& root) { mods::clear_leftovers(profile(root)); }},
        {"mods_remove", "profiles/Black/mods/Shiny",
         [&](const fs::path& root) { (void)mods::remove(files::Reader{}, profile(root), "Shiny"); }},
        {"delete_profile", "profiles/Shiny",
         [&](const fs::path& root) {
             // Default settings are enough here: only the removal of the folder `profiles/Shiny`
             // is checked, and the command's answer is discarded like every row's.
             core::App app(core::layout::Layout{root}, core::Settings{});
             (void)core::cmd::delete_profile(app, "Shiny");
         }},
    };
    for (const Row& row : rows) {
        for (const bool at_folder : {true, false}) {
            // A fresh root for every row and placement, so a link or file one case leaves behind
            // cannot decide the next case.
            testcore::TempRoot t;
            // The target sits outside the data root, so a file missing there afterwards can only
            // come from a clearing that went through the link.
            const fs::path outside = t.path() / "outside";
            fs::create_directories(outside / "Photos");
            fs::create_directories(outside / "Taxes");
            // Two files in two subfolders: a clearing that followed the link and removed even one
            // nested folder shows up in the checks below.
            std::ofstream(outside / "Photos" / "a.jpg") << "photo";
            std::ofstream(outside / "Taxes" / "2026.pdf") << "taxes";
            const fs::path folder = t.path() / row.folder;
            // Only the parent is made, so that in the first placement the link itself takes the
            // folder's name.
            fs::create_directories(folder.parent_path());
            if (at_folder) {
                // The folder name itself is a link to the outside tree.
                fs::create_directory_symlink(outside, folder);
            } else {
                fs::create_directories(folder);
                // A real folder whose only entry is a link named `linked`.
                fs::create_directory_symlink(outside, folder / "linked");
            }
            // Any error the clearing reports is ignored; the verdict rests only on what is left on
            // disk.
            row.clear(t.path());
            const std::string where =
                std::string(row.clearing) + (at_folder ? ", link at the folder" : ", link inside");
            EXPECT_TRUE(fs::is_regular_file(outside / "Photos" / "a.jpg")) << where;
            EXPECT_TRUE(fs::is_regular_file(outside / "Taxes" / "2026.pdf")) << where;
            std::error_code ec;
            // `symlink_status` does not follow the link, so this reports false only when the link
            // entry itself is gone, not merely its target. The error code keeps a missing entry
            // from throwing. In the second placement only `linked` is checked; whether the folder
            // around it survives is not.
            EXPECT_FALSE(fs::exists(fs::symlink_status(at_folder ? folder : folder / "linked", ec)))
                << where << ": the link is still there";
        }
    }
}

}  // namespace

}  // namespace orvex::integration
