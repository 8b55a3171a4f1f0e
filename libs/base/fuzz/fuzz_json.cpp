// Parses arbitrary bytes, then decodes the tree as a record the way the
// launcher's readers do, checking the invariants every caller relies on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "orvex/json.hpp"
#include "orvex/text.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool before_or_same(sjson::Position a, sjson::Position b) {
    return a.line < b.line || (a.line == b.line && a.column <= b.column);
}

void walk(const sjson::Value& v, int depth) {
    check(depth <= 127);
    check(before_or_same(v.start, v.end));
    (void)sjson::describe(v);
    switch (v.type) {
        case sjson::Type::string:
            check(text::is_utf8(v.text));
            break;
        case sjson::Type::integer:
            check(!v.negative || v.magnitude != 0);
            check(!v.negative || v.magnitude <= (std::uint64_t{1} << 63));
            break;
        case sjson::Type::array:
            for (const auto& item : v.items) {
                check(before_or_same(v.start, item.start) && before_or_same(item.end, v.end));
                walk(item, depth + 1);
            }
            break;
        case sjson::Type::object:
            check(v.key_ends.size() == v.members.size());
            for (const auto& [key, value] : v.members) {
                check(text::is_utf8(key));
                walk(value, depth + 1);
            }
            break;
        default:
            break;
    }
}

std::expected<void, std::string> any(const sjson::Value& v) {
    (void)sjson::get_u16(v);
    (void)sjson::get_u32(v);
    (void)sjson::get_u64(v);
    (void)sjson::get_i64(v);
    (void)sjson::get_bool(v);
    (void)sjson::get_string(v);
    return {};
}

void check_error(const std::string& e) {
    check(e.find(" at line ") != std::string::npos);
    check(text::is_utf8(e));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto v = sjson::parse(bytes);
    if (!v) {
        check_error(v.error());
        return 0;
    }
    // Whatever parsed must be UTF-8 as a whole.
    check(text::is_utf8(bytes));
    walk(*v, 1);

    auto nested = [](const sjson::Value& x) {
        return sjson::read_array(x, [](const sjson::Value& item) {
            return sjson::read_record(item, "struct Item",
                                      {{"a", false, true, any},
                                       {"b", true, false, any}});
        });
    };
    auto r = sjson::read_record(*v, "struct Top",
                                {{"format", true, false, [](const sjson::Value& x) -> std::expected<void, std::string> {
                                      auto n = sjson::get_u32(x);
                                      if (!n) return std::unexpected(n.error());
                                      return {};
                                  }},
                                 {"mods", false, false, nested},
                                 {"name", false, true, any}});
    if (!r) check_error(r.error());
    return 0;
}
