/*
 * Replaces the global operator new and delete so every allocation through them passes through take
 * and give, which keep the bytes now held and the highest total reached in two atomics read by
 * held, reset_peak and peak.
 */
#include "alloc_meter.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace orvex::integration {

namespace {

std::atomic<std::int64_t> g_held{0};
std::atomic<std::int64_t> g_peak{0};

// Each block carries its size in front, so every delete knows what it gives back.
constexpr std::size_t HEAD = alignof(std::max_align_t);

// Only the requested size is counted, not the header; the loop raises the peak unless another
// thread has already stored a higher one.
void* take(std::size_t n) {
    void* p = std::malloc(n + HEAD);
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    const std::int64_t now = g_held.fetch_add(std::int64_t(n), std::memory_order_relaxed) + std::int64_t(n);
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    // HEAD is the strictest fundamental alignment, so the pointer after the header is aligned as
    // malloc's own would be.
    return static_cast<char*>(p) + HEAD;
}

void give(void* p) noexcept {
    if (!p) return;
    void* block = static_cast<char*>(p) - HEAD;
    g_held.fetch_sub(std::int64_t(*static_cast<std::size_t*>(block)), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

}  // namespace orvex::integration

using namespace orvex::integration;

void* operator new(std::size_t n) { return take(n); }
using namespace orvex::integration;

void* operator new[](std::size_t n) { return take(n); }
using namespace orvex::integration;

void operator delete(void* p) noexcept { give(p); }
using namespace orvex::integration;

void operator delete[](void* p) noexcept { give(p); }
using namespace orvex::integration;

// The size passed in is not needed, since the header holds it.
void operator delete(void* p, std::size_t) noexcept { give(p); }
using namespace orvex::integration;

void operator delete[](void* p, std::size_t) noexcept { give(p); }

namespace orvex::integration {

std::int64_t held() { return g_held.load(std::memory_order_relaxed); }
// For example, with 100 held, reset_peak, then allocating and freeing 50 bytes leaves peak() at
// 150 and held() back at 100.
void reset_peak() { g_peak.store(held(), std::memory_order_relaxed); }
std::int64_t peak() { return g_peak.load(std::memory_order_relaxed); }

}  // namespace orvex::integration
