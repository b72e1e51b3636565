/*
 * Finds controller layouts in a package data block by type and id, and writes a layout's control
 * and slot pairs into a player's order tables. ControllerConfigs_Set records the block and the
 * region around it, and a lookup fails until it has done so. A lookup runs from the type map to
 * that type's list, then to one layout and on to its mappings or name, with pointers tested
 * against the region on the way. The data is read in place, so the package memory must stay valid
 * for as long as a block is set.
 */
#include "platform/input/controller_layouts.h"

#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// A map slot: the value (a pointer) at 0 and the key byte at 8; a key of 255 ends a search.
constexpr uint64_t kSlotBytes = 16;
constexpr uint64_t kSlotKeyOffset = 8;
constexpr uint8_t kEndKey = 255;
constexpr uint64_t kMaxNameLength = 255;

/// The package data that holds the block: every pointer of it must stay inside.
struct ConfigRegion {
    const uint8_t* begin;
    uint64_t bytes;

    // Compares addresses as integers, so a pointer that comes straight from the data can be tested
    // before it is followed.
    bool Holds(const void* at, uint64_t size) const {
        const auto address = reinterpret_cast<uintptr_t>(at);
        const auto start = reinterpret_cast<uintptr_t>(begin);
        if (at == nullptr || begin == nullptr || address < start) return false;
        const uint64_t offset = address - start;
        // Subtracting, instead of adding size to offset, keeps a huge size from wrapping round.
        // With 100 bytes, a read of 8 at offset 96 fails because only 4 are left.
        return offset <= bytes && size <= bytes - offset;
    }
    // The copy lets T sit at any alignment in the data. On failure `out` keeps its old content.
    template <class T> bool Read(const void* at, T* out) const {
        if (!Holds(at, sizeof(T))) return false;
        std::memcpy(out, at, sizeof(T));
        return true;
    }
    /// A {pointer, count} storage of `elementBytes` elements, all inside.
    template <class S>
    bool ReadArray(const S& storage, uint64_t elementBytes, const uint8_t** data, uint32_t* count) const {
        void* pointer;
        std::memcpy(&pointer, storage.words, sizeof pointer);
        *count = storage.words[2];
        *data = static_cast<const uint8_t*>(pointer);
        // An empty array passes whatever its pointer holds, so callers must not touch `data` when
        // the count is 0. The product is formed in 64 bits, so a large count cannot wrap it.
        return *count == 0 || Holds(*data, elementBytes * *count);
    }
};

constinit const void* g_configsBlock = nullptr;
constinit ConfigRegion g_configsRegion = {};

bool RefuseConfigs(const char* what) {
    tb::DebugPrintf("ControllerConfigs: %s; refused\n", what);
    return false;
}

/// The layout list of a type, walking the map as an implicit sorted tree (node i has children
/// 2i+1 for smaller keys and 2i+2 for larger ones) and never past the slot count.
const uint8_t* FindControllerLayoutList(int32_t type) {
    // A type of 255 or more could not match a usable key byte, since 255 marks the end.
    if (g_configsBlock == nullptr || type < 0 || type >= kEndKey) return nullptr;
    dc::tControllerConfigs configs;
    const uint8_t* slots = nullptr;
    uint32_t count = 0;
    if (!g_configsRegion.Read(g_configsBlock, &configs) ||
        !g_configsRegion.ReadArray(configs.Configs, kSlotBytes, &slots, &count)) {
        RefuseConfigs("the layout map lies outside its package");
        return nullptr;
    }
    // The node number grows at every step, so even damaged keys cannot make the walk loop. Looking
    // for type 1 with key 0 at the root goes from slot 0 straight to slot 2.
    uint64_t node = 0;
    while (node < count) {
        const uint8_t* slot = slots + node * kSlotBytes;
        const uint8_t key = slot[kSlotKeyOffset];
        if (key == kEndKey) return nullptr;
        if (key == type) {
            const uint8_t* list;
            std::memcpy(&list, slot, sizeof list);
            // The list pointer has not been checked yet; FindLayout does that when it reads
            // through it.
            return list;
        }
        node = type < key ? 2 * node + 1 : 2 * node + 2;
    }
    return nullptr;
}

