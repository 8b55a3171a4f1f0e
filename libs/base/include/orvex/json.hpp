// The one strict JSON reader of the project: every document the launcher reads
// (settings, profiles, release records, the catalogue) goes through it, so all of
// them share one set of rules and one wording of errors. Writing is done with
// nlohmann::ordered_json.
//
// Rules: UTF-8 only (invalid bytes are an error), nesting of arrays and objects at
// most 127 levels, only white space after the top-level value, duplicate keys are
// kept (records reject them when they decode). Every error text ends with
// " at line L column C", the place where reading stopped.
//
// No tree is built: `parse` checks the whole text once and keeps a copy of it; an
// array or object is read again from that text each time its elements are walked
// (read_array, read_members, read_record), one element at a time. So a document of
// any shape costs about its own size in memory, and reading it stays linear.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvex/expected.hpp"

namespace orvex::json {

// The deepest nesting of arrays and objects any reader of the launcher accepts.
inline constexpr int max_depth = 127;

struct Position {
    std::uint32_t line = 1;    // 1-based
    std::uint32_t column = 0;  // 1-based column of the last byte read; 0 before the first byte of a line
};

enum class Type { null, boolean, integer, floating, string, array, object };

struct Value {
    Type type = Type::null;
    bool boolean = false;
    // integer: a JSON number without fraction or exponent that fits in 64 bits
    // (negative values down to INT64_MIN, non-negative up to UINT64_MAX);
    // "-0" reads as the floating point -0.0.
    bool negative = false;
    std::uint64_t magnitude = 0;  // absolute value of an integer
    double number = 0;            // floating (also integers too large for 64 bits)
    std::string text;             // string: decoded UTF-8
    Position end;                 // position just after the value
    Position start;               // position just before the value's first byte
    // array, object: the checked document and the offset of the opening bracket,
    // from which the elements are read when they are walked.
    std::shared_ptr<const std::string> source;
    std::size_t offset = 0;

    // The integer as a signed value when it fits.
    std::optional<std::int64_t> as_int64() const;
    // The number of elements of an array or members of an object (0 for a scalar).
    std::size_t size() const;
};

// Checks a whole document and gives its top-level value. Errors: "<message> at line L column C".
std::expected<Value, std::string> parse(std::string_view text);

// "<message> at line L column C"
std::string at(std::string_view message, Position p);

// What a value is, as error texts name it: null, boolean `true`, integer `5`,
// floating point `1.5`, string "abc", sequence, map.
std::string describe(const Value& v);

// "invalid type: <describe(v)>, expected <expected> at line L column C"
std::string type_error(const Value& v, std::string_view expected);
// "invalid value: <describe(v)>, expected <expected> at line L column C"
std::string value_error(const Value& v, std::string_view expected);

// Typed reads of one value; errors as type_error / value_error above. Integer
// reads take JSON integers only: 1.0 and 1e3 are type errors, a negative value or
// one past the width is a value error.
std::expected<std::string, std::string> get_string(const Value& v);
std::expected<bool, std::string> get_bool(const Value& v);
std::expected<std::uint16_t, std::string> get_u16(const Value& v);
std::expected<std::uint32_t, std::string> get_u32(const Value& v);
std::expected<std::uint64_t, std::string> get_u64(const Value& v);
std::expected<std::int64_t, std::string> get_i64(const Value& v);

// The typed read for T: the get_* above for std::string, bool, the unsigned
// widths and std::int64_t; any other T built from a string (a path) reads a string.
template <class T>
std::expected<T, std::string> get(const Value& v) {
    if constexpr (std::is_same_v<T, std::string>)
        return get_string(v);
    else if constexpr (std::is_same_v<T, bool>)
        return get_bool(v);
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return get_u16(v);
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return get_u32(v);
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return get_u64(v);
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return get_i64(v);
    else {
        static_assert(std::is_constructible_v<T, std::string>, "no typed JSON read for this type");
        ORVEX_TRY(s, get_string(v));
        return T(std::move(*s));
    }
}

namespace detail {
template <class T>
struct Stored {
    using type = T;
};
template <class T>
struct Stored<std::optional<T>> {
    using type = T;
};
}  // namespace detail

// A Field's reader that stores get(v) into `out`: {"key", required, nullable, into(member, get)}.
template <class T, class Get>
auto into(T& out, Get get) {
    return [&out, get](const Value& v) -> std::expected<void, std::string> {
        ORVEX_TRY(r, get(v));
        out = std::move(*r);
        return {};
    };
}

// The same with the typed read of the member's type: {"key", true, false, into(record.name)}.
// An std::optional member is set when the key is there; make such a field nullable so
// an explicit null leaves it unset.
template <class T>
auto into(T& out) {
    return into(out, get<typename detail::Stored<T>::type>);
}

// One declared field of a record. `read` receives the value; it is not called for
// a missing key. With `nullable`, an explicit null counts as a missing key; without
// it a null reaches `read`, whose typed get_* then reports the type error.
struct Field {
    std::string_view key;
    bool required = false;
    bool nullable = false;
    std::function<std::expected<void, std::string>(const Value&)> read;
};

// Decodes a record, object or array form:
// - object: unknown keys skipped; a declared key seen twice -> "duplicate field `k`";
//   at the end the first missing required key in declared order -> "missing field `k`".
// - array: values in declared field order; missing values at the end are allowed
//   only when those fields are not required, else (and for a longer array)
//   "invalid length N, expected <record_name> with M elements".
// - anything else: type_error(v, record_name).
std::expected<void, std::string> read_record(const Value& v, std::string_view record_name,
                                             std::initializer_list<Field> fields);
std::expected<void, std::string> read_record(const Value& v, std::string_view record_name,
                                             const std::vector<Field>& fields);

// Reads an array, calling `each` for every element in order; other values are a
// type error naming "a sequence".
std::expected<void, std::string> read_array(const Value& v,
                                            const std::function<std::expected<void, std::string>(const Value&)>& each);

// Reads an object, calling `each` for every member in document order, duplicates
// included, with the place just after its key and the white space before its colon;
// other values are a type error naming "a map".
using MemberReader =
    std::function<std::expected<void, std::string>(const std::string& key, Position key_end, const Value& value)>;
std::expected<void, std::string> read_members(const Value& v, const MemberReader& each);

}  // namespace orvex::json
