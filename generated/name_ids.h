// Name ids of literal names, computed when the program is built: the shared name hash in its
// four forms (32 or 64 bits, as written or with a-z upper-cased) over the literal's bytes
// without its terminator. An id computed at run time from the same text compares equal.
//
//   constexpr uint32_t kFxTag = "fxtag"_id32;
//   if (tag->id == "allow branch"_id32) ...
#pragma once

#include "core/text/string_hash.h"

#include <cstddef>
#include <cstdint>

namespace name_ids {

consteval uint32_t operator""_id32(const char* text, size_t length) {
    return detail::HashText<uint32_t, false>(text, 0, static_cast<ptrdiff_t>(length));
}
consteval uint32_t operator""_id32nc(const char* text, size_t length) {
    return detail::HashText<uint32_t, true>(text, 0, static_cast<ptrdiff_t>(length));
}
consteval uint64_t operator""_id64(const char* text, size_t length) {
    return detail::HashText<uint64_t, false>(text, 0, static_cast<ptrdiff_t>(length));
}
consteval uint64_t operator""_id64nc(const char* text, size_t length) {
    return detail::HashText<uint64_t, true>(text, 0, static_cast<ptrdiff_t>(length));
}

// The forms agree with the run-time hash and with one another as the data formats need.
static_assert(""_id32 == 0 && ""_id32nc == 0 && ""_id64 == 0 && ""_id64nc == 0);
static_assert("abc"_id32 == 0x589993F5u);
static_assert("abc"_id64 == 0x00000018389993F5ull);
static_assert("abc"_id64nc == 0x00000010106FBDB4ull && "ABC"_id64 == "abc"_id64nc);
static_assert("fxtag"_id32 == 0x61973C7Cu && "fxtag"_id64 == 0x019C7ED4FD9D7C7Cull);
static_assert(static_cast<uint32_t>("fxtag"_id64) != "fxtag"_id32);
// Only a-z change case; bytes from 0x80 are added as 128-255.
static_assert("a1 _\xff"_id64nc == "A1 _\xff"_id64 && "a1 _\xff"_id32nc == "A1 _\xff"_id32);
static_assert("\xff"_id32 == ((255u * 1025u) ^ ((255u * 1025u) >> 6)));

} // namespace name_ids
