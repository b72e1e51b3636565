// The requests of the game-object API's parenting, pose, destroy and blackboard methods
// (lua_game_object_hierarchy.cpp). Plain data like every request (lua_game_object_requests.h):
// the blackboard block they name is kept alive by the Lua registry. What destroying needs of
// subsystems not built yet goes through LuaGameObjectLifeServices. Built and run on the game
// thread.
#pragma once

#include "lua/api/object/lua_game_object_requests.h"

struct BlackboardPair;
class anmClient;
struct lua_State;

/// AddChild: the child hangs from the parent (at the joint; bit 15: the model root) keeping its
/// world placement, or at the joint's frame with `resetLocal`. A child with an owner leaves it
/// first, so the joint and resetLocal hold for every child.
struct alignas(16) AddChildRequest : RequestWithType<AddChildRequest> {
    AddChildRequest(const goGameObject* parentObject, const goGameObject* childObject, uint16_t jointWord,
                    bool reset);
    void Execute(RequestContext* context) override;

    LuaRequestTarget parent;
    LuaRequestTarget child;
    uint16_t joint;
    uint8_t resetLocal;
};

/// Unparent: the child leaves the parent it had when the call was made, keeping its world
/// placement, unless it hangs from another object by then.
struct alignas(16) RemoveChildRequest : RequestWithType<RemoveChildRequest> {
    RemoveChildRequest(const goGameObject* childObject, const goGameObject* parentObject)
        : child(LuaRequestTarget::Of(childObject)), parent(LuaRequestTarget::Of(parentObject)) {}
    void Execute(RequestContext* context) override;

    LuaRequestTarget child;
    LuaRequestTarget parent;
};

/// ClonePose: the clone copies the source's pose (goClonePose_Set); nothing without a source.
struct alignas(16) ClonePoseRequest : RequestWithType<ClonePoseRequest> {
    ClonePoseRequest(const goGameObject* cloneObject, const goGameObject* sourceObject)
        : clone(LuaRequestTarget::Of(cloneObject)), source(LuaRequestTarget::Of(sourceObject)) {}
    void Execute(RequestContext* context) override;

    LuaRequestTarget clone;
    LuaRequestTarget source;
};

/// StartMimicking / StopMimicking: the mimic's animation client becomes (mode 0) or stops being
/// (mode 1) an extra state of the creature's animation system.
struct alignas(16) MimicRequest : RequestWithType<MimicRequest> {
    MimicRequest(const goGameObject* mimicObject, const goGameObject* creatureObject, int32_t how)
        : mimic(LuaRequestTarget::Of(mimicObject)), creature(LuaRequestTarget::Of(creatureObject)),
          mode(how) {}
    void Execute(RequestContext* context) override;

    LuaRequestTarget mimic;
    LuaRequestTarget creature;
    int32_t mode;
};

/// Destroy: the first of these that applies ends it: an AI creature is removed silently; a held
/// throwable is detached first (and the rules go on); an object under a vehicle-driven creature
/// gets event 108; a live arrow is released; an effect's monitor is released with fade 0; a
/// spawned object the spawn queue still knows is marked there; anything else is released.
struct alignas(16) DestroyRequest : RequestWithType<DestroyRequest> {
    static constexpr uint32_t kNoteSize = 1024;
    static constexpr int32_t kVehicleDrivenEvent = 108;

    DestroyRequest(const goGameObject* object, const char* note);
    void Execute(RequestContext* context) override;

    LuaRequestTarget target;
    char callerContext[kNoteSize];
};

/// What destroying an object asks of subsystems not built yet. A null entry answers "not so".
/// Main thread, at start-up or in tests.
struct LuaGameObjectLifeServices {
    // Creatures: an object whose creature's brain is an AI is removed silently
    // (goSoldier::RemoveDeadSilently); false: the object is no such creature.
    bool (*removeAiCreature)(goGameObject* object);
    // Weapons: a weapon object its owner holds as a throwable (the ThrowableOwnerList) is
    // detached, not dropped into physics, with its "OnThrowableDetach" notification.
    void (*detachHeldThrowable)(goGameObject* object);
    // Creatures and vehicles: whether the creature of the object (its own controller, else the
    // first creature up its transform parents) is driven by a vehicle controller.
    bool (*vehicleDriven)(goGameObject* object);
    // Weapons: releases the live arrow whose object this is; false: no arrow.
    bool (*releaseArrow)(goGameObject* object);
    // Lua world API: SpawnQueue::MarkDestroyed; false: not among the spawned objects.
    bool (*spawnQueueMarkDestroyed)(goGameObject* object);
    // Lua world API: the id of the object that asked for the spawn of this one (the spawn
    // queue's table of 256 spawned objects); 0: none.
    uint64_t (*spawnRequester)(uint64_t spawnedId);
    // Procedural animation: tAnimSystem::AddExtraState (start) or RemoveExtraState of the
    // creature's animation system with the mimic's animation client.
    void (*extraAnimState)(goGameObject* creature, anmClient* client, bool start);
    // Pushes the object's "Blackboard" box; unset, the blackboard classes' own box (nil without a
    // blackboard).
    void (*pushBlackboard)(lua_State* L, goGameObject* object);
    // Game objects: the dynamically-parented flag of the object's data record (the record
    // layout holds no such flag yet); unset, no object is dynamically parented.
    bool (*dynamicallyParented)(const goGameObject* object);
    // Procedural animation: whether the animation client is marked as mimicking, and whether
    // the creature's animation system lists it among its mimics; unset, nothing mimics.
    bool (*mimicking)(const anmClient* client);
    bool (*mimicListHolds)(goGameObject* creature, const anmClient* client);
};
void LuaGameObjectLifeServices_Set(const LuaGameObjectLifeServices* services);
const LuaGameObjectLifeServices& LuaGameObjectLifeServices_Get();

/// SetBlackboardSize: enters the object's id and its new blackboard into the blackboard map when
/// the scope ends (the object itself is not resolved: the map drops stale ids on its own).
struct alignas(16) RegisterBlackboard_Request : RequestWithType<RegisterBlackboard_Request> {
    RegisterBlackboard_Request(uint64_t ownerId, BlackboardPair* board) : owner(ownerId), blackboard(board) {}
    void Execute(RequestContext* context) override;

    uint64_t owner;
    BlackboardPair* blackboard;
};

/// Whether the queue from its head holds a blackboard registration for the id.
bool LuaRequest_BlackboardQueued(const RequestQueue* queue, uint64_t ownerId);
