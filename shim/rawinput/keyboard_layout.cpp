/*
 * Builds five keyboard layouts as compile-time tables and answers translations mostly by indexing
 * them. Each layout starts from a shared scan code table, takes the US punctuation rows and then
 * its own, and derives the reverse tables from the result. The public calls pick a layout and pass
 * the code to Map, which chooses the direction; VkKeyScanA reads its table directly. The shared
 * state is an atomic table pointer and an atomic handle, both written by ActivateKeyboardLayout.
 * The pointer is null for a handle that is not built in, and callers differ in how they treat
 * that.
 */
#include "shim/rawinput/keyboard_layout.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <strings.h>

namespace rawinput {
namespace {

// Scan codes 0x00-0x7F without prefix. The keypad keys give their keys with Num Lock off, as
// the layout does; the number forms come from the driver's virtual key.
constexpr std::array<uint8_t, 0x80> MakeBaseTable() {
    // Codes left at zero have no key, and the lookups hand that zero on as "no translation".
    std::array<uint8_t, 0x80> t{};
    const uint8_t row[] = {0x00, 0x1B, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9', '0',
                           0xBD, 0xBB, 0x08, 0x09, 'Q',  'W',  'E',  'R',  'T',  'Y',  'U', 'I',
                           'O',  'P',  0xDB, 0xDD, 0x0D, 0x11, 'A',  'S',  'D',  'F',  'G', 'H',
                           'J',  'K',  'L',  0xBA, 0xDE, 0xC0, 0x10, 0xDC, 'Z',  'X',  'C', 'V',
                           'B',  'N',  'M',  0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14};
    // The index is the scan code, so the list must cover 0x00-0x3A without gaps: 'Q' is entry
    // 0x10. An entry added or dropped shifts all that follow it.
    for (size_t i = 0; i < sizeof(row); ++i) t[i] = row[i];
    for (uint8_t i = 0; i < 10; ++i) t[0x3B + i] = static_cast<uint8_t>(0x70 + i); // F1-F10
    const uint8_t keypad[] = {0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B,
                              0x23, 0x28, 0x22, 0x2D, 0x2E, 0x2C, 0x00, 0xE2, 0x7A, 0x7B};
    // This run starts at 0x45, so its third entry, 0x24, lands on 0x47; the 0x00 within it keeps
    // 0x55 empty.
    for (size_t i = 0; i < sizeof(keypad); ++i) t[0x45 + i] = keypad[i];
    t[0x5B] = 0x5B; // the keys that only come with E0 sit at their own codes
    t[0x5C] = 0x5C;
    t[0x5D] = 0x5D;
    return t;
}
constexpr std::array<uint8_t, 0x80> kBase = MakeBaseTable();
// Spot checks in each run, the last ones near the ends, that fail the build if a list slips out of
// step with its scan codes.
static_assert(kBase[0x1E] == 'A' && kBase[0x39] == 0x20 && kBase[0x44] == 0x79 && kBase[0x53] == 0x2E &&
              kBase[0x58] == 0x7B);

// One changed key of a layout: its scan code, the virtual key it gives and that key's character.
struct KeyRow {
    uint8_t scan;
    uint8_t key;
    uint32_t character;
};

// Bit 31 lies clear of the character itself, so masking with 0xFF gives the plain character back,
// as the charToKey pass in MakeLayout does.
constexpr uint32_t kDead = kDeadKeyBit;

// The OEM keys of US English, and the keys that differ from it elsewhere.
constexpr KeyRow kUsOemRows[] = {{0x0C, 0xBD, '-'}, {0x0D, 0xBB, '='},  {0x1A, 0xDB, '['},
                                 {0x1B, 0xDD, ']'}, {0x27, 0xBA, ';'},  {0x28, 0xDE, '\''},
                                 {0x29, 0xC0, '`'}, {0x2B, 0xDC, '\\'}, {0x33, 0xBC, ','},
                                 {0x34, 0xBE, '.'}, {0x35, 0xBF, '/'},  {0x56, 0xE2, '\\'}};
// Each row replaces what the US rows put on its scan code. The digit keys keep the digit as
// virtual key but carry their unshifted sign: scan code 0x03 is key '2' with character 0xE9.
constexpr KeyRow kFrenchRows[] = {
    {0x29, 0xDE, 0xB2},        {0x02, '1', '&'},  {0x03, '2', 0xE9}, {0x04, '3', '"'},  {0x05, '4', '\''},
    {0x06, '5', '('},          {0x07, '6', '-'},  {0x08, '7', 0xE8}, {0x09, '8', '_'},  {0x0A, '9', 0xE7},
    {0x0B, '0', 0xE0},         {0x0C, 0xDB, ')'}, {0x0D, 0xBB, '='}, {0x10, 'A', 'A'},  {0x11, 'Z', 'Z'},
    {0x1A, 0xDD, kDead | '^'}, {0x1B, 0xBA, '$'}, {0x1E, 'Q', 'Q'},  {0x27, 'M', 'M'},  {0x28, 0xC0, 0xF9},
    {0x2B, 0xDC, '*'},         {0x2C, 'W', 'W'},  {0x32, 0xBC, ','}, {0x33, 0xBE, ';'}, {0x34, 0xBF, ':'},
    {0x35, 0xDF, '!'},         {0x56, 0xE2, '<'}};
constexpr KeyRow kGermanRows[] = {{0x29, 0xDC, kDead | '^'}, {0x0C, 0xDB, 0xDF}, {0x0D, 0xDD, kDead | 0xB4},
                                  {0x15, 'Z', 'Z'},          {0x1A, 0xBA, 0xFC}, {0x1B, 0xBB, '+'},
                                  {0x27, 0xC0, 0xF6},        {0x28, 0xDE, 0xE4}, {0x2B, 0xBF, '#'},
                                  {0x2C, 'Y', 'Y'},          {0x33, 0xBC, ','},  {0x34, 0xBE, '.'},
                                  {0x35, 0xBD, '-'},         {0x56, 0xE2, '<'}};
// The US keys with the accent (tonos) as a dead key where the semicolon was.
constexpr KeyRow kGreekRows[] = {{0x27, 0xBA, kDead | 0xB4}, {0x56, 0xE2, '<'}};
constexpr KeyRow kCzechRows[] = {
    {0x29, 0xC0, ';'},          {0x02, '1', '+'},   {0x03, '2', 'e'},           {0x04, '3', 0x9A},
    {0x05, '4', 'c'},           {0x06, '5', 'r'},   {0x07, '6', 0x9E},          {0x08, '7', 0xFD},
    {0x09, '8', 0xE1},          {0x0A, '9', 0xED},  {0x0B, '0', 0xE9},          {0x0C, 0xBB, '='},
    {0x0D, 0xBF, kDead | 0xB4}, {0x15, 'Z', 'Z'},   {0x1A, 0xDB, 0xFA},         {0x1B, 0xDD, ')'},
    {0x27, 0xBA, 'u'},          {0x28, 0xDE, 0xA7}, {0x2B, 0xDC, kDead | 0xA8}, {0x2C, 'Y', 'Y'},
    {0x33, 0xBC, ','},          {0x34, 0xBE, '.'},  {0x35, 0xBD, '-'},          {0x56, 0xE2, '\\'}};

// One layout's lookup tables. The two reverse tables are derived from the other two, so a change
// to a row reaches all four.
struct Layout {
    uintptr_t handle;
    const char* name;
    const char* id;
    std::array<uint8_t, 0x80> scanToKey;
    std::array<uint8_t, 256> keyToScan; // 0: none; the first scan code of the key
    std::array<uint32_t, 256> keyToChar;
    // Low byte the virtual key, 0x100 for Shift, 0x200 for Ctrl: the value VkKeyScanA returns as
    // it stands.
    std::array<int16_t, 256> charToKey; // -1: none
};

// The keys whose place and character vary by layout. MakeLayout clears their characters when no
// scan code gives them: French moves 0x0C from 0xBD to 0xDB, and without the clearing 0xBD would
// still report the '-' of the US rows.
constexpr bool IsOemKey(uint32_t key) {
    return (key >= 0xBA && key <= 0xC0) || (key >= 0xDB && key <= 0xDF) || key == 0xE2;
}

// The steps depend on their order: rows first, then keyToScan from the finished scanToKey, then
// charToKey, which asks keyToScan whether a key exists. As kLayouts is constexpr, a row with a
// scan code above 0x7F fails the build.
template <size_t N>
constexpr Layout MakeLayout(uintptr_t handle, const char* name, const char* id, const KeyRow (&rows)[N],
                            bool withUsOem) {
    Layout l{handle, name, id, kBase, {}, {}, {}};
    // Digit and letter virtual keys equal their ASCII codes, so the key is its own character until
    // a row changes it.
    for (uint32_t k = 0x30; k <= 0x39; ++k) l.keyToChar[k] = k;
    for (uint32_t k = 0x41; k <= 0x5A; ++k) l.keyToChar[k] = k;
    for (uint32_t k = 0; k < 10; ++k) l.keyToChar[VK_NUMPAD0 + k] = '0' + k;
    l.keyToChar[0x08] = 0x08;
    l.keyToChar[0x09] = 0x09;
    l.keyToChar[VK_RETURN] = 0x0D;
    l.keyToChar[0x1B] = 0x1B;
    l.keyToChar[0x20] = ' ';
    l.keyToChar[0x6A] = '*';
    l.keyToChar[0x6B] = '+';
    l.keyToChar[0x6D] = '-';
    l.keyToChar[VK_DECIMAL] = '.';
    l.keyToChar[0x6F] = '/';
    auto apply = [&l](const KeyRow& row) {
        l.scanToKey[row.scan] = row.key;
        l.keyToChar[row.key] = row.character;
    };
    if (withUsOem)
        for (const KeyRow& row : kUsOemRows) apply(row);
    // Applied after the US rows so that the layout's own entries win where both name a scan code
    // or key.
    for (const KeyRow& row : rows) apply(row);
    // Rising order with the zero test keeps the lowest scan code of a shared key: VK_SHIFT sits at
    // 0x2A and 0x36 and maps back to 0x2A.
    for (uint32_t scan = 1; scan < l.scanToKey.size(); ++scan)
        if (l.scanToKey[scan] != 0 && l.keyToScan[l.scanToKey[scan]] == 0)
            l.keyToScan[l.scanToKey[scan]] = static_cast<uint8_t>(scan);
    // Letters first, so a digit key typing 'e' never answers for the letter.
    for (int16_t& key : l.charToKey) key = -1;
    for (uint32_t k = 0x41; k <= 0x5A; ++k) {
        if (l.keyToScan[k] == 0) continue;
        // For 'A' (0x41), entry 0x61 becomes 0x41 for the lower case letter and entry 0x41 becomes
        // 0x141, the same key with Shift.
        l.charToKey[k + 0x20] = static_cast<int16_t>(k);
        l.charToKey[k] = static_cast<int16_t>(0x100 | k);
    }
    for (uint32_t k = 1; k < 256; ++k) {
        // Drops the dead key bit, so French '^' is found on key 0xDD although it is a dead key
        // there.
        const uint32_t c = l.keyToChar[k] & 0xFF;
        if (c == 0 || (k >= 0x41 && k <= 0x5A)) continue;
        // The base table holds the keypad's Num Lock off keys, so the keypad digits have no scan
        // code in keyToScan and are let in by range.
        const bool produced = l.keyToScan[k] != 0 || (k >= VK_NUMPAD0 && k <= 0x6F);
        // The lowest key wins. In US English '1' stays with 0x31 rather than keypad 0x61; in
        // French key 0x31 types '&', so '1' answers 0x61.
        if (produced && l.charToKey[c] < 0) l.charToKey[c] = static_cast<int16_t>(k);
    }
    l.charToKey['\n'] = static_cast<int16_t>(0x200 | VK_RETURN);
    // Keys this layout does not have type nothing.
    for (uint32_t k = 0; k < 256; ++k)
        if (IsOemKey(k) && l.keyToScan[k] == 0) l.keyToChar[k] = 0;
    return l;
}

// An array cannot have zero elements, so US English passes one row that writes zeros over entries
// that are already zero.
constexpr KeyRow kNoRows[] = {{0x00, 0x00, 0}};
// US English must stay first: kUsEnglish is entry 0 and the fallback for unknown handles.
constexpr Layout kLayouts[] = {
    MakeLayout(0x04090409, "en-US", "00000409", kNoRows, true),
    MakeLayout(0x040C040C, "fr-FR", "0000040C", kFrenchRows, true),
    MakeLayout(0x04070407, "de-DE", "00000407", kGermanRows, true),
    MakeLayout(0x04080408, "el-GR", "00000408", kGreekRows, true),
    MakeLayout(0x04050405, "cs-CZ", "00000405", kCzechRows, true),
};
constexpr const Layout& kUsEnglish = kLayouts[0];
static_assert(kLayouts[1].scanToKey[0x10] == 'A' && kLayouts[1].keyToScan['Q'] == 0x1E &&
              kLayouts[1].keyToChar[0xDD] == (kDead | '^') && kLayouts[1].keyToChar[0xBD] == 0);
static_assert(kUsEnglish.keyToScan[0x25] == 0x4B && kUsEnglish.charToKey['a'] == 'A' &&
              kUsEnglish.charToKey['A'] == 0x141 && kLayouts[4].charToKey['e'] == 'E');

HKL HandleOf(const Layout& layout) {
    return reinterpret_cast<HKL>(layout.handle);
}

// The handles apart from the tables, so a search reads one cache line.
constexpr uintptr_t kLayoutHandles[] = {kLayouts[0].handle, kLayouts[1].handle, kLayouts[2].handle,
                                        kLayouts[3].handle, kLayouts[4].handle};
// A layout added to kLayouts needs its handle here at the same index, since FindLayout uses one
// index for both.
static_assert(std::size(kLayoutHandles) == std::size(kLayouts) && kLayoutHandles[0] == 0x04090409);

const Layout* FindLayout(HKL handle) {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    for (size_t i = 0; i < std::size(kLayoutHandles); ++i)
        if (kLayoutHandles[i] == value) return &kLayouts[i];
    return nullptr;
}

// Translates the low byte of a prefixed code. Codes that mean another key with the prefix are
// listed singly, such as 0x35, '/' without it in US English and keypad divide with it; unlisted
// ones give 0.
uint32_t ExtendedKey(const Layout& layout, uint32_t low) {
    switch (low) {
    case 0x1C:
        return VK_RETURN;
    case 0x1D:
        return VK_CONTROL;
    case 0x35:
        return 0x6F; // keypad divide
    case 0x37:
        return VK_SNAPSHOT;
    case 0x38:
        return VK_MENU;
    case 0x45:
        return VK_NUMLOCK;
    case 0x46:
        return 0x03; // Ctrl + Break
    // The separate navigation keys share codes with the keypad, whose entries already are the Num
    // Lock off keys.
    case 0x47:
    case 0x48:
    case 0x49:
    case 0x4B:
    case 0x4D:
    case 0x4F:
    case 0x50:
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x5B:
    case 0x5C:
    case 0x5D:
        return layout.scanToKey[low];
    default:
        return 0;
    }
}

// With `sided`, a generic Shift, Ctrl or Alt becomes its left or right key: 0x1D gives VK_LCONTROL
// and 0xE01D gives VK_RCONTROL. Codes with another prefix, or unprefixed ones of 0x80 and up, give
// 0.
uint32_t ScanToKey(const Layout& layout, uint32_t code, bool sided) {
    const uint32_t prefix = code >> 8;
    const uint32_t low = code & 0xFF;
    uint32_t key = 0;
    bool extended = false;
    if (prefix == 0 && low < layout.scanToKey.size()) {
        key = layout.scanToKey[low];
    } else if (prefix == 0xE0 || prefix == 0x01) {
        key = ExtendedKey(layout, low);
        extended = true;
    } else if (prefix == 0xE1 && low == 0x1D) {
        key = VK_PAUSE;
    }
    if (!sided) return key;
    // Both Shift keys are unprefixed, so the scan code tells them apart, not `extended`.
    if (key == VK_SHIFT) return low == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    if (key == VK_CONTROL) return extended ? VK_RCONTROL : VK_LCONTROL;
    if (key == VK_MENU) return extended ? VK_RMENU : VK_LMENU;
    return key;
}

// The result never carries a prefix, so both Ctrl keys give 0x1D and the side is lost on the way
// back. The cases handled before the table are keys that scanToKey does not hold.
uint32_t KeyToScan(const Layout& layout, uint32_t key) {
    switch (key) {
    case VK_LSHIFT:
        return 0x2A;
    case VK_RSHIFT:
        return 0x36;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return 0x1D;
    case VK_LMENU:
    case VK_RMENU:
        return 0x38;
    case VK_DECIMAL:
        return 0x53;
    case 0x6F:
        return 0x35;
    default:
        break;
    }
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) {
        // Indexed by digit: VK_NUMPAD0 + 7 gives 0x47, the key that is Home with Num Lock off.
        constexpr uint8_t kKeypad[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        return kKeypad[key - VK_NUMPAD0];
    }
    return key <= 0xFF ? layout.keyToScan[key] : 0;
}

uint32_t Map(const Layout& layout, uint32_t code, uint32_t mapType) {
    switch (mapType) {
    case MAPVK_VK_TO_VSC:
        return KeyToScan(layout, code);
    case MAPVK_VSC_TO_VK:
        return ScanToKey(layout, code, false);
    case MAPVK_VK_TO_CHAR:
        return code <= 0xFF ? layout.keyToChar[code] : 0;
    case MAPVK_VSC_TO_VK_EX:
        return ScanToKey(layout, code, true);
    default:
        return 0;
    }
}

// The thread's current layout: US English until a layout is activated; its tables (null for a
// handle of none of ours) kept beside it.
std::atomic<const Layout*> g_currentLayout{&kUsEnglish};

// Falls back to US English for a foreign handle, whereas MapVirtualKeyExA reads the pointer itself
// and translates nothing then.
const Layout& CurrentOrUs() {
    const Layout* layout = g_currentLayout.load(std::memory_order_relaxed);
    return layout != nullptr ? *layout : kUsEnglish;
}

} // namespace

namespace detail {
// Must match the US English entry that g_currentLayout starts with.
std::atomic<HKL> g_currentLayoutHandle{reinterpret_cast<HKL>(uintptr_t{0x04090409})};
} // namespace detail

HKL ActivateKeyboardLayout(HKL layout, uint32_t) {
    if (layout == nullptr) {
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Relaxed order is enough for the pointer: the tables are constants, so no writes need
    // publishing with it. An unknown handle stores null here but is still kept as the current
    // handle.
    g_currentLayout.store(FindLayout(layout), std::memory_order_relaxed);
    return detail::g_currentLayoutHandle.exchange(layout, std::memory_order_relaxed);
}

// Only looks the handle up and does not make it current. Names compare without regard to case, and
// identifiers need all eight digits.
HKL LoadKeyboardLayoutA(const char* name, uint32_t) {
    if (name != nullptr)
        for (const Layout& layout : kLayouts)
            if (strcasecmp(name, layout.name) == 0 || strcasecmp(name, layout.id) == 0)
                return HandleOf(layout);
    win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
    return nullptr;
}

uint32_t MapVirtualKeyA(uint32_t code, uint32_t mapType) {
    return Map(CurrentOrUs(), code, mapType);
}

uint32_t MapVirtualKeyExA(uint32_t code, uint32_t mapType, HKL layout) {
    const Layout* found =
        layout != nullptr ? FindLayout(layout) : g_currentLayout.load(std::memory_order_relaxed);
    return found != nullptr ? Map(*found, code, mapType) : 0;
}

int16_t VkKeyScanA(char character) {
    // The cast keeps characters above 0x7F from becoming negative indexes where char is signed;
    // 0xE9 in French gives key 0x32.
    return CurrentOrUs().charToKey[static_cast<uint8_t>(character)];
}

} // namespace rawinput
