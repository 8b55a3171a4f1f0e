/*
 * Builds an image for the places tests: text archive "a/0/0/2" holds 90 files, the last a bank
 * whose one section lists the names, and "a/0/1/2" holds one file of 48-byte zone rows.
 */
#include "places_fixture.hpp"

#include "nds_test/writers.hpp"

namespace orvex::testsaves {

nds::Bytes image_with_places(const std::vector<std::u16string>& names, const std::string& code) {
    std::vector<testnds::Units> section;
    for (const auto& n : names) section.push_back(testnds::utf16(n));
    std::vector<nds::Bytes> texts(90, testnds::text_bytes("unrelated"));
    texts[89] = testnds::bank_file({section});
    nds::Bytes zones;
    for (std::size_t i = 0; i < names.size(); ++i) {
        nds::Bytes row(48, 0);
        // Row i stores i at offset 26, the index of names[i] in that section.
        testnds::set16(row, 26, static_cast<std::uint16_t>(i));
        zones.insert(zones.end(), row.begin(), row.end());
    }
    testnds::RomBuilder b;
    b.code = code;
    b.add("a/0/1/2", testnds::narc_file({zones})).add("a/0/0/2", testnds::narc_file(texts));
    return b.build();
}

}  // namespace orvex::testsaves
