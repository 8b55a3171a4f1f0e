/*
 * Tests the SHA-1 and SHA-256 streams against fixed input/digest pairs. Each input is fed both
 * whole, through sha1_hex and sha256_hex, and in uneven pieces, through update. The tests also
 * check that peek gives the digest so far without ending the stream, that finish resets the
 * stream, and that hex writes each byte as two lowercase digits.
 */
#include "orvex/digest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex::digest {

namespace {

struct Vector {
    std::string input, sha1, sha256;
};

const std::vector<Vector>& vectors() {
    // Static, so the million-byte input is built only once. The empty input covers a digest of no
    // data, and the 56-byte input leaves too little room in its block for the padding and length.
    static const std::vector<Vector> v = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return v;
}

TEST(Digest, KnownVectorsWholeAndInPieces) {
    for (const auto& v : vectors()) {
        EXPECT_EQ(digest::sha1_hex(v.input), v.sha1);
        EXPECT_EQ(digest::sha256_hex(v.input), v.sha256);
        // Uneven pieces must give the same digest as one update.
        digest::Sha1 s1;
        digest::Sha256 s256;
        // Piece sizes run 1, 4, 13, 40, 121, 364, 72 and so on. They stay between 1 and 1021, so
        // pieces cross block boundaries at varying offsets. substr clamps the last piece, and the
        // empty input sends no pieces at all.
        for (std::size_t i = 0, step = 1; i < v.input.size(); i += step, step = step * 3 % 1021 + 1) {
            auto piece = std::string_view(v.input).substr(i, step);
            s1.update(piece);
            // This is the pointer-and-size form, while Sha1 is fed through the string_view form,
            // so both overloads are covered.
            s256.update(piece.data(), piece.size());
        }
        EXPECT_EQ(digest::hex(s1.finish()), v.sha1);
        EXPECT_EQ(digest::hex(s256.finish()), v.sha256);
    }
}

TEST(Digest, PeekLeavesTheStreamRunning) {
    digest::Sha1 h;
    h.update("ab");
    EXPECT_EQ(digest::hex(h.peek()), digest::sha1_hex("ab"));
    // A second peek must give the same digest, which shows that peek leaves the state untouched.
    EXPECT_EQ(digest::hex(h.peek()), digest::sha1_hex("ab"));
    h.update("c");
    EXPECT_EQ(digest::hex(h.peek()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(digest::hex(h.finish()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Digest, FinishStartsAFreshStream) {
    digest::Sha256 h;
    h.update("xyz");
    (void)h.finish();
    h.update("abc");
    EXPECT_EQ(digest::hex(h.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, Hex) {
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xab, 0xff};
    EXPECT_EQ(digest::hex(bytes, sizeof bytes), "000fabff");
    // A zero length yields an empty string.
    EXPECT_EQ(digest::hex(bytes, 0), "");
}

}  // namespace

}  // namespace orvex::digest
