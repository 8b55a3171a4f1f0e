// Passing on the error of a std::expected: the one form every fallible function uses.
#pragma once

#include <expected>
#include <utility>

// ORVEX_TRY(x, f()): `x` is the std::expected that f() returned; on an error the
// enclosing function returns that error. Otherwise the code goes on with `*x`.
#define ORVEX_TRY(var, ...)   \
    auto var = (__VA_ARGS__); \
    if (!var) return std::unexpected(std::move(var).error())

// ORVEX_CHECK(f()): on an error the enclosing function returns it; a value is dropped.
// Given a variable, it checks that variable (which is left as it was).
#define ORVEX_CHECK(...)                                                                            \
    do {                                                                                            \
        if (auto&& orvex_checked_ = (__VA_ARGS__); !orvex_checked_)                                 \
            return std::unexpected(std::forward<decltype(orvex_checked_)>(orvex_checked_).error()); \
    } while (false)
