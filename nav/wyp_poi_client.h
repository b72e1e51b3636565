// Points of interest: waypoint clients of kind 5 that the Lua puppeteer makes for a game object
// and attaches to its level's waypoint context (never from a package record). A point keeps the
// bookkeeping of the staged sequence a creature performs there: which features (steps) have
// started, finished or are still waited for, which triggers have fired, who holds the point and
// how long the holder has stood still, the tags it advertises and the user flags scripts set.
// The holding creature executes the features; the creature side is reached through
// wypPOIServices (wyp_poi_client.cpp; doubles in tests). Main thread.
//
//   wypLuaPOIClient point("POI_Bench", owner);
//   point.AddFeature(&approach);                  // false past 64: the script raises
//   point.EvaluateConditions({soldier, false});
//   if (const wypPOITrigger* fired = point.CheckTriggers()) ...
//   wypLuaPOIClient* held = wypLuaPOIClient::FindHeldBy(soldier);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/go_client.h"

#include <cstdint>

class goSoldier;
class wypLuaPOIClient;
struct PoiFeatureContext;

/// The puppeteer's limit of slaves a table may hold ("Too many slaves %d. Max %d.").
constexpr int32_t Puppeteer_MaxSlaves() {
    return 16;
}

/// A feature (a step) of a point, built by the puppeteer script class. Kinds: 1 approach, 3 start
/// move, 4 start branch, 12 detach puppet, 13 force mood, 14 advertise, 15 set event, 17 weapon,
/// 18 return to navigation, 19 accept sync, 20 synchronisation partners, 21 enter traverse path,
/// 22 monitor playing move; 0, 7, 9, 10, 11, 14, 15 and 16 are applied by the point itself.
struct wypPOIFeature {
    static constexpr uint8_t kApproach = 1;
    static constexpr uint8_t kDetachPuppet = 12;
    static constexpr uint8_t kAdvertise = 14;
    static constexpr uint8_t kSetEvent = 15;
    static constexpr uint8_t kWeapon = 17;
    static constexpr uint8_t kPartners = 20;
    static constexpr int32_t kMaxPartners = 16;
    static constexpr int32_t kTextLength = 128;
    uint8_t kind = 0;
    uint32_t skip = 0;           // non-zero: finished at once
    uint64_t targetCreature = 0; // the creature's object id; 0 for none
    int32_t creatureClass = -1;  // -1: any
    float delay = 0.0f;          // above 0: not evaluated
    char text[kTextLength] = {}; // kinds 14 and 15
    uint64_t requestId = 0;      // kind 7: the animation request
    uint8_t waitForRequest = 0;  // kind 7
    uint8_t arrived = 0;         // kind 1: the creature reported its arrival
    uint64_t partners[kMaxPartners] = {};
};

/// A facing condition of an arrival trigger: 1 moving direction, 2 facing, 3 state query,
/// 4 standing still, 5 creature flag. Angles and tolerances in degrees.
struct wypPOIFacingCondition {
    uint8_t kind = 0;
    uint8_t invert = 0;     // kind 3
    uint8_t value = 0;      // kind 5
    float angle = 0.0f;     // kinds 1, 2
    float tolerance = 0.0f; // kinds 1, 2
    float minSpeed = 0.0f;  // kind 1
    uint64_t stateHash = 0; // kind 3
};

/// A trigger of a point: 1 arrival, 2 departure, 4 engagement, 5 not held, 6 on screen, 7 off
/// screen, 8 completion, 9 event.
struct wypPOITrigger {
    static constexpr int32_t kMaxConditions = 4;
    uint8_t type = 0;
    float holdOff = 0.0f;        // above 0: never fires here
    uint64_t targetObject = 0;   // 0: none
    int32_t objectClass = -1;    // -1: any (the holder alone without a target)
    float offset[3] = {0, 0, 0}; // in the point's frame
    float radius = 0.0f;
    float height = 0.0f; // arrival: the vertical window is half of it
    int32_t mode = 0;
    float screenRect[4] = {0, 0, 0, 0}; // 6 and 7: min x, max x, max y, min y
    uint64_t eventHash = 0;             // 9
    wypPOIFacingCondition conditions[kMaxConditions];
    int32_t conditionCount = 0;
};

