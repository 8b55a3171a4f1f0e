/*
 * Tests open, facts, comment, find and stored_names on archives built in memory by the test ZIP
 * writer and written to a temporary folder. Each test drives a table of inputs with the expected
 * error text or facts and checks them entry by entry. The damaged-directory cases patch single
 * bytes counted from the file's end.
 */
#include "archive/archive.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.hpp"
#include "zip_writer.hpp"

namespace orvex::archive {
namespace {

namespace fs = std::filesystem;
using testtempdir::TempDir;

// Writes the bytes as a.zip and opens the file. It uses Check::directory by default, so
// consistency is checked only where a case asks for it.
std::expected<Archive, std::string> open_bytes(const TempDir& dir, const std::string& bytes,
                                               Check check = Check::directory) {
    const fs::path p = dir.path() / "a.zip";
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    auto file = files::Reader{}.open(p);
    if (!file) return std::unexpected(file.error());
    return open(std::move(*file), check);
}

TEST(ArchiveOpen, Failures) {
    std::string inconsistent = testzip::build({{"name.txt", "x"}});
    inconsistent[30] = 'N';  // the local header's copy of the name
    std::string cut = testzip::build({{"a.txt", "x"}, {"b.txt", "y"}});
    cut.erase(cut.size() - 22 - 10, 10);  // out of the central directory

    struct Case {
        const char* what;
        std::string bytes;
        Check check;
        const char* error;  // empty: opens
    };
    // An empty error means the archive must open; otherwise the error must equal libzip's message
    // exactly.
    const Case cases[] = {
        {"not an archive", "this is not a zip archive at all", Check::directory, "Not a zip archive"},
        {"a cut directory", cut, Check::directory, "Zip archive inconsistent"},
        {"a local header that disagrees", inconsistent, Check::directory, ""},
        {"a local header that disagrees, checked", inconsistent, Check::consistency, "Zip archive inconsistent"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        auto r = open_bytes(dir, c.bytes, c.check);
        // A successful open reads as empty text, so one comparison covers both outcomes.
        EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.what;
    }
}

TEST(ArchiveFacts, AsTheDirectoryDeclaresThem) {
    TempDir dir;
    testzip::Entry link{"link", "dir/run"};
    // 0120777 in the Unix high half makes a link with all permission bits set.
    link.attributes = 0120777u << 16;
    testzip::Entry dos_read_only{"dos.txt", "d"};
    dos_read_only.system = 0;
    dos_read_only.attributes = 0x01;
    testzip::Entry dos_folder{"dos/", ""};
    dos_folder.system = 0;
    dos_folder.attributes = 0x10;
    testzip::Entry bare{"bare", "b"};
    bare.attributes = 0;
    testzip::Entry other{"other", "o"};
    // System 10 is neither Unix nor DOS, so no mode is derived from its attributes.
    other.system = 10;
    other.attributes = 0x20;
    testzip::Entry odd{"odd.bin", "data"};
    odd.method = 1;  // "shrunk", which the reader does not decompress
    testzip::Entry run{"dir/run", "#!", true};
    run.attributes = 0100750u << 16;
    auto archive = open_bytes(dir, testzip::build({{"dir/", ""},
                                                   run,
                                                   {"sizes", "abc", false, 1000, 7},
                                                   link,
                                                   dos_read_only,
                                                   dos_folder,
                                                   bare,
                                                   other,
                                                   odd,
                                                   {std::string("a\0b", 3), "n"},
                                                   {"back\\", ""}}));
    ASSERT_TRUE(archive) << archive.error();

    struct Want {
        std::string name;
        std::uint64_t size, compressed;
        bool folder;
        std::optional<unsigned> mode;
        bool link = false;
        bool supported = true;
    };
    // Sizes are what the directory declares: "sizes" was written with 1000 and 7 although it holds
    // three bytes. The NUL in the stored name "a\0b" shows as a space in libzip's name.
    const Want want[] = {
        {"dir/", 0, 0, true, 0755},
        {"dir/run", 2, 4, false, 0750},  // deflated: two bytes take four
        {"sizes", 1000, 7, false, 0644},
        {"link", 7, 7, false, 0777, true},
        {"dos.txt", 1, 1, false, 0444},
        {"dos/", 0, 0, true, 0775},
        {"bare", 1, 1, false, std::nullopt},
        {"other", 1, 1, false, std::nullopt},
        {"odd.bin", 4, 4, false, 0644, false, false},
        {"a b", 1, 1, false, 0644},
        {"back\\", 0, 0, true, 0644},
    };
    ASSERT_EQ(archive->count(), std::size(want));
    for (std::uint64_t i = 0; i < archive->count(); ++i) {
        const Want& w = want[i];
        auto f = archive->facts(i);
        ASSERT_TRUE(f) << f.error();
        EXPECT_EQ(f->name, w.name);
        EXPECT_EQ(f->size, w.size) << w.name;
        EXPECT_EQ(f->compressed, w.compressed) << w.name;
        EXPECT_EQ(f->folder, w.folder) << w.name;
        EXPECT_EQ(f->mode, w.mode) << w.name;
        EXPECT_EQ(f->link, w.link) << w.name;
        EXPECT_EQ(f->supported, w.supported) << w.name;
        EXPECT_FALSE(f->encrypted) << w.name;
    }
    // An index one past the last entry has no facts.
    EXPECT_FALSE(archive->facts(archive->count()));

    // Entry 8 is odd.bin, which facts report as unsupported; opening it is where that fails.
    auto unreadable = archive->open_entry(8);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), "Compression method not supported");
    // A link's bytes name its target.
    auto target = archive->open_entry(3);
    ASSERT_TRUE(target) << target.error();
    std::string bytes;
    char buffer[4];
    // A 4-byte buffer makes the 7 declared bytes arrive in two pieces, 4 and 3.
    auto read = target->read("link", 7, buffer, [&](std::string_view piece) -> std::expected<void, std::string> {
        bytes += piece;
        return {};
    });
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(bytes, "dir/run");
}

TEST(ArchiveFacts, CommentAndNames) {
    TempDir dir;
    const std::string nul_name("n\0l", 3);
    auto archive =
        open_bytes(dir, testzip::build({{"orvex_mod.txt", ""}, {"dir/", ""}, {nul_name, "x"}}, "a comment PK\xff"));
    ASSERT_TRUE(archive) << archive.error();
    // The comment comes back byte for byte, including the byte that is not UTF-8.
    EXPECT_EQ(archive->comment(), "a comment PK\xff");
    EXPECT_EQ(archive->find("dir/"), 1u);
    EXPECT_EQ(archive->find("Dir/"), std::nullopt);
    // libzip matches the name that holds a NUL by its space form, while stored_names below returns
    // the NUL as stored.
    EXPECT_EQ(archive->find("n l"), 2u);
    EXPECT_EQ(archive->stored_names(), (std::vector<std::string>{"orvex_mod.txt", "dir/", nul_name}));
}

TEST(ArchiveStoredNames, DamagedDirectories) {
    // The offsets below count from the end, so they assume the end record is the file's last 22
    // bytes.
    const std::string whole = testzip::build({{"a.txt", "x"}});
    auto with = [&](std::size_t from_end, char byte) {
        std::string bytes = whole;
        bytes[bytes.size() - from_end] = byte;
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Dropping 4 bytes puts the signature past the first offset the scan looks at, so it is never
    // found. From the end, byte 6 is the low byte of the directory offset and byte 12 the low byte
    // of the entry count. 22 + 46 + 5 bytes from the end is the directory entry's first signature
    // byte when its 5-byte name has no extra field or comment.
    const Case cases[] = {
        {"no end record", whole.substr(0, whole.size() - 4)},
        {"a directory past the end", with(6, '\x7f')},
        {"more entries than the directory holds", with(12, '\x02')},
        {"a bad entry signature", with(22 + 46 + 5, 'X')},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path p = dir.path() / "a.zip";
        std::ofstream(p, std::ios::binary) << c.bytes;
        auto file = files::Reader{}.open(p);
        ASSERT_TRUE(file) << file.error();
        // stored_names fails as a whole rather than returning some of the names.
        EXPECT_EQ(stored_names(*file), std::nullopt) << c.what;
    }
}

}  // namespace
}  // namespace orvex::archive
