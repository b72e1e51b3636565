// Interaction zones: spots on game objects where the hero (or, for companion zones, the
// companion) can interact. Each zone keeps its tuning, flags and tags; the zone system keeps the
// active list of up to 1,024 zones with a cull circle each, scores the candidates against the
// player's place and facing, the camera and the screen, picks the best zone of each side, and
// keeps the world prompts ("normal", "unavailable", "locked", "hint") and the sparkle in step
// with what the player can do. What the zones read of the player, the camera, collision, the
// interface and Lua comes through InteractWorldHooks. Main thread.
//
//   auto* zone = new InteractZone(chestId, "Lid", 0);
//   zone->Register();                                       // scored from the next selection on
//   InteractZone* candidates[] = {zone};
//   InteractSelection best = InteractZones_SelectBest(candidates, 1);
//   zone->UpdatePromptsForMode(true);
#pragma once

#include "core/math/mat44.h"
#include "script/interact_targeting.h"

#include <cstdint>

class goGameObject;
class wadContext;

// --- the world the zones read ---------------------------------------------------------------

/// What a score needs of the player.
struct InteractPlayerView {
    bool deadOrDying = false;
    float position[3] = {};
    float forward[3] = {0.0f, 0.0f, -1.0f};
    int32_t groundedState = 1; // 1 or 2: grounded
    bool inTraversal = false;
    float capsuleHeight = 0.0f;
    bool busy = false; // the object the player interacts with resolves to a live object
};
struct InteractCompanionView {
    bool available = true; // goSoldier::IsAvailable for index 4
    bool busy = false;
};

/// A null member is a seam: it answers the neutral value written beside it.
struct InteractWorldHooks {
    bool (*player)(InteractPlayerView* out);        // false: no player (null: none)
    bool (*companion)(InteractCompanionView* out);  // false: no companion (null: none)
    bool (*cameraForward)(float out[3]);            // the main camera's -Z (null: none, (0, 0, -1))
    float (*onScreenWeight)(const float point[3]);  // 0..1 in the main view (null: 0)
    bool (*photoMode)();                            // null: false
    bool (*criticalBanterPlaying)();                // null: false
    /// True when nothing is hit from `from` to `to` ignoring the owner: a closest-hit ray for
    /// radius 0, else a swept sphere (filtered). Null: clear.
    bool (*castClear)(goGameObject* owner, const float from[3], const float to[3], float radius);
    goGameObject* (*resolve)(uint64_t objectId); // null: GameObjectId_Resolve
    /// The owner's UI marker element: its soldier's own one, else Marker_FindForGameObject.
    /// Null: Marker_FindForGameObject.
    void* (*markerElement)(goGameObject* owner);
    /// The UI marker element's entries (`element` is the owner's UIMarkerElement). Null: nothing.
    void (*addEntry)(void* element, uint64_t iconId, uint64_t jointId, int32_t value);
    void (*removeEntries)(void* element, uint64_t iconId);
    /// The companion creature's Lua hook with an owner object. Null: nothing.
    void (*companionHook)(const char* hook, goGameObject* owner);
    void (*unbuilt)(int32_t which);
};
enum eInteractSeam : int32_t {
    kInteractSeam_Player,
    kInteractSeam_Camera,
    kInteractSeam_OnScreen,
    kInteractSeam_Collision,
    kInteractSeam_MarkerEntries,
    kInteractSeam_CompanionHook,
};
void InteractWorldHooks_Install(const InteractWorldHooks* hooks);
/// The hooks installed now (a check that swaps them puts these back).
const InteractWorldHooks& InteractWorldHooks_Installed();

// --- the zone -------------------------------------------------------------------------------

/// Tuning values in zone order (angles in radians).
enum eInteractTuning : int32_t {
    kTune_HintXZ,
    kTune_HintY,
    kTune_HintAngle,
    kTune_GlintXZ,
    kTune_GlintY,
    kTune_GlintAngle,
    kTune_ShowPromptXZ,
    kTune_ShowPromptY,
    kTune_YMin,
    kTune_YMax,
    kTune_YWeight,
    kTune_XZMin,
    kTune_XZMax,
    kTune_XZWeight,
    kTune_InteractFrontMin,
    kTune_InteractFrontMax,
    kTune_InteractFrontWeight,
    kTune_PlayerFrontMin,
    kTune_PlayerFrontMax,
    kTune_PlayerFrontWeight,
    kTune_CameraFrontMin,
    kTune_CameraFrontMax,
    kTune_CameraFrontWeight,
    kTune_FacingMin, // player-front against interact-front
    kTune_FacingMax,
    kTune_FacingWeight,
    kTune_OnScreenMin,
    kTune_OnScreenMax,
    kTune_OnScreenWeight,
    kTune_LineOfSightWeight,
    kTune_CurrentTargetWeight,
    kTuneCount
};
/// The script keys of the tuning values, in zone order.
extern const char* const kInteractTuningKeys[kTuneCount];

