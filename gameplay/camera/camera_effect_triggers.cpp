/*
 * Refreshing and updating are two separate steps over the same static slots. A refresh gathers the
 * trigger hits around each view that uses triggers, sorts them and resolves each to a dictionary
 * entry or a blender record. The update runs a pending refresh first, then walks the stored
 * entries without querying collision again, blending records and collecting objects to switch. Two
 * pairs of switch sets alternate by parity so that the new pair can be compared with the previous
 * one. Outside work goes through a replaceable table of function pointers.
 */
#include "gameplay/camera/camera_effect_triggers.h"

#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/camera/camera_view.h"
#include "render/fx/blend/fx_blend.h"
#include "resources/wad_context.h"

#include <algorithm>

namespace {

constexpr uint32_t kSpecialModeBits = 0x2 | 0x4 | 0x8;
constexpr int32_t kQueryKind = 5; // the trigger shapes' world

uint32_t GatherTriggers(const float point[4], collision::OverlapCollector* hits) {
    return collision::GatherOverlaps(kQueryKind, 0, point, false, hits);
}
bool NeverForbids(const camera::View&) {
    return false;
}
bool AllowsObjects(const camera::View&) {
    return true;
}
bool NoPhotoMode(collision::OverlapCollector*) {
    return false;
}
const void* NoDictionary(wadContext*, const goGameObject*, uint64_t) {
    return nullptr;
}
// Clears foundIn before the early return, so a null package or a zero key leaves the caller with a
// null package as well as a null record.
const dc::tEffectParm* FindBlender(wadContext* package, uint64_t key, wadContext** foundIn) {
    *foundIn = nullptr;
    if (package == nullptr || key == 0) return nullptr;
    return static_cast<const dc::tEffectParm*>(
        wadContext::LookupInTree(package, key, foundIn, kWadLookupDependencies));
}
bool PackageActive(const wadContext* package) {
    return (package->wadFlags & kWadFlagUnloadRequested) == 0;
}
void Contribute(const dc::tEffectParm* record, float weight, int32_t priority, bool) {
    fxBlend_Contribute(record, weight, priority, kFxTag_EffectTrigger, "EffectTrigger", false);
}
void NoObjects(const void*, void (*)(goGameObject*, void*), void*) {}
void NoSwitch(const fxEffectTriggerSet&, const fxEffectTriggerSet&, const fxEffectTriggerSet&,
              const fxEffectTriggerSet&) {}

// The initialisers are positional: their order must match the members of fxEffectTriggerServices.
constexpr fxEffectTriggerServices kDefaults = {
    &GatherTriggers, &NeverForbids,  &AllowsObjects, &NoPhotoMode, &NoDictionary,
    &FindBlender,    &PackageActive, &Contribute,    &NoObjects,   &NoSwitch,
};
// Never null, since setting null selects kDefaults; callers use it unchecked.
const fxEffectTriggerServices* g_services = &kDefaults;

// Static: no allocation in the refresh or the update.
fxEffectTriggerSlot g_slots[kEffectTriggerSlots];
bool g_refreshRequested = true; // the first update refreshes
bool g_positionOverridden = false;
float g_positionOverride[4] = {0, 0, 0, 1};
// Object switch sets by frame parity: on, off.
fxEffectTriggerSet g_sets[2][2];
bool g_setFullLogged = false;
int32_t g_parity = 0;

// The literal 0xE covers the same three bits as kSpecialModeBits (2 + 4 + 8 = 14), so the two must
// change together.
bool IsSpecial(const camera::View& view) {
    return (uint32_t(view.Kind) & 0xEu) != 0;
}
bool UsesTriggers(const camera::View& view) {
    return view.Enabled && !g_services->forbidsTriggers(view);
}
fxEffectTriggerSlot* SlotOf(const camera::View& view) {
    // Chain indices 2 and 3 (the special kinds) have no slot.
    return view.ChainIndex >= 0 && view.ChainIndex < kEffectTriggerSlots ? &g_slots[view.ChainIndex]
                                                                         : nullptr;
}
// The search makes adding the same object twice harmless within one set, but the on and off sets
// are checked separately, so one object can stand in both.
void AddToSet(goGameObject* object, void* user) {
    auto* set = static_cast<fxEffectTriggerSet*>(user);
    if (object == nullptr ||
        std::find(set->objects, set->objects + set->count, object) != set->objects + set->count)
        return;
    if (set->count == fxEffectTriggerSet::kCapacity) {
        if (!g_setFullLogged)
            tb::DebugPrintf("effect triggers: more than %d objects to switch; the rest stay\n",
                            fxEffectTriggerSet::kCapacity);
        g_setFullLogged = true;
        return;
    }
    set->objects[set->count++] = object;
}

// Fills the view's slot from one point. A view without a slot gathers nothing, and a later view
// with the same chain index overwrites what an earlier one left.
void GatherView(const camera::View& view) {
    fxEffectTriggerSlot* slot = SlotOf(view);
    if (slot == nullptr) return;
    const bool special = IsSpecial(view);
    float point[4];
    if (g_positionOverridden) {
        std::copy(g_positionOverride, g_positionOverride + 4, point);
    } else {
        Vec4_Store(view.CameraMatrix.r[3], point);
        point[3] = 1.0f;
    }
    collision::OverlapCollector& hits = slot->hits;
    // The collector is reused from refresh to refresh, so its count must be zeroed or old hits
    // would remain in front of the new ones.
    hits.count = 0;
    hits.dedupe = 0;
    // The reported count is clamped because it bounds the loops over the fixed hits and entries
    // arrays.
    uint32_t count = std::min(g_services->gather(point, &hits), collision::OverlapCollector::kCapacity);
    if (!special && g_services->photoModeHits(&hits))
        count = std::min(hits.count, collision::OverlapCollector::kCapacity);
    slot->count = int32_t(count);
    // Hits are sorted before they are resolved because entries[i] describes hits.entries[i].
    // Reordering either array afterwards would pair a record with another trigger's weight.
    std::sort(hits.entries, hits.entries + count,
              [](const collision::OverlapEntry& a, const collision::OverlapEntry& b) {
                  return a.maximum < b.maximum;
              });
    for (uint32_t i = 0; i < count; ++i) {
        fxEffectTriggerEntry& entry = slot->entries[i];
        // Emptying the entry first matters for hits skipped below: both pointers stay null and the
        // update passes over them.
        entry = fxEffectTriggerEntry{};
        const collision::OverlapEntry& hit = hits.entries[i];
        const bool servesSpecial =
            hit.object != nullptr && (hit.object->flags & kEffectTriggerSpecialViewFlag) != 0;
        // Special views take only triggers carrying the flag and ordinary views only those without
        // it. A hit with no object counts as ordinary.
        if (servesSpecial != special) continue;
        auto* package = static_cast<wadContext*>(const_cast<void*>(hit.contextOwner));
        // A dictionary entry takes precedence: the blender lookup runs only when there is none.
        if (const void* dictionary = g_services->dictionaryEntry(package, hit.object, hit.key)) {
            entry = {dictionary, nullptr, package};
            continue;
        }
        wadContext* foundIn = nullptr;
        entry.blender = g_services->findBlender(package, hit.key, &foundIn);
        // Stores the package the record was found in, which may be a dependency of the trigger's
        // own, so the update's activity check applies to the record's holder.
        entry.package = foundIn;
    }
}

} // namespace

