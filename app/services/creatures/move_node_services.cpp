#include "app/services/creatures/move_node_services.h"

#include "core/system/debug_output.h"
#include "core/system/engine_frame.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_pool.h"
#include "gameplay/combat_moves/move_actions.h"
#include "script/script_node.h"

#include <cstring>

namespace {

// A node's creation record points at its move: each started node keeps one here, for as long as
// the node may read it. A stopped slot waits a frame before it is reused, since the node's
// queued destroy runs later in the frame it was stopped.
constexpr int32_t kSlots = 64;
struct Slot {
    goScript* node = nullptr;
    uint64_t owner = 0; // the creature's object id
    uint32_t generation = 0;
    uint32_t stoppedFrame = 0;
    bool inUse = false;
    bool stopped = false;
    ScriptMove move;
};
Slot g_slots[kSlots];
bool g_fullLogged = false;

uint64_t HandleOf(int32_t index) {
    return (uint64_t(g_slots[index].generation) << 32) | uint64_t(index + 1);
}

Slot* SlotOf(uint64_t handle) {
    const int64_t index = int64_t(handle & 0xFFFFFFFFu) - 1;
    if (index < 0 || index >= kSlots) return nullptr;
    Slot& slot = g_slots[index];
    return slot.inUse && !slot.stopped && slot.generation == uint32_t(handle >> 32) ? &slot : nullptr;
}

// Whether the slot's node is still a live node: move-bound nodes stay in their creature's active
// list and detached ones in the detached list until they exit.
bool Alive(const Slot& slot) {
    if (slot.node == nullptr) return false;
    goGameObject* object = GameObjectId_ResolveWhole(slot.owner);
    goSoldier* creature = goSoldier_OfObject(object);
    if (PtrList* active = ScriptNode_ActiveList(creature);
        active != nullptr && PtrList_Find(active, slot.node))
        return true;
    return PtrList_Find(DetachedNodeList(), slot.node) != nullptr;
}

int32_t FreeSlot() {
    const uint32_t frame = Engine_FrameNumber();
    for (int32_t i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[i];
        if (!slot.inUse) return i;
        // A node that went without a stop (its move pooled away) frees its slot too.
        if ((!slot.stopped || slot.stoppedFrame != frame) && !Alive(slot)) return i;
    }
    return -1;
}

// Main thread only, so the node's address names one slot at most: a new node at an address an
// older slot still holds means that node has gone.
void ForgetAddress(const goScript* node, int32_t except) {
    for (int32_t i = 0; i < kSlots; ++i)
        if (i != except && g_slots[i].inUse && g_slots[i].node == node) g_slots[i].node = nullptr;
}

constexpr uint64_t kSoundNode = StringHash64NoCase("SCR_Sound");

} // namespace

uint64_t MoveNode_Start(goSoldier* owner, const dc::tActionBase* action, const dc::tActionContainer* scope) {
    if (owner == nullptr || owner->gameObject == nullptr || action == nullptr) return 0;
    const auto* definition = reinterpret_cast<const ActionScript*>(action);
    const uint64_t type = definition->Type == kTSoundWindow ? kSoundNode : definition->ScriptName;
    const int32_t index = FreeSlot();
    if (index < 0) {
        if (!g_fullLogged)
            tb::DebugPrintf("MoveNode_Start: %d move-started script nodes are running; no more start\n",
                            kSlots);
        g_fullLogged = true;
        return 0;
    }
    Slot& slot = g_slots[index];
    slot.inUse = true;
    slot.stopped = false;
    slot.node = nullptr;
    ++slot.generation;
    slot.owner = GameObjectId_Of(owner->gameObject);
    slot.move = ScriptMove{};
    slot.move.system = owner->moveSystem;
    if (const ms::ActiveMoveInfo* primary =
            owner->moveSystem != nullptr ? owner->moveSystem->GetPrimarySnapshot() : nullptr) {
        slot.move.clock = ScriptClock{primary->time, primary->duration, primary->rate};
        slot.move.moveName = primary->moveName;
    }
    goScript* node = ScriptNodeList_Spawn(nullptr, &slot.move, type, definition,
                                          reinterpret_cast<const ActionBase*>(scope));
    if (node == nullptr) {
        slot.inUse = false;
        return 0;
    }
    ForgetAddress(node, index);
    slot.node = node;
    return HandleOf(index);
}

void MoveNode_Stop(uint64_t handle, int32_t reason) {
    Slot* slot = SlotOf(handle);
    if (slot == nullptr) return;
    if (Alive(*slot))
        ScriptNode_Deactivate(slot->node, reason == 0 ? kScriptNodeDeactivateOnly : kScriptNodeDestroyNow);
    slot->stopped = true;
    slot->stoppedFrame = Engine_FrameNumber();
}

bool MoveNode_Running(uint64_t handle) {
    const Slot* slot = SlotOf(handle);
    return slot != nullptr && Alive(*slot) && (slot->node->flags & kScriptNodeFinished) == 0;
}

void MoveNodeServices_Install() {
    ms::MoveActionServices services = ms::MoveActionServices_Installed();
    services.startScriptNode = &MoveNode_Start;
    services.deactivateScriptNode = &MoveNode_Stop;
    services.scriptNodeRunning = &MoveNode_Running;
    ms::MoveActionServices_Install(&services);
}
