// Interaction zones: the zone record, its tests and score, the selection, the prompts and the
// companion button.
#include "script/entity/interact_zone.h"

#include "anim/anm_skeleton.h"
#include "cinematics/visibility.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature_support.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/typed_handle.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/entity/entity_actions.h"
#include "script/entity/entity_system.h"
#include "script/interact_tags.h"

#include <cmath>
#include <cstring>
#include <limits>

// Keeps a fixed-size list of registered interaction zones, scores them against the player and
// picks one target for the player and one for the companion. A caller gathers nearby zones with
// InteractZones_CollectCandidates, passes them to InteractZones_SelectBest, which sets the
// current-target flag, and then updates each zone's prompts, which read that flag. Player, camera,
// collision and marker data come through the installed g_world hooks, while g_zones holds the
// list, the cull entries, the default tuning and the companion's button state. Ray results stay
// cached in each zone, so scoring and prompt tests share them.
const char* const kInteractTuningKeys[kTuneCount] = {
    "hintXZRange",
    "hintYRange",
    "hintAngle",
    "glintXZRange",
    "glintYRange",
    "glintAngle",
    "showPromptXZRange",
    "showPromptYRange",
    "yRangeMin",
    "yRangeMax",
    "yRangeWeight",
    "xzRangeMin",
    "xzRangeMax",
    "xzRangeWeight",
    "interactFrontAngleMin",
    "interactFrontAngleMax",
    "interactFrontAngleWeight",
    "playerFrontAngleMin",
    "playerFrontAngleMax",
    "playerFrontAngleWeight",
    "cameraFrontAngleMin",
    "cameraFrontAngleMax",
    "cameraFrontAngleWeight",
    "playerFrontInteractFrontAngleMin",
    "playerFrontInteractFrontAngleMax",
    "playerFrontInteractFrontAngleWeight",
    "onScreenPercentMin",
    "onScreenPercentMax",
    "onScreenPercentWeight",
    "lineOfSightWeight",
    "currentTargetWeight",
};

