/*
 * Tries the input as a message bank and renders each message plainly, with and without a
 * three-code substitution list, stopping after 2000 messages. Input that is not a bank is read as
 * little-endian 16-bit characters, dropping an odd last byte, for Display and unpack.
 */
#include <cstdint>

#include "nds/msg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const orvex::nds::ByteView in(data, size);
    auto bank = orvex::nds::msg::Bank::parse(in);
    if (bank) {
        const std::vector<std::uint16_t> subs{0x41, 0x42, 0x43};
        std::size_t shown = 0;
        for (const auto& section : bank->sections)
            for (const auto& m : section) {
                if (++shown > 2000) return 0;
                (void)orvex::nds::msg::plain(m);
                (void)orvex::nds::msg::plain(m, &subs);
            }
        return 0;
    }
    // Not a bank: use the bytes as characters.
    std::vector<std::uint16_t> chars;
    for (std::size_t i = 0; i + 1 < size; i += 2) chars.push_back(std::uint16_t(data[i] | data[i + 1] << 8));
    (void)orvex::nds::msg::Display{chars}.text();
    (void)orvex::nds::msg::unpack(chars);
    return 0;
}
