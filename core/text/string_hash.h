// The string hash that turns every name into an id: per byte h += c; h *= 1025; h ^= h >> 6,
// with no final mixing, in 32 and 64 bits, optionally folding a-z to A-Z. Every bit is part
// of the data format. All forms are constexpr so that ids of constant names are constants.
//
//   constexpr uint64_t kPlayer = StringHash64NoCase("Player");
//   uint64_t id = StringHash64("ab"); HashString(&id, "c"); // == StringHash64("abc")
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace detail {

template <class T> constexpr T HashStep(T h, unsigned char c) {
    h += c;
    h *= 1025;
    return h ^ (h >> 6);
}

constexpr unsigned char FoldCase(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
}

// Each byte's share of the product, (c + h)·1025 = h·1025 + c·1025, looked up once per byte
// with the folding already applied, so no per-byte work but one load sits beside the chain.
template <class T, bool kFold>
inline constexpr std::array<T, 256> kStepTerms = [] {
    std::array<T, 256> terms{};
    for (int c = 0; c < 256; ++c) {
        unsigned char folded =
            kFold ? FoldCase(static_cast<unsigned char>(c)) : static_cast<unsigned char>(c);
        terms[c] = static_cast<T>(T{folded} * 1025u);
    }
    return terms;
}();

// HashStep in another order: h·1025 + term as (h + term) + (h << 10), so the add and the
// shift run side by side and each byte costs four dependent operations instead of five.
template <class T, bool kFold> inline T HashStepFast(T h, unsigned char c) {
    T sum = h + kStepTerms<T, kFold>[c];
    // Without the barrier the compiler folds the sum back into (h + (h << 10)) + term.
    __asm__("" : "+r"(sum));
    h = sum + (h << 10);
    return h ^ (h >> 6);
}

template <class T, bool kFold> T HashTextFast(const char* text, T h, ptrdiff_t maxLength) {
    if (maxLength < 0) {
        for (unsigned char c; (c = static_cast<unsigned char>(*text)) != 0; ++text)
            h = HashStepFast<T, kFold>(h, c);
    } else {
        for (ptrdiff_t i = 0; i < maxLength && text[i] != '\0'; ++i)
            h = HashStepFast<T, kFold>(h, static_cast<unsigned char>(text[i]));
    }
    return h;
}

// The definition of the hash; constants are computed with it. The bound is tested before the
// byte, which may lie past the text.
template <class T, bool kFold>
constexpr T HashTextReference(const char* text, T seed, ptrdiff_t maxLength = -1) {
    if (text == nullptr) return seed;
    T h = seed;
    for (ptrdiff_t i = 0; (maxLength < 0 || i < maxLength) && text[i] != '\0'; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        h = HashStep<T>(h, kFold ? FoldCase(c) : c);
    }
    return h;
}

// Run-time calls take HashTextFast, which gives the same values.
template <class T, bool kFold> constexpr T HashText(const char* text, T seed, ptrdiff_t maxLength = -1) {
    if (std::is_constant_evaluated()) return HashTextReference<T, kFold>(text, seed, maxLength);
    return text == nullptr ? seed : HashTextFast<T, kFold>(text, seed, maxLength);
}

template <class T> constexpr T HashRaw(const void* data, size_t length, T seed) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    T h = seed;
    for (size_t i = 0; i < length; ++i) h = HashStep<T>(h, bytes[i]);
    return h;
}

// A value's bytes, least significant first.
template <class T> constexpr T HashValueBytes(T h, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) h = HashStep<T>(h, static_cast<unsigned char>(value >> (8 * i)));
    return h;
}

} // namespace detail