namespace {

// Degrees to radians: a 90 degree record value becomes about 1.571.
constexpr float kDegrees = 0.017453292f;
constexpr uint64_t kSparkleName = StringHash64NoCase("gosparkle_icon");
constexpr const char* kDefaultIcons[kPromptKinds] = {"WORLD_INTERACT", "WORLD_INTERACT_UNAVAILABLE",
                                                     "WORLD_INTERACT_LOCKED", "WORLD_INTERACT_HINT"};
// Share of the capsule height at which casts start. With the player at y = 1 and a capsule 2 high,
// the eye is at 1 + 1.4 = 2.4.
constexpr float kEyeHeightFraction = 0.7f;

InteractWorldHooks g_world = {};

// zones and cull run in parallel: slot i of one describes slot i of the other, and only the first
// count slots are in use. The zone pointers are not owned, so a zone takes itself out in its
// destructor.
struct ZoneSystem {
    InteractZone* zones[kInteractZoneCapacity];
    InteractCullEntry cull[kInteractZoneCapacity];
    int32_t count;
    int32_t cursor;
    InteractZone* companionZone;
    bool buttonPressed;
    bool buttonPressedOccupied;
    // True from the InteractZones_HandleSonButton call that consumed a press until the next such
    // call, so code that runs between the two can still see the press.
    bool buttonHandled;
    // Keeps the list-full message to one print until a removal frees a slot.
    bool fullLogged;
    const dc::tInteractTargetingParameters* defaults;
};
ZoneSystem g_zones = {};

// Tells the host which hook was needed but not installed; does nothing if the host gave no
// reporter.
void ZoneUnbuilt(int32_t which) {
    if (g_world.unbuilt != nullptr) g_world.unbuilt(which);
}

struct V3 {
    float x, y, z;
};
V3 Sub(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Horizontal(V3 v) {
    return {v.x, 0.0f, v.z};
}
// A vector too short to scale, or one holding a NaN, comes back unchanged, because the negated
// comparison is true for both. Callers can therefore get a zero vector, whose dot product with
// anything finite is 0.
V3 Normalised(V3 v) {
    const float sq = Dot(v, v);
    if (!(sq > 1e-30f)) return v;
    const float s = 1.0f / std::sqrt(sq);
    return {v.x * s, v.y * s, v.z * s};
}
V3 Negated(V3 v) {
    return {-v.x, -v.y, -v.z};
}
V3 FromArray(const float a[3]) {
    return {a[0], a[1], a[2]};
}
float Angle(V3 a, V3 b) {
    const float fa[3] = {a.x, a.y, a.z}, fb[3] = {b.x, b.y, b.z};
    return Vec_AngleBetween(fa, fb);
}

// Resets the view before asking the hook, so a failed call does not leave a previous caller's
// values in it. A false result means there is no usable player.
bool Player(InteractPlayerView* out) {
    *out = InteractPlayerView{};
    if (g_world.player == nullptr) {
        ZoneUnbuilt(kInteractSeam_Player);
        return false;
    }
    return g_world.player(out);
}
// Unlike the player, a missing companion hook is not reported; it simply reads as no companion.
bool Companion(InteractCompanionView* out) {
    *out = InteractCompanionView{};
    return g_world.companion != nullptr && g_world.companion(out);
}
// Falls back to looking along -Z when the hook is missing or leaves the array alone. The vertical
// part is dropped, so pitching the camera does not change the angle to a zone.
V3 CameraForward() {
    float f[3] = {0.0f, 0.0f, -1.0f};
    if (g_world.cameraForward == nullptr || !g_world.cameraForward(f)) ZoneUnbuilt(kInteractSeam_Camera);
    return Horizontal(FromArray(f));
}
// Without the hook this is 0, so TestHint fails for any zone whose on-screen threshold is above 0.
float OnScreen(V3 p) {
    if (g_world.onScreenWeight == nullptr) {
        ZoneUnbuilt(kInteractSeam_OnScreen);
        return 0.0f;
    }
    const float point[3] = {p.x, p.y, p.z};
    return g_world.onScreenWeight(point);
}
bool PhotoMode() {
    return g_world.photoMode != nullptr && g_world.photoMode();
}
V3 EyeOf(const InteractPlayerView& player) {
    return {player.position[0], player.position[1] + player.capsuleHeight * kEyeHeightFraction, player.position[2]};
}
// A missing collision hook counts as an unobstructed path, so zones stay usable without it.
bool CastClear(goGameObject* owner, V3 from, V3 to, float radius) {
    if (g_world.castClear == nullptr) {
        ZoneUnbuilt(kInteractSeam_Collision);
        return true;
    }
    const float a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
    return g_world.castClear(owner, a, b, radius);
}

/// The angle variant halves the cone's ends.
float AngleTerm(float value, float minimum, float maximum, float weight) {
    return InteractScore_Term(value, minimum * 0.5f, maximum * 0.5f, weight);
}

/// A term that ends the evaluation: exactly 0, or not a number.
bool Ends(float term) {
    return term == 0.0f || std::isnan(term);
}

// Row 3 of the matrix holds the translation.
V3 ZonePosition(const Mat44& m) {
    return {Mat44_Get(m, 3, 0), Mat44_Get(m, 3, 1), Mat44_Get(m, 3, 2)};
}
// Row 2 is the backward axis, so it is negated. The result is not normalised here; tests that
// compare it with a cosine normalise it themselves.
V3 ZoneForward(const Mat44& m) {
    return {-Mat44_Get(m, 2, 0), -Mat44_Get(m, 2, 1), -Mat44_Get(m, 2, 2)};
}

} // namespace

// Copies the whole table, so the caller's struct need not outlive the call. Null clears every
// hook.
void InteractWorldHooks_Install(const InteractWorldHooks* hooks) {
    g_world = hooks != nullptr ? *hooks : InteractWorldHooks{};
}

const InteractWorldHooks& InteractWorldHooks_Installed() {
    return g_world;
}

// Result in radians, from 0 to pi. The clamp is needed because rounding can push the dot product
// of two unit vectors just past 1, where acos returns NaN. If either vector is zero the dot is 0
// and the angle is 90 degrees, which is what a player standing exactly on a zone gets.
float Vec_AngleBetween(const float a[3], const float b[3]) {
    const V3 na = Normalised(FromArray(a)), nb = Normalised(FromArray(b));
    float d = Dot(na, nb);
    d = d < -1.0f ? -1.0f : d > 1.0f ? 1.0f : d;
    return std::acos(d);
}

// Full weight at or below minimum, falling in a straight line to 0 at maximum. With 1 to 3, weight
// 2 and value 2 the result is (1 - 1/2) * 2 = 1. Equal ends give 0/0, a NaN, which ComputeScore
// treats as a failed term through Ends.
float InteractScore_Term(float value, float minimum, float maximum, float weight) {
    const float clamped = value < minimum ? minimum : value > maximum ? maximum : value;
    return (1.0f - (clamped - minimum) / (maximum - minimum)) * weight;
}

// --- tuning ---------------------------------------------------------------------------------

void InteractZoneTuning_FromRecord(const dc::tInteractTargetingParameters& r, float out[kTuneCount]) {
    // Position is the only link between these values and the kTune_ indices, so this order, the
    // enum and kInteractTuningKeys must change together. Angles are turned into radians here;
    // distances, percentages and weights are copied as they are.
    const float values[kTuneCount] = {
        r.HintPromptXZDistance,
        r.HintPromptYDistance,
        r.HintPromptAngle * kDegrees,
        r.GlintXZDistance,
        r.GlintYDistance,
        r.GlintAngle * kDegrees,
        r.ShowPromptXZDistance,
        r.ShowPromptYDistance,
        r.YRangeMin,
        r.YRangeMax,
        r.YRangeWeight,
        r.XZRangeMin,
        r.XZRangeMax,
        r.XZRangeWeight,
        r.InteractFrontAngleMin * kDegrees,
        r.InteractFrontAngleMax * kDegrees,
        r.InteractFrontAngleWeight,
        r.PlayerFrontAngleMin * kDegrees,
        r.PlayerFrontAngleMax * kDegrees,
        r.PlayerFrontAngleWeight,
        r.CameraFrontAngleMin * kDegrees,
        r.CameraFrontAngleMax * kDegrees,
        r.CameraFrontAngleWeight,
        r.InteractFrontPlayerFrontAngleMin * kDegrees,
        r.InteractFrontPlayerFrontAngleMax * kDegrees,
        r.InteractFrontPlayerFrontAngleWeight,
        r.OnScreenPercentMin,
        r.OnScreenPercentMax,
        r.OnScreenPercentWeight,
        r.LineOfSightWeight,
        r.CurrentTargetWeight,
    };
    std::memcpy(out, values, sizeof values);
}

// Without a default record every value is 0, which switches off the weighted terms and leaves the
// ranges empty.
void InteractZoneTuning_InitDefaults(float out[kTuneCount]) {
    if (g_zones.defaults == nullptr) {
        std::memset(out, 0, sizeof(float) * kTuneCount);
        return;
    }
    InteractZoneTuning_FromRecord(*g_zones.defaults, out);
}

// Stores the pointer without copying, so the record must stay loaded while new zones are built
// from it. Call it before zones register: it also zeroes the cull table, and a zeroed entry has no
// radius to be found by. Zones already built keep their own copy of the tuning.
void InteractZones_SetDefaults(const dc::tInteractTargetingParameters* record) {
    g_zones.defaults = record;
    std::memset(g_zones.cull, 0, sizeof g_zones.cull);
}

// A null argument means the context is looked up by name. When neither the context nor the record
// is found, the defaults become null and the failure is only logged.
void InteractZones_LoadDefaults(wadContext* permanent) {
    static constexpr uint64_t kDefault = StringHash64NoCase("DEFAULT_INTERACT_TARGETING_PARAMS");
    wadServer* server = wadServer_Get();
    wadContext* perm = permanent != nullptr ? permanent
                       : server != nullptr   ? server->FindContextByName("WAD_R_Perm")
                                             : nullptr;
    const dc::tInteractTargetingParameters* record = perm != nullptr ? InteractTargeting_Find(kDefault, perm) : nullptr;
    if (record == nullptr) tb::DebugPrintf("InteractZones: no \"DEFAULT_INTERACT_TARGETING_PARAMS\" in R_Perm\n");
    InteractZones_SetDefaults(record);
}

// --- the zone -------------------------------------------------------------------------------

InteractZone::InteractZone(uint64_t ownerId, const char* promptJointName, uint8_t type)
    : owner(ownerId), zoneType(type) {
    float values[kTuneCount];
    InteractZoneTuning_InitDefaults(values);
    ApplyTuning(values);
    SetPromptJointName(promptJointName);
    ResetPromptIcons();
    goGameObject* object = Owner();
    if (object != nullptr && object->skeleton != nullptr && promptJointId != 0) {
        const int32_t joint = object->skeleton->FindJointByHash(promptJointId);
        // The index is stored in 16 bits. A joint that is not found or does not fit becomes -1,
        // which makes GetPromptMatrix use the model matrix.
        promptJointIndex = static_cast<int16_t>(joint >= 0 && joint <= INT16_MAX ? joint : -1);
    }
    TypedHandle_CreateTracked(&handle, nullptr, this, InteractZone_HandleType());
}

// Unregister returns early for a zone that is not listed, so ReleaseHandle is called again here to
// hide the prompts and free the handle in that case too. The companion pointer is cleared so that
// it cannot dangle.
InteractZone::~InteractZone() {
    Unregister();
    ReleaseHandle();
    if (g_zones.companionZone == this) g_zones.companionZone = nullptr;
}

// Looks the id up on each call instead of keeping a pointer, so an owner that has gone away can
// show up as null. Callers must check.
goGameObject* InteractZone::Owner() const {
    if (owner == 0) return nullptr;
    return g_world.resolve != nullptr ? g_world.resolve(owner) : GameObjectId_Resolve(owner);
}

// Keeps the raw values for scoring and passes the ranges and angles to derived, whose squared
// distances and cosines the range tests compare without a square root. FindSparkleIcon comes last
// because it asks derived whether the glint has any extent.
void InteractZone::ApplyTuning(const float values[kTuneCount]) {
    std::memcpy(tuning, values, sizeof tuning);
    derived.SetHintPromptXZDistance(tuning[kTune_HintXZ]);
    derived.SetHintPromptYDistance(tuning[kTune_HintY]);
    derived.SetHintPromptAngle(tuning[kTune_HintAngle]);
    (void)derived.SetGlintXZDistance(tuning[kTune_GlintXZ]);
    (void)derived.SetGlintYDistance(tuning[kTune_GlintY]);
    derived.SetGlintAngle(tuning[kTune_GlintAngle]);
    derived.SetShowPromptXZDistance(tuning[kTune_ShowPromptXZ]);
    derived.SetShowPromptYDistance(tuning[kTune_ShowPromptY]);
    FindSparkleIcon();
}

// Changes only the hash that ShowPrompt passes on. promptJointIndex, which GetPromptMatrix reads,
// keeps its value.
void InteractZone::SetPromptJointName(const char* name) {
    promptJointId = name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
}

void InteractZone::SetPromptIcon(int32_t kind, const char* iconName) {
    if (kind < 0 || kind >= kPromptKinds) return;
    // Entries are removed by icon hash, so those under the old icon must go before the hash is
    // overwritten; afterwards HidePrompt would search for the new one and leave them behind.
    if (void* element = MarkerElement()) {
        if (g_world.removeEntries != nullptr) g_world.removeEntries(element, icons[kind]);
        else ZoneUnbuilt(kInteractSeam_MarkerEntries);
    }
    icons[kind] = iconName != nullptr && iconName[0] != '\0' ? StringHash64NoCase(iconName) : 0;
}

uint64_t InteractZone::GetPromptIcon(int32_t kind) const {
    return kind >= 0 && kind < kPromptKinds ? icons[kind] : 0;
}

void InteractZone::ResetPromptIcons() {
    static const uint64_t kIcons[kPromptKinds] = {StringHash64NoCase(kDefaultIcons[0]), StringHash64NoCase(kDefaultIcons[1]),
                                                  StringHash64NoCase(kDefaultIcons[2]), StringHash64NoCase(kDefaultIcons[3])};
    std::memcpy(icons, kIcons, sizeof icons);
}

const char* InteractZone::GetOwnerName() const {
    goGameObject* object = Owner();
    if (object == nullptr) return "<null>";
    return object->GetName();
}

// Tags --------------------------------------------------------------------------------------

namespace {
uint64_t TagId(const char* name) {
    return name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
}
} // namespace

// A null or empty name has id 0. That tag lives in hasZeroTag and not in the array, where 0 marks
// a cleared slot.
bool InteractZone::HasTag(const char* name) const {
    const uint64_t id = TagId(name);
    if (id == 0) return hasZeroTag;
    for (int32_t i = 0; i < tagCount; ++i)
        if (tags[i] == id) return true;
    return false;
}

// The zero tag counts towards the limit although it takes no array slot, so a zone that has it can
// hold one named tag fewer.
bool InteractZone::HasTagRoom() const {
    return tagCount + (hasZeroTag ? 1 : 0) < kInteractTagLimit;
}

void InteractZone::AddTag(const char* name) {
    if (HasTag(name)) return;
    if (!HasTagRoom()) {
        tb::DebugPrintf("InteractZone: \"%s\" holds %d tags; \"%s\" not added\n", GetOwnerName(), kInteractTagLimit,
                        name != nullptr ? name : "");
        return;
    }
    const uint64_t id = TagId(name);
    if (id == 0) hasZeroTag = true;
    else tags[tagCount++] = id;
}

void InteractZone::RemoveTag(const char* name) {
    const uint64_t id = TagId(name);
    if (id == 0) {
        hasZeroTag = false;
        return;
    }
    for (int32_t i = 0; i < tagCount; ++i)
        if (tags[i] == id) {
            // The last tag fills the gap, so the order is not kept: removing A from A, B, C leaves
            // C, B.
            tags[i] = tags[--tagCount];
            tags[tagCount] = 0;
            return;
        }
}

void InteractZone::ClearTags() {
    std::memset(tags, 0, sizeof tags);
    tagCount = 0;
    hasZeroTag = false;
}

// Registration -------------------------------------------------------------------------------

bool InteractZone::Register() {
    if (InteractZones_IndexOf(this) >= 0) return true;
    if (g_zones.count >= kInteractZoneCapacity) {
        if (!g_zones.fullLogged)
            tb::DebugPrintf("InteractZones: the active list holds %d zones; \"%s\" is not scored\n",
                            kInteractZoneCapacity, GetOwnerName());
        g_zones.fullLogged = true;
        return false;
    }
    // The slot may still hold data from a removed zone. It has to be cleared first, since
    // InteractZone_UpdateCullEntry skips the position and radius when the old entry says visible
    // and the zone is visible too.
    InteractCullEntry* entry = &g_zones.cull[g_zones.count];
    *entry = InteractCullEntry{};
    InteractZone_UpdateCullEntry(this, entry);
    g_zones.zones[g_zones.count++] = this;
    return true;
}

// Also hides the prompts and releases the handle, so anyone holding the old handle must ask
// GetHandle for a new one if the zone is registered again.
void InteractZone::Unregister() {
    const int32_t index = InteractZones_IndexOf(this);
    if (index < 0) return;
    InteractZones_RemoveAt(index);
    HideAllPrompts();
    ReleaseHandle();
}

// Trusts the cached handle only if it still resolves to this zone. Otherwise it looks for an
// existing handle to the object and makes a new one only when there is none, so one zone does not
// collect several.
uint64_t InteractZone::GetHandle() {
    if (handle != 0 && TypedHandle_Resolve(handle) == this) return handle;
    uint32_t* type = InteractZone_HandleType();
    TypedHandle found = 0;
    if (*type != 0) TypedHandle_FindByObject(&found, this, *type); // 0: no zone handle made yet
    if (found == 0) TypedHandle_CreateTracked(&found, nullptr, this, type);
    handle = found;
    if (handle != 0) requirementFlags |= kRequireHoldsHandle;
    return handle;
}

void InteractZone::ReleaseHandle() {
    HideAllPrompts();
    if (handle != 0) TypedHandle_Release(handle);
    handle = 0;
    requirementFlags = uint8_t(requirementFlags & ~kRequireHoldsHandle);
}

// Tests -------------------------------------------------------------------------------------

Mat44 InteractZone::GetPromptMatrix() const {
    goGameObject* object = Owner();
    if (object == nullptr || object->skeleton == nullptr) return Mat44_Identity();
    anmSkeleton* skeleton = object->skeleton;
    // Only a joint the skeleton has: an index at the count would read past its matrices.
    if (promptJointIndex >= 0 && promptJointIndex < int32_t(skeleton->jointCount)) {
        Mat44 joint;
        skeleton->GetJointWorldMatrix(&joint, promptJointIndex);
        return joint;
    }
    Mat44 model;
    object->GetModelWorldMatrix(&model, true);
    return model;
}

// Looks at whoever uses this zone: the companion for companion zones, the player for the rest. If
// that character cannot be read, it counts as not busy.
bool InteractZone::IsUserBusy() const {
    if (Has(kZoneSonInteract)) {
        InteractCompanionView companion;
        return Companion(&companion) && companion.busy;
    }
    InteractPlayerView player;
    return Player(&player) && player.busy;
}

// Collects the reasons that stop an interaction whatever the distance or facing. A missing player
// blocks only zones that require the player to be grounded; the other player checks are skipped,
// and callers reject a missing player on their own.
bool InteractZone::IsBlocked() {
    InteractPlayerView player;
    const bool hasPlayer = Player(&player);
    if (hasPlayer && player.deadOrDying) return true;
    if (InteractTags_AllDisabled()) return true;
    if (Has(kZoneFilteredOut)) return true;
    InteractCompanionView companion;
    if (Has(kZoneRequiresSonUnoccupied) && Companion(&companion) && !companion.available) return true;
    if ((requirementFlags & kRequireGrounded) != 0 &&
        (!hasPlayer || (player.groundedState != 1 && player.groundedState != 2)))
        return true;
    if ((requirementFlags & kRequireBanterComplete) != 0 && g_world.criticalBanterPlaying != nullptr &&
        g_world.criticalBanterPlaying())
        return true;
    if ((promptFlags & kPromptTraversalAllowed) == 0 && hasPlayer && player.inTraversal) return true;
    // -1 means no limit. The difference is signed, so only a player above the zone is blocked:
    // with a limit of 1.5 and a zone at y = 3, a player at 5 is blocked (2 > 1.5) and one at 1 is
    // not (-2).
    if (playerMaxYDifference != -1.0f && hasPlayer) {
        const V3 zone = ZonePosition(GetPromptMatrix());
        if (player.position[1] - zone.y > playerMaxYDifference) return true;
    }
    if (hasZeroTag && InteractTags_IsBlocked(0)) return true;
    for (int32_t i = 0; i < tagCount; ++i)
        if (InteractTags_IsBlocked(tags[i])) return true;
    return false;
}

// -1 marks a result not yet worked out; otherwise the cached value is returned without a cast. A
// clear line is worth its full weight and a blocked one 0, which ends the score. Zones that do not
// require the test get the weight without a cast.
float InteractZone::UpdateLineOfSight(const InteractPlayerView& player, const float zone[3]) {
    if (lineOfSight != -1.0f) return lineOfSight;
    const float weight = tuning[kTune_LineOfSightWeight];
    if ((requirementFlags & kRequireLineOfSight) == 0) return lineOfSight = weight;
    lineOfSight = CastClear(Owner(), EyeOf(player), FromArray(zone), 0.0f) ? weight : 0.0f;
    return lineOfSight;
}

float InteractZone::UpdateSphereTest(const InteractPlayerView& player, const float zone[3]) {
    if (sphereTest != -1.0f) return sphereTest;
    if ((requirementFlags & kRequireSphereTest) == 0) return sphereTest = 1.0f;
    const V3 eye = EyeOf(player), at = FromArray(zone);
    const V3 toward = Normalised(Sub(eye, at));
    // The sphere's centre stops one radius short of the zone, on the eye's side, so its surface
    // just reaches the zone point and does not push into geometry behind it.
    const V3 target = {at.x + kInteractSphereRadius * toward.x, at.y + kInteractSphereRadius * toward.y,
                       at.z + kInteractSphereRadius * toward.z};
    sphereTest = CastClear(Owner(), eye, target, kInteractSphereRadius) ? 1.0f : 0.0f;
    return sphereTest;
}

bool InteractZone::LineOfSightPasses(const InteractPlayerView& player, const float zone[3]) {
    // With a weight of 0 a blocked line would look the same as a clear one, so the line test
    // counts only when it has a weight. The sphere test applies either way.
    if (tuning[kTune_LineOfSightWeight] > 0.0f && !(UpdateLineOfSight(player, zone) > 0.0f)) return false;
    return UpdateSphereTest(player, zone) > 0.0f;
}

// Returns 0 when the zone cannot be used and a positive sum otherwise. Every weighted term must be
// above 0, so a zone that fails one test cannot make up for it with others. It does not change the
// current-target flag but may fill the two cast caches.
float InteractZone::ComputeScore() {
    if (Owner() == nullptr) return 0.0f;
    InteractPlayerView player;
    if (!Player(&player)) return 0.0f;
    if (!Has(kZoneEnabled) || Has(kZoneLocked) || IsBlocked() || IsUserBusy()) return 0.0f;
    const Mat44 matrix = GetPromptMatrix();
    const V3 zone = ZonePosition(matrix);
    const V3 forward = ZoneForward(matrix);
    const V3 p = FromArray(player.position);
    const V3 d = Horizontal(Sub(p, zone));
    const float* t = tuning;
    float score = 0.0f;
    // A term with no weight is not computed and adds a flat 1. With all eight terms off, no target
    // bonus and a passing sphere test, the score is 8 + 1 = 9.
    auto add = [&](float weight, auto compute) {
        if (!(weight > 0.0f)) {
            score += 1.0f;
            return true;
        }
        const float term = compute();
        if (Ends(term)) return false;
        score += term;
        return true;
    };
    // d points from the zone to the player, as the zone's own facing test needs; the player and
    // camera tests need the opposite direction.
    const V3 toZone = Negated(d);
    const V3 playerForward = FromArray(player.forward);
    // The && chain stops at the first failed term. The line of sight comes last, so its ray is
    // cast only for zones that passed all the other tests.
    const bool alive =
        add(t[kTune_XZWeight],
            [&] {
                const float sq = Dot(d, d);
                const float length = sq < std::numeric_limits<float>::min() ? 0.0f : std::sqrt(sq);
                return InteractScore_Term(length, t[kTune_XZMin], t[kTune_XZMax], t[kTune_XZWeight]);
            }) &&
        add(t[kTune_YWeight],
            [&] { return InteractScore_Term(std::fabs(p.y - zone.y), t[kTune_YMin], t[kTune_YMax], t[kTune_YWeight]); }) &&
        add(t[kTune_InteractFrontWeight],
            [&] {
                return AngleTerm(Angle(d, forward), t[kTune_InteractFrontMin], t[kTune_InteractFrontMax],
                                 t[kTune_InteractFrontWeight]);
            }) &&
        add(t[kTune_PlayerFrontWeight],
            [&] {
                return AngleTerm(Angle(toZone, playerForward), t[kTune_PlayerFrontMin], t[kTune_PlayerFrontMax],
                                 t[kTune_PlayerFrontWeight]);
            }) &&
        add(t[kTune_CameraFrontWeight],
            [&] {
                return AngleTerm(Angle(toZone, CameraForward()), t[kTune_CameraFrontMin], t[kTune_CameraFrontMax],
                                 t[kTune_CameraFrontWeight]);
            }) &&
        add(t[kTune_FacingWeight],
            [&] {
                // Compares the player's reversed forward with the zone's forward, so the angle is
                // 0 when the two face each other.
                return AngleTerm(Angle(Negated(playerForward), forward), t[kTune_FacingMin], t[kTune_FacingMax],
                                 t[kTune_FacingWeight]);
            }) &&
        add(t[kTune_OnScreenWeight],
            [&] {
                return InteractScore_Term(1.0f - OnScreen(zone), 1.0f - t[kTune_OnScreenMin],
                                          1.0f - t[kTune_OnScreenMax], t[kTune_OnScreenWeight]);
            }) &&
        add(t[kTune_LineOfSightWeight], [&] {
            const float at[3] = {zone.x, zone.y, zone.z};
            return UpdateLineOfSight(player, at);
        });
    if (!alive) return 0.0f;
    // Helps the present target keep its place when another zone scores about the same. It is added
    // after the terms, so it cannot rescue a zone that failed one.
    if (Has(kZoneCurrentTarget)) score += t[kTune_CurrentTargetWeight];
    const float at[3] = {zone.x, zone.y, zone.z};
    const float sphere = UpdateSphereTest(player, at);
    if (sphere == 0.0f) return 0.0f;
    return score + sphere;
}

// Needs the zone to have been selected already, unless it uses the secondary button. The score is
// worked out again because the state may have changed since selection; casts already cached are
// reused.
bool InteractZone::CanInteractNow() {
    return (Has(kZoneCurrentTarget) || Has(kZoneSecondaryButton)) && ComputeScore() > 0.0f;
}

bool InteractZone::TestShowPromptRange() {
    // A zero extent means the zone has no show range of its own, so the hint test decides instead.
    if (derived.showPromptXZDistanceSq == 0.0f || derived.showPromptYDistanceSq == 0.0f) return TestHint();
    if (IsUserBusy()) return false;
    InteractPlayerView player;
    if (!Player(&player) || Owner() == nullptr) return false;
    const V3 zone = ZonePosition(GetPromptMatrix());
    const V3 offset = Sub(FromArray(player.position), zone);
    const V3 flat = Horizontal(offset);
    if (Dot(flat, flat) > derived.showPromptXZDistanceSq || offset.y * offset.y > derived.showPromptYDistanceSq)
        return false;
    const float at[3] = {zone.x, zone.y, zone.z};
    return LineOfSightPasses(player, at);
}

// Needs the player within the hint range, inside the cone in front of the zone and with a clear
// path, and the zone sufficiently on screen. It does not look at the enabled or locked flags;
// callers handle those.
bool InteractZone::TestHint() {
    if (IsUserBusy()) return false;
    InteractPlayerView player;
    if (!Player(&player) || Owner() == nullptr) return false;
    const Mat44 matrix = GetPromptMatrix();
    const V3 zone = ZonePosition(matrix);
    const V3 offset = Sub(FromArray(player.position), zone);
    const V3 flat = Horizontal(offset);
    if (Dot(flat, flat) > derived.hintPromptXZDistanceSq || offset.y * offset.y > derived.hintPromptYDistanceSq)
        return false;
    // Both sides are cosines, so a smaller dot product means a wider angle, outside the cone. A
    // player exactly on the zone gives 0 and passes only if the limit is 0 or less.
    if (Dot(Normalised(ZoneForward(matrix)), Normalised(flat)) < derived.hintPromptCosHalfAngle) return false;
    if (OnScreen(zone) < tuning[kTune_OnScreenMax]) return false;
    const float at[3] = {zone.x, zone.y, zone.z};
    return LineOfSightPasses(player, at);
}

// Uses its own range and cone but no ray and no screen test, so a glint can show behind cover.
// Both glint extents must be above 0. IsBlocked comes last, after the cheaper rejections.
bool InteractZone::TestGlint() {
    if (!Has(kZoneEnabled) || Has(kZoneLocked) || IsUserBusy()) return false;
    if (!(derived.glintXZDistanceSq > 0.0f && derived.glintYDistanceSq > 0.0f)) return false;
    InteractPlayerView player;
    if (!Player(&player) || Owner() == nullptr) return false;
    const Mat44 matrix = GetPromptMatrix();
    const V3 zone = ZonePosition(matrix);
    const V3 offset = Sub(FromArray(player.position), zone);
    const V3 flat = Horizontal(offset);
    if (Dot(flat, flat) > derived.glintXZDistanceSq || offset.y * offset.y > derived.glintYDistanceSq) return false;
    if (Dot(Normalised(ZoneForward(matrix)), Normalised(flat)) < derived.glintCosHalfAngle) return false;
    return !IsBlocked();
}

// Prompts -----------------------------------------------------------------------------------

void* InteractZone::MarkerElement() const {
    goGameObject* object = Owner();
    if (object == nullptr) return nullptr;
    return g_world.markerElement != nullptr ? g_world.markerElement(object) : Marker_FindForGameObject(object);
}

void InteractZone::ShowPrompt(int32_t kind) {
    if (kind < 0 || kind >= kPromptKinds) return;
    // Each kind has its own bit: kinds 0 to 3 give 2, 4, 8 and 16.
    const uint8_t bit = uint8_t(2u << kind);
    // "normal" is re-added every time; the others once.
    if (kind != kPromptNormal && (promptFlags & bit) != 0) return;
    if (void* element = MarkerElement()) {
        if (g_world.addEntry != nullptr) g_world.addEntry(element, icons[kind], promptJointId, kInteractPromptEntryValue);
        else ZoneUnbuilt(kInteractSeam_MarkerEntries);
    }
    // Set even when the owner has no marker element, so the bit records that the prompt was asked
    // for, not that an entry exists. InteractZone_UpdateCullEntry reads it as visible.
    promptFlags |= bit;
}

void InteractZone::HidePrompt(int32_t kind) {
    if (kind < 0 || kind >= kPromptKinds) return;
    const uint8_t bit = uint8_t(2u << kind);
    if ((promptFlags & bit) == 0) return;
    if (void* element = MarkerElement()) {
        if (g_world.removeEntries != nullptr) g_world.removeEntries(element, icons[kind]);
        else ZoneUnbuilt(kInteractSeam_MarkerEntries);
    }
    promptFlags = uint8_t(promptFlags & ~bit);
}

namespace {
/// Shows or hides the icon object with its children, then switches its effect clients (mode 1
/// on, 2 off, 3 toggle) and marks the change for saving.
void SetIconObjectVisible(goGameObject* object, bool visible, int32_t mode) {
    if (object == nullptr) return;
    Go_SetVisible(object, visible, true, 0);
    constexpr int32_t kEffectClients = 13;
    (void)Go_SetClientsActive(object, mode, kEffectClients, true, kGoClientsEveryKind);
    Entity_MarkForSave(object, kEntityDirtyIconVisibility);
}
} // namespace

// The flag makes repeated calls cheap: the icon's visibility, its effect clients and the save mark
// are touched only on a change.
void InteractZone::ShowSparkle() {
    if ((promptFlags & kPromptSparkleShown) != 0) return;
    SetIconObjectVisible(sparkle, true, kGoClientsEnable);
    promptFlags |= kPromptSparkleShown;
}

void InteractZone::HideSparkle() {
    if ((promptFlags & kPromptSparkleShown) == 0) return;
    SetIconObjectVisible(sparkle, false, kGoClientsDisable);
    promptFlags = uint8_t(promptFlags & ~kPromptSparkleShown);
}

void InteractZone::HideAllPrompts() {
    for (int32_t k = 0; k < kPromptKinds; ++k) HidePrompt(k);
    HideSparkle();
}

void InteractZone::FindSparkleIcon() {
    if (!derived.HasGlintExtents() || sparkle != nullptr) return;
    goGameObject* object = Owner();
    if (object == nullptr) return;
    sparkle = goGameObject_FindClientByNameHash(object, kSparkleName, 0);
    // Marks the icon as shown as soon as it is found. Without this the first HideSparkle would
    // return early and leave the icon as it was.
    if (sparkle != nullptr) promptFlags |= kPromptSparkleShown;
}

// Picks at most one of locked, normal, unavailable, hint and sparkle, in falling priority, and
// hides the others on each path. canAct tells whether the user is free to act.
void InteractZone::UpdatePrompts(bool canAct) {
    if (!Has(kZoneEnabled) || (promptFlags & kPromptEnabled) == 0 || PhotoMode()) {
        HideAllPrompts();
        return;
    }
    if (Has(kZoneLocked)) {
        HidePrompt(kPromptNormal);
        HidePrompt(kPromptUnavailable);
        HidePrompt(kPromptHint);
        HideSparkle();
        if (TestShowPromptRange()) ShowPrompt(kPromptLocked);
        else HidePrompt(kPromptLocked);
        return;
    }
    HidePrompt(kPromptLocked);
    // canAct holds back only the player's ordinary zones; companion zones and those used from the
    // boat ignore it.
    const bool heldUnavailable = !canAct && !Has(kZoneSonInteract) && !Has(kZoneFromBoat);
    if (CanInteractNow() && !heldUnavailable) {
        ShowPrompt(kPromptNormal);
        HidePrompt(kPromptHint);
        HideSparkle();
        HidePrompt(kPromptUnavailable);
        return;
    }
    HidePrompt(kPromptNormal);
    if (TestShowPromptRange()) {
        // In range but not usable: the player sees the unavailable prompt in place of a hint or
        // sparkle.
        if (heldUnavailable || IsBlocked()) {
            HideSparkle();
            HidePrompt(kPromptHint);
            ShowPrompt(kPromptUnavailable);
            return;
        }
        HidePrompt(kPromptUnavailable);
        if (TestHint()) {
            ShowPrompt(kPromptHint);
            HideSparkle();
        } else {
            HidePrompt(kPromptHint);
            if (TestGlint()) ShowSparkle();
            else HideSparkle();
        }
        return;
    }
    HidePrompt(kPromptUnavailable);
    HidePrompt(kPromptHint);
    // Outside the show range a sparkle is the only thing left to show, and a held-back zone does
    // not get even that.
    if (TestGlint() && !heldUnavailable) ShowSparkle();
    else HideSparkle();
}

// Mode 0 runs the full choice. Mode 1 shows only the normal prompt or the hint and ignores canAct,
// the show range and the sparkle. Any other mode leaves the prompts as they are.
void InteractZone::UpdatePromptsForMode(bool canAct) {
    if (promptMode == 0) {
        UpdatePrompts(canAct);
        return;
    }
    if (promptMode != 1) return;
    if (Has(kZoneEnabled) && (promptFlags & kPromptEnabled) != 0 && !PhotoMode()) {
        if (CanInteractNow()) {
            ShowPrompt(kPromptNormal);
            HidePrompt(kPromptHint);
        } else {
            HidePrompt(kPromptNormal);
            HidePrompt(kPromptUnavailable);
            if (TestHint()) ShowPrompt(kPromptHint);
            else HidePrompt(kPromptHint);
        }
        return;
    }
    HideAllPrompts();
}

void InteractZone::UpdateIfOwnerAlive(bool canAct) {
    if (Owner() == nullptr) {
        // Forgets the id, so later Owner() calls return null without a lookup.
        owner = 0;
        return;
    }
    UpdatePromptsForMode(canAct);
}

// --- the zone system ------------------------------------------------------------------------

void InteractZone_UpdateCullEntry(InteractZone* zone, InteractCullEntry* entry) {
    // The mask covers the four prompt bits (2, 4, 8 and 16) and 0x20.
    const bool visible = (zone->promptFlags & 0x3E) != 0;
    const bool wasVisible = entry->visible != 0;
    entry->visible = visible ? 1 : 0;
    // While a zone stays visible its distance is not tested, so the matrix need not be fetched. On
    // the update where it turns hidden the position and radius are refreshed, ready for the next
    // distance test.
    if (wasVisible && visible) return;
    const Mat44 matrix = zone->GetPromptMatrix();
    entry->x = Mat44_Get(matrix, 3, 0);
    entry->z = Mat44_Get(matrix, 3, 2);
    float r = 0.0f;
    const InteractZoneTargeting& d = zone->derived;
    // The widest of the three ranges, so that no test is cut off early: squares of 25, 100 and 16
    // store 100, a reach of 10.
    for (float v : {d.showPromptXZDistanceSq, d.hintPromptXZDistanceSq, d.glintXZDistanceSq})
        if (v > r) r = v;
    entry->radiusSq = r;
}

// Sides start at 0 and the comparison is strict, so a zone scoring 0 is not chosen and a tie keeps
// the earlier candidate. Either result can be null. Only the candidates passed in have their
// target flag updated.
InteractSelection InteractZones_SelectBest(InteractZone* const* candidates, int32_t count) {
    InteractSelection best = {nullptr, nullptr};
    float playerBest = 0.0f, companionBest = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        InteractZone* zone = candidates[i];
        if (zone == nullptr) continue;
        zone->ResetCaches();
        const float score = zone->ComputeScore();
        // Cleared only after scoring, since ComputeScore adds the bonus for the present target.
        // With a bonus of 0.5, the old target at 4.0 counts as 4.5 and holds off a rival at 4.3.
        zone->Set(kZoneCurrentTarget, false);
        const bool companion = zone->Has(kZoneSonInteract);
        float& side = companion ? companionBest : playerBest;
        if (score > side) {
            side = score;
            (companion ? best.companion : best.player) = zone;
        }
    }
    if (best.player != nullptr) best.player->Set(kZoneCurrentTarget, true);
    if (best.companion != nullptr) best.companion->Set(kZoneCurrentTarget, true);
    return best;
}

