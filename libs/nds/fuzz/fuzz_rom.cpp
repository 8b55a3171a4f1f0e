#include <cstdint>

#include "nds/rom.hpp"

// The header checksum is fixed up so that the fuzzer reaches the tables.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nds::Bytes image(data, data + size);
    if (image.size() >= 512) {
        const std::uint16_t crc = nds::crc16_modbus(nds::ByteView(image).first(0x15E));
        image[0x15E] = std::uint8_t(crc);
        image[0x15F] = std::uint8_t(crc >> 8);
    }
    auto rom = nds::Rom::from_storage(std::make_unique<nds::MemoryStorage>(std::move(image)));
    if (!rom) return 0;
    for (const auto& [path, id] : rom->names) (void)rom->file(path);
    (void)rom->arm9();
    (void)nds::parse_fnt(nds::ByteView(data, size));
    return 0;
}
