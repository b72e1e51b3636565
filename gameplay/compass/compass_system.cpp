/*
 * Keeps the shown markers and ties each one to a pool slot, an icon, a path and a pending flag.
 * Flag writers change the pending set while readers look at the committed one, so a change is seen
 * only once CommitFlags has copied it across. ShowMarker starts by calling HideMarker, and Reset
 * and ReshowQuestMarkers use it too, so slots and icons are given back along one path. Hiding can
 * run a Lua hook whose script may hide markers itself, which is why marker pointers are looked up
 * again after such a call.
 */
#include "gameplay/compass/compass_system.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/compass/compass_globals.h"
#include "gameplay/compass/compass_graph.h"
#include "gameplay/compass/compass_host.h"
#include "gameplay/compass/compass_math.h"
#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_engine_module.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <cstring>

namespace {

CompassSystem g_compass;
// Filled in through Compass_Host(). Each callback is tested before use here, so one left null just
// drops its step.
CompassHost g_host;

constexpr uint64_t kHaveCompass = StringHash64NoCase("haveCompass");
constexpr uint64_t kCompassEnabled = StringHash64NoCase("compassEnabled");
constexpr uint64_t kDesignerForced = StringHash64NoCase("designerForcedVisibility");

/// The resource a marker's icon came from: the radius icon for a marker with a radius.
uint64_t IconResource(const CompassMarker& marker) {
    const dc::tCompassIconClass* iconClass = Compass_FindIconClass(marker.iconClass);
    if (iconClass == nullptr) return 0;
    // ShowMarker uses this answer to spawn the icon and HideMarker works it out again to release
    // it, so the radius test and the class must give the same result for as long as the icon
    // lives.
    if (MapFloatTable_IsPositive(marker.id) && iconClass->RadiusIconName != 0)
        return iconClass->RadiusIconName;
    return iconClass->IconName;
}

void HideObject(goGameObject* object) {
    if (object != nullptr && g_host.hideObject != nullptr) g_host.hideObject(object);
}

void Release(uint64_t resource, goGameObject*& object) {
    if (object != nullptr && g_host.releaseToResource != nullptr) g_host.releaseToResource(resource, object);
    // The parameter is a reference, so this clears the caller's own field, even without a release
    // callback. A second Release on the same field then does nothing.
    object = nullptr;
}

/// Calls a level hook of the first loaded level, inside an immediate request scope; the
/// requests it raises run before this returns.
void CallFirstLevelHook(const char* name, const uint64_t* id, const bool* flag) {
    LuaClientBase* client = nullptr;
    wadContext* package = nullptr;
    if (g_host.firstLevel == nullptr || !g_host.firstLevel(&client, &package) || client == nullptr) return;
    lua_State* L = client->state;
    if (L == nullptr) return;
    // Taken before the hook is pushed, so LuaCallHook receives the stack height from before this
    // call; nargs counts just the values pushed below.
    const int top = lua_gettop(L);
    if (!LuaPushHookWithLevel(client, package, name)) return;
    ScopedLuaRequestQueueImmediate scope(client);
    int nargs = 0;
    // The id is pushed before the flag, which fixes the script's argument order. A null pointer
    // leaves its argument out: EVT_COMPASS_ACQUIRED is called with nargs 0, the radius hook with
    // 2.
    if (id != nullptr) {
        LuaPushLargeInteger(L, *id);
        ++nargs;
    }
    if (flag != nullptr) {
        lua_pushboolean(L, *flag ? 1 : 0);
        ++nargs;
    }
    LuaCallHook(client, nullptr, name, nargs, top);
}

} // namespace

CompassHost& Compass_Host() {
    return g_host;
}

CompassSystem& CompassSystem::Instance() {
    return g_compass;
}

CompassSystem::CompassSystem()
    : pending(flagSlots_[0], kCompassFlagSlots - 1), committed(flagSlots_[1], kCompassFlagSlots - 1) {
    // Done in the body because flagSlots_ is declared after the two sets that point at it; by now
    // all members have been built.
    Construct();
}

// Forgets state without giving anything back to the host: icons are not released, and a pool slot
// loses its inUse mark but keeps its object. Reset is the call for a compass that already owns
// spawned objects.
void CompassSystem::Construct() {
    pending.Clear();
    committed.Clear();
    markers.dictionary.Clear();
    for (CompassPoolSlot& slot : mainPool) slot.inUse = 0;
    for (CompassPoolSlot& slot : sidePool) slot.inUse = 0;
    proximityMarker = 0;
    alpha = 1.0f;
    std::memset(ring, 0, sizeof(ring));
    ringCount = ringNext = 0;
    ringCapacity = kCompassRingRecords;
    edge[0] = edge[1] = 0;
    edgeChanged = false;
    flags = 0;
    openAreaLengthSq = 0.0f;
    nodes.dictionary.Clear();
    neighbourCount = 0;
    radii.dictionary.Clear();
    variants.dictionary.Clear();
    closed.dictionary.Clear();
    activeWads.dictionary.Clear();
    activeWadFingerprint = 0;
    activeWadTestOff = false;
    insideRadius.dictionary.Clear();
    previousNearest = 0;
    currentRealmId = 0;
    realmIndex = 0;
}