/// The layout with the id in the type's list; null (logged when the data is broken) otherwise.
bool FindLayout(int32_t type, int32_t id, dc::tControllerLayout* out) {
    const uint8_t* list = FindControllerLayoutList(type);
    if (list == nullptr) return false;
    dc::tControllerLayoutList layouts;
    const uint8_t* entries = nullptr;
    uint32_t count = 0;
    if (!g_configsRegion.Read(list, &layouts) ||
        !g_configsRegion.ReadArray(layouts.Layouts, sizeof(dc::tControllerLayout*), &entries, &count))
        return RefuseConfigs("a layout list lies outside its package");
    for (uint32_t i = 0; i < count; ++i) {
        const void* layout;
        std::memcpy(&layout, entries + i * sizeof(layout), sizeof layout);
        // Each layout is copied to `out` before its id is compared, so after a false return `out`
        // may hold some other layout. A broken entry ends the search even if a later one would
        // match; with duplicate ids the first wins.
        if (!g_configsRegion.Read(layout, out)) return RefuseConfigs("a layout lies outside its package");
        if (out->Id == id) return true;
    }
    return false;
}

} // namespace

void ControllerConfigs_Set(const void* block, const uint8_t* region, uint64_t regionBytes) {
    // The region has to be stored first, because the Holds test that accepts or drops the block
    // works on it.
    g_configsRegion = {region, regionBytes};
    g_configsBlock =
        block != nullptr && g_configsRegion.Holds(block, sizeof(dc::tControllerConfigs)) ? block : nullptr;
    if (block != nullptr && g_configsBlock == nullptr) RefuseConfigs("the block lies outside its package");
}

// Can be called repeatedly: it returns at once when a block is set, and a missing or refused block
// is looked up again on the next call.
void LoadControllerConfigs() {
    if (g_configsBlock != nullptr) return;
    const PadServices& services = Pads_Services();
    if (services.findNamedData == nullptr) return;
    const uint8_t* region = nullptr;
    uint64_t bytes = 0;
    const void* block = services.findNamedData("ControllerConfigs", &region, &bytes);
    if (block == nullptr) return;
    ControllerConfigs_Set(block, region, bytes);
    if (g_configsBlock == nullptr) return;
    // Type 1 goes on after type 0, so where both map the same control, the mapping of type 1
    // stands.
    for (int32_t player = 0; player < kPadPlayerCount; ++player)
        for (int32_t type = 0; type < kControllerConfigTypeCount; ++type)
            ApplyControllerLayout(player, type, 0);
}

bool ApplyControllerLayout(int32_t player, int32_t type, int32_t id) {
    PadInputState* state = PadInput_Player(player);
    if (state == nullptr || type < 0 || type >= kControllerConfigTypeCount) return false;
    dc::tControllerLayout layout;
    if (!FindLayout(type, id, &layout)) return false;
    const uint8_t* mappings = nullptr;
    uint32_t count = 0;
    if (!g_configsRegion.ReadArray(layout.ButtonMappings, sizeof(dc::tButtonMapping), &mappings, &count))
        return RefuseConfigs("a layout's mappings lie outside its package");
    // The whole layout or nothing: a mapping past the 32 controls refuses it.
    for (uint32_t i = 0; i < count; ++i)
        if (mappings[2 * i] >= kPadMaxControls || mappings[2 * i + 1] >= kPadMaxControls)
            return RefuseConfigs("a layout maps a control or slot past 31");
    // Writes both directions of a pair: (4, 6) gives order[4] = 6 and inverseOrder[6] = 4.
    // Controls that the layout does not name keep their earlier mapping.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t from = mappings[2 * i];
        const uint8_t to = mappings[2 * i + 1];
        state->order[from] = to;
        state->inverseOrder[to] = from;
    }
    // Recorded only once the tables are written, so a refused layout leaves the previous id in
    // place.
    state->layoutIds[type] = id;
    return true;
}

const char* GetControllerLayoutName(int32_t type, int32_t id) {
    dc::tControllerLayout layout;
    if (type < 0 || type >= kControllerConfigTypeCount || !FindLayout(type, id, &layout)) return "";
    const char* name = layout.Name;
    // A name must end inside its package, within 255 characters.
    if (g_configsRegion.Holds(name, 1)) {
        // The Holds test above guarantees at least one byte here, so the subtraction cannot wrap.
        // The search covers 256 bytes at most, 255 characters and the terminator, or fewer near
        // the region's end: with 10 bytes left it looks at 10.
        const uint64_t left =
            g_configsRegion.bytes - static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name) -
                                                          reinterpret_cast<uintptr_t>(g_configsRegion.begin));
        if (std::memchr(name, '\0', static_cast<size_t>(std::min(left, kMaxNameLength + 1))) != nullptr)
            return name;
    }
    RefuseConfigs("a layout name does not end inside its package");
    return "";
}
