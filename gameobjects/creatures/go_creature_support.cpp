// Creature support routines: angles, effect-monitor handle lists, interact-zone handles, owning
// package names, and the creature classes' meter reset, effect lists, linked creature and Z axis.
#include "gameobjects/creatures/go_creature_support.h"

#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/go_game_object.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <algorithm>
#include <climits>

// Gives the creature code its shared helpers, and keeps two pieces of state for the whole program:
// the handle tags of interact zones and effect monitors, and the table of variations in use per
// data id. Handles are checked by tag before they are resolved, so a handle of another type is
// passed over. For variations, a caller reads the mask, has ChooseVariationIndex pick an index
// from it, records that with CreatureVariations_Use and gives it back with
// CreatureVariations_Release. Choosing an index records nothing by itself.
float WrapAngle(float angle) {
    const float y = angle + kWrapAnglePi;
    const float turns = y * kWrapAngleInverseTwoPi;
    int32_t n = INT32_MIN; // what the truncation gives outside the range (and for NaN)
    // The upper test is strict because 2147483648.0f is one past the largest int32_t, and
    // converting it would be undefined. NaN fails both comparisons and keeps INT32_MIN.
    if (turns >= -2147483648.0f && turns < 2147483648.0f) {
        n = static_cast<int32_t>(turns);
        // The cast truncates toward zero, so negative fractions need one less to become a floor.
        // For -4.712, y is -1.571 and turns about -0.25; n goes from 0 to -1 and the result is
        // about 1.571.
        if (turns < 0.0f && static_cast<float>(n) != turns) --n;
    }
    // One rounding per step, in this order: the callers rely on WrapAngle(pi) being -pi.
    const float whole = static_cast<float>(n) * kWrapAngleTwoPi;
    const float shifted = y - whole;
    return shifted - kWrapAnglePi;
}

float AngleLerp(float from, float to, float t) {
    // Wrapping the difference first is what picks the shorter way. From 3.0 to -3.0 the raw
    // difference of -6.0 becomes about 0.283, so t = 0.25 gives about 3.071 instead of sweeping
    // back through 0.
    const float step = WrapAngle(to - from) * t;
    return WrapAngle(from + step);
}

void EffectMonitorHandleList::ReleaseAll() noexcept {
    // The clamp keeps a count outside 0 to 32 from running the loop past the array.
    const int32_t n = std::clamp(count, 0, kEffectMonitorHandleCapacity);
    for (int32_t i = 0; i < n; ++i) {
        EffectMonitorHandleEntry& entry = entries[i];
        // A zero handle, another type's handle or one that no longer resolves is not released, but
        // its entry is still cleared below.
        if (entry.monitor != 0 && TypedHandle_Tag(entry.monitor) == *EffectMonitor_HandleType())
            if (void* monitor = TypedHandle_Resolve(entry.monitor)) EffectMonitor_Release(monitor, 0.0f);
        entry.monitor = 0;
        entry.second = 0;
    }
    count = 0;
}

void EffectMonitorHandleLists::ReleaseAll() noexcept {
    for (int32_t i = kCreatureEffectMonitorLists - 1; i >= 0; --i) lists[i].ReleaseAll();
}

namespace {
constinit uint32_t g_interactZoneType = 0;
constinit uint32_t g_effectMonitorType = 0;
} // namespace

uint32_t* InteractZone_HandleType() {
    return &g_interactZoneType;
}

uint32_t* EffectMonitor_HandleType() {
    return &g_effectMonitorType;
}

void* InteractZoneHandle_Resolve(TypedHandle handle) {
    // The zero test comes first because, until a tag is assigned, a handle whose tag reads 0 would
    // otherwise match.
    if (g_interactZoneType == 0 || TypedHandle_Tag(handle) != g_interactZoneType) return nullptr;
    return TypedHandle_Resolve(handle);
}

const char* GetOwningPackageName(const svrClient* client) {
    const wadContext* package = nullptr;
    wadServer* packages = wadServer_Get();
    if (client != nullptr && client->ownerIndex == kSvrNoIndex) {
        package = packages != nullptr ? packages->CurrentWad() : nullptr;
    } else if (client != nullptr) {
        // The cast yields null when the client's server keeps no slots of contexts; the name then
        // falls through to "?".
        auto* server = dynamic_cast<svrMultiContext*>(svrGetServer(client->ServerId()));
        const svrContextBase* context =
            server != nullptr ? server->ContextAtSlot(client->ownerIndex) : nullptr;
        // A context of the package server is itself the package; one of any other server names its
        // package through ownerPackage.
        if (context != nullptr)
            package = context->ServerId() == kWadServerId
                          ? static_cast<const wadContext*>(context)
                          : static_cast<const wadContext*>(context->ownerPackage);
    }
    return package != nullptr ? package->ChunkName() : "?";
}

// The creature classes' part

void goCreature::ResetMeters(ms::CreatureMeter* meters) {
    ms::CreatureMeter* meter = meters;
    while (meter != nullptr) {
        meter->Reset();
        // Ends the walk both on a ring that comes back to the first meter and on a chain that ends
        // in null. The link is read after Reset.
        meter = meter->next != meters ? meter->next : nullptr;
    }
}