uint64_t Compass_HaveCompassKey() {
    return kHaveCompass;
}
uint64_t Compass_CompassEnabledKey() {
    return kCompassEnabled;
}
uint64_t Compass_DesignerForcedKey() {
    return kDesignerForced;
}

int32_t Compass_QuestTypeFromName(const char* name) {
    const uint64_t hash = StringHash64NoCase(name);
    if (hash == StringHash64NoCase("MAIN")) return kCompassKindMain;
    if (hash == StringHash64NoCase("SIDE")) return kCompassKindSide;
    return kCompassKindOther;
}

int32_t Compass_GetIconKind(uint64_t iconClass) {
    const dc::tCompassIconClass* record = Compass_FindIconClass(iconClass);
    // Other comes only from an id without a class; a class not marked as main quest counts as
    // side.
    if (record == nullptr) return kCompassKindOther;
    return record->IsMainQuest != 0 ? kCompassKindMain : kCompassKindSide;
}

uint64_t Compass_GetPoolResource(int32_t kind) {
    switch (kind) {
    case 0:
        return CompassGlobals_NorthIconName();
    case 1:
        return CompassGlobals_EastIconName();
    case 2:
        return CompassGlobals_SouthIconName();
    case 3:
        return CompassGlobals_WestIconName();
    default:
        return 0;
    }
}

void Compass_NotifyWithinRadius(uint64_t id, bool entered) {
    CallFirstLevelHook("HandleWithinCompassMarkerRadius", &id, &entered);
}

// Flags

void CompassSystem::SetPending(uint64_t key, bool value) {
    // The writers here use three named keys and one key per marker: with the limit of 12 markers
    // that makes 15 of the 18 slots, so the result is used without a null test.
    CompassFlagValue* v = pending.Emplace(key);
    std::memset(v, 0, sizeof(*v));
    v->payload[0] = value ? 1 : 0;
    v->type = kCompassValueBoolean;
}

bool CompassSystem::Committed(uint64_t key) const {
    const CompassFlagValue* v = committed.Find(key);
    // A missing key, a value of another type and a stored false all read as false.
    return v != nullptr && v->type == kCompassValueBoolean && v->payload[0] != 0;
}

void CompassSystem::CommitFlags() {
    // Both sets are built over kCompassFlagSlots slots: the copy cannot be refused.
    (void)committed.Assign(pending);
}

bool CompassSystem::HaveCompass() const {
    return Committed(kHaveCompass);
}
bool CompassSystem::IsCompassEnabled() const {
    return Committed(kCompassEnabled);
}
bool CompassSystem::IsDesignerForcedVisible() const {
    return Committed(kDesignerForced);
}
bool CompassSystem::IsMarkerFlagSet(uint64_t id) const {
    // Presence alone is the answer, because ShowMarker stores true and HideMarker removes the key
    // instead of storing false.
    return committed.Contains(id);
}

void CompassSystem::SetHaveCompass() {
    // The committed flag lags a frame: two calls before a commit raise the hook twice.
    if (HaveCompass()) return;
    CallFirstLevelHook("EVT_COMPASS_ACQUIRED", nullptr, nullptr);
    SetPending(kHaveCompass, true);
}

void CompassSystem::Show() {
    flags |= kCompassShown;
    SetPending(kCompassEnabled, true);
}

void CompassSystem::Hide() {
    flags &= uint8_t(~kCompassShown);
    SetPending(kCompassEnabled, false);
    // The host hides the objects at once, while IsCompassEnabled keeps its old answer until the
    // next commit.
    if (g_host.hideAllObjects != nullptr) g_host.hideAllObjects();
}

void CompassSystem::SetDesignerForcedVisibility(bool value) {
    SetPending(kDesignerForced, value);
}

// Markers

int32_t CompassSystem::GetMarkerKind(uint64_t id) const {
    const CompassMarker* marker = markers.dictionary.Find(id);
    return marker != nullptr ? marker->kind : kCompassKindOther;
}

int32_t CompassSystem::CountMarkersOfKind(int32_t kind) const {
    int32_t count = 0;
    for (const auto& it : markers.dictionary) count += it.ValueOf()->kind == kind;
    return count;
}