// Fills out with nearby zones and returns how many, stopping quietly at capacity. Only horizontal
// distance is tested.
int32_t InteractZones_CollectCandidates(float x, float z, InteractZone** out, int32_t capacity) {
    int32_t n = 0;
    for (int32_t i = 0; i < g_zones.count && n < capacity; ++i) {
        InteractCullEntry& entry = g_zones.cull[i];
        InteractZone* zone = g_zones.zones[i];
        const float dx = x - entry.x, dz = z - entry.z;
        // A zone with a prompt showing passes at any distance, so the caller still receives it
        // after the player walks away and can hide the prompt.
        if (entry.visible == 0 && dx * dx + dz * dz > entry.radiusSq) continue;
        InteractZone_UpdateCullEntry(zone, &entry);
        out[n++] = zone;
    }
    return n;
}

// Drops the player's current target and redraws its prompts as if the player could not act. It
// stops at the first match and leaves companion targets alone.
void InteractZones_RefreshPlayerTarget() {
    for (int32_t i = 0; i < g_zones.count; ++i) {
        InteractZone* zone = g_zones.zones[i];
        if (!zone->Has(kZoneCurrentTarget) || zone->Has(kZoneSonInteract)) continue;
        zone->Set(kZoneCurrentTarget, false);
        zone->UpdatePromptsForMode(false);
        return;
    }
}

