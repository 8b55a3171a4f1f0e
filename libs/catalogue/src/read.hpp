// Small adapters between the strict reader's fields and the records' members.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "orvex/json.hpp"

namespace quillane::detail {

using Status = std::expected<void, std::string>;

// A Field reader that stores get(v) into out.
template <class T, class Get>
auto into(T& out, Get get) {
    return [&out, get](const sjson::Value& v) -> Status {
        auto r = get(v);
        if (!r) return std::unexpected(std::move(r.error()));
        out = std::move(*r);
        return {};
    };
}

inline auto text(std::string& out) { return into(out, sjson::get_string); }

}  // namespace quillane::detail
