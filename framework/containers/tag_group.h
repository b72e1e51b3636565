// Sixteen one-byte slot tags compared at once, for tables that keep a byte per slot beside
// their slots (0 for an empty slot).
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/// Bits j of `match` and `empty`: tag j of the 16 at `tags` equals `want`, or is 0.
inline void TagGroup16(const uint8_t* tags, uint8_t want, uint32_t* match, uint32_t* empty) {
#if defined(__SSE2__)
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags));
    *match = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(group, _mm_set1_epi8(static_cast<char>(want)))));
    *empty = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, _mm_setzero_si128())));
#else
    uint32_t m = 0, e = 0;
    for (uint32_t j = 0; j < 16; ++j) {
        m |= static_cast<uint32_t>(tags[j] == want) << j;
        e |= static_cast<uint32_t>(tags[j] == 0) << j;
    }
    *match = m;
    *empty = e;
#endif
}

/// The multiply brings every bit of the key in, so keys alike in their high bits (pointers,
/// small numbers) still differ in the top bits tags and filters take.
inline uint64_t MixTagHash(uint64_t hash) {
    return hash * 0x9E3779B97F4A7C15ull;
}
/// The tag of a hash already mixed by `MixTagHash`: its top seven bits.
inline uint8_t TagOfMixed(uint64_t mixed) {
    return static_cast<uint8_t>(0x80u | (mixed >> 57));
}
/// Never 0 or 1 (empty and removed): 0x80 and seven bits of the mixed key.
inline uint8_t TagOfHash(uint64_t hash) {
    return TagOfMixed(MixTagHash(hash));
}

/// The plain linear walk over a tag array (a tag per slot, then the first 15 again) for a placing
/// walk: the key's slot (its tag `want` and `isKey(slot)` true), or -1 with `*firstEmpty` set to the
/// first empty slot from `home` (where the plain walk would store the key), or kTagProbeFull when
/// no slot is empty and none holds the key.
inline constexpr int64_t kTagProbeFull = -2;
template <class IsKey>
[[gnu::always_inline]] inline int64_t TagProbeOrEmpty(const uint8_t* tags, uint64_t slots, uint64_t home,
                                                      uint8_t want, uint64_t* firstEmpty, IsKey&& isKey) {
    uint64_t i = home;
    uint64_t left = slots;
    for (;;) {
        uint32_t match, empty;
        TagGroup16(tags + i, want, &match, &empty);
        if (left < 16) [[unlikely]] {
            const uint32_t inRange = (1u << left) - 1;
            match &= inRange;
            empty &= inRange;
        }
        if (empty != 0) match &= (empty & (0u - empty)) - 1;
        while (match != 0) {
            uint64_t at = i + static_cast<uint64_t>(std::countr_zero(match));
            if (at >= slots) at -= slots;
            if (isKey(at)) return static_cast<int64_t>(at);
            match &= match - 1;
        }
        if (empty != 0) {
            uint64_t at = i + static_cast<uint64_t>(std::countr_zero(empty));
            if (at >= slots) at -= slots;
            *firstEmpty = at;
            return -1;
        }
        if (left <= 16) return kTagProbeFull;
        left -= 16;
        i += 16;
        if (i >= slots) i -= slots;
    }
}

/// The same walk for a find: the first slot from `home` whose tag is `want` and for which
/// `isKey(slot)` holds, stopping at the first empty tag, over at most `slots` slots; -1 when
/// there is none.
/// Always inlined: a call and the key test through a pointer would cost as much as the probe.
template <class IsKey>
[[gnu::always_inline]] inline int64_t TagProbe(const uint8_t* tags, uint64_t slots, uint64_t home,
                                               uint8_t want, IsKey&& isKey) {
    uint64_t firstEmpty = 0;
    const int64_t at = TagProbeOrEmpty(tags, slots, home, want, &firstEmpty, isKey);
    return at >= 0 ? at : -1;
}