int32_t InteractZones_ActiveCount() {
    return g_zones.count;
}
InteractZone* InteractZones_Active(int32_t index) {
    return index >= 0 && index < g_zones.count ? g_zones.zones[index] : nullptr;
}
int32_t InteractZones_IndexOf(const InteractZone* zone) {
    if (zone == nullptr) return -1;
    for (int32_t i = 0; i < g_zones.count; ++i)
        if (g_zones.zones[i] == zone) return i;
    return -1;
}
// Moves the last zone into the gap, keeping both arrays in step. Order is not kept, so an index or
// cull entry pointer taken earlier may now refer to another zone; a loop that removes while
// counting up must visit the same index again.
void InteractZones_RemoveAt(int32_t index) {
    if (index < 0 || index >= g_zones.count) return;
    const int32_t last = --g_zones.count;
    g_zones.zones[index] = g_zones.zones[last];
    g_zones.cull[index] = g_zones.cull[last];
    g_zones.zones[last] = nullptr;
    if (g_zones.count < kInteractZoneCapacity) g_zones.fullLogged = false;
}
InteractCullEntry* InteractZones_CullEntry(int32_t index) {
    return index >= 0 && index < g_zones.count ? &g_zones.cull[index] : nullptr;
}

// Empties the list and the button state but keeps the default tuning. The zones themselves are not
// told: their prompts and handles stay until they are released on their own.
void InteractZones_Reset() {
    const dc::tInteractTargetingParameters* defaults = g_zones.defaults;
    g_zones = ZoneSystem{};
    g_zones.defaults = defaults;
}

