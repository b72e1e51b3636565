// The zipline nodes: while the zipline move lasts, the pendulum slots of the rope the creature
// rides respond to it (every slot whose object id is the rope's), and at its start the companion
// is taken out of scripted control so it can follow. The rope is found again at each use from
// the link's object id and the descriptor name (the link may go while the node runs). Main
// thread.
#pragma once

#include "script/script_node.h"

#include <cstdint>

class goSoldier;

struct tActionEngageZiplineRopeSim {
    ActionScript head;
    const char* ZiplineObjectName; // descriptor name of the rope client
};
static_assert(sizeof(tActionEngageZiplineRopeSim) == 32);

struct ZiplineNodeFields {
    /// The game-object id of the rope client named by the no-case hash inside the link object
    /// (or its children, depth 2); 0 when the link does not resolve or has no such client.
    uint64_t (*ropeObjectId)(uint64_t linkObject, uint64_t nameHash);
    /// The companion creature when it has an AI controller; null otherwise.
    goSoldier* (*companionAI)();
    /// goSoldier::IsAvailable.
    bool (*available)(goSoldier* creature, int32_t index);
    /// goAI::ReleaseControl.
    void (*releaseControl)(goSoldier* creature);
};
/// Installs a table (null: the engine's: the rope through the game-object pools, no companion).
void ZiplineNodes_Install(const ZiplineNodeFields* fields);
const ZiplineNodeFields& ZiplineNodes();

/// Sets or clears the engaged flag of every pendulum slot simulating the object.
void PendulumSim_SetEngaged(uint64_t objectId, bool engaged);

class SCR_EngageZiplineRopeSim : public ms::script::Helper {
public:
    /// A node whose creature went before its Stop still lets the rope go.
    ~SCR_EngageZiplineRopeSim() override;
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    uint64_t linkObject; // the link's object id; 0 when nothing was engaged
    uint64_t nameHash;
};

class SCR_DisablePuppeteersForZipline : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
