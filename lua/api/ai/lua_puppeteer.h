// "Puppeteer", the script class with which a level or sub-object script takes over a creature (its
// puppet) and drives it step by step. A box is a userdata whose block holds the waypoint server's
// scriptable point of interest (wypLuaPOIClient) itself, registered in the active level's
// waypoint context; the point reads the feature and trigger records the methods build (plain
// userdata anchored in the registry table "POI"), and the puppet's controller carries the
// features out. When a trigger fires the update clears the puppeteer, then calls the hook or lets
// the waiting sequence go on. VM thread (the game thread); only the finaliser may run on the
// collector's thread, and then it leaves the destroy to the server's queue.
//
//   Puppeteer_Update(L);                      // once a frame, before the script's OnUpdate
//   wypLuaPOIClient* point = LuaToPuppeteer(L, 1);
#pragma once

#include "core/math/mat44.h"
#include "nav/wyp_poi_client.h"

#include <cstdint>
#include <new>

struct lua_State;
struct LuaClassDesc;

/// Prepares "Puppeteer" (functions, methods, the Puppet property, metamethods, callbacks); once,
/// before any VM exists.
void LuaPuppeteerClassInit();
const LuaClassDesc* LuaPuppeteerClass();

/// The point a Puppeteer box at `index` holds, or null (any other value, or a box torn down).
wypLuaPOIClient* LuaToPuppeteer(lua_State* L, int index);

/// Runs every puppeteer of the VM once: the parked boxes' destroys first, then for each live,
/// not disowned puppeteer its features, its triggers and the delivery of the first that fired.
/// Hooks and sequences run unprotected: their errors travel to the caller.
void Puppeteer_Update(lua_State* L);
/// Empties the features, the triggers and their masks (the registry's lists too).
void Puppeteer_Clear(lua_State* L, wypLuaPOIClient* point);
/// The puppet's approach value takes back the value saved for it, when one is saved.
void Puppeteer_ClearClaim(const wypLuaPOIClient* point);
/// Which thread counts as the main one for the finaliser (null: Thread_IsMainThread).
void Puppeteer_SetMainThreadCheck(bool (*isMainThread)());

/// What the geometry features need of the creatures and animation (null entries: the neutral
/// answer; app/seams.cpp lists what nothing installs yet).
struct PuppeteerServices {
    bool (*isPlayer)(const goSoldier* creature);
    /// The creature's flag byte holding the approach-stop bit (0x8); null: none.
    uint8_t* (*approachFlags)(goSoldier* creature);
    /// Focus mode 3 toward the unit world direction in the creature's locomotion controller.
    void (*focusEndDirection)(goSoldier* creature, Vec4 direction);
    /// The root-motion delta of the branch's clip on the puppet, or false with the message in
    /// `error` (256 bytes); null: Puppeteer_FindBranchRootMotion.
    bool (*branchRootMotion)(goSoldier* puppet, const char* branch, Mat44* delta, char* error);
};
void Puppeteer_SetServices(const PuppeteerServices* services);

/// The error text's room, its terminator included.
constexpr int32_t kPuppeteerErrorBytes = 256;
/// Where the puppet must start `branch` so that the clip's root motion ends at `joint` of the
/// puppeteer's object: the world matrix G = inverse(D) x J and the object-space O = G x
/// inverse(W) (D the clip's delta, J the joint's world matrix, W the puppeteer's). False with the
/// message in `error`.
bool Puppeteer_ResolveJointTarget(const wypLuaPOIClient* point, const char* branch, const char* joint,
                                  Mat44* world, Mat44* local, char* error);
/// The branch found by name in the puppet's package, its move, the move's animation loaded in
/// the puppet's animation set, and the clip's root-motion delta; false with the message.
bool Puppeteer_FindBranchRootMotion(goSoldier* puppet, const char* branch, Mat44* delta, char* error);