void goCreature::ReleaseEffectMonitorLists() {
    effectMonitors.ReleaseAll();
}

void goSoldier::GetWorldZAxis(Vec4* out) const {
    *out = WorldRow(2);
}

goSoldier* goGameObject::GetLinkedCreature() const {
    const uint32_t tag = TypedHandle_CreatureTag();
    if (tag == 0) return nullptr;
    TypedHandle handle = 0;
    TypedHandle_FindInObject(&handle, this, tag);
    return handle != 0 ? static_cast<goSoldier*>(TypedHandle_Resolve(handle)) : nullptr;
}

namespace {

struct VariationEntry {
    uint16_t mask;
    uint64_t dataId;
};
// The probing wraps with a bit mask in place of a modulo, which is right only for a power of two.
static_assert((kCreatureVariationTableCapacity & (kCreatureVariationTableCapacity - 1)) == 0);
VariationEntry g_variations[kCreatureVariationTableCapacity] = {};
int32_t g_variationCount = 0;
bool g_variationsFullLogged = false;

uint32_t SlotOf(uint64_t dataId) {
    // Folds higher bits into the slot: 0x45 lands in slot 69, while 0x20000045 has bit 29 folded
    // onto bit 0 and lands in 68.
    return static_cast<uint32_t>(dataId ^ (dataId >> 29)) & (kCreatureVariationTableCapacity - 1);
}

VariationEntry* FindVariations(uint64_t dataId) {
    // These two ids mark empty and deleted entries, so a search for them would return a marker as
    // if it were a real entry.
    if (dataId == 0 || dataId == kCreatureVariationDeleted) return nullptr;
    uint32_t slot = SlotOf(dataId);
    for (int32_t i = 0; i < kCreatureVariationTableCapacity; ++i) {
        VariationEntry& entry = g_variations[slot];
        if (entry.dataId == dataId) return &entry;
        // An empty entry ends the probe chain; a deleted one does not, since the id may sit beyond
        // it.
        if (entry.dataId == 0) return nullptr;
        slot = (slot + 1) & (kCreatureVariationTableCapacity - 1);
    }
    return nullptr;
}

} // namespace

uint16_t CreatureVariations_Mask(uint64_t dataId) {
    const VariationEntry* entry = FindVariations(dataId);
    return entry != nullptr ? entry->mask : 0;
}

bool CreatureVariations_Use(uint64_t dataId, int32_t v) {
    if (v < 0 || v >= kCreatureVariationMax || dataId == 0 || dataId == kCreatureVariationDeleted)
        return false;
    VariationEntry* entry = FindVariations(dataId);
    if (entry == nullptr) {
        uint32_t slot = SlotOf(dataId);
        for (int32_t i = 0; i < kCreatureVariationTableCapacity && entry == nullptr; ++i) {
            VariationEntry& here = g_variations[slot];
            // Reusing a deleted entry cannot create a duplicate, because FindVariations has
            // already searched the chain for this id.
            if (here.dataId == 0 || here.dataId == kCreatureVariationDeleted) entry = &here;
            slot = (slot + 1) & (kCreatureVariationTableCapacity - 1);
        }
        if (entry == nullptr) {
            if (!g_variationsFullLogged)
                tb::DebugPrintf("creature variations: the usage table is full (%d kinds); variations are not "
                                "spread\n",
                                kCreatureVariationTableCapacity);
            g_variationsFullLogged = true;
            return false;
        }
        *entry = VariationEntry{0, dataId};
        ++g_variationCount;
    }
    entry->mask = static_cast<uint16_t>(entry->mask | (1u << v));
    return true;
}

void CreatureVariations_Release(uint64_t dataId, int32_t v) {
    VariationEntry* entry = FindVariations(dataId);
    // The entry stays in the table even when its mask drops to 0, so ids probed past it remain
    // reachable and the count is unchanged.
    if (entry != nullptr && v >= 0 && v < kCreatureVariationMax)
        entry->mask = static_cast<uint16_t>(entry->mask & ~(1u << v));
}

void CreatureVariations_Reset() {
    for (VariationEntry& entry : g_variations) entry = VariationEntry{0, 0};
    g_variationCount = 0;
    g_variationsFullLogged = false;
}

int32_t CreatureVariations_Count() {
    return g_variationCount;
}

int32_t ChooseVariationIndex(int32_t n, uint16_t mask, CreatureVariationRandom random, void* context) {
    if (n < 2) return 0;
    if (n > kCreatureVariationMax) n = kCreatureVariationMax;
    int32_t v = static_cast<int32_t>(random(context) % static_cast<uint32_t>(n));
    const uint32_t all = (1u << n) - 1u;
    // This must come before the loop: with all n bits set, the scan for a clear bit would run past
    // n - 1.
    if ((mask & all) == all) return v;
    for (int32_t extra = 0; (mask >> v) & 1u; ++extra) {
        // Bounds the draws at seven in total. With n = 4 and mask 1011 in binary, seven draws
        // among 0, 1 and 3 end in the scan, which gives 2.
        if (extra == 6) {
            v = 0;
            while ((mask >> v) & 1u) ++v;
            break;
        }
        v = static_cast<int32_t>(random(context) % static_cast<uint32_t>(n));
    }
    return v;
}
