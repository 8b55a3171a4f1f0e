/*
 * Builds a ROM in memory from the input, reads every named file and the ARM9 binary, and also
 * parses the raw input as a file name table.
 */
#include <cstdint>

#include "nds/rom.hpp"

// The header checksum is fixed up so that the fuzzer reaches the tables.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvex::nds::Bytes image(data, data + size);
    if (image.size() >= 512) {
        // The CRC-16/MODBUS of bytes 0 to 0x15D goes little-endian into 0x15E and 0x15F.
        const std::uint16_t crc = orvex::nds::crc16_modbus(orvex::nds::ByteView(image).first(0x15E));
        image[0x15E] = std::uint8_t(crc);
        image[0x15F] = std::uint8_t(crc >> 8);
    }
    auto rom = orvex::nds::Rom::from_storage(std::make_unique<orvex::nds::MemoryStorage>(std::move(image)));
    if (!rom) return 0;
    for (const auto& [path, id] : rom->names) (void)rom->file(path);
    (void)rom->arm9();
    (void)orvex::nds::parse_fnt(orvex::nds::ByteView(data, size));
    return 0;
}
