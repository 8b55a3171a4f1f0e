/*
 * Parses JSON text into Value trees and reads them back as typed data. Scalars are decoded fully
 * during the parse, but arrays and objects are only checked: each keeps the offset of its opening
 * bracket, its start position and a shared copy of the whole text. The anonymous walk later
 * resumes a Parser at that offset to hand out elements one at a time. size, read_record,
 * read_array and read_members are all built on walk. Every error is a string ending in "at line N
 * column M".
 */
#include "orvex/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "orvex/text.hpp"

namespace orvex::json {
namespace {

// Positions are derived from byte offsets: the line counts the line feeds
// before the offset, the column is the number of bytes since the last one.
Position position_of(std::string_view s, std::size_t i) {
    // Worked example: for "ab\ncd" at offset 4, one line feed lies before it, start becomes 3, and
    // the column is 1.
    Position p;
    std::size_t start = 0;
    for (std::size_t k = 0; k < i; ++k) {
        if (s[k] == '\n') {
            ++p.line;
            start = k + 1;
        }
    }
    p.column = static_cast<std::uint32_t>(i - start);
    return p;
}

// Runs in two modes: a whole parse from the start of the text, or a walk resumed inside an already
// checked container that yields its elements one by one.
class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}
    // Resumes inside an array or object already checked, just after its opening
    // bracket at `open`, whose place in the text is `p`.
    Parser(std::string_view s, std::size_t open, Position p)
        : s_(s), i_(open + 1), line_(p.line), line_start_(open - p.column) {}

    // The whole text must be exactly one value, followed only by white space.
    std::expected<Value, std::string> run() {
        Value v;
        if (!value(&v, 0)) return std::unexpected(std::move(error_));
        skip_ws();
        if (i_ < s_.size()) return fail_peek("trailing characters");
        // The elements are read again from this copy when they are walked.
        if (v.type == Type::array || v.type == Type::object) v.source = std::make_shared<const std::string>(s_);
        return v;
    }

    // The next element of the array or object this parser resumed in: false
    // once the closing bracket is taken. `key` and `key_end` are set for members.
    bool next(Value& v, std::string* key, Position* key_end) {
        const bool object = key != nullptr;
        bool closed = false;
        // The messages are left empty because this text was already checked once; only a broken
        // Value can fail here.
        if (!next_member(object ? '}' : ']', "", "", first_, closed) || closed) return false;
        if (object) {
            // Skips the key's opening quote, which the earlier check guarantees is present.
            ++i_;
            key->clear();
            string(*key);
            skip_ws();
            *key_end = here();
            ++i_;
        }
        v = Value{};
        if (!value(&v, 0)) return false;
        // Nested containers point at the same shared copy, so they can be walked later in turn.
        if (v.type == Type::array || v.type == Type::object) v.source = source_;
        return true;
    }

    void share(std::shared_ptr<const std::string> source) { source_ = std::move(source); }
    const std::string& error() const { return error_; }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    // Line feeds are only ever consumed as white space, so tracking them
    // there gives the position of every value end cheaply.
    std::uint32_t line_ = 1;
    std::size_t line_start_ = 0;
    std::string error_;
    // Strings of values that are only checked are decoded here, one at a time.
    std::string scratch_;
    // first_ carries state across successive next calls; array and object keep their own local
    // flag instead.
    bool first_ = true;
    // Set by share before walking, and handed on to nested containers.
    std::shared_ptr<const std::string> source_;

    // Cheap, because of the tracked line counters. position_of rescans from the start and is used
    // only when an error is built.
    Position here() const { return {line_, static_cast<std::uint32_t>(i_ - line_start_)}; }

