/*
 * Tests the NARC archive reader and the generic Nitro block lister. NARC inputs come from
 * narc_file or from narc_of, which writes the 16-byte header and arbitrary tagged chunks by hand
 * so chunk order, unknown chunks, repeated BTAF chunks and damaged sizes can be tried; btaf builds
 * the member table those chunks hold. Each failure is checked both as a structured error value and
 * as its message text.
 */
#include <gtest/gtest.h>

#include "nds/nitro.hpp"
#include "nds_test/writers.hpp"

namespace orvex::nds {

namespace {

using namespace nds;
using namespace testnds;
using NK = narc::Error::Kind;

// A NARC laid out by hand: header, then the given chunks.
Bytes narc_of(const std::vector<std::pair<std::string, Bytes>>& chunks) {
    // Writes the magic and eight fixed header bytes, then the 16-bit header size 16 at offset 12
    // and the chunk count at offset 14, so the first chunk starts at 16.
    Bytes out = text_bytes("NARC");
    out.insert(out.end(), {0xFE, 0xFF, 0, 1, 0, 0, 0, 0});
    put16(out, 16);
    put16(out, std::uint16_t(chunks.size()));
    for (const auto& [tag, data] : chunks) {
        out.insert(out.end(), tag.begin(), tag.end());
        // A chunk's size counts its 8-byte tag and size fields as well as the data.
        put32(out, std::uint32_t(8 + data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// Member table: a 16-bit row count, two zero bytes, then one (start, end) pair of 32-bit offsets
// per member into the GMIF data.
Bytes btaf(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> rows) {
    Bytes b;
    put16(b, std::uint16_t(rows.size()));
    put16(b, 0);
    for (auto [s, e] : rows) {
        put32(b, s);
        put32(b, e);
    }
    return b;
}

TEST(Narc, ReadsMembers) {
    auto n = Narc::parse(narc_file({text_bytes("first"), {}, text_bytes("third member")}));
    ASSERT_TRUE(n) << n.error().text();
    ASSERT_EQ(n->size(), 3u);
    // Copies a view into Bytes so it compares against text_bytes.
    const auto as_bytes = [](ByteView v) { return Bytes(v.begin(), v.end()); };
    EXPECT_EQ(as_bytes(n->member(0).value()), text_bytes("first"));
    EXPECT_EQ(as_bytes(n->member(1).value()), Bytes{});
    EXPECT_EQ(as_bytes(n->member(2).value()), text_bytes("third member"));

    // Chunks in another order, an unknown chunk, and a later BTAF replacing an earlier one.
    auto m = Narc::parse(narc_of({{"GMIF", text_bytes("0123456789")},
                                  {"BTAF", btaf({{0, 99}})},
                                  {"XTRA", Bytes(3, 0)},
                                  {"BTAF", btaf({{2, 5}, {5, 5}})}}));
    ASSERT_TRUE(m) << m.error().text();
    ASSERT_EQ(m->size(), 2u);
    // Member 0 is GMIF bytes 2 up to 5, end exclusive; the first BTAF's 0..99 would lie outside
    // the ten-byte GMIF, so success shows it was replaced rather than kept.
    EXPECT_EQ(as_bytes(m->member(0).value()), text_bytes("234"));
    EXPECT_EQ(m->member(1).value().size(), 0u);
}

TEST(Narc, Errors) {
    Bytes short_chunk = narc_of({{"BTAF", btaf({})}});
    // Offset 20 is the first chunk's size field (16-byte header plus 4-byte tag); 4 is less than
    // the chunk's own 8-byte header.
    set32(short_chunk, 20, 4);
    Bytes past_end = narc_of({{"BTAF", btaf({})}, {"GMIF", {}}});
    // A chunk claiming 0x1000 bytes runs far past the file.
    set32(past_end, 20, 0x1000);
    Bytes header_near_end = narc_file({});
    // The header size now points 7 bytes before the end, too little for a chunk header, so no
    // chunks are found and the error is a missing BTAF rather than a short file.
    set16(header_near_end, 12, std::uint16_t(header_near_end.size() - 7));
    // The BTAF data starts at 24, 16 for the header plus 8 for the chunk's tag and size, so the
    // patch below hits its row count.
    Bytes table_cut = narc_of({{"BTAF", btaf({{0, 1}, {1, 2}})}, {"GMIF", text_bytes("ab")}});
    set16(table_cut, 24, 3);  // three rows claimed, two present
    struct Case {
        const char* name;
        Bytes in;
        narc::Error want;
        std::string text;
    } cases[] = {
        {"13 bytes starting NARC",
         Bytes(text_bytes("NARC\1\2\3\4\5\6\7\x08\x09")),
         {NK::Short},
         "the file is cut short"},
        {"fourth byte differs", text_bytes("NARX\1\2\3\4\5\6\7\x08\x09"), {NK::NotNarc}, "not a NARC file"},
        {"three bytes", text_bytes("NAR"), {NK::NotNarc}, "not a NARC file"},
        {"no GMIF", narc_of({{"BTAF", btaf({})}}), {NK::Missing, "GMIF"}, "no GMIF chunk"},
        {"no BTAF", narc_of({{"GMIF", {}}}), {NK::Missing, "BTAF"}, "no BTAF chunk"},
        {"header size near the end", header_near_end, {NK::Missing, "BTAF"}, "no BTAF chunk"},
        {"chunk of size 4", short_chunk, {NK::Short}, "the file is cut short"},
        {"chunk past the end", past_end, {NK::Short}, "the file is cut short"},
        {"member table past its chunk", table_cut, {NK::Short}, "the file is cut short"},
        {"member ends before it starts",
         narc_of({{"BTAF", btaf({{0, 1}, {2, 1}})}, {"GMIF", text_bytes("abcd")}}),
         {NK::Outside, {}, 1},
         "member 1 lies outside the image"},
        {"member ends past the data",
         narc_of({{"BTAF", btaf({{0, 5}})}, {"GMIF", text_bytes("abcd")}}),
         {NK::Outside, {}, 0},
         "member 0 lies outside the image"},
    };
    // Thirteen bytes with the right magic are Short while a wrong or partial magic is NotNarc;
    // Outside errors carry the index of the failing member.
    for (const auto& c : cases) {
        auto got = Narc::parse(c.in);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.want) << c.name;
        EXPECT_EQ(got.error().text(), c.text) << c.name;
    }
}

TEST(Narc, MemberPastTheEnd) {
    std::vector<Bytes> five(5, text_bytes("m"));
    auto n = Narc::parse(narc_file(five));
    ASSERT_TRUE(n);
    // Index 5 is one past the last of five; the error records both the index and the member count.
    auto m = n->member(5);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), (narc::Error{NK::NoMember, {}, 5, 5}));
    EXPECT_EQ(m.error().text(), "member 5 does not exist (5 members)");
}

TEST(NitroBlocks, ListsBlocksInOrder) {
    // The file header is 16 bytes, so the first block's tag is at 16 and its size at 20, as the
    // patch below relies on.
    Bytes file = nitro_file("RLCN", {{"TTLP", text_bytes("abcd")}, {"PMCP", text_bytes("xy")}});
    auto list = nitro::blocks(file, tag("RLCN"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].tag, tag("TTLP"));
    EXPECT_EQ(Bytes((*list)[0].data.begin(), (*list)[0].data.end()), text_bytes("abcd"));
    EXPECT_EQ((*list)[1].tag, tag("PMCP"));

    // Stray bytes after the last block are ignored.
    for (int stray = 1; stray <= 7; ++stray) {
        Bytes s = file;
        s.insert(s.end(), std::size_t(stray), 0xAB);
        EXPECT_EQ(nitro::blocks(s, tag("RLCN"))->size(), 2u) << stray;
    }

    // A block claiming to run past the end is cut there, and nothing follows it.
    Bytes cut = nitro_file("RLCN", {{"TTLP", text_bytes("abcdefgh")}, {"PMCP", text_bytes("xy")}});
    set32(cut, 16 + 4, 0x1000);
    auto c = nitro::blocks(cut, tag("RLCN"));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size(), 1u);
    // The clipped block keeps everything from byte 24, after the 16-byte file header and its own
    // 8-byte header, to the end of the file, swallowing the PMCP block.
    EXPECT_EQ((*c)[0].data.size(), cut.size() - 24);

    // No blocks at all.
    EXPECT_TRUE(nitro::blocks(nitro_file("RLCN", {}), tag("RLCN"))->empty());
}

TEST(NitroBlocks, Errors) {
    Bytes small_block = nitro_file("RLCN", {{"TTLP", text_bytes("abcd")}});
    // A block size of 7 is smaller than the block's own header.
    set32(small_block, 20, 7);
    struct Case {
        const char* name;
        Bytes in;
        Tag magic;
        std::string text;
    } cases[] = {
        {"three bytes", text_bytes("RLC"), tag("RGCN"), "expected RGCN, file too short"},
        {"palette passed as graphics", nitro_file("RLCN", {}), tag("RGCN"), "expected RGCN, found RLCN"},
        {"magic not UTF-8", bytes({'R', 0xFF, 'C', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 16, 0}), tag("RGCN"),
         "expected RGCN, found R\xEF\xBF\xBD"
         "CN"},
        {"13 bytes", text_bytes("RGCN123456789"), tag("RGCN"), "the file is cut short"},
        {"block size below 8", small_block, tag("RLCN"), "the file is cut short"},
    };
    // A wrong magic is reported with the tag found, its non-UTF-8 bytes replaced by U+FFFD; fewer
    // than four bytes gives "file too short", while a matching magic in only 13 bytes is cut
    // short.
    for (const auto& c : cases) {
        auto got = nitro::blocks(c.in, c.magic);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().text(), c.text) << c.name;
    }
    // no_block and bad_field are checked only for their message formats.
    EXPECT_EQ(nitro::Error::no_block(tag("TTLP")).text(), "no TTLP block");
    EXPECT_EQ(nitro::Error::bad_field("PLTT colour offset").text(), "bad field: PLTT colour offset");
}

}  // namespace

}  // namespace orvex::nds
