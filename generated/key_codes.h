// Key codes: the engine numbers keyboard keys 0-97 (98: no key). One list of 98 pairs {key
// code, Windows virtual key} in key-code order gives both lookup tables; where two pairs name
// one virtual key, the first wins (Enter before keypad Enter, Num Lock before keypad Num Lock).
#pragma once

#include <array>
#include <cstdint>

namespace key_codes {

constexpr uint8_t kNoKey = 98;

struct KeyPair {
    uint8_t code;
    uint8_t virtualKey;
};

constexpr std::array<KeyPair, 98> MakePairs() {
    std::array<KeyPair, 98> pairs{};
    int n = 0;
    auto add = [&](uint8_t vk) {
        pairs[n] = KeyPair{static_cast<uint8_t>(n), vk};
        ++n;
    };
    add(0x00);
    for (uint8_t vk = 0x70; vk <= 0x7B; ++vk) add(vk); // F1-F12
    for (uint8_t vk :
         {0x2C, 0x91, 0x13, 0x2D, 0x24, 0x21, 0x2E, 0x23, 0x22, 0x27, 0x25, 0x28, 0x26, 0x90, 0x5D})
        add(vk);
    for (uint8_t vk = 0x41; vk <= 0x5A; ++vk) add(vk); // A-Z
    for (uint8_t vk = 0x31; vk <= 0x39; ++vk) add(vk); // 1-9
    add(0x30);
    for (uint8_t vk : {0x0D, 0x1B, 0x08, 0x09, 0x20, 0x14}) add(vk);
    for (uint8_t vk : {0xC0, 0xBD, 0xBB, 0xDB, 0xDD, 0xDC, 0xBA, 0xDE, 0xBC, 0xBE, 0xBF}) add(vk);
    for (uint8_t vk : {0x90, 0x6F, 0x6A, 0x6D, 0x6B, 0x0D, 0x6E}) add(vk);
    for (uint8_t vk = 0x61; vk <= 0x69; ++vk) add(vk); // keypad 1-9
    add(0x60);
    return pairs;
}
inline constexpr std::array<KeyPair, 98> kKeyPairs = MakePairs();

struct KeyTables {
    std::array<uint8_t, 256> forward; // virtual key -> key code
    std::array<uint8_t, 98> inverse;  // key code -> virtual key
};

constexpr KeyTables MakeTables() {
    KeyTables tables{};
    for (uint8_t& code : tables.forward) code = kNoKey;
    for (const KeyPair& pair : kKeyPairs) {
        if (tables.forward[pair.virtualKey] != kNoKey) continue;
        tables.forward[pair.virtualKey] = pair.code;
        tables.inverse[pair.code] = pair.virtualKey;
    }
    return tables;
}
inline constexpr KeyTables kKeyTables = MakeTables();

/// The key code of a virtual key; 98 for keys the list does not name.
constexpr uint8_t KeyCodeFromVirtualKey(uint8_t virtualKey) {
    return kKeyTables.forward[virtualKey];
}
/// The virtual key of a key code; -1 above 97.
constexpr int32_t VirtualKeyFromKeyCode(uint32_t code) {
    return code < kKeyTables.inverse.size() ? kKeyTables.inverse[code] : -1;
}

static_assert(kKeyPairs[97].code == 97 && kKeyPairs[97].virtualKey == 0x60);
static_assert(KeyCodeFromVirtualKey(0x0D) == 64 && KeyCodeFromVirtualKey(0x90) == 26);
static_assert(KeyCodeFromVirtualKey(0xFF) == kNoKey && KeyCodeFromVirtualKey(0x00) == 0);
static_assert(VirtualKeyFromKeyCode(81) == 0 && VirtualKeyFromKeyCode(86) == 0);
static_assert(VirtualKeyFromKeyCode(28) == 0x41 && VirtualKeyFromKeyCode(98) == -1);
static_assert(KeyCodeFromVirtualKey(0xBF) == 80 && KeyCodeFromVirtualKey(0x6E) == 87);

} // namespace key_codes