const fxEffectTriggerServices& fxEffectTrigger_Services() {
    return *g_services;
}

void fxEffectTrigger_SetServices(const fxEffectTriggerServices* services) {
    g_services = services != nullptr ? services : &kDefaults;
}

void fxEffectTrigger_Refresh() {
    // All slots are emptied first, so a slot whose views are now disabled or forbidden does not
    // keep its old hits.
    for (fxEffectTriggerSlot& slot : g_slots) slot.count = 0;
    for (camera::View* view = camera::View_ListHead(); view != nullptr; view = view->listNext)
        if (UsesTriggers(*view)) GatherView(*view);
}

void fxEffectTrigger_RefreshIfPending() {
    if (!g_refreshRequested) return;
    // Cleared before the work, so a request raised during the refresh stays pending for the next
    // call.
    g_refreshRequested = false;
    fxEffectTrigger_Refresh();
}

void fxEffectTrigger_RequestRefresh() {
    for (fxEffectTriggerSlot& slot : g_slots)
        for (collision::OverlapEntry& hit : slot.hits.entries) hit.key = 0;
    g_refreshRequested = true;
}

// Only stores the point; it takes effect at the next gather, as no refresh is requested here.
void fxEffectTrigger_SetPositionOverride(const float* position) {
    g_positionOverridden = position != nullptr;
    if (position != nullptr) {
        std::copy(position, position + 3, g_positionOverride);
        g_positionOverride[3] = 1.0f;
    }
}

