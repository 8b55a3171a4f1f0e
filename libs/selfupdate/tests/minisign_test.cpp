/*
 * Checks the minisign reader and verifier. Keys and signatures made by the minisign command line
 * must parse and verify a small file. Signatures made here with libsodium cover the legacy form,
 * an empty file, comments with trailing blanks and foreign keys. Each file test writes into a
 * TempDir named after the process and the running test, which is removed at both ends.
 * parse_public_key and parse_signature turn text into values, which verify_file then checks
 * against a path read through files::Reader. Errors come back as exact sentences that are compared
 * word for word.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>

#include "selfupdate/minisign.hpp"

namespace orvex::selfupdate {

namespace fs = std::filesystem;

namespace {

// Made by the minisign command line (0.11): "minisign -G -W", then "minisign -S"
// (pre-hashed) and "minisign -S -l" (legacy) over FILE.
constexpr std::string_view KEY =
    "untrusted comment: minisign public key AF691DDCA717D097\n"
    "RWSX0Ben3B1przEG+tBqK42Ls/fNa/bRLl/cbbtVlZP5tAi9foS2WqVe\n";
// The signed contents: every verification case writes this text, or a variant of it, to disk
// before checking.
constexpr std::string_view FILE_TEXT = "orvex launcher 0.3.0\n";
constexpr std::string_view SIG_HASHED =
    "untrusted comment: signature from minisign secret key\n"
    "RUSX0Ben3B1pr0G3oRsFE+nNCbhkLG+ShoRWRBCT+s+pMT48aklvpza3msZkc57WpBhjIWJRQInYg0d4cQ+uKgaoBSz7jo2niw0=\n"
    "trusted comment: timestamp:1 file:file.bin\n"
    "qT4dPmiZLsIebOhr/jT30qqV0+fDezEA0T4rfoTyd0jjJWA/29kovMyNm/kYmXiCeD4TGr6fyxcFXhzE2hByDg==\n";
// The signature line of SIG_HASHED.
constexpr std::string_view SIG_LINE =
    "RUSX0Ben3B1pr0G3oRsFE+nNCbhkLG+ShoRWRBCT+s+pMT48aklvpza3msZkc57WpBhjIWJRQInYg0d4cQ+uKgaoBSz7jo2niw0=";
constexpr std::string_view SIG_LEGACY =
    "untrusted comment: signature from minisign secret key\n"
    "RWSX0Ben3B1pr7cgd+XvjLwCCKZaIC+BW9JKGcMjy3aONcWEkNmQQBE61PVs5VZ3ohwWcCy5HjJTUa68MOF2/TR/AnbxrMo0rg8=\n"
    "trusted comment: legacy\n"
    "5jBfxh55I58E1QnM4MuDQyCwfz5OeP76yr1XU5A3ut4l7TXzg4G8r2VeDhLRkqa5WVIVtrClazDOJHt2d1WOAg==\n";

class TempDir {
public:
    TempDir() {
        // The process id and test name keep concurrent runs and separate tests apart, and
        // remove_all first clears a directory left behind by a killed run.
        path_ = fs::temp_directory_path() / ("orvex-minisign-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    fs::path write(const std::string& name, std::string_view bytes) const {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path_ / name, std::ios::binary) << bytes;
        return path_ / name;
    }

private:
    fs::path path_;
};

// Dereferences without a check, relying on KEY parsing, which the first test asserts.
minisign::PublicKey key() { return *minisign::parse_public_key(KEY); }

// A key pair made here, with the key id of the fixture key or a fresh one.
struct OtherKey {
    minisign::PublicKey pub;
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
    // The id is set independently of the generated key, so a key with the fixture's id but
    // different key bytes reaches the signature check rather than the key id check.
    explicit OtherKey(const minisign::KeyId& id) {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pub.key.data(), secret.data());
        pub.id = id;
    }
};

}  // namespace

TEST(Minisign, ReadsTheCommandLinesKeyAndSignatures) {
    auto k = minisign::parse_public_key(KEY);
    ASSERT_TRUE(k) << k.error();
    EXPECT_EQ(minisign::key_id_text(k->id), "AF691DDCA717D097");
    auto hashed = minisign::parse_signature(SIG_HASHED);
    ASSERT_TRUE(hashed) << hashed.error();
    EXPECT_TRUE(hashed->prehashed);
    EXPECT_EQ(hashed->trusted_comment, "timestamp:1 file:file.bin");
    auto legacy = minisign::parse_signature(SIG_LEGACY);
    ASSERT_TRUE(legacy) << legacy.error();
    EXPECT_FALSE(legacy->prehashed);
    EXPECT_EQ(legacy->id, k->id);
}

TEST(Minisign, Verification) {
    TempDir dir;
    const auto good = dir.write("good", FILE_TEXT);
    std::string flipped(FILE_TEXT);
    // Flips the lowest bit of the fourth byte and keeps the length, so only the content differs
    // from what was signed.
    flipped[3] ^= 0x01;
    const auto tampered = dir.write("tampered", flipped);
    // Appending one byte checks that the whole signed length matters, not just a matching prefix.
    const auto longer = dir.write("longer", std::string(FILE_TEXT) + "x");

    auto edit_comment = [](std::string_view sig) {
        std::string s(sig);
        // The offset 18 is the newline plus the 17 characters of "trusted comment: ", so the
        // comment's first character becomes T and only the global signature can catch the change.
        s.replace(s.find("\ntrusted comment: ") + 18, 1, "T");
        return s;
    };
    const OtherKey same_id(key().id);
    // Ids 1 through 8 are printed in errors as 0807060504030201, last byte first, as the final
    // case expects.
    const OtherKey other_id({1, 2, 3, 4, 5, 6, 7, 8});

    struct Case {
        const char* name;
        std::string sig;
        minisign::PublicKey key;
        fs::path file;
        std::string error;  // empty: verifies
    } cases[] = {
        {"pre-hashed", std::string(SIG_HASHED), key(), good, ""},
        {"legacy", std::string(SIG_LEGACY), key(), good, ""},
        {"pre-hashed, a byte changed", std::string(SIG_HASHED), key(), tampered,
         "the signature does not match the file"},
        {"legacy, a byte changed", std::string(SIG_LEGACY), key(), tampered, "the signature does not match the file"},
        {"a byte added", std::string(SIG_HASHED), key(), longer, "the signature does not match the file"},
        {"edited trusted comment", edit_comment(SIG_HASHED), key(), good,
         "the trusted comment does not match its signature"},
        {"edited legacy comment", edit_comment(SIG_LEGACY), key(), good,
         "the trusted comment does not match its signature"},
        {"another key, same id", std::string(SIG_HASHED), same_id.pub, good, "the signature does not match the file"},
        {"another key id", std::string(SIG_HASHED), other_id.pub, good,
         "the signature was made with another key (key id AF691DDCA717D097, expected 0807060504030201)"},
    };
    for (const auto& c : cases) {
        // Every case parses, so any failure here comes from verify_file.
        auto sig = minisign::parse_signature(c.sig);
        ASSERT_TRUE(sig) << c.name << ": " << sig.error();
        auto r = minisign::verify_file(files::Reader{}, c.key, *sig, c.file);
        // A case expected to fail that verifies instead shows up as "verified" rather than reading
        // an absent error.
        if (c.error.empty())
            EXPECT_TRUE(r) << c.name << ": " << r.error();
        else
            EXPECT_EQ(r ? std::string("verified") : r.error(), c.error) << c.name;
    }
}

TEST(Minisign, SignaturesMadeHereOverAnEmptyFile) {
    // The legacy form signs the file itself; an empty file has nothing to map.
    TempDir dir;
    const auto empty = dir.write("empty", "");
    OtherKey k({9, 9, 9, 9, 9, 9, 9, 9});
    // The Signature is filled in by hand: first the detached signature over zero bytes, then the
    // global signature over those 64 bytes followed by the trusted comment, as in the fixtures.
    minisign::Signature sig;
    sig.id = k.pub.id;
    sig.trusted_comment = "empty";
    crypto_sign_detached(sig.signature.data(), nullptr, reinterpret_cast<const unsigned char*>(""), 0, k.secret.data());
    std::string global(reinterpret_cast<const char*>(sig.signature.data()), 64);
    global += sig.trusted_comment;
    crypto_sign_detached(sig.global.data(), nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                         global.size(), k.secret.data());
    auto r = minisign::verify_file(files::Reader{}, k.pub, sig, empty);
    EXPECT_TRUE(r) << r.error();
    // A path that does not exist must fail with an opening error; only the prefix is compared,
    // since the system's error text follows it.
    auto missing = minisign::verify_file(files::Reader{}, k.pub, sig, dir.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("the file cannot be opened: No such file or directory")) << missing.error();
}

std::string b64(const void* data, std::size_t n) {
    // sodium_base64_ENCODED_LEN counts a terminating NUL, so the buffer is cut at the first NUL to
    // leave only the base64 text.
    std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), n,
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.find('\0'));
    return out;
}

TEST(Minisign, TrustedCommentKeepsItsTrailingBlanks) {
    // The global signature covers the comment up to the line end, blanks included
    // (as the minisign command line signs and checks it); only "\r\n" or "\n" ends it.
    TempDir dir;
    const auto file = dir.write("file", FILE_TEXT);
    OtherKey k({4, 4, 4, 4, 4, 4, 4, 4});
    // The last comment is blanks only, so none of it would survive trimming.
    for (std::string comment : {"ends in a space ", "ends in a tab\t", " \t"}) {
        std::array<unsigned char, 64> sig{};
        crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(FILE_TEXT.data()),
                             FILE_TEXT.size(), k.secret.data());
        std::string global(reinterpret_cast<const char*>(sig.data()), sig.size());
        global += comment;
        std::array<unsigned char, 64> global_sig{};
        crypto_sign_detached(global_sig.data(), nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                             global.size(), k.secret.data());
        // A legacy signature line: the two-byte "Ed" name, the 8-byte key id and the 64-byte
        // signature over the file itself, 74 bytes in all before base64.
        std::string line = "Ed" + std::string(k.pub.id.begin(), k.pub.id.end()) +
                           std::string(reinterpret_cast<const char*>(sig.data()), sig.size());
        // Both line endings must end the comment without taking its blanks with them, because
        // verification passes only if the parsed comment equals the signed one.
        for (std::string end : {"\n", "\r\n"}) {
            const std::string text = "untrusted comment: made here" + end + b64(line.data(), line.size()) + end +
                                     "trusted comment: " + comment + end + b64(global_sig.data(), 64) + end;
            auto parsed = minisign::parse_signature(text);
            ASSERT_TRUE(parsed) << parsed.error();
            EXPECT_EQ(parsed->trusted_comment, comment);
            auto r = minisign::verify_file(files::Reader{}, k.pub, *parsed, file);
            EXPECT_TRUE(r) << '"' << comment << "\": " << r.error();
        }
    }
}

// Each bad text is matched against the exact sentence its reader returns: the key reader for key
// rows, the signature reader otherwise.
TEST(Minisign, RefusesWhatIsNotAKeyOrSignature) {
    struct Case {
        std::string text;
        bool key;  // parse as a key, else as a signature
        std::string error;
    } cases[] = {
        {"", true, "the public key has no key line"},
        {"untrusted comment: x\n", true, "the public key has no key line"},
        {"untrusted comment: x\nnot base64!\n", true, "the public key is not a minisign Ed25519 key"},
        // a signature line where the key line belongs: right alphabet, wrong length
        {"untrusted comment: x\n" + std::string(SIG_LINE) + "\n", true, "the public key is not a minisign Ed25519 key"},
        {"untrusted comment: x\nRUSX0Ben3B1przEG+tBqK42Ls/fNa/bRLl/cbbtVlZP5tAi9foS2WqVe\n", true,
         "the public key is not a minisign Ed25519 key"},  // "ED" is no key algorithm
        {std::string(KEY), false, "the signature is not a minisign signature file"},
        {"comment\nA\nB\nC\n", false, "the signature is not a minisign signature file"},
        {"untrusted comment: x\nRWSX0Ben3B1p\ntrusted comment: y\nAAAA\n", false,
         "the signature line is not a minisign signature"},
        {"untrusted comment: x\n" + std::string(SIG_LINE) + "\nno comment\nAAAA\n", false,
         "the signature has no trusted comment"},
        {"untrusted comment: x\n" + std::string(SIG_LINE) + "\ntrusted comment: y\nAAAA\n", false,
         "the global signature is not an Ed25519 signature"},
    };
    for (const auto& c : cases) {
        // Parses twice, once to test and once to get the error, and maps success to "parsed" so
        // that an unexpected success shows as a mismatch.
        std::string got =
            c.key ? (minisign::parse_public_key(c.text) ? "parsed" : minisign::parse_public_key(c.text).error())
                  : (minisign::parse_signature(c.text) ? "parsed" : minisign::parse_signature(c.text).error());
        EXPECT_EQ(got, c.error) << c.text;
    }
    // Another algorithm name in an otherwise well-formed signature line.
    auto raw = *minisign::base64_decode(SIG_LINE);
    // Byte 1 lies in the two-byte algorithm name, while the key id and signature after it stay as
    // they were, so only the algorithm check can refuse this line.
    raw[1] = 'x';
    // Room for the base64 text of the decoded signature line plus its terminating NUL.
    char b64[200];
    sodium_bin2base64(b64, sizeof b64, reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    auto other =
        minisign::parse_signature("untrusted comment: x\n" + std::string(b64) + "\ntrusted comment: y\nAAAA\n");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "the signature uses an algorithm other than Ed25519");
}

}  // namespace orvex::selfupdate
