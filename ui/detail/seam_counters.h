// The interface's counted seams: a call count and a name per seam of an enumeration. Any
// thread (the counts are atomic).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ui_detail {

template <class Seam, size_t kCount> struct SeamCounters {
    const char* const (&names)[kCount];
    std::atomic<uint64_t> calls[kCount] = {};

    void Count(Seam seam) {
        const auto i = static_cast<size_t>(seam);
        if (i < kCount) calls[i].fetch_add(1, std::memory_order_relaxed);
    }
    uint64_t Calls(Seam seam) const {
        const auto i = static_cast<size_t>(seam);
        return i < kCount ? calls[i].load(std::memory_order_relaxed) : 0;
    }
    const char* Name(Seam seam) const {
        const auto i = static_cast<size_t>(seam);
        return i < kCount ? names[i] : "";
    }
};

} // namespace ui_detail