// State flags.
constexpr uint8_t kZoneCurrentTarget = 0x01;
constexpr uint8_t kZoneSecondaryButton = 0x02;
constexpr uint8_t kZoneRequiresSonUnoccupied = 0x04;
constexpr uint8_t kZoneEnabled = 0x08;
constexpr uint8_t kZoneLocked = 0x10;
constexpr uint8_t kZoneFilteredOut = 0x20;
constexpr uint8_t kZoneFromBoat = 0x40;
constexpr uint8_t kZoneSonInteract = 0x80;
// Prompt flags: bit 1 + kind for the four prompts.
constexpr uint8_t kPromptEnabled = 0x01;
constexpr uint8_t kPromptSparkleShown = 0x20;
constexpr uint8_t kPromptCarryAllowed = 0x40;
constexpr uint8_t kPromptTraversalAllowed = 0x80;
// Requirement flags.
constexpr uint8_t kRequireGrounded = 0x01;
constexpr uint8_t kRequireBanterComplete = 0x02;
constexpr uint8_t kRequireLineOfSight = 0x04;
constexpr uint8_t kRequireSphereTest = 0x08;
constexpr uint8_t kRequireHoldsHandle = 0x10;

enum eInteractPrompt : int32_t { kPromptNormal, kPromptUnavailable, kPromptLocked, kPromptHint, kPromptKinds };
constexpr int32_t kInteractTagSlots = 11;
constexpr int32_t kInteractTagLimit = 10;
constexpr float kInteractSphereRadius = 0.3f;
constexpr int32_t kInteractPromptEntryValue = 32;

class InteractZone {
public:
    /// Owner, tuning from the default record, the prompt joint by name, the four default icons,
    /// enabled with its prompt enabled, a typed handle of the zone class.
    InteractZone(uint64_t ownerId, const char* promptJointName, uint8_t zoneType);
    /// Unregistered (its prompts hidden) and its handle released.
    ~InteractZone();
    InteractZone(const InteractZone&) = delete;
    InteractZone& operator=(const InteractZone&) = delete;

    /// The 31 values in zone order; the derived squares and cosines and the sparkle follow.
    void ApplyTuning(const float values[kTuneCount]);
    void SetPromptJointName(const char* name);
    void SetPromptIcon(int32_t kind, const char* iconName);
    uint64_t GetPromptIcon(int32_t kind) const;
    void ResetPromptIcons();
    /// "<null>" when the owner does not resolve.
    const char* GetOwnerName() const;

    // Tags: names hashed without case; a missing or empty name is tag 0, kept apart.
    void AddTag(const char* name);
    void RemoveTag(const char* name);
    bool HasTag(const char* name) const;
    bool HasTagRoom() const;
    void ClearTags();

    /// False (logged) on a full active list: the zone then lives on unscored.
    bool Register();
    void Unregister();
    void ReleaseHandle();

    float ComputeScore();
    bool CanInteractNow();
    bool IsInteractable() { return ComputeScore() > 0.0f; }
    bool TestShowPromptRange();
    bool TestHint();
    /// The zone's typed handle: the one it holds, else the tracked one of the zone class that
    /// names it, else a new one.
    uint64_t GetHandle();
    bool TestGlint();
    bool IsBlocked();
    bool IsUserBusy() const;
    Mat44 GetPromptMatrix() const;
    void ResetCaches() {
        lineOfSight = -1.0f;
        sphereTest = -1.0f;
    }

    void ShowPrompt(int32_t kind);
    void HidePrompt(int32_t kind);
    void ShowSparkle();
    void HideSparkle();
    void HideAllPrompts();
    void UpdatePrompts(bool canAct);
    void UpdatePromptsForMode(bool canAct);
    void UpdateIfOwnerAlive(bool canAct);
    void FindSparkleIcon();