/// What the holding creature's executor answers for one feature (preset: started, not
/// finished, still pending).
struct wypPOIFeatureAnswers {
    bool started = true;
    bool finished = false;
    bool pending = true;
};

/// A creature as the triggers read it.
struct wypPOISoldierState {
    uint64_t objectId = 0;
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    Vec4 forward = Vec4_Set(0, 0, 1, 0); // the object's z axis
    Vec4 movement = Vec4_Zero();         // its movement vector
    int32_t classId = -1;                // its level-entity marker's class
    bool busy = false;                   // its controller reports it busy
};

/// The creature side of the points (AI, creatures, level entities, camera). The defaults read a
/// soldier's object and otherwise answer neutrally (seams listed in app/seams.cpp).
struct wypPOIServices {
    /// False when the soldier is gone.
    bool (*describe)(const goSoldier* soldier, wypPOISoldierState* out);
    /// The soldier of an object id; null when none.
    goSoldier* (*soldierOf)(uint64_t objectId);
    /// The soldier's feature executor; it fills the evaluation's update record when one is given.
    void (*executeFeature)(goSoldier* soldier, const Mat44& frame, const wypPOIFeature& feature,
                           bool firstTime, wypLuaPOIClient* point, PoiFeatureContext* record,
                           wypPOIFeatureAnswers* answers);
    /// The entity system's visit of the soldiers of a class (-1: all), in visit order.
    void (*visitSoldiers)(int32_t classFilter, bool (*visit)(goSoldier* soldier, void* user), void* user);
    bool (*stateQuery)(const goSoldier* soldier, uint64_t stateHash);
    uint8_t (*creatureFlag)(const goSoldier* soldier);
    /// The holder's AI record allows withdrawing an arrival (its per-mode bytes and flag 0x02).
    bool (*mayWithdrawArrival)(const goSoldier* soldier);
    /// Clears flag 0x08 of the soldier's AI record.
    void (*clearAiFlag08)(goSoldier* soldier);
    /// The soldier's override value and its saved copy (null: none).
    int32_t* (*overrideValue)(goSoldier* soldier, int32_t** saved);
    /// The sphere on screen within the rectangle of the main view.
    bool (*sphereOnScreen)(Vec4 centre, float radius, const float rect[4]);
    /// Kind 7's animation requests.
    void (*startRequest)(uint64_t requestId);
    bool (*requestRunning)(uint64_t requestId);
};
/// The services in use (the defaults until a call installs others; null restores them).
const wypPOIServices& wypPOI_Services();
void wypPOI_SetServices(const wypPOIServices* services);

/// The feature-evaluation context of one creature.
struct wypPOIFeatureContext {
    goSoldier* soldier = nullptr;
    bool checkOnly = false;
    float timeStep = 1.0f / 60.0f; // the frame's, for the stuck time
    /// Where the features leave the creature's approach and requests (null: nobody reads them).
    PoiFeatureContext* record = nullptr;
};

/// A point search: distance limit (below 0: none) from a position, and tags with a mode (0 any,
/// 1 all, 2 exactly these, others pass).
struct wypPOISearchFilter {
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    float maxDistance = -1.0f;
    const char* const* tags = nullptr;
    int32_t tagCount = 0;
    int32_t mode = 0;
};

class wypLuaPOIClient final : public goClient {
public:
    static constexpr int32_t kMaxFeatures = 64;
    static constexpr int32_t kMaxTriggers = 64;
    static constexpr int32_t kTextLength = 128;
    static constexpr int32_t kMaxUserFlags = 4;
    static constexpr int32_t kUserFlagLength = 64;
    /// Seconds an approaching holder may stand still before the arrival fires anyway.
    static constexpr float kStuckSeconds = 6.5f;

    /// Not held; on the owner's kind-5 client list when it has one; the id from the global
    /// counter; the name cut at 127 characters.
    explicit wypLuaPOIClient(goGameObject* owner, const char* name = nullptr);
    wypLuaPOIClient(const char* name, goGameObject* owner) : wypLuaPOIClient(owner, name) {}