constexpr uint32_t StringHash32(const char* text, uint32_t seed = 0) {
    return detail::HashText<uint32_t, false>(text, seed);
}
constexpr uint32_t StringHash32NoCase(const char* text, uint32_t seed = 0) {
    return detail::HashText<uint32_t, true>(text, seed);
}
constexpr uint64_t StringHash64(const char* text, uint64_t seed = 0) {
    return detail::HashText<uint64_t, false>(text, seed);
}
constexpr uint64_t StringHash64NoCase(const char* text, uint64_t seed = 0) {
    return detail::HashText<uint64_t, true>(text, seed);
}
/// Stops at the NUL or after `maxLength` bytes; `maxLength` <= 0 hashes nothing.
constexpr uint64_t StringHash64NoCaseN(const char* text, int32_t maxLength, uint64_t seed = 0) {
    return maxLength <= 0 ? seed : detail::HashText<uint64_t, true>(text, seed, maxLength);
}
/// Hashes `length` bytes; zero bytes are hashed like any other.
inline uint64_t BytesHash64(const void* data, size_t length, uint64_t seed = 0) {
    return detail::HashRaw<uint64_t>(data, length, seed);
}

// Continuing forms: hash more text into a running value.
constexpr void HashString32(uint32_t* state, const char* text) {
    *state = detail::HashText<uint32_t, false>(text, *state);
}
constexpr void HashString32NoCase(uint32_t* state, const char* text) {
    *state = detail::HashText<uint32_t, true>(text, *state);
}
constexpr void HashString(uint64_t* state, const char* text) {
    *state = detail::HashText<uint64_t, false>(text, *state);
}
constexpr void HashStringNoCase(uint64_t* state, const char* text) {
    *state = detail::HashText<uint64_t, true>(text, *state);
}
constexpr void HashStringNoCaseN(uint64_t* state, const char* text, int32_t maxLength) {
    if (maxLength > 0) *state = detail::HashText<uint64_t, true>(text, *state, maxLength);
}
inline void HashBytes(uint64_t* state, const void* data, size_t length) {
    *state = detail::HashRaw<uint64_t>(data, length, *state);
}
constexpr void HashBytes1(uint64_t* state, uint8_t value) {
    *state = detail::HashValueBytes<uint64_t>(*state, value, 1);
}
constexpr void HashBytes2(uint64_t* state, uint16_t value) {
    *state = detail::HashValueBytes<uint64_t>(*state, value, 2);
}
constexpr void HashBytes4(uint64_t* state, uint32_t value) {
    *state = detail::HashValueBytes<uint64_t>(*state, value, 4);
}
/// The 8 bytes of a 64-bit value into a 32-bit hash.
constexpr uint32_t HashBytes8(uint64_t value, uint32_t seed = 0) {
    return detail::HashValueBytes<uint32_t>(seed, value, 8);
}

/// A 32-bit name id.
struct StringHashId32 {
    uint32_t id = 0;

    constexpr StringHashId32() = default;
    constexpr explicit StringHashId32(const char* text, uint32_t seed = 0) : id(StringHash32(text, seed)) {}
    constexpr bool operator==(const StringHashId32&) const = default;
};

/// A 64-bit name id.
struct StringHashId64 {
    uint64_t id = 0;

    constexpr StringHashId64() = default;
    constexpr explicit StringHashId64(const char* text, uint64_t seed = 0) : id(StringHash64(text, seed)) {}
    /// `length` bytes, zero bytes included.
    StringHashId64(const void* data, size_t length) : id(BytesHash64(data, length)) {}
    constexpr bool operator==(const StringHashId64&) const = default;
};

/// Upper-casing ids; a null or empty text gives id = seed.
constexpr StringHashId32 StringHashId32NoCase(const char* text, uint32_t seed = 0) {
    StringHashId32 result;
    result.id = StringHash32NoCase(text, seed);
    return result;
}
constexpr StringHashId64 StringHashId64NoCase(const char* text, uint64_t seed = 0) {
    StringHashId64 result;
    result.id = StringHash64NoCase(text, seed);
    return result;
}
/// Stops at the NUL or after `maxLength` bytes; `maxLength` <= 0 gives id 0.
constexpr StringHashId64 StringHashId64NoCaseN(const char* text, int32_t maxLength) {
    StringHashId64 result;
    result.id = StringHash64NoCaseN(text, maxLength);
    return result;
}

static_assert(StringHash32("abc") == 0x589993F5u);
static_assert(StringHash64("abc") == 0x18389993F5ull);
static_assert(StringHash64NoCase("abc") == 0x10106FBDB4ull);
static_assert(StringHash32("fxtag") == 0x61973C7Cu);
static_assert(StringHash64("fxtag") == 0x019C7ED4FD9D7C7Cull);