const fxEffectTriggerSlot* fxEffectTrigger_Slot(int32_t index) {
    return index >= 0 && index < kEffectTriggerSlots ? &g_slots[index] : nullptr;
}

const fxEffectTriggerSet& fxEffectTrigger_OnSet() {
    return g_sets[g_parity][0];
}

const fxEffectTriggerSet& fxEffectTrigger_OffSet() {
    return g_sets[g_parity][1];
}

void fxEffectTrigger_Update() {
    fxEffectTrigger_RefreshIfPending();
    // A missing main view counts as an ordinary one, so switching stays allowed.
    const camera::View* main = camera::GetView(1);
    const bool maySwitch = main == nullptr || (uint32_t(main->Kind) & kSpecialModeBits) == 0;
    // The sets of the new parity start empty; last frame's stay for the comparison.
    g_parity ^= 1;
    fxEffectTriggerSet& on = g_sets[g_parity][0];
    fxEffectTriggerSet& off = g_sets[g_parity][1];
    on.count = off.count = 0;
    const float combat = camera::View_CombatFactor();
    for (camera::View* view = camera::View_ListHead(); view != nullptr; view = view->listNext) {
        if (!UsesTriggers(*view)) continue;
        const fxEffectTriggerSlot* slot = SlotOf(*view);
        if (slot == nullptr) continue;
        const bool special = IsSpecial(*view);
        const bool objects = maySwitch && g_services->allowsObjectTriggers(*view);
        for (int32_t i = 0; i < slot->count; ++i) {
            const fxEffectTriggerEntry& entry = slot->entries[i];
            if (entry.dictionaryEntry == nullptr && entry.blender == nullptr) continue;
            // An entry without a package skips the activity check and is evaluated.
            if (entry.package != nullptr && !g_services->packageActive(entry.package)) continue;
            const collision::OverlapEntry& hit = slot->hits.entries[i];
            if (entry.blender != nullptr) {
                // For example, sum 0.25, maximum 0.75 and product 0.5 give (0.25 + 0.75) * 0.5 =
                // 0.5, which the combat factor then scales when copiedByte is set.
                float weight = (hit.sum + hit.maximum) * hit.product;
                if (hit.copiedByte != 0) weight *= combat;
                const int32_t own = int32_t(uint32_t(hit.word));
                const int32_t priority = own == kEffectTriggerOwnPriority ? entry.blender->Priority : own;
                g_services->blend(entry.blender, weight, priority, special);
            } else if (objects) {
                // The strongest weight picks the set: a maximum of 0.99 puts the objects in off,
                // 1.0 puts them in on.
                g_services->entryObjects(entry.dictionaryEntry, &AddToSet, hit.maximum < 1.0f ? &off : &on);
            }
        }
    }
    // The index g_parity ^ 1 selects the sets of the previous update. While switching is not
    // allowed the new sets stay empty and are not applied, so the next allowed update compares
    // against empty ones.
    if (maySwitch) g_services->applySwitchSets(on, off, g_sets[g_parity ^ 1][0], g_sets[g_parity ^ 1][1]);
}
