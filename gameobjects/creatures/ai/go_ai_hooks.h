// What the AI controller's frame asks of its neighbours: the clocks and switches of the game
// flow, the companion, the script think and the native think, the think's request queue, object
// events and the creature's fade and visibility. A null member answers the value beside it; the
// app installs the real ones (and seams for what is not built). Main thread.
#pragma once

#include <cstdint>

#include "core/math/vec4.h"

class goAI;
class goGameObject;
class Inventory;
struct goAINavFilter;
struct goAINavPoint;
struct goAISpawnMove;
class goSoldier;
namespace pickup {
class Base;
}

struct goAIHooks {
    /// The frame number the schedule is kept for; the frame region's.
    uint32_t (*frameNumber)();
    /// The AI's game step: its time group's frame time times its object's time scales; 0.
    float (*gameStep)(goAI* ai);
    /// The real frame time; 0.
    float (*realStep)();
    /// The global pause switch (game time stands still), the global AI-idle switch and whether
    /// gameplay runs (a level finished loading); false.
    bool (*globalPause)();
    bool (*aiIdle)();
    bool (*gameplayRunning)();
    /// The controller of the companion creature's object; null.
    goAI* (*companion)();
    /// "OnAIUpdate" on a deferred queue bound to this frame's script request queue; nothing.
    void (*scriptThink)(goAI* ai);
    /// The native think: the conditions of the point of interest the creature holds, posted as
    /// requests; nothing.
    void (*nativeThink)(goAI* ai);
    /// This frame's script requests run (and the queue dropped); nothing.
    void (*runRequests)(goAI* ai);
    /// The own action cooldowns counted down; nothing.
    void (*countCooldowns)(goAI* ai, float step);
    /// A game-object event on the object; goGameObject_SendEvent.
    void (*postObjectEvent)(goGameObject* object, int32_t event);
    /// The creature's fade alpha, and it shown again or its clients disabled for the cull;
    /// nothing.
    void (*setAlpha)(goSoldier* creature, float alpha);
    void (*setCulled)(goSoldier* creature, bool culled);
    /// Whether the creature's object has a render instance; true.
    bool (*hasRenderInstance)(goSoldier* creature);
    /// The creature's update of the think (moves, input); nothing.
    void (*updateCreature)(goSoldier* creature);
    /// The creature's motion state (4: held, 6: flying); 0.
    int32_t (*motionState)(goSoldier* creature);
    /// The kind of the creature object's marker; -1 (none).
    int32_t (*markerKind)(goSoldier* creature);
    /// The navigation mesh's nearest point to the centre within the extents under the filter;
    /// false (no navigation mesh).
    bool (*nearestNavPoint)(const goAINavFilter& filter, Vec4 centre, Vec4 extents, goAINavPoint* out);
    /// The requirement flags (tags) of a pickup in the pickup database; 0.
    uint32_t (*pickupTags)(int32_t pickup);
    /// An instance's readiness: carried value at or below 0, its own readiness check and its
    /// stage's condition; false.
    bool (*pickupReady)(const pickup::Base* instance);

    // The spawn.
    /// Whether the creature may fly (bit 2 of its creature flags); false.
    bool (*mayFly)(goSoldier* creature);
    /// The creature in motion state 6 (flying), the previous state kept in its history; nothing.
    void (*enterFlying)(goSoldier* creature);
    /// The model flags of the creature object's tree set (hidden) or cleared; nothing.
    void (*setModelFlags)(goSoldier* creature, bool set);
    /// The creature's camera-target joint set up; nothing.
    void (*setCameraTargetJoint)(goSoldier* creature);
    /// "OnAIPreSpawn" on the creature's object; true with the move name it returned (bounded,
    /// NUL-ended), false when it returned none or is not defined.
    bool (*preSpawnHook)(goAI* ai, char* name, int32_t capacity);
    /// "OnAIPostSpawn" on the object and "OnAISpawned" on its level; nothing.
    void (*postSpawnHook)(goAI* ai);
    void (*spawnedHook)(goAI* ai);
    /// The move asset of that name or hash (asset type 972 of the creature's data package, of
    /// the move system's context); null.
    const void* (*findSpawnMoveByName)(goAI* ai, const char* name);
    const void* (*findSpawnMove)(goAI* ai, uint64_t moveHash);
    /// The move's blend time (its half-float field); 0.
    float (*spawnMoveBlend)(const void* move);
    /// The spawn move played (null: the default command on the spawn's move-set entry):
    /// synchronised with the player when asked, else a kind-12 request; nothing.
    void (*playSpawnMove)(goAI* ai, const void* move, const goAISpawnMove& spawn, float blend);
    /// The animation selection reset, the move system updated once and the animation player
    /// kicked; nothing.
    void (*settleSpawnMove)(goAI* ai);

    // The creature's creation and the spawn record's pickups.
    /// The spawn object's skeleton pose variant back to none; nothing.
    void (*resetPoseVariant)(goGameObject* object);
    /// Every pickup the creature data lists added to its attachment system at the priority;
    /// nothing.
    void (*addDataPickups)(goSoldier* creature, int32_t priority);
    /// The pickup database's count (the spawn record's words are checked against it); 0.
    int32_t (*pickupCount)();
    /// The table's entries applied to its slot objects (instances made, replaced or removed);
    /// nothing.
    void (*applyPickupSlots)(Inventory* table);
    /// A cast from one point to the other through the physics world, the creature's own object
    /// left out: true when nothing is hit; false (no line of fire).
    bool (*lineOfFireClear)(goSoldier* creature, Vec4 from, Vec4 to);
    /// A cast straight down between the two points through the physics world: true with the hit
    /// point; false (nothing hit).
    bool (*castDown)(goSoldier* creature, Vec4 from, Vec4 to, Vec4* hit);
    /// The point of interest the creature holds released, all its moves stopped and its
    /// traversal record back to its landing defaults; nothing.
    void (*resetMotion)(goSoldier* creature);
    /// The follow-up action's move played as a request of kind 12 with the blend time; nothing.
    void (*playFollowUp)(goAI* ai, const void* action, float blend);

    // PostUpdate's guards.
    /// Whether the creature is available for the option (2: shown); true.
    bool (*availableFor)(goSoldier* creature, int32_t option);
    /// The creature's clients disabled for its death (goSoldier_DisableClientsForDeath), and its
    /// markers walked for it; nothing.
    void (*disableForDeath)(goSoldier* creature);
    void (*walkDeathMarkers)(goSoldier* creature);
    /// Whether an active move carries a hold flag (0x40000, 0x40000000 or its data's bit 0);
    /// true (the action is kept).
    bool (*actionHeld)(goSoldier* creature);
    /// The current action completed; whether it has finished (the decisions); nothing, false.
    void (*completeAction)(goAI* ai);
    bool (*actionFinished)(goAI* ai);
    /// Whether a locking move plays, and whether the primary move's data allow moves off screen
    /// (no flag 0x20); false, true.
    bool (*lockingMove)(goSoldier* creature);
    bool (*primaryAllowsOffscreen)(goSoldier* creature);
    /// The sphere (centre, radius in w) in the main view's frustum; true.
    bool (*sphereVisible)(Vec4 sphere);
    /// Whether the target ignores visibility (the decisions); false.
    bool (*targetIgnoresVisibility)(goAI* ai);
    /// Every move of the creature stopped; nothing.
    void (*stopAllMoves)(goSoldier* creature);
};

/// Installs the hooks (null: all neutral). Start-up and tests.
void goAIHooks_Install(const goAIHooks* hooks);
const goAIHooks& goAIHooks_Installed();