    /// Appends a feature or trigger; false for the 65th (its bit would alias the first's), or null.
    bool AddFeature(const wypPOIFeature* feature);
    bool AddTrigger(const wypPOITrigger* trigger);

    /// The owner's world matrix (identity without an owner).
    Mat44 Frame() const;
    /// Runs the non-instant features for one creature (check-only: kinds 3, 4, 8 and 20), then,
    /// outside check-only mode, UpdateStuckTime.
    void EvaluateConditions(const wypPOIFeatureContext& context);
    /// 0 without an approach feature or while the holder moves (squared horizontal speed at
    /// least 0.01) or is busy; else the stuck time grows by the frame's step.
    void UpdateStuckTime(float timeStep);
    static bool IsInstantKind(uint8_t kind);
    void ApplyInstantFeature(int32_t index);
    /// The first trigger that fires this check, in order; null when none does.
    const wypPOITrigger* CheckTriggers();
    bool TestFacingConditions(const wypPOITrigger& trigger, const goSoldier* soldier) const;
    /// The search's distance (when limited, returned in `distance`) and tag rules.
    bool MatchesSearch(const wypPOISearchFilter& filter, float* distance) const;
    bool TryClaim(goSoldier* soldier);
    void SetHolder(uint64_t objectId);
    /// Held by the soldier: its override restored, not held, disowned; true.
    bool Release(goSoldier* soldier);
    /// Held by the soldier: its override restored, not held; true.
    bool ReleaseIfHeldBy(goSoldier* soldier);
    goSoldier* RestoreHolderOverride();
    goSoldier* ZeroHolderOverride();

    /// True when present (case-insensitive) or appended; false when four are set.
    bool SetUserFlag(const char* name);
    void ClearUserFlag(const char* name);
    void ClearAllUserFlags() { userFlagCount = 0; }
    int32_t GetUserFlagCount() const { return userFlagCount; }
    const char* GetUserFlag(int32_t index) const;

    /// The first point over the waypoint server's active contexts (in order, each context's
    /// kind-5 list in order) that is held by the soldier's object (id 0 for a null soldier).
    static wypLuaPOIClient* FindHeldBy(const goSoldier* soldier);
    static wypLuaPOIClient* FindHeldById(uint64_t objectId);
    /// Whether the point the player's soldier holds lists, in a partner feature, a held point
    /// whose holder is this soldier. False without a player or a point the player holds.
    static bool IsHolderLinkedToPlayer(const goSoldier* soldier);
    /// A step that steers its holder (approach 1, move 3, branch 4, the aligns 5 and 6, the
    /// synchronised move 8, the traverse path 21) has started and not finished.
    bool RunsControllingFeature() const;
    /// The point the soldier holds runs such a step: the soldier is under its control.
    static bool IsUnderControl(const goSoldier* soldier);

    const wypPOIFeature* features[kMaxFeatures] = {};
    const wypPOITrigger* triggers[kMaxTriggers] = {};
    uint64_t started = 0;
    uint64_t finished = 0;
    uint64_t pending = 0;
    uint64_t fired = 0;
    uint64_t serial = 0;
    int32_t eventCounters[2] = {0, 0};
    int32_t featureCount = 0;
    int32_t triggerCount = 0;
    float stuckTime = 0.0f;
    char pointName[kTextLength] = {};
    char advertisedTags[kTextLength] = {};
    char eventName[kTextLength] = {};
    char receivedEvent[kTextLength] = {};
    char stageName[kTextLength] = {};
    char pointType[kTextLength] = {}; // the script's type text; empty when new
    char userFlags[kMaxUserFlags][kUserFlagLength] = {};
    int32_t userFlagCount = 0;
    uint64_t holder = 0; // the holding creature's GameObjectId
    uint8_t held = 0;
    uint8_t claimed = 0;
    uint8_t disowned = 0;
    /// Removed from its context and its owner's lists; the script object stays.
    uint8_t detached = 0;

private:
    goSoldier* Holder() const;
    bool PassesFilters(uint64_t target, int32_t classFilter, const wypPOISoldierState& soldier) const;
    void MarkHeldBy(goSoldier* soldier);
};
