#include <cstring>

#include "nds/save.hpp"

namespace orvex::nds {

// The input fills the player, party, location and progress blocks of one copy (the
// rest of the file zero, the counter and the copy's length from the input too), and
// the checksums are then made right so that the reader gets past them. Odd inputs
// keep one block's checksum wrong.
namespace {

struct Block {
    std::uint16_t id;
    std::size_t offset, length;
};
constexpr Block blocks[] = {{27, 0x19400, 0x68}, {26, 0x18E00, 0x534}, {28, 0x19500, 0x9C}, {52, 0x21200, 0xEC}};

void put16(nds::Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

}  // namespace

}  // namespace orvex::nds

using namespace orvex::nds;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static orvex::nds::Bytes file;
    file.assign(orvex::nds::save::min_size + (size & 2 ? 4096 : 0), 0);
    std::size_t used = 0;
    const std::size_t base = (size & 4) ? orvex::nds::save::second_copy : 0;
    for (const Block& b : blocks) {
        const std::size_t n = std::min(b.length, size - used);
        std::memcpy(file.data() + base + b.offset, data + used, n);
        used += n;
        const std::uint16_t crc =
            orvex::nds::save::crc16_ccitt(orvex::nds::ByteView(file).subspan(base + b.offset, b.length));
        put16(file, base + 0x23F00 + 2 * b.id, crc);
        put16(file, base + b.offset + b.length + 2, (size & 1) && b.id == 26 ? std::uint16_t(crc + 1) : crc);
    }
    const std::uint32_t length = (size & 8) ? 0x23F9C : std::uint32_t(size);
    std::memcpy(file.data() + base + 0x23F90, &length, 4);
    put16(file, base + 0x23F9A, orvex::nds::save::crc16_ccitt(orvex::nds::ByteView(file).subspan(base + 0x23F00, 140)));
    auto s = orvex::nds::save::read(file);
    (void)s;
    // The party records and names on their own, straight from the input.
    const orvex::nds::ByteView in(data, size);
    for (std::size_t i = 0; i < 6; ++i) (void)orvex::nds::save::member(in, i);
    (void)orvex::nds::save::name(in);
    return 0;
}
