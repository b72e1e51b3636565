// The look-at system: one record for the whole program where scripts register what creatures may
// look at (targets in named categories with a priority level, private targets, forced targets,
// per-creature priority overrides) and where each creature's head-tracking entry lives. Each
// frame LookAt_Update picks for a few creatures the best visible target and the head-tracking
// animation reads the result through LookAt_GetInfo. What the system needs of the game (which ids
// are live, soldiers' head limits, head joints, sight rays, the camera) it asks a LookAtWorld.
// Main thread; off it only LookAt_HasEntry and LookAt_GetInfo are called, never beside
// LookAt_Update.
//
//   ai::LookAtSystem* s = ai::LookAt_GetSystem();
//   ai::LookAt_SetWorld(&world);
//   int64_t h = ai::LookAt_AddTarget(s, 0, shrineId, offset, ai::LookAt_FindCategory(s, hash), -1, 1, 1);
//   ai::LookAt_Update(s);                       // once a frame, after the game objects
#pragma once

#include "framework/containers/fixed_dictionary.h"

#include <cstdint>

struct lua_State;

namespace ai {

constexpr int32_t kLookAtMaxCategories = 8;
constexpr int32_t kLookAtTargetsPerCategory = 32;
constexpr int32_t kLookAtLevels = 6;
constexpr int32_t kLookAtLevelListSize = 16;
constexpr int32_t kLookAtMaxCandidates = 16;
constexpr int32_t kLookAtSizingBase = 64;
constexpr int32_t kLookAtNodeCount = 8 * kLookAtSizingBase; // 512
constexpr uint16_t kLookAtNoNode = 0xFFFF;
constexpr uint64_t kLookAtEntrySlots = 92; // 64 x 1.4285715, truncated, plus one
constexpr uint64_t kLookAtCategorySlots = 12;
constexpr float kLookAtNoTargetAngle = -181.0f;

/// The head-tracking parameters of an entry, in its order.
enum eLookAtParam : int32_t {
    kMaxHeadRightTurnAngle,
    kMaxHeadLeftTurnAngle,
    kMaxHeadTiltFwdAngle,
    kMaxHeadTiltBackAngle,
    kChestInfluence,
    kHeadInfluence,
    kHeadRollDamping,
    kHeadPitchDamping,
    kChestPitchDamping,
    kTargetAngleOffset,
    kEaseInSpeed,
    kEaseOutSpeed,
    kNeckAngularAccel,
    kNeckMaxAngularVel,
    kLookAtParamCount
};

/// A soldier's look-at fields (its tSoldier data), the defaults of its entry.
struct LookAtSoldierData {
    float MaxHeadLeftTurnAngle = 0, MaxHeadRightTurnAngle = 0, MaxHeadTiltFwdAngle = 0,
          MaxHeadTiltBackAngle = 0;
    float NeckAngularAccel = 0, NeckMaxAngularVel = 0;
    float HeadLookAtInfluenceFactor = 0, ChestLookAtInfluenceFactor = 0;
    float HeadLookAtRollDamping = 0, HeadLookAtPitchDamping = 0, ChestLookAtPitchDamping = 0;
    float EaseInSpeed = 0, EaseOutSpeed = 0;
};
/// The default of one parameter from the soldier data (TargetAngleOffset: 0).
float LookAt_SoldierDefault(const LookAtSoldierData& soldier, eLookAtParam param);

/// A rigid frame: axis rows x, y, z and the position; a creature faces its local -z.
struct LookAtFrame {
    float axis[3][3];
    float position[3];
};

/// One soldier of the frame's walk, in the typed-handle registry's order.
struct LookAtSoldierInfo {
    uint64_t id;
    bool playerSide;      // the player's creature or the companion (round-robin group A)
    uint64_t fightTarget; // the goAI's wanted target's object id, 0 when none
    float frameTime;      // its own frame step
};
constexpr int32_t kLookAtMaxSoldiers = 256;

/// What the system asks of the game. The engine installs one; tests install doubles.
class LookAtWorld {
public:
    virtual ~LookAtWorld() = default;
    /// The object pools resolve the id to an object.
    virtual bool IsLive(uint64_t id) = 0;
    /// A live id whose object has a soldier: its look-at data.
    virtual bool SoldierData(uint64_t id, LookAtSoldierData* out) = 0;
    /// The world position of the object's "JOHead1" (joint 0 without it); false without a skeleton.
    virtual bool HeadPosition(uint64_t id, float out[3]) = 0;
    /// The world frame of the object's soldier (its own or the first up its attachment chain).
    virtual bool SoldierFrame(uint64_t id, LookAtFrame* out) = 0;
    /// A sight ray from `from` to `to`: true when it hits nothing, or the first body hit is the
    /// target object's or its parent's.
    virtual bool LineOfSight(uint64_t self, uint64_t target, const float from[3], const float to[3]) = 0;
    /// The point projected through the current camera view, screen centre at (0.5, 0.5).
    virtual bool ProjectToScreen(const float point[3], float* x, float* y) = 0;
    /// The z axis of the current camera view's world matrix.
    virtual bool CameraViewZ(float out[3]) = 0;
    virtual float LevelClock() = 0;
    virtual bool InCombat() = 0;
    /// The player controller's creature id (0 when none); whether a player controller exists.
    virtual uint64_t PlayerId(bool* hasPlayerController) = 0;
    /// The live soldiers in walk order (at most `capacity`).
    virtual int32_t Soldiers(LookAtSoldierInfo* out, int32_t capacity) = 0;
};
/// Installs the world (null: none; the update and the queries that need the game do nothing).
void LookAt_SetWorld(LookAtWorld* world);
LookAtWorld* LookAt_World();

struct LookAtTargetSlot {
    uint64_t handle = 0; // counter value in bits 0-31, category in bits 48-63
    uint64_t ownerId = 0;
    uint64_t targetId = 0;
    float offset[4] = {};
    int32_t category = 0;
    int32_t level = 0; // the level it was gathered under this frame
    float maxBoxWidth = 0, maxBoxHeight = 0;
    float boxWidth = 0, boxHeight = 0;
    float maxDistance = -1;
};

struct alignas(16) LookAtEntry {
    float targetOffset[4];
    uint64_t currentTarget;
    uint64_t forcedTarget;
    uint64_t savedForcedTarget;
    LookAtTargetSlot* chosenSlot;
    float params[kLookAtParamCount];
    float switchTimer;
    uint16_t overrideHead;
    uint8_t enabled;
    uint8_t cameraHeadTrack;
    uint16_t scriptNodes; // running SCR_EnableLookAt nodes of the creature
    uint8_t reserved[14];
};
static_assert(sizeof(LookAtEntry) == 128);

struct LookAtOverrideNode {
    int32_t level;
    uint32_t id;
    uint16_t next;
    uint8_t category;
};
static_assert(sizeof(LookAtOverrideNode) == 12);

struct LookAtCandidate {
    float position[4];
    int32_t index;
    float score;
    uint8_t padding[8];
};
static_assert(sizeof(LookAtCandidate) == 32);

struct LookAtSettings {
    float IdleLookAtTimer = 2.0f;
    float ReengageAngle = 20.0f;
    float DisengageScreenPercent = 0.8f;
    float MinTargetEngageBoxSize = 0.1f;
    float ExtraMaxAngleForCamera = 35.0f;
    int32_t MaxLookAtDistance = 30;
    int32_t DiffPerPriority = 5;
};

struct LookAtLevelList {
    uint64_t count;
    int32_t categories[kLookAtLevelListSize];
};

using LookAtCategoryDictionary = FixedDictionary<uint64_t, int32_t>;
using LookAtEntryTable = FixedDictionary<uint64_t, LookAtEntry>;

struct alignas(16) LookAtSystem {
    int32_t combatCategory = -1;
    int32_t sizingBase = kLookAtSizingBase;
    uint64_t playerId = 0;
    float cameraLookDirection[4] = {};
    LookAtSettings settings;
    int32_t handleCounter = 0;
    uint32_t categoryCount = 0;
    uint8_t cameraHeadTrackActive = 0;
    float cameraIdleTimer = 0;
    uint8_t updatedThisFrame = 0;
    int32_t targetCounts[kLookAtMaxCategories] = {};
    int32_t cursorA = 0, cursorB = 0;
    uint64_t categoryHashes[kLookAtMaxCategories] = {};
    LookAtCategoryDictionary::Slot categorySlots[kLookAtCategorySlots];
    LookAtCategoryDictionary categories{categorySlots, kLookAtCategorySlots - 1};
    int32_t categoryLevels[kLookAtMaxCategories] = {};
    LookAtTargetSlot targets[kLookAtMaxCategories][kLookAtTargetsPerCategory];
    int32_t nodeCount = kLookAtNodeCount;
    LookAtOverrideNode nodes[kLookAtNodeCount];
    uint16_t firstFreeNode = 0;
    LookAtEntryTable::Slot entrySlots[kLookAtEntrySlots];
    LookAtEntryTable entries{entrySlots, kLookAtEntrySlots - 1};
    uint32_t overrideIdCounter = 0;
    LookAtLevelList levels[kLookAtLevels] = {};
    bool configured = false;
};

// Creation and reset.
LookAtSystem* LookAt_GetSystem();
void LookAt_Construct(LookAtSystem* s);
/// Targets, overrides and entries emptied; settings, categories and the configured flag stay.
void LookAt_Reset(LookAtSystem* s);

// Ids: usable = bit 0 set and no sub-object bits; live = the world resolves it.
bool LookAt_IsUsable(uint64_t id);
bool LookAt_IsLive(uint64_t id);

// Entries.
/// The entry, made when absent (soldier defaults for a live soldier); null only when the table is
/// full (logged): such a creature has no look-at this frame.
LookAtEntry* LookAt_EnsureEntry(LookAtSystem* s, uint64_t id);
LookAtEntry* LookAt_FindEntry(LookAtSystem* s, uint64_t id);
bool LookAt_HasEntry(const LookAtSystem* s, uint64_t id);
void LookAt_RemoveEntry(LookAtSystem* s, uint64_t id);

// Categories and targets.
/// The category of a name hash, -1 for a name the settings did not define (logged once per name).
int32_t LookAt_FindCategory(const LookAtSystem* s, uint64_t nameHash);
/// Returns the handle (the counter advances on every call); a full or unknown category stores
/// nothing.
int64_t LookAt_AddTarget(LookAtSystem* s, uint64_t ownerId, uint64_t targetId, const float offset[4],
                         int32_t category, float maxDistance, float boxWidth, float boxHeight);
void LookAt_RemoveTarget(LookAtSystem* s, int64_t handle);
LookAtTargetSlot* LookAt_AllocTargetSlot(LookAtSystem* s, int32_t category);
bool LookAt_CategoryHasTarget(const LookAtSystem* s, int32_t category, uint64_t targetId);

// Forced targets.
void LookAt_SetForcedTarget(LookAtSystem* s, uint64_t id, uint64_t targetId, bool save);
void LookAt_RestoreForcedTarget(LookAtSystem* s, uint64_t id, bool restore);

// Priority overrides.
int32_t LookAt_AddPriorityOverride(LookAtSystem* s, uint64_t creatureId, int32_t category, int32_t level);
void LookAt_RemovePriorityOverride(LookAtSystem* s, uint64_t creatureId, int32_t overrideId);
const LookAtOverrideNode* LookAt_FindOverrideList(LookAtSystem* s, uint64_t creatureId);
int32_t LookAt_NodePop(LookAtSystem* s);
void LookAt_NodePush(LookAtSystem* s, uint16_t index);
void LookAt_InitNodePool(LookAtSystem* s);

/// A tActionEnableLookAt record's values in its order (NeckAngularAccel ... EaseOutSpeed), each
/// applied when its _IsNull byte is 0.
struct LookAtActionOverrides {
    float value[kLookAtParamCount] = {};
    uint8_t isNull[kLookAtParamCount] = {};
};
/// The entry parameter of each action field.
extern const eLookAtParam kLookAtActionOrder[kLookAtParamCount];

// Head-tracking parameters and the enabled mark.
void LookAt_Enable(LookAtSystem* s, uint64_t id);
/// A script node starts on the creature: the first one enables its look-at and applies the
/// node's overrides; nested ones only count.
void LookAt_PushScriptNode(LookAtSystem* s, uint64_t id, const LookAtActionOverrides& overrides);
/// A script node stops: the last one disables the creature's look-at.
void LookAt_PopScriptNode(LookAtSystem* s, uint64_t id);
void LookAt_ApplyOverrides(LookAtEntry* entry, const LookAtActionOverrides& overrides);
void LookAt_Disable(LookAtSystem* s, uint64_t id);
void LookAt_ResetHeadTrack(LookAtEntry* entry, uint64_t id);
void LookAt_ResetEaseOut(LookAtEntry* entry, uint64_t id);
void LookAt_ResetParam(LookAtEntry* entry, uint64_t id, eLookAtParam param);
bool LookAt_IsEnabled(const LookAtEntry* entry);
void LookAt_SetCameraHeadTrackActive(LookAtSystem* s, bool active);

// The settings from Lua: the categories table at stack index 1, the settings table at 2. Once
// per run. Raises a Lua argument error for a ninth pair or a level outside 0-5.
int LookAt_ApplyStaticInfo(lua_State* L, LookAtSystem* s);

// Target switching.
bool LookAt_CanSwitchTarget(LookAtSystem* s, uint64_t id, float frameTime);
void LookAt_CommitChoice(LookAtSystem* s, uint64_t id, uint64_t targetId, const float offset[4],
                         float frameTime, LookAtTargetSlot* slot);
void LookAt_DropTarget(LookAtSystem* s, uint64_t id, float frameTime);
void LookAt_RemoveStale(LookAtSystem* s);

// Angles, in degrees; negative toward the creature's +x (horizontal), positive upward (vertical).
float LookAt_HorizontalAngleTo(const LookAtFrame& frame, const float point[3]);
float LookAt_VerticalAngleTo(const LookAtFrame& frame, const float head[3], const float point[3]);
/// -181 when the creature looks at nothing (its entry is made).
float LookAt_GetHorizontalAngle(LookAtSystem* s, uint64_t id);
float LookAt_GetVerticalAngle(LookAtSystem* s, uint64_t id);

// The per-frame choice.
struct LookAtInfo {
    float targetOffset[4];
    float cameraLookDirection[4];
    uint64_t targetId;
    float MaxHeadLeftTurnAngle, MaxHeadRightTurnAngle, MaxHeadTiltFwdAngle, MaxHeadTiltBackAngle;
    float ChestInfluence, HeadInfluence, TargetAngleOffset;
    float HeadRollDamping, HeadPitchDamping, ChestPitchDamping;
    float EaseInSpeed, EaseOutSpeed, NeckMaxAngularVel, NeckAngularAccel;
    uint8_t forced;
    uint8_t cameraHeadTrackActive;
    uint8_t updated;
};
void LookAt_Update(LookAtSystem* s);
/// Cleared; filled from the creature's entry when it has one (no entry is made).
void LookAt_GetInfo(const LookAtSystem* s, uint64_t id, LookAtInfo* out);
LookAtTargetSlot* LookAt_ChooseTarget(LookAtSystem* s, uint64_t id, float frameTime,
                                      LookAtTargetSlot** candidates, int32_t count, uint64_t* outTarget);
int32_t LookAt_CollectCandidates(LookAtSystem* s, int32_t category, uint64_t id, LookAtTargetSlot** list,
                                 int32_t* count);
bool LookAt_IsCandidateValid(LookAtSystem* s, const LookAtTargetSlot* slot, uint64_t id);
bool LookAt_IsInScreenBox(const float point[3], const LookAtTargetSlot* slot);
void LookAt_UpdateCameraHeadTrack(LookAtSystem* s, float frameTime, LookAtEntry* player, uint64_t playerId);

/// Lines for the run report: the entry count, the categories with their levels and target counts.
int32_t LookAt_Describe(const LookAtSystem* s, char* out, int32_t capacity);

} // namespace ai