// The companion's button ----------------------------------------------------------------------

void InteractZones_SetCurrentCompanionZone(InteractZone* zone) {
    g_zones.companionZone = zone;
}
void InteractZones_RequestSonButton() {
    g_zones.buttonPressed = true;
}
void InteractZones_RequestSonButtonOccupied() {
    g_zones.buttonPressedOccupied = true;
}
void InteractZones_ResetSonButton() {
    g_zones.buttonPressed = g_zones.buttonPressedOccupied = g_zones.buttonHandled = false;
}
// True from the request until the second InteractZones_HandleSonButton call after it: the first
// call turns pressed into handled, the next one clears handled.
bool InteractZones_IsSonInteractStarting() {
    return g_zones.buttonPressed || g_zones.buttonHandled;
}
bool InteractZones_SonCanInteract() {
    return g_zones.companionZone != nullptr;
}

namespace {
void CompanionHook(const char* hook, goGameObject* owner) {
    if (g_world.companionHook == nullptr) {
        ZoneUnbuilt(kInteractSeam_CompanionHook);
        return;
    }
    g_world.companionHook(hook, owner);
}
goGameObject* Resolve(uint64_t id) {
    if (id == 0) return nullptr;
    return g_world.resolve != nullptr ? g_world.resolve(id) : GameObjectId_Resolve(id);
}
} // namespace