CompassPoolSlot* CompassSystem::TakePoolSlot(int32_t kind) {
    // Every kind but main draws from the side pool, so side and other markers compete for the same
    // six slots.
    CompassPoolSlot* pool = kind == kCompassKindMain ? mainPool : sidePool;
    for (uint32_t i = 0; i < kCompassPoolSlots; ++i) {
        if (pool[i].inUse != 0) continue;
        pool[i].inUse = 1;
        return &pool[i];
    }
    return nullptr;
}

void CompassSystem::HideObjects(CompassMarker& marker) {
    HideObject(marker.icon);
    if (marker.slot != nullptr) HideObject(marker.slot->object);
}

void CompassSystem::ShowMarker(uint64_t id, uint64_t iconClass) {
    // Showing a marker again rebuilds it from nothing. This comes before the node test, so an id
    // that has no node ends up hidden even if it was shown before.
    HideMarker(id);
    if (!CompassGraph_HasNode(id)) return;
    const int32_t kind = Compass_GetIconKind(iconClass);
    // Counts one kind only, so it doesn't cover the shared pool. With four side and two other
    // markers shown, a third other marker passes here at 2 of 6 and is turned away by
    // TakePoolSlot.
    if (CountMarkersOfKind(kind) >= kCompassMarkersPerKind) return;
    // Kinds 1 and 3 share the side pool: a marker that finds no free slot is refused, so at
    // most 12 markers exist and no table can fill.
    CompassPoolSlot* slot = TakePoolSlot(kind);
    if (slot == nullptr) {
        tb::DebugPrintf("Compass: no free compass slot for marker %016llx\n",
                        static_cast<unsigned long long>(id));
        return;
    }
    CompassMarker* marker = markers.dictionary.Emplace(id);
    // The entry's old bytes are wiped, which gives pathLength 0 (no path) and null object
    // pointers. The id and class must be filled in before IconResource reads them.
    std::memset(marker, 0, sizeof(*marker));
    marker->id = id;
    marker->iconClass = iconClass;
    marker->kind = kind;
    marker->slot = slot;
    const uint64_t resource = IconResource(*marker);
    marker->icon =
        resource != 0 && g_host.spawnFromResource != nullptr ? g_host.spawnFromResource(resource) : nullptr;
    compass::Copy4(marker->guide, CompassGraph_Position(id));
    compass::Copy4(marker->display, marker->guide);
    // Makes the first Compass_SmoothDisplayPoint call jump to the guide instead of gliding there
    // from the node position.
    marker->flags = kCompassMarkerNew;
    SetPending(id, true);
    CompassGraph_ComputeMarkerPath(id);
    // The objects start hidden; the two flags set next only record that the marker should be
    // visible.
    HideObjects(*marker);
    marker->flags |= kCompassMarkerVisible | kCompassMarkerRefresh;
}

void CompassSystem::HideMarker(uint64_t id) {
    if (!IsMarkerShown(id)) return;
    // May run the script hook, and sets the visible flag again. The SetMarkerVisible call below
    // therefore has to come later.
    LeaveMarkerRadius(id);
    if (proximityMarker == id) {
        if (g_host.stopProximityEffect != nullptr) g_host.stopProximityEffect(id);
        proximityMarker = 0;
    }
    // Hides the slot's object through marker->slot, so it must run before the slot is marked free
    // for another marker.
    SetMarkerVisible(id, false);
    // The radius hook may have hidden the marker already.
    CompassMarker* marker = markers.dictionary.Find(id);
    if (marker == nullptr) return;
    if (marker->slot != nullptr) marker->slot->inUse = 0;
    ReleaseExtraElement(*marker);
    // Needs the marker's id and class, so it comes before the entry is removed.
    Release(IconResource(*marker), marker->icon);
    markers.dictionary.Remove(id);
    // Readers of the committed set go on seeing the marker until the next CommitFlags.
    pending.Remove(id);
}

void CompassSystem::SetMarkerVisible(uint64_t id, bool visible) {
    CompassMarker* marker = markers.dictionary.Find(id);
    if (marker == nullptr) return;
    if (visible) {
        marker->flags |= kCompassMarkerVisible | kCompassMarkerRefresh;
        return;
    }
    marker->flags &= uint8_t(~kCompassMarkerVisible);
    HideObjects(*marker);
}

void CompassSystem::LeaveMarkerRadius(uint64_t id) {
    // The id leaves the set before the hook is called. If the script hides the same marker, the
    // nested call finds nothing to remove and the hook isn't raised twice.
    if (!insideRadius.dictionary.Remove(id)) return;
    if (CompassMarker* marker = markers.dictionary.Find(id))
        marker->flags |= kCompassMarkerVisible | kCompassMarkerRefresh;
    Compass_NotifyWithinRadius(id, false);
}

void CompassSystem::HideAllMarkersOfType(int32_t kind) {
    // Ids are gathered first because HideMarker removes entries from the table being walked. The
    // extra place is for key 0, which is kept beside the slots.
    uint64_t ids[kCompassMarkerSlots + 1];
    uint32_t count = 0;
    for (const auto& it : markers.dictionary)
        if (it.ValueOf()->kind == kind) ids[count++] = it.KeyOf();
    for (uint32_t i = 0; i < count; ++i) HideMarker(ids[i]);
}