    bool Has(uint8_t bit) const { return (stateFlags & bit) != 0; }
    bool IsEnabled() const { return Has(kZoneEnabled); }
    bool IsLocked() const { return Has(kZoneLocked); }
    bool IsSonInteract() const { return Has(kZoneSonInteract); }
    void Set(uint8_t bit, bool on) { stateFlags = on ? uint8_t(stateFlags | bit) : uint8_t(stateFlags & ~bit); }
    bool PromptShown(int32_t kind) const { return (promptFlags & (2u << kind)) != 0; }

    uint64_t owner;
    uint64_t tags[kInteractTagSlots] = {};
    uint8_t tagCount = 0;
    bool hasZeroTag = false;
    uint64_t promptJointId = 0;
    float tuning[kTuneCount] = {};
    InteractZoneTargeting derived; // the hint, glint and show-prompt squares and cone cosines
    goGameObject* sparkle = nullptr;
    uint8_t zoneType;
    int16_t promptJointIndex = -1;
    uint32_t promptMode = 0; // 0 interact prompt, 1 combat prompt
    uint64_t icons[kPromptKinds] = {};
    float lineOfSight = -1.0f;
    float sphereTest = -1.0f;
    float playerMaxYDifference = -1.0f;
    uint8_t stateFlags = kZoneEnabled;
    uint8_t promptFlags = kPromptEnabled;
    uint8_t requirementFlags = kRequireHoldsHandle;
    uint64_t handle = 0;

private:
    goGameObject* Owner() const;
    float UpdateLineOfSight(const InteractPlayerView& player, const float zone[3]);
    float UpdateSphereTest(const InteractPlayerView& player, const float zone[3]);
    bool LineOfSightPasses(const InteractPlayerView& player, const float zone[3]);
    void* MarkerElement() const;
};

// --- the zone system ------------------------------------------------------------------------

constexpr int32_t kInteractZoneCapacity = 1024;
struct InteractCullEntry {
    float x, z;
    float radiusSq;
    uint8_t visible;
};
struct InteractSelection {
    InteractZone* player;
    InteractZone* companion;
};

/// The default tuning in zone order (angles turned into radians); zeros without the record.
void InteractZoneTuning_InitDefaults(float out[kTuneCount]);
/// The zone order of a targeting record.
void InteractZoneTuning_FromRecord(const dc::tInteractTargetingParameters& record, float out[kTuneCount]);
/// The default record from the permanent package (null: "R_Perm" by name), type 175; the cull
/// entries cleared.
void InteractZones_LoadDefaults(wadContext* permanent = nullptr);
/// Sets the default record (null: none) and clears the cull entries.
void InteractZones_SetDefaults(const dc::tInteractTargetingParameters* record);

void InteractZone_UpdateCullEntry(InteractZone* zone, InteractCullEntry* entry);
/// Caches reset, scores computed (seeing last frame's current-target bit), the bit cleared; the
/// strictly greater score wins each side; the winners get the bit.
InteractSelection InteractZones_SelectBest(InteractZone* const* candidates, int32_t count);
/// The active zones whose entry is visible or whose cull circle holds the point, their entries
/// refreshed first; at most `capacity` of them into `out`. Their count.
int32_t InteractZones_CollectCandidates(float x, float z, InteractZone** out, int32_t capacity);
void InteractZones_RefreshPlayerTarget();

/// The object of an owner id (the world hooks' resolve, else GameObjectId_Resolve); null for 0.
goGameObject* InteractZones_ResolveOwner(uint64_t ownerId);
int32_t InteractZones_ActiveCount();
InteractZone* InteractZones_Active(int32_t index);
InteractCullEntry* InteractZones_CullEntry(int32_t index);
/// The active list emptied (prompts left as they are), the button flags cleared.
void InteractZones_Reset();

// The companion's interaction button.
void InteractZones_SetCurrentCompanionZone(InteractZone* zone);
/// The zone's place in the active list, or -1.
int32_t InteractZones_IndexOf(const InteractZone* zone);
/// Takes the zone at the index out: the last zone (and its cull entry) moves into its place.
/// Nothing for an index outside the list. The zone itself is left as it is.
void InteractZones_RemoveAt(int32_t index);
void InteractZones_RequestSonButton();
void InteractZones_RequestSonButtonOccupied();
void InteractZones_ResetSonButton();
void InteractZones_HandleSonButton();
bool InteractZones_IsSonInteractStarting();
bool InteractZones_SonCanInteract();

/// The unsigned angle between two xyz vectors (normalised unless shorter than 1e-15).
float Vec_AngleBetween(const float a[3], const float b[3]);
/// (1 - (clamp(value, min, max) - min) / (max - min)) x weight.
float InteractScore_Term(float value, float minimum, float maximum, float weight);