    // Error at the place after the last consumed byte.
    bool fail(std::string_view msg) {
        error_ = at(msg, position_of(s_, i_));
        return false;
    }
    // Error at the byte about to be read (or at the end of the text).
    std::unexpected<std::string> fail_peek(std::string_view msg) {
        // Using i_ + 1 counts the byte about to be read as consumed, so the column is the 1-based
        // place of the offending byte. It is clamped to the end of the text.
        error_ = at(msg, position_of(s_, std::min(i_ + 1, s_.size())));
        return std::unexpected(error_);
    }
    bool failp(std::string_view msg) {
        fail_peek(msg);
        return false;
    }

    void skip_ws() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i_;
            } else if (c == '\n') {
                ++i_;
                ++line_;
                line_start_ = i_;
            } else {
                break;
            }
        }
    }

    bool at_end() const { return i_ >= s_.size(); }
    char peek() const { return s_[i_]; }

    // Matches the rest of a literal byte by byte: "nul" at the end reports EOF, "nulx" reports
    // expected ident.
    bool ident(std::string_view rest) {
        for (char want : rest) {
            if (at_end()) return fail("EOF while parsing a value");
            char c = s_[i_++];
            if (c != want) return fail("expected ident");
        }
        return true;
    }

    // Reads one value into `v`, or only checks it when `v` is null. An array or
    // object is always only checked inside: `v` gets its place in the text.
    bool value(Value* v, int depth) {
        skip_ws();
        if (at_end()) return failp("EOF while parsing a value");
        Value ignored;
        // When only checking, writes go to a throwaway Value, so the switch below needs no null
        // checks.
        Value& out = v ? *v : ignored;
        out.start = here();
        char c = peek();
        switch (c) {
            case 'n':
                ++i_;
                if (!ident("ull")) return false;
                out.type = Type::null;
                break;
            case 't':
                ++i_;
                if (!ident("rue")) return false;
                out.type = Type::boolean;
                out.boolean = true;
                break;
            case 'f':
                ++i_;
                if (!ident("alse")) return false;
                out.type = Type::boolean;
                out.boolean = false;
                break;
            case '-':
                ++i_;
                if (!number(out, true)) return false;
                break;
            case '"':
                ++i_;
                out.type = Type::string;
                // When only checking, the string is still decoded into scratch_, so escapes and
                // UTF-8 are validated without keeping the result.
                if (v) {
                    if (!string(out.text)) return false;
                } else {
                    scratch_.clear();
                    if (!string(scratch_)) return false;
                }
                break;
            case '[':
                // depth counts container nesting; a container is refused before its bracket is
                // consumed once one more level would pass max_depth.
                if (depth + 1 > max_depth) return failp("recursion limit exceeded");
                out.type = Type::array;
                // offset is the index of the opening bracket itself, which is what the resuming
                // constructor expects.
                out.offset = i_;
                ++i_;
                if (!array(depth + 1)) return false;
                break;
            case '{':
                if (depth + 1 > max_depth) return failp("recursion limit exceeded");
                out.type = Type::object;
                out.offset = i_;
                ++i_;
                if (!object(depth + 1)) return false;
                break;
            default:
                if (c >= '0' && c <= '9') {
                    if (!number(out, false)) return false;
                    break;
                }
                return failp("expected value");
        }
        out.end = here();
        return true;
    }

    bool is_digit_at(std::size_t k) const { return k < s_.size() && s_[k] >= '0' && s_[k] <= '9'; }

    bool number(Value& v, bool negative) {
        // A leading '-' was already consumed by value, so begin steps back to include it in
        // digits.
        const std::size_t begin = negative ? i_ - 1 : i_;
        if (at_end()) return fail("EOF while parsing a value");
        char first = s_[i_++];
        if (first == '0') {
            // A leading zero may not be followed by another digit: "01" is rejected, while "0" and
            // "0.5" are accepted.
            if (is_digit_at(i_)) return failp("invalid number");
        } else if (first >= '1' && first <= '9') {
            while (is_digit_at(i_)) ++i_;
        } else {
            return fail("invalid number");
        }
        bool integral = true;
        if (i_ < s_.size() && s_[i_] == '.') {
            integral = false;
            ++i_;
            // Digits are required after the point, so "1." and "1.e5" fail.
            if (!is_digit_at(i_)) return failp(at_end() ? "EOF while parsing a value" : "invalid number");
            while (is_digit_at(i_)) ++i_;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            integral = false;
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (at_end()) return fail("EOF while parsing a value");
            char d = s_[i_++];
            if (d < '0' || d > '9') return fail("invalid number");
            while (is_digit_at(i_)) ++i_;
        }
        std::string_view digits = s_.substr(begin, i_ - begin);
        if (integral) {
            // Integral text is read as an unsigned magnitude with the sign kept apart. Text above
            // 2^64 - 1 makes from_chars fail, and it falls through to floating point.
            std::string_view mag = negative ? digits.substr(1) : digits;
            std::uint64_t m = 0;
            auto [p, ec] = std::from_chars(mag.data(), mag.data() + mag.size(), m);
            (void)p;
            if (ec == std::errc{}) {
                // "-0" and values below INT64_MIN read as floating point numbers.
                constexpr std::uint64_t min_mag = std::uint64_t{1} << 63;
                if (!negative) {
                    v.type = Type::integer;
                    v.magnitude = m;
                    return true;
                }
                // A magnitude of exactly 2^63 is allowed for negatives, since
                // "-9223372036854775808" is INT64_MIN. Zero is excluded, so "-0" becomes the
                // double -0.0.
                if (m != 0 && m <= min_mag) {
                    v.type = Type::integer;
                    v.negative = true;
                    v.magnitude = m;
                    return true;
                }
            }
        }
        // strtod needs a NUL-terminated string, and s_ is only a view. "1e400" overflows to
        // infinity and is rejected; tiny values such as "1e-400" are kept as whatever strtod
        // yields.
        std::string copy(digits);
        double d = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(d)) return fail("number out of range");
        v.type = Type::floating;
        v.number = d;
        return true;
    }

    static int hexval(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // With fewer than four bytes left, i_ jumps to the end so the EOF error points there.
    // Otherwise all four bytes are consumed even when invalid, so the error lands after the
    // escape.
    bool hex4(std::uint32_t& out) {
        if (s_.size() - i_ < 4) {
            i_ = s_.size();
            return fail("EOF while parsing a string");
        }
        std::uint32_t n = 0;
        bool ok = true;
        for (int k = 0; k < 4; ++k) {
            int h = hexval(s_[i_ + k]);
            if (h < 0) ok = false;
            n = n * 16 + static_cast<std::uint32_t>(h < 0 ? 0 : h);
        }
        i_ += 4;
        if (!ok) return fail("invalid escape");
        out = n;
        return true;
    }

    bool escape(std::string& out) {
        if (at_end()) return fail("EOF while parsing a string");
        char c = s_[i_++];
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return fail("invalid escape");
        }
        std::uint32_t n = 0;
        if (!hex4(n)) return false;
        // A trailing-surrogate value with no leading half before it is rejected.
        if (n >= 0xDC00 && n <= 0xDFFF) return fail("lone leading surrogate in hex escape");
        if (n < 0xD800 || n > 0xDBFF) {
            text::push_utf8(out, n);
            return true;
        }
        // A leading surrogate must be followed by an escaped trailing one.
        if (at_end()) return fail("EOF while parsing a string");
        if (s_[i_++] != '\\') return fail("unexpected end of hex escape");
        if (at_end()) return fail("EOF while parsing a string");
        if (s_[i_++] != 'u') return fail("unexpected end of hex escape");
        std::uint32_t n2 = 0;
        if (!hex4(n2)) return false;
        if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
        text::push_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
        return true;
    }

    // The opening quote was already consumed. Unescaped runs are appended in bulk, with start
    // marking where the current run began.
    bool string(std::string& out) {
        std::size_t start = i_;
        for (;;) {
            while (i_ < s_.size()) {
                unsigned char c = static_cast<unsigned char>(s_[i_]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++i_;
            }
            if (at_end()) return fail("EOF while parsing a string");
            char c = s_[i_];
            if (c == '"') {
                out.append(s_.data() + start, i_ - start);
                ++i_;
                // The text is checked as a whole once it is complete, so the
                // error points just after the closing quote.
                if (!text::is_utf8(out)) return fail("invalid unicode code point");
                return true;
            }
            if (c == '\\') {
                out.append(s_.data() + start, i_ - start);
                ++i_;
                if (!escape(out)) return false;
                start = i_;
                continue;
            }
            // The control character is consumed first, so the error column points just past it.
            ++i_;
            return fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
    }

    // Before each member of a list or object: false when the text is malformed,
    // with `closed` set once the closing bracket is taken.
    bool next_member(char close, std::string_view eof, std::string_view separator, bool& first, bool& closed) {
        skip_ws();
        if (at_end()) return failp(eof);
        if (peek() == close) {
            ++i_;
            closed = true;
            return true;
        }
        if (!first) {
            if (peek() != ',') return failp(separator);
            ++i_;
            skip_ws();
            if (at_end()) return failp("EOF while parsing a value");
            if (peek() == close) return failp("trailing comma");
        }
        first = false;
        return true;
    }

    bool array(int depth) {
        for (bool first = true, closed = false;;) {
            if (!next_member(']', "EOF while parsing a list", "expected `,` or `]`", first, closed)) return false;
            if (closed) return true;
            // Elements are only checked here; the array's own Value records nothing about them.
            if (!value(nullptr, depth)) return false;
        }
    }

    bool object(int depth) {
        for (bool first = true, closed = false;;) {
            if (!next_member('}', "EOF while parsing an object", "expected `,` or `}`", first, closed)) return false;
            if (closed) return true;
            // Keys are decoded into scratch_ only to validate them; walk reads them again later.
            if (peek() != '"') return failp("key must be a string");
            ++i_;
            scratch_.clear();
            if (!string(scratch_)) return false;
            skip_ws();
            if (at_end()) return failp("EOF while parsing an object");
            if (peek() != ':') return failp("expected `:`");
            ++i_;
            if (!value(nullptr, depth)) return false;
        }
    }
};

// Shortest round-trip digits, laid out the way the error texts have always
// shown floating point numbers: plain notation for moderate exponents, else
// "1e300" / "1.5e-7".
std::string format_float(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    std::string out;
    if (std::signbit(d)) {
        out += '-';
        d = -d;
    }
    // -0.0 keeps its sign and gives "-0.0".
    if (d == 0) return out + "0.0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    auto epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.') digits += c;
    // The exponent text looks like "+02" or "-07", which atoi reads as 2 or -7.
    int exp10 = std::atoi(std::string(sci.substr(epos + 1)).c_str());
    const int length = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // 10^(kk-1) <= d < 10^kk
    // k is the count of zeros to add after all digits for a whole number; when it is negative, the
    // point falls inside or before the digits.
    const int k = kk - length;
    if (0 <= k && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (0 < kk && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (-5 < kk && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

// Strings are shown quoted, with the escapes a reader can see.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char32_t c : text::to_u32(s)) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
                    char buf[16];
                    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(c), 16);
                    out += "\\u{";
                    out.append(buf, r.ptr);
                    out += '}';
                } else {
                    out += text::from_u32(std::u32string_view(&c, 1));
                }
        }
    }
    out += '"';
    return out;
}

