// Parses arbitrary bytes, then decodes the tree as a record the way the
// launcher's readers do, checking the invariants every caller relies on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "orvex/expected.hpp"
#include "orvex/json.hpp"
#include "orvex/text.hpp"

namespace orvex::json {

namespace {

// Aborting is how a broken invariant shows up to the fuzzer as a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

// Positions compare by line, then by column, and equal positions count as in order.
bool before_or_same(json::Position a, json::Position b) {
    return a.line < b.line || (a.line == b.line && a.column <= b.column);
}

void walk(const json::Value& v, int depth) {
    // The root is walked at depth 1, so this holds only if the parser refused nesting deeper than
    // 127 levels.
    check(depth <= 127);
    check(before_or_same(v.start, v.end));
    (void)json::describe(v);
    switch (v.type) {
        case json::Type::string: check(text::is_utf8(v.text)); break;
        case json::Type::integer:
            // Zero is never stored as negative, and a negative magnitude never exceeds 2^63, the
            // magnitude of the most negative int64_t.
            check(!v.negative || v.magnitude != 0);
            check(!v.negative || v.magnitude <= (std::uint64_t{1} << 63));
            break;
        case json::Type::array:
            // Every item must lie within its array's span, and read_array must succeed on any tree
            // that parse returned.
            check(json::read_array(v, [&](const json::Value& item) -> std::expected<void, std::string> {
                      check(before_or_same(v.start, item.start) && before_or_same(item.end, v.end));
                      walk(item, depth + 1);
                      return {};
                  }).has_value());
            break;
        case json::Type::object:
            // Each key must be UTF-8 and must end after the object starts and no later than its
            // value begins.
            check(json::read_members(v,
                                     [&](const std::string& key, json::Position key_end,
                                         const json::Value& value) -> std::expected<void, std::string> {
                                         check(text::is_utf8(key));
                                         check(before_or_same(v.start, key_end) &&
                                               before_or_same(key_end, value.start));
                                         walk(value, depth + 1);
                                         return {};
                                     })
                      .has_value());
            break;
        default: break;
    }
}

// Runs every getter on the value and drops the results and errors, since any value type may meet
// any getter.
std::expected<void, std::string> any(const json::Value& v) {
    (void)json::get_u16(v);
    (void)json::get_u32(v);
    (void)json::get_u64(v);
    (void)json::get_i64(v);
    (void)json::get_bool(v);
    (void)json::get_string(v);
    return {};
}

void check_error(const std::string& e) {
    // Every error, whether from parse or from read_record, must name a line and be UTF-8 even when
    // the input was not.
    check(e.find(" at line ") != std::string::npos);
    check(text::is_utf8(e));
}

}  // namespace

}  // namespace orvex::json

using namespace orvex::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto v = orvex::json::parse(bytes);
    if (!v) {
        check_error(v.error());
        return 0;
    }
    // Whatever parsed must be UTF-8 as a whole.
    check(orvex::text::is_utf8(bytes));
    walk(*v, 1);

    // Each item of "mods" is read as a record of its own, so nested record errors are checked too.
    auto nested = [](const orvex::json::Value& x) {
        return orvex::json::read_array(x, [](const orvex::json::Value& item) {
            return orvex::json::read_record(item, "struct Item", {{"a", false, true, any}, {"b", true, false, any}});
        });
    };
    // Any input may fail this record read; only the error text is checked, and it must still name
    // a line.
    auto r = orvex::json::read_record(*v, "struct Top",
                                      {{"format", true, false,
                                        [](const orvex::json::Value& x) -> std::expected<void, std::string> {
                                            ORVEX_TRY(n, orvex::json::get_u32(x));
                                            return {};
                                        }},
                                       {"mods", false, false, nested},
                                       {"name", false, true, any}});
    if (!r) check_error(r.error());
    return 0;
}
