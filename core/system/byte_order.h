// Byte order: fixed-width integers loaded from and stored to unaligned bytes in little- or
// big-endian order, and byte swaps. File formats and records are little-endian; network
// records are big-endian. Pure, any thread.
//
//   const uint32_t count = LoadLe32(record + 4);
//   StoreLe64(header + 8, version);
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// std::byteswap is C++23; both compilers we build with have the builtins.
constexpr uint16_t ByteSwap16(uint16_t x) {
    return __builtin_bswap16(x);
}
constexpr uint32_t ByteSwap32(uint32_t x) {
    return __builtin_bswap32(x);
}
constexpr uint64_t ByteSwap64(uint64_t x) {
    return __builtin_bswap64(x);
}

namespace byte_order_detail {

template <class T> T Swapped(T x) {
    if constexpr (sizeof(T) == 2) return ByteSwap16(x);
    else if constexpr (sizeof(T) == 4) return ByteSwap32(x);
    else return ByteSwap64(x);
}

template <class T, std::endian kOrder> T Load(const void* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    if constexpr (std::endian::native != kOrder) value = Swapped(value);
    return value;
}

template <class T, std::endian kOrder> void Store(void* p, T value) {
    if constexpr (std::endian::native != kOrder) value = Swapped(value);
    std::memcpy(p, &value, sizeof value);
}

} // namespace byte_order_detail

inline uint16_t LoadLe16(const void* p) {
    return byte_order_detail::Load<uint16_t, std::endian::little>(p);
}
inline uint32_t LoadLe32(const void* p) {
    return byte_order_detail::Load<uint32_t, std::endian::little>(p);
}
inline uint64_t LoadLe64(const void* p) {
    return byte_order_detail::Load<uint64_t, std::endian::little>(p);
}
inline void StoreLe16(void* p, uint16_t value) {
    byte_order_detail::Store<uint16_t, std::endian::little>(p, value);
}
inline void StoreLe32(void* p, uint32_t value) {
    byte_order_detail::Store<uint32_t, std::endian::little>(p, value);
}
inline void StoreLe64(void* p, uint64_t value) {
    byte_order_detail::Store<uint64_t, std::endian::little>(p, value);
}

inline uint16_t LoadBe16(const void* p) {
    return byte_order_detail::Load<uint16_t, std::endian::big>(p);
}
inline uint32_t LoadBe32(const void* p) {
    return byte_order_detail::Load<uint32_t, std::endian::big>(p);
}
inline uint64_t LoadBe64(const void* p) {
    return byte_order_detail::Load<uint64_t, std::endian::big>(p);
}
inline void StoreBe16(void* p, uint16_t value) {
    byte_order_detail::Store<uint16_t, std::endian::big>(p, value);
}
inline void StoreBe32(void* p, uint32_t value) {
    byte_order_detail::Store<uint32_t, std::endian::big>(p, value);
}
inline void StoreBe64(void* p, uint64_t value) {
    byte_order_detail::Store<uint64_t, std::endian::big>(p, value);
}