goGameObject* InteractZones_ResolveOwner(uint64_t ownerId) {
    return Resolve(ownerId);
}

// Consumes at most one kind of request per call. An ordinary press comes first, and an occupied
// press made at the same time waits for the next call.
void InteractZones_HandleSonButton() {
    g_zones.buttonHandled = false;
    if (g_zones.buttonPressed) {
        g_zones.buttonPressed = false;
        g_zones.buttonHandled = true;
        InteractZone* zone = g_zones.companionZone;
        goGameObject* owner = zone != nullptr ? Resolve(zone->owner) : nullptr;
        // The press is used up even if this fails, so pressing without a valid companion target
        // does nothing later.
        if (zone != nullptr && zone->Has(kZoneCurrentTarget) && zone->Has(kZoneSonInteract) && owner != nullptr)
            CompanionHook("OnSonInteractButtonPressed", owner);
        return;
    }
    if (!g_zones.buttonPressedOccupied) return;
    g_zones.buttonPressedOccupied = false;
    for (int32_t i = 0; i < g_zones.count; ++i) {
        InteractZone* zone = g_zones.zones[i];
        goGameObject* owner = Resolve(zone->owner);
        if (!zone->Has(kZoneEnabled) || owner == nullptr || !zone->Has(kZoneSonInteract)) continue;
        // Reaches only zones the companion cannot use right now but whose hint test passes.
        // Several zones may qualify, and each one's owner gets the call.
        if (zone->CanInteractNow() || !zone->TestHint()) continue;
        CompanionHook("OnSonInteractButtonPressedWhileOccupied", owner);
    }
}