/// The common head of every feature record: the point's own view first, then the four state
/// words the puppet's controller keeps.
struct PuppeteerFeature {
    wypPOIFeature poi;
    uint64_t stateWord1 = 0;
    uint64_t stateWord2 = 0;
    int32_t stateIndex = -1;
    uint32_t stateValue = 0;
};
/// StartMove (3) and StartBranch (4): done once the move has played out.
struct PuppeteerMoveFeature : PuppeteerFeature {
    uint32_t wait = 1;
    uint64_t nameHash = 0;
};
/// ForceMood (13).
struct PuppeteerMoodFeature : PuppeteerFeature {
    uint64_t moodHash = 0;
    bool secondSlot = false;
};
/// Weapon, WeaponEquip, WeaponRestore (17).
struct PuppeteerWeaponFeature : PuppeteerFeature {
    static constexpr int32_t kModeLength = 64;
    char mode[kModeLength] = "Bare";
    bool immediate = false;
    bool mustComplete = false;
    bool completeOnSheathed = false;
    bool useCompletionPercentage = false;
    float completionPercentage = 0.0f;
    uint64_t finalMoveHash = 0;
    uint64_t reserved = 0;
};
/// MonitorPlayingMove (22): the controller stores the move playing when it starts.
struct PuppeteerMonitorFeature : PuppeteerFeature {
    uint64_t monitoredMove = 0;
};
/// Approach (1), positions in the puppeteer's object space.
struct PuppeteerApproachFeature : PuppeteerFeature {
    float target[3] = {0, 0, 0};
    uint64_t reserved[2] = {0, 0};
    bool stop = true;
    float speed = 0.0f;
    float completeRadius = -1.0f;
    float direction[3] = {0, 0, 0};
    float stopDistance = -1.0f;
    float closeRangeDistance = 1.0f;
    float strafeDistance = 3.0f;
    bool ignoreNavmesh = false;
    bool alreadyInPlace = false;
};
/// Align (6), in the puppeteer's object space.
struct PuppeteerAlignFeature : PuppeteerFeature {
    float position[3] = {0, 0, 0};
    float facing[3] = {0, 0, -1};
    float alignTime = 0.2f;
    float fourth = 2.0f;
};
/// One slave of a synchronised move.
struct PuppeteerSyncSlave {
    uint64_t slaveId = 0;
    uint8_t slaveNumber = 0;
    uint64_t branchHash = 0;
    bool simpleObject = false;
    float tweenTime = -1.0f;
};
/// Sync (20).
struct PuppeteerSyncFeature : PuppeteerFeature {
    static constexpr int32_t kMaxSlaves = 16;
    uint64_t moveHash = 0;
    PuppeteerSyncSlave slaves[kMaxSlaves];
    bool attachToReference = false;
    uint64_t referenceJointHash = 0;
    float followTime = -1.0f;
    float blendTime = 0.0f;
    float forceStartTime = 0.0f;
    float forceSlaveStartPos = 0.0f;
    int32_t numberLoopSteps = 0;
    uint8_t option = 0;
    float anchorPosition[3] = {0, 0, 0};
    float anchorRotation[4] = {0, 0, 0, 1};
    float elapsedBlendTime = 0.0f;
};

/// EnterTraversePath (21): the path's object id and its entry move's name, copied so that no
/// pointer into package data outlives the package.
struct PuppeteerTraversePathFeature : PuppeteerFeature {
    static constexpr int32_t kMoveLength = 64;
    uint64_t pathId = 0;
    char move[kMoveLength] = {};
};

/// A trigger record: the point's view first (type, hold value, the arrival's group, offset,
/// radius and height window, the event's hash), then what only the puppet's side reads.
struct PuppeteerTrigger {
    wypPOITrigger poi;
    uint64_t stateWord = 0;
    uint64_t filterHash = 0; // creature-type filter, 0 none
    int32_t foot = -1;       // outside 0..1: no foot
};

// Shared by the class's source files.
/// The point of argument 1 after the unbox and disowned checks (raises otherwise).
wypLuaPOIClient* Puppeteer_Check(lua_State* L);
/// Pushes registry.POI[point] (nil when gone).
void Puppeteer_PushTable(lua_State* L, const wypLuaPOIClient* point);
/// Whether the puppeteer runs a sequence that is not the calling coroutine.
bool Puppeteer_InOtherSequence(lua_State* L, const wypLuaPOIClient* point);
/// The world matrix of the puppeteer's object (identity without one).
Mat44 Puppeteer_GetWorldMatrix(const wypLuaPOIClient* point);
/// A world point (w 1) or direction (w 0) in the puppeteer's object space; a singular matrix
/// leaves it in world space.
Vec4 Puppeteer_ToObjectSpace(const wypLuaPOIClient* point, Vec4 world);
/// The engaged puppet's creature, or null.
goSoldier* Puppeteer_PuppetCreature(const wypLuaPOIClient* point);
/// The counter every trigger-list rebuild and every clear moves on.
uint32_t* Puppeteer_Generation(wypLuaPOIClient* point);
/// Tears down the boxes the collector parked (their queued destroys flushed first) and starts a
/// new empty parking table.
void Puppeteer_ProcessParked(lua_State* L);
/// Adds the record on top of the stack to the feature list (the sequence rule, at most 10) and
/// leaves it there.
void Puppeteer_AddFeature(lua_State* L, wypLuaPOIClient* point);
/// Pushes a new zeroed record userdata of `size` bytes (no metatable) and returns its block.
void* Puppeteer_NewRecord(lua_State* L, uint32_t size);
/// Pushes a new feature record of the kind with its defaults.
template <class Record> Record* Puppeteer_NewFeature(lua_State* L, uint8_t kind) {
    auto* record = new (Puppeteer_NewRecord(L, sizeof(Record))) Record{};
    record->poi.kind = kind;
    return record;
}

// Methods in the other source files.
int Puppeteer_Approach(lua_State* L);
int Puppeteer_Align(lua_State* L);
int Puppeteer_Sync(lua_State* L);
int Puppeteer_EnterTraversePath(lua_State* L);
int Puppeteer_OnEngaged(lua_State* L);
int Puppeteer_OnComplete(lua_State* L);
int Puppeteer_OnArrival(lua_State* L);
int Puppeteer_OnEvent(lua_State* L);
int Puppeteer_WaitForEngage(lua_State* L);
int Puppeteer_WaitForComplete(lua_State* L);
int Puppeteer_WaitForArrival(lua_State* L);
int Puppeteer_WaitForEvent(lua_State* L);
int Puppeteer_SetSequence(lua_State* L);
