// "SCR_BroadcastReaction": while it runs, its creature broadcasts a reaction to the creatures
// around it that pass the node's filters. It keeps one candidate list for its whole run, so a
// creature coming into range later still reacts, once; each step that finds new ones queues a
// record on the creature, and the node finishes once MaxReactions creatures are listed. A new
// broadcast node on the creature takes an older one over. Main thread.
#pragma once

#include "script/script_node.h"

#include <cstdint>

struct BroadcastCandidates;
struct BroadcastDefinition;
struct BroadcastFilterEntry;

class SCR_BroadcastReaction final : public ms::script::Helper {
public:
    ~SCR_BroadcastReaction() override;
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = 6; }
    bool CanReplace(HelperBase* other) override { return other != nullptr; }
    /// One gathering step with the definition: the record queued when there is one.
    void Broadcast(goSoldier* creature, const BroadcastDefinition& definition);

    BroadcastCandidates* candidates = nullptr;
};
static_assert(sizeof(SCR_BroadcastReaction) <= 40);

/// The filters of a package definition that can be read whole, at most `capacity` (a filter whose
/// lists cannot be read is left out); the definition points into `filters`.
BroadcastDefinition BroadcastReaction_ReadDefinition(const ActionScript* definition,
                                                     BroadcastFilterEntry* filters, int32_t capacity);

bool SCR_BroadcastReaction_Register(const char* name);