std::string integer_text(const Value& v) {
    std::string s = v.negative ? "-" : "";
    return s + std::to_string(v.magnitude);
}

// Scalars are judged after they were read; arrays and objects before.
Position error_place(const Value& v) { return (v.type == Type::array || v.type == Type::object) ? v.start : v.end; }

template <typename T>
std::expected<T, std::string> get_unsigned(const Value& v, std::string_view name) {
    // Only Type::integer passes, so 1.0 is an invalid type. -1, or 70000 read as u16, is an
    // invalid value instead.
    if (v.type != Type::integer) return std::unexpected(type_error(v, name));
    if (v.negative || v.magnitude > std::numeric_limits<T>::max()) return std::unexpected(value_error(v, name));
    return static_cast<T>(v.magnitude);
}

}  // namespace

std::optional<std::int64_t> Value::as_int64() const {
    if (type != Type::integer) return std::nullopt;
    if (!negative) {
        if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > (std::uint64_t{1} << 63)) return std::nullopt;
    // The unsigned subtraction wraps, and the conversion to int64_t is modular. A magnitude of
    // 2^63 therefore becomes INT64_MIN.
    return static_cast<std::int64_t>(0 - magnitude);
}

namespace {

// Walks the elements of a checked array or object. The text was checked when it
// was parsed, so a failure here can only be a broken Value.
template <class Each>
std::expected<void, std::string> walk(const Value& v, Each each) {
    // Guards against a Value that has no shared text, or whose offset lies past it; the resumed
    // parser would otherwise index beyond the text.
    if (!v.source || v.offset >= v.source->size()) return std::unexpected(at("expected value", v.start));
    Parser p(*v.source, v.offset, v.start);
    p.share(v.source);
    const bool object = v.type == Type::object;
    Value item;
    std::string key;
    Position key_end;
    // key is passed as null for arrays, which puts next into array mode; members then see an empty
    // key.
    while (p.next(item, object ? &key : nullptr, &key_end)) {
        if (auto r = each(key, key_end, item); !r) return r;
    }
    // next returns false both at the closing bracket and on a malformed element, and only a
    // non-empty error tells the two apart.
    if (!p.error().empty()) return std::unexpected(p.error());
    return {};
}

}  // namespace

