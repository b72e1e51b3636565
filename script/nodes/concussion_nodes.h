// The concussion's script nodes: "SCR_ConcussionScript" (a detached node that owns one
// concussion instance and drives it each frame) and "SCR_Concussion" (an action node that
// spawns one concussion at its creature per execution), and msg::ConcussionModify, which
// changes the scale of the concussions listening on a creature. Both types are filed under the
// hash of "CR_ConcussionScript" and "CR_Concussion". Main thread.
//
//   ConcussionNodes_Install();                 // start-up: ConcussionScript_Spawn makes nodes
//   ConcussionScript_Spawn(spawn);            // gameplay/pickups/concussion.h
#pragma once

#include "gameplay/pickups/concussion.h"
#include "script/effects/effect_play.h"
#include "script/msg_listener.h"
#include "script/script_node.h"

namespace msg {
/// The new modify scale of the listening concussions.
struct ConcussionModify {
    int32_t type = kConcussionModify;
    float scale = 1.0f;
};
static_assert(sizeof(ConcussionModify) == 8);
} // namespace msg

/// The node that owns a concussion.
class ConcussionScript final : public ms::script::DetachedHelper,
                               public msg::EmbeddedListener<msg::ConcussionModify> {
public:
    ConcussionScript() : msg::EmbeddedListener<msg::ConcussionModify>(msg::kConcussionModify) {}
    ~ConcussionScript() override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    bool OnMessage(const msg::ConcussionModify& message) override;

    fxPlayHandle effect{}; // the start effect
    ConcussionInstanceData* instance = nullptr;
    uint64_t blends[kConcussionMaxEffects] = {};
    bool ended = false;
};
static_assert(sizeof(ConcussionScript) <= 256, "the medium helper pool");

/// The action record of "SCR_Concussion".
struct ActionConcussion {
    uint8_t header[24];
    const dc::tConcussionBase* ArgData;
    uint8_t Visibility;
};
static_assert(sizeof(ActionConcussion) == 40 && offsetof(ActionConcussion, ArgData) == 24);

class SCR_Concussion final : public ms::script::Helper {
public:
    void OnStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
};
static_assert(sizeof(SCR_Concussion) <= 64);

/// Takes an instance, places it, evaluates it once and links it; an empty pool ends the node.
void Concussion_Start(ConcussionScript* node, const ConcussionSpawnParams& spawn);
/// The node's frame: ends it past its life, else the shape.
void Concussion_Update(ConcussionScript* node, goSoldier* creature);
/// The start effect released (kFLinkDuration), the payload where the concussion ends, then the
/// instance back to its pool.
void Concussion_Stop(ConcussionScript* node, goSoldier* creature);
/// Moves the start effect's emitters to where the synced sound sits for the sound listener.
void Concussion_UpdateSyncedSoundPosition(ConcussionScript* node);
/// Where and when a plane's synced sound goes: the owner of its emitter (the start effect's
/// object, else the source creature's), the emitter's and the event's name hashes, and the
/// seconds until the plane reaches the player (-1 without one).
struct ConcussionPlaneSound {
    goGameObject* owner;
    uint64_t emitter;
    uint64_t event;
    float arrival;
};
/// False (nothing to post) unless the plane names a sound that travels and something owns it.
bool Concussion_PlanPlaneSound(ConcussionInstanceData* instance, goGameObject* effect, const Vec4* player,
                               ConcussionPlaneSound* out);
/// The plan posted as a tracked event on that emitter, its time the arrival.
void Concussion_PostPlaneSound(ConcussionInstanceData* instance, goGameObject* effect);

/// Creates a "CR_ConcussionScript" node for the record and starts its concussion.
void ConcussionScript_SpawnNode(const ConcussionSpawnParams& spawn);
/// ConcussionHost::spawn := ConcussionScript_SpawnNode (start-up).
void ConcussionNodes_Install();

bool SCR_ConcussionScript_Register(const char* name);
bool SCR_Concussion_Register(const char* name);
