// "SCR_EnableLookAt": switches a soldier's head and chest look-at on while the node runs, with
// the node's optional tuning overrides; the soldier counts nested nodes (the first one's
// overrides apply, the last stop restores the soldier's tunings). Registered under the hash of
// "CR_EnableLookAt". Main thread.
#pragma once

#include "gameplay/pickups/lookat_ik.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

/// The node's parameters (package record, 144 bytes): the header, the template symbol and the
/// fourteen overrides in eLookAtTuning order, each a float and its _IsNull byte.
struct tActionEnableLookAt {
    ActionScript head;
    uint64_t TemplateSymbol;
    LookAtOverride overrides[kLookAtTuningCount];

    float Value(eLookAtTuning which) const { return overrides[which].value; }
    /// Whether the override applies (its _IsNull byte is 0).
    bool IsSet(eLookAtTuning which) const { return overrides[which].isNull == 0; }
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(tActionEnableLookAt) == 144 && offsetof(tActionEnableLookAt, TemplateSymbol) == 24 &&
              offsetof(tActionEnableLookAt, overrides) == 32);
static_assert(offsetof(tActionEnableLookAt, overrides[kLookAtEaseOutSpeed]) == 136 &&
              offsetof(tActionEnableLookAt, overrides[kLookAtNeckAngularAccel].isNull) == 36);
#pragma GCC diagnostic pop

/// The soldier's side of the node: goSoldier::EnableLookAt / DisableLookAt. The engine's
/// answers: every creature of a node is a soldier; enable and disable are seams until the
/// soldier holds its look-at counter and entry (`wyrmfall --seams`).
struct LookAtNodeHost {
    bool (*isSoldier)(goSoldier* creature);
    void (*enableLookAt)(goSoldier* creature, const tActionEnableLookAt& node);
    void (*disableLookAt)(goSoldier* creature);
};
/// Installs a table (null: the engine's).
void LookAtNode_Install(const LookAtNodeHost* host);

class SCR_EnableLookAt : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier*) override {}
    void OnStop(goSoldier* creature) override;
};
static_assert(sizeof(SCR_EnableLookAt) <= 32);

/// Registers the type under "CR_EnableLookAt" with its name kept.
bool SCR_EnableLookAt_Register(const char* name);