void CompassSystem::AttachExtraElement(CompassMarker& marker, bool up) {
    if (marker.extra != nullptr && ((marker.flags & kCompassMarkerExtraIsUp) != 0) == up) return;
    // The old element goes first, while the flag still tells which resource it came from.
    ReleaseExtraElement(marker);
    const uint64_t resource =
        up ? CompassGlobals_VerticalUpIconName() : CompassGlobals_VerticalDownIconName();
    // A failed spawn leaves extra null, so the next call tries again instead of returning early.
    marker.extra =
        resource != 0 && g_host.spawnFromResource != nullptr ? g_host.spawnFromResource(resource) : nullptr;
    marker.flags = up ? uint8_t(marker.flags | kCompassMarkerExtraIsUp)
                      : uint8_t(marker.flags & ~kCompassMarkerExtraIsUp);
}

void CompassSystem::ReleaseExtraElement(CompassMarker& marker) {
    if (marker.extra == nullptr) return;
    const bool up = (marker.flags & kCompassMarkerExtraIsUp) != 0;
    Release(up ? CompassGlobals_VerticalUpIconName() : CompassGlobals_VerticalDownIconName(), marker.extra);
}

// Level

void CompassSystem::RestoreState(uint64_t edgeA, uint64_t edgeB, bool haveCompass, bool forced) {
    // Keeps the smaller id first: 9 and 4 are stored as 4, 9. An edge with a zero id or an id
    // without a node is dropped below and the player is located afresh.
    edge[0] = std::min(edgeA, edgeB);
    edge[1] = std::max(edgeA, edgeB);
    if (edgeA == 0 || edgeB == 0 || !CompassGraph_HasNode(edgeA) || !CompassGraph_HasNode(edgeB)) {
        CompassGraph_ClearCurrentEdge();
        CompassGraph_LocatePlayer();
    }
    if (haveCompass) SetHaveCompass();
    if (forced) SetDesignerForcedVisibility(true);
    Hide();
}

void CompassSystem::Reset() {
    while (markers.dictionary.Count() != 0 || markers.dictionary.hasZeroKey != 0) {
        // begin() is taken anew each round, since HideMarker removes the entry and its hook may
        // change others.
        const uint64_t id = markers.dictionary.begin().KeyOf();
        HideMarker(id);
        if (IsMarkerShown(id)) markers.dictionary.Remove(id); // never loop on a marker that stays
    }
    Release(CompassGlobals_LeftArrowIconName(), endArrows[0]);
    Release(CompassGlobals_RightArrowIconName(), endArrows[1]);
    for (int32_t i = 0; i < 4; ++i) Release(Compass_GetPoolResource(i), cardinals[i]);
    Release(CompassGlobals_DirectionTickIconName(), ticks[0]);
    Release(CompassGlobals_DirectionTickIconName(), ticks[1]);

    // Bits not named here, such as kCompassWarped and kCompassRelocate, keep their values through
    // a reset.
    flags &= uint8_t(~(kCompassGraphBuilt | kCompassHudCreated | kCompassInitialised | kCompassShown));
    markers.dictionary.Clear();
    insideRadius.dictionary.Clear();
    pending.Clear();
    for (CompassPoolSlot& slot : mainPool) slot.inUse = 0;
    for (CompassPoolSlot& slot : sidePool) slot.inUse = 0;
    ringCount = ringNext = 0;

    const float openArea = CompassGlobals_MaximumEdgeLengthForOpenArea();
    // Squaring loses the sign, so the flag bit records whether the test applies: a setting of -1
    // stores 1 here but leaves kCompassOpenAreaTest clear.
    openAreaLengthSq = openArea * openArea;
    flags = openArea >= 0.0f ? uint8_t(flags | kCompassOpenAreaTest) : uint8_t(flags & ~kCompassOpenAreaTest);

    // HideMarker already stops the effect of a marker it hides; this handles an id that is still
    // set after the loop.
    if (proximityMarker != 0 && g_host.stopProximityEffect != nullptr)
        g_host.stopProximityEffect(proximityMarker);
    proximityMarker = 0;

    CompassGraph_ClearCurrentEdge();
    CompassGraph_Build();
    CompassGraph_LocatePlayer();
}

void CompassSystem::ReshowQuestMarkers() {
    // Markers of kind 3 stay, as only main and side ones are handed back to the host to show
    // again.
    HideAllMarkersOfType(kCompassKindMain);
    HideAllMarkersOfType(kCompassKindSide);
    if (g_host.reshowQuestMarkers != nullptr) g_host.reshowQuestMarkers();
}
