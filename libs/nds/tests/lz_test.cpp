/*
 * Tests the lz and blz decompressors. LZ10 and LZ11 streams are written token by token by hand and
 * checked against their output, their error kinds, and the limit on declared output size. The
 * backward BLZ format is checked with its footer, padding and failure texts. Round-trip tests pass
 * data through the test writers lz10, lz11 and blz_file and expect the original bytes back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "nds/lz.hpp"
#include "nds_test/writers.hpp"

namespace orvex::nds {

namespace {

using namespace nds;
using namespace testnds;
using LK = lz::Error::Kind;
using BK = blz::Error::Kind;

// Concatenates s the given number of times, so "abcabcabd" 300 times is 2700 bytes full of
// matches.
Bytes repeat(std::string_view s, std::size_t times) {
    Bytes out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), s.begin(), s.end());
    return out;
}

// The LZ10 header is type 0x10 with a 24-bit little-endian size. Flag bytes are read most
// significant bit first, and a set bit marks a two-byte reference whose high nibble is count - 3
// and whose other 12 bits are distance - 1. So 0x00 0x01 copies 3 bytes from 2 back, turning "ab"
// into "ababa", and 0xF0 0x00 is count 18 at distance 1.
TEST(Lz, EachTokenFormByHand) {
    struct Case {
        const char* name;
        Bytes in;
        Bytes want;
    } cases[] = {
        {"LZ10 literals", bytes({0x10, 3, 0, 0, 0x00, 'a', 'b', 'c'}), text_bytes("abc")},
        {"LZ10 reference, count 3 distance 2", bytes({0x10, 5, 0, 0, 0x20, 'a', 'b', 0x00, 0x01}), text_bytes("ababa")},
        {"LZ10 distance 1 count 18 repeats one byte", bytes({0x10, 19, 0, 0, 0x40, 'x', 0xF0, 0x00}), Bytes(19, 'x')},
        {"LZ10 distance with high bits",
         [] {
             // The size bytes 0x03 0x01 0x00 read as 0x103 = 259.
             Bytes in = bytes({0x10, 0x03, 0x01, 0x00});  // 259 bytes
             // 256 literals in 32 groups, then a reference of count 3 at distance 0x100.
             for (int g = 0; g < 32; ++g) {
                 in.push_back(0);
                 for (int i = 0; i < 8; ++i) in.push_back(std::uint8_t(g * 8 + i));
             }
             // Flag 0x80 marks a reference: 0x00 0xFF is count 3 at distance 0xFF + 1 = 256,
             // copying bytes 0, 1 and 2.
             in.insert(in.end(), {0x80, 0x00, 0xFF});
             return in;
         }(),
         [] {
             Bytes b;
             for (int i = 0; i < 256; ++i) b.push_back(std::uint8_t(i));
             b.insert(b.end(), {0, 1, 2});
             return b;
         }()},
        {"LZ11 short form, count 3", bytes({0x11, 5, 0, 0, 0x20, 'a', 'b', 0x20, 0x01}), text_bytes("ababa")},
        {"LZ11 short form, count 16", bytes({0x11, 17, 0, 0, 0x40, 'x', 0xF0, 0x00}), Bytes(17, 'x')},
        {"LZ11 three-byte form, count 17", bytes({0x11, 18, 0, 0, 0x40, 'x', 0x00, 0x00, 0x00}), Bytes(18, 'x')},
        {"LZ11 three-byte form, count 272", bytes({0x11, 0x11, 0x01, 0, 0x40, 'x', 0x0F, 0xF0, 0x00}), Bytes(273, 'x')},
        {"LZ11 four-byte form, count 273", bytes({0x11, 0x12, 0x01, 0, 0x40, 'x', 0x10, 0x00, 0x00, 0x00}),
         Bytes(274, 'x')},
        {"LZ11 four-byte form, count 65808", bytes({0x11, 0x11, 0x01, 0x01, 0x40, 'x', 0x1F, 0xFF, 0xF0, 0x00}),
         Bytes(65809, 'x')},
        {"LZ11 32-bit size", bytes({0x11, 0, 0, 0, 5, 0, 0, 0, 0x20, 'a', 'b', 0x20, 0x01}), text_bytes("ababa")},
        {"reference cut at the declared size", bytes({0x10, 4, 0, 0, 0x40, 'x', 0xF0, 0x00}), Bytes(4, 'x')},
        {"flag bits after the end are ignored", bytes({0x10, 1, 0, 0, 0x7F, 'q'}), text_bytes("q")},
        {"three padding bytes", bytes({0x10, 3, 0, 0, 0x00, 'a', 'b', 'c', 0, 0, 0}), text_bytes("abc")},
    };
    // In LZ11, a first nibble of 2 or more means count = nibble + 1 in two bytes. Nibble 0 takes
    // three bytes with count = the next 8 bits + 17, and nibble 1 takes four bytes with count =
    // the next 16 bits + 273, so 0x1F 0xFF 0xF0 gives 0xFFFF + 273 = 65808. The last 12 bits are
    // always distance - 1, and a zero 24-bit size means a 32-bit size follows.
    for (const auto& c : cases) {
        auto got = lz::decompress(c.in);
        ASSERT_TRUE(got) << c.name << ": kind " << int(got.error().kind);
        EXPECT_EQ(*got, c.want) << c.name;
    }
}

// Up to three trailing bytes pass, but four give Trailing, and a declared size of 0 is Empty. A 4
// GiB declared size is TooLarge at once, while 16 MiB passes the default limit and then runs out
// of input.
TEST(Lz, Errors) {
    struct Case {
        const char* name;
        Bytes in;
        lz::Error want;
    } cases[] = {
        {"empty", {}, {LK::NotLz}},
        {"other type", bytes({0x12, 3, 0, 0, 0}), {LK::NotLz}},
        {"shorter than its header", bytes({0x10, 3, 0}), {LK::NotLz}},
        {"LZ10 size 0", bytes({0x10, 0, 0, 0}), {LK::Empty}},
        {"LZ11 without its 32-bit size", bytes({0x11, 0, 0, 0}), {LK::NotLz}},
        {"LZ11 32-bit size 0", bytes({0x11, 0, 0, 0, 0, 0, 0, 0}), {LK::Empty}},
        {"no flag byte", bytes({0x10, 5, 0, 0}), {LK::Truncated}},
        {"literal missing", bytes({0x10, 5, 0, 0, 0x00, 'a'}), {LK::Truncated}},
        {"reference byte missing", bytes({0x10, 5, 0, 0, 0x40, 'a', 0x00}), {LK::Truncated}},
        {"LZ11 four-byte form cut", bytes({0x11, 5, 0, 0, 0x40, 'a', 0x10, 0, 0}), {LK::Truncated}},
        {"next flag byte missing", bytes({0x10, 9, 0, 0, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}), {LK::Truncated}},
        {"reference first", bytes({0x10, 5, 0, 0, 0x80, 0x00, 0x00}), {LK::BadReference, 0, 1}},
        {"reference too far", bytes({0x10, 5, 0, 0, 0x20, 'a', 'b', 0x00, 0x02}), {LK::BadReference, 2, 3}},
        {"four trailing bytes", bytes({0x10, 3, 0, 0, 0x00, 'a', 'b', 'c', 0, 0, 0, 0}), {LK::Trailing, 0, 0, 4}},
        {"plain member starting with 0x10",
         text_bytes("\x10"
                    "abcdefghijklmnopqrstuvwxyz"),
         {LK::BadReference, 1, 0x668}},
        {"4 GiB declared, few bytes",
         bytes({0x11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 'x', 0x1F, 0xFF, 0xF0, 0}),
         {LK::TooLarge, 0xFFFFFFFF}},
        {"16 MiB declared, few bytes",
         bytes({0x11, 0, 0, 0, 0, 0, 0, 1, 0x40, 'x', 0x1F, 0xFF, 0xF0, 0}),
         {LK::Truncated}},
        {"16 MiB declared, bad reference", bytes({0x10, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00}), {LK::BadReference, 0, 1}},
    };
    for (const auto& c : cases) {
        auto got = lz::decompress(c.in);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.want) << c.name << ": kind " << int(got.error().kind);
    }
}

// An LZ11 stream that really yields `size` bytes of 'x': one literal, then
// references of 65,808 bytes (the last one cut at the declared size).
Bytes lz11_bomb(std::uint32_t size) {
    // The 24-bit size field is 0, so the real size follows as 32 bits. Flag 0x7F makes slot 0 the
    // literal 'x' and slots 1-7 references.
    Bytes in = bytes({0x11, 0, 0, 0, std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(size >> 16),
                      std::uint8_t(size >> 24), 0x7F, 'x'});
    std::uint64_t made = 1;
    for (int slot = 1; made < size; ++slot) {
        // Every eighth slot begins a new all-reference flag byte.
        if (slot % 8 == 0) in.push_back(0xFF);
        // The longest four-byte form: count 65808 at distance 1.
        in.insert(in.end(), {0x1F, 0xFF, 0xF0, 0x00});
        // For 3 << 20 = 3145728 bytes, 48 references give 1 + 48*65808 = 3158785, and the decoder
        // cuts the last reference at the declared size.
        made += 65808;
    }
    return in;
}

// The limit is inclusive: x yields 65809 bytes, so limit 65809 passes and 65808 refuses.
TEST(Lz, DeclaredSizeAboveTheLimitIsRefusedBeforeDecoding) {
    const Bytes x = bytes({0x11, 0x11, 0x01, 0x01, 0x40, 'x', 0x1F, 0xFF, 0xF0, 0x00});  // 65,809 x
    struct Case {
        Bytes in;
        std::uint64_t limit;
        std::optional<lz::Error> want;
    } cases[] = {
        {x, 65809, std::nullopt},
        {x, 65808, lz::Error{LK::TooLarge, 65809}},
        {lz11_bomb(3 << 20), lz::max_output, std::nullopt},
        {lz11_bomb(3 << 20), 1 << 20, lz::Error{LK::TooLarge, 3 << 20}},
        // A gigabyte the stream could really produce costs nothing to refuse.
        {lz11_bomb(1u << 30), lz::max_output, lz::Error{LK::TooLarge, 1u << 30}},
    };
    // The 1 GiB bomb is about 16,300 references, some 67 KB of input. It is refused on its
    // declared size from the header.
    for (const auto& c : cases) {
        auto got = lz::decompress(c.in, c.limit);
        if (c.want) {
            ASSERT_FALSE(got) << c.limit;
            EXPECT_EQ(got.error(), *c.want) << c.limit << ": kind " << int(got.error().kind);
        } else {
            ASSERT_TRUE(got) << c.limit << ": kind " << int(got.error().kind);
            // Successful cases yield either the 65809 bytes of x or the 3 MiB bomb, all 'x'.
            EXPECT_EQ(got->size(), c.in == x ? 65809u : std::size_t(3 << 20));
            EXPECT_EQ(std::count(got->begin(), got->end(), 'x'), std::ptrdiff_t(got->size()));
        }
    }
}

TEST(Lz, WriterRoundTrips) {
    // The fixed seed keeps the noisy input the same on every run.
    std::mt19937 rng(7);
    std::vector<Bytes> inputs{text_bytes("a"), repeat("abcabcabd", 300), Bytes(70000, 0)};
    Bytes noisy;
    // One byte in five is random, and the rest come from i / 37, runs of 37 equal bytes that wrap
    // as uint8.
    for (int i = 0; i < 20000; ++i) noisy.push_back(std::uint8_t(rng() % 5 == 0 ? rng() : i / 37));
    inputs.push_back(noisy);
    for (const Bytes& in : inputs) {
        // Each input goes through both writers and must come back byte for byte.
        auto a = lz::decompress(lz10(in));
        ASSERT_TRUE(a);
        EXPECT_EQ(*a, in);
        auto b = lz::decompress(lz11(in));
        ASSERT_TRUE(b);
        EXPECT_EQ(*b, in);
    }
}

// "P" then "abc" eight times, written backwards: literals c, b, a, then references of
// 18 and 3 bytes from 3 above.
const Bytes blz_sample = bytes({'P', 0x00, 0x00, 0x00, 0xF0, 'a', 'b', 'c', 0x18, 16, 0, 0, 8, 8, 0, 0, 0});

TEST(Blz, HandWrittenStream) {
    auto got = blz::decompress(blz_sample);
    ASSERT_TRUE(got) << got.error().text();
    Bytes want = text_bytes("P");
    const Bytes abc = repeat("abc", 8);
    want.insert(want.end(), abc.begin(), abc.end());
    EXPECT_EQ(*got, want);

    // The same stream behind three bytes of padding (footer length 11).
    Bytes padded(blz_sample.begin(), blz_sample.begin() + 9);
    padded.insert(padded.end(), {0xEE, 0xEE, 0xEE, 19, 0, 0, 11, 5, 0, 0, 0});
    auto p = blz::decompress(padded);
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(*p, want);
}

TEST(Blz, Errors) {
    // Appends the footer: one word with the encoded length in its low 24 bits and the footer
    // length in its top byte, then the extra-length word.
    const auto with_footer = [](Bytes body, std::uint32_t encoded, std::uint8_t footer, std::uint32_t extra) {
        put32(body, encoded | std::uint32_t(footer) << 24);
        put32(body, extra);
        return body;
    };
    // The footer length must be 8 to 11. An encoded length of 17 exceeds the 16-byte input, and 9
    // is less than a footer length of 10. An extra length of 0xFFFFFFFF still yields the same
    // stream errors.
    struct Case {
        const char* name;
        Bytes in;
        std::string text;
    } cases[] = {
        {"seven bytes", Bytes(7, 1), "BLZ: too small for a footer"},
        {"footer length 12", with_footer(Bytes(8, 0), 16, 12, 4), "BLZ: footer length outside 8..11"},
        {"footer length 7", with_footer(Bytes(8, 0), 16, 7, 4), "BLZ: footer length outside 8..11"},
        {"encoded length past the buffer", with_footer(Bytes(8, 0), 17, 8, 4),
         "BLZ: encoded length past the container"},
        {"encoded length below the footer", with_footer(Bytes(8, 0), 9, 10, 4),
         "BLZ: encoded length shorter than the footer"},
        {"no stream bytes", with_footer(Bytes(8, 0), 8, 8, 4), "BLZ: the stream ends early"},
        {"reference first", with_footer(bytes({0x00, 0x00, 0x80}), 11, 8, 4),
         "BLZ: a match reaches past the decoded data"},
        {"reference reaching one byte too far", with_footer(bytes({0x00, 0x00, 'b', 'a', 0x20}), 13, 8, 4),
         "BLZ: a match reaches past the decoded data"},
        {"literal missing", with_footer(bytes({'a', 0x00}), 10, 8, 4), "BLZ: the stream ends early"},
        {"reference byte missing", with_footer(bytes({0x00, 'a', 'b', 'c', 0x10}), 13, 8, 40),
         "BLZ: the stream ends early"},
        {"4 GiB extra length", with_footer(bytes({'a', 0x00}), 10, 8, 0xFFFFFFFF), "BLZ: the stream ends early"},
        {"4 GiB extra length, bad match", with_footer(bytes({0x00, 0x00, 0x80}), 11, 8, 0xFFFFFFFF),
         "BLZ: a match reaches past the decoded data"},
    };
    for (const auto& c : cases) {
        auto got = blz::decompress(c.in);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().text(), c.text) << c.name;
    }
}

TEST(Blz, UncompressedComesBackUnchanged) {
    // With an extra length of 0, the input comes back unchanged whatever the first footer word
    // holds.
    Bytes in = text_bytes("not compressed at all");
    put32(in, 0x12345678);
    put32(in, 0);
    EXPECT_EQ(blz::decompress(in).value(), in);
    EXPECT_EQ(blz::decompress(Bytes(8, 0)).value(), Bytes(8, 0));
}

TEST(Blz, WriterRoundTrips) {
    Bytes data;
    // Mixes runs of i % 13 with bytes taken from i / 100, so the writer has both matches and
    // literals.
    for (int i = 0; i < 50000; ++i) data.push_back(std::uint8_t((i * i) % 251 < 120 ? i % 13 : i / 100));
    for (std::size_t raw : {0u, 1u, 1000u})
        for (std::size_t pad : {0u, 3u}) {
            // Every pairing of the writer's last two arguments, including zeros, must decode to
            // the same data.
            auto got = blz::decompress(blz_file(data, raw, pad));
            ASSERT_TRUE(got) << got.error().text();
            EXPECT_EQ(*got, data) << raw << " " << pad;
        }
}

}  // namespace

}  // namespace orvex::nds