// Re-walks every element on each call, so the cost grows with the container's text. A walk error
// is ignored, and only the elements reached are counted.
std::size_t Value::size() const {
    if (type != Type::array && type != Type::object) return 0;
    std::size_t n = 0;
    (void)walk(*this, [&n](const std::string&, Position, const Value&) -> std::expected<void, std::string> {
        ++n;
        return {};
    });
    return n;
}

std::expected<Value, std::string> parse(std::string_view text) {
    try {
        // Exceptions thrown while parsing, such as allocation failures while copying the text, are
        // returned as error text instead.
        return Parser(text).run();
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::string at(std::string_view message, Position p) {
    std::string s(message);
    s += " at line ";
    s += std::to_string(p.line);
    s += " column ";
    s += std::to_string(p.column);
    return s;
}

std::string describe(const Value& v) {
    switch (v.type) {
        case Type::null: return "null";
        case Type::boolean: return v.boolean ? "boolean `true`" : "boolean `false`";
        case Type::integer: return "integer `" + integer_text(v) + "`";
        case Type::floating: return "floating point `" + format_float(v.number) + "`";
        case Type::string: return "string " + quote(v.text);
        case Type::array: return "sequence";
        case Type::object: return "map";
    }
    return "unknown";
}

std::string type_error(const Value& v, std::string_view expected) {
    return at("invalid type: " + describe(v) + ", expected " + std::string(expected), error_place(v));
}

std::string value_error(const Value& v, std::string_view expected) {
    return at("invalid value: " + describe(v) + ", expected " + std::string(expected), error_place(v));
}

std::expected<std::string, std::string> get_string(const Value& v) {
    if (v.type != Type::string) return std::unexpected(type_error(v, "a string"));
    return v.text;
}

std::expected<bool, std::string> get_bool(const Value& v) {
    if (v.type != Type::boolean) return std::unexpected(type_error(v, "a boolean"));
    return v.boolean;
}

std::expected<std::uint16_t, std::string> get_u16(const Value& v) { return get_unsigned<std::uint16_t>(v, "u16"); }
std::expected<std::uint32_t, std::string> get_u32(const Value& v) { return get_unsigned<std::uint32_t>(v, "u32"); }
std::expected<std::uint64_t, std::string> get_u64(const Value& v) { return get_unsigned<std::uint64_t>(v, "u64"); }

std::expected<std::int64_t, std::string> get_i64(const Value& v) {
    if (v.type != Type::integer) return std::unexpected(type_error(v, "i64"));
    auto i = v.as_int64();
    if (!i) return std::unexpected(value_error(v, "i64"));
    return *i;
}

namespace {

// Object members are matched by key, and unknown keys are ignored. Array elements are matched by
// position. A field's read callback may fail, which stops the walk with its error.
std::expected<void, std::string> read_record_impl(const Value& v, std::string_view record_name, const Field* fields,
                                                  std::size_t count) {
    if (v.type == Type::object) {
        std::vector<bool> seen(count, false);
        std::vector<bool> present(count, false);
        auto member = [&](const std::string& key, Position key_end,
                          const Value& value) -> std::expected<void, std::string> {
            for (std::size_t f = 0; f < count; ++f) {
                if (fields[f].key != key) continue;
                // seen is kept apart from present so that a repeated key is caught even when its
                // first value was a nullable null.
                if (seen[f]) return std::unexpected(at("duplicate field `" + key + "`", key_end));
                seen[f] = true;
                // An explicit null in a nullable field is a missing key.
                if (fields[f].nullable && value.type == Type::null) break;
                present[f] = true;
                if (fields[f].read) return fields[f].read(value);
                break;
            }
            return {};
        };
        ORVEX_CHECK(walk(v, member));
        for (std::size_t f = 0; f < count; ++f) {
            if (!present[f] && fields[f].required)
                return std::unexpected(at("missing field `" + std::string(fields[f].key) + "`", v.end));
        }
        return {};
    }
    if (v.type == Type::array) {
        // size walks the array once before the element walk below, so the text is parsed twice.
        // Checking n against count first keeps f++ inside fields.
        const std::size_t n = v.size();
        auto length_error = [&] {
            return std::unexpected(at("invalid length " + std::to_string(n) + ", expected " + std::string(record_name) +
                                          " with " + std::to_string(count) + " elements",
                                      v.end));
        };
        // Example: with three fields, [1,2,3,4] gives "invalid length 4, expected <name> with 3
        // elements". [1,2] passes only if the third field is not required.
        if (n > count) return length_error();
        std::size_t f = 0;
        ORVEX_CHECK(walk(v, [&](const std::string&, Position, const Value& item) -> std::expected<void, std::string> {
            const Field& field = fields[f++];
            if (field.nullable && item.type == Type::null) {
                // In a positional record, a null in a required nullable field is reported as a
                // missing field.
                if (field.required) return std::unexpected(at("missing field `" + std::string(field.key) + "`", v.end));
                return {};
            }
            if (field.read) return field.read(item);
            return {};
        }));
        for (f = n; f < count; ++f)
            if (fields[f].required) return length_error();
        return {};
    }
    return std::unexpected(type_error(v, record_name));
}

}  // namespace

std::expected<void, std::string> read_record(const Value& v, std::string_view record_name,
                                             std::initializer_list<Field> fields) {
    return read_record_impl(v, record_name, fields.begin(), fields.size());
}

std::expected<void, std::string> read_record(const Value& v, std::string_view record_name,
                                             const std::vector<Field>& fields) {
    return read_record_impl(v, record_name, fields.data(), fields.size());
}

std::expected<void, std::string> read_array(const Value& v,
                                            const std::function<std::expected<void, std::string>(const Value&)>& each) {
    if (v.type != Type::array) return std::unexpected(type_error(v, "a sequence"));
    // Drops the key and position, which are always empty for array elements.
    return walk(v, [&each](const std::string&, Position, const Value& item) { return each(item); });
}

std::expected<void, std::string> read_members(const Value& v, const MemberReader& each) {
    if (v.type != Type::object) return std::unexpected(type_error(v, "a map"));
    // each receives every member's key, the position just before its colon, and its value.
    return walk(v, each);
}

}  // namespace orvex::json
