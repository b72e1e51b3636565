/*
 * Writes wetness values from a script node's data into one of two shared parameter sets. Create
 * makes a placeholder instance, decides whether the node gets an update callback and may run the
 * first update itself. Execute then picks the set by comparing the owner's id with the reference
 * id and the switch. Destroy releases the placeholder the same way it was allocated.
 */
#include "script/nodes/wetness_node.h"
#include "cinematics/cine_neighbours.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "render/fx/fx_wetness.h"
#include "script/script_node.h"
#include "script/script_registry.h"

#include <cstring>

namespace {

constexpr const char* kWetnessNodeName = "SCR_AutomaticWetnessFromHeight";
// The node keeps no state; the placeholder only marks it made.
constexpr uint32_t kPlaceholderSize = 1;

WetnessNodeSources g_sources;

bool Halted() {
    // The pause that also holds back level events.
    return g_sources.halted != nullptr ? g_sources.halted() : Cine_GamePaused();
}

Guid ReferenceId() {
    return g_sources.referenceId != nullptr ? g_sources.referenceId() : Guid{};
}

bool SwitchOn() {
    return g_sources.wetnessSwitch != nullptr && g_sources.wetnessSwitch();
}

// A joint counts as shown only when the skeleton is not hidden and its byte has all of 0x43;
// an object without a skeleton (or a joint outside it) shows nothing.
bool JointShown(const goGameObject* object, int32_t joint) {
    return anmSkeleton_IsJointShown(object->skeleton, joint);
}

} // namespace

void WetnessNode_InstallSources(const WetnessNodeSources* sources) {
    g_sources = sources != nullptr ? *sources : WetnessNodeSources{};
}

bool SCR_AutomaticWetnessFromHeight_Register() {
    return ScriptNodeType_RegisterWithoutPool(kWetnessNodeName, &SCR_AutomaticWetnessFromHeight_Create,
                                              &SCR_AutomaticWetnessFromHeight_Execute,
                                              &SCR_AutomaticWetnessFromHeight_Destroy);
}

void SCR_AutomaticWetnessFromHeight_Create(goScript* node) {
    if (node == nullptr) return;
    // An existing instance is kept, so calling Create again allocates nothing more.
    if (node->instance == nullptr) {
        MemPool* pool = node->desc.instancePool;
        void* block = pool != nullptr ? Mem_PoolAlloc(pool) : Mem_Alloc(kPlaceholderSize, 1);
        if (block == nullptr) {
            tb::DebugPrintf("%s: no placeholder; the node writes nothing\n", kWetnessNodeName);
            // Without a placeholder the update callback is removed as well, so a failed allocation
            // leaves the node idle.
            node->desc.onUpdate = nullptr;
            return;
        }
        node->instance = block;
    }
    node->desc.onDestroy = &SCR_AutomaticWetnessFromHeight_Destroy;
    const bool going = node->owner != nullptr && (node->owner->state == 2 || node->owner->state == 3);
    if ((node->flags & kScriptNodeActive) == 0 || going) {
        node->desc.onUpdate = nullptr; // the record's update is for running nodes only
        return;
    }
    node->desc.onUpdate = &SCR_AutomaticWetnessFromHeight_Execute;
    // A running node updates at once instead of waiting for its next update. A finished one skips
    // this call but keeps its callback.
    if ((node->flags & kScriptNodeFinished) == 0) SCR_AutomaticWetnessFromHeight_Execute(node);
}

void SCR_AutomaticWetnessFromHeight_Execute(goScript* node) {
    if (node == nullptr || node->owner == nullptr || Halted()) return;
    // With the switch off, only objects other than the reference pass and they write set 1. With
    // it on, only the reference object passes and writes set 0. The remaining cases return without
    // touching either set, so earlier values stay.
    const bool match = node->owner->id == ReferenceId();
    // The switch turns the update over to the reference object alone.
    if (match != SwitchOn()) return;
    fxWetnessParams* set = fxWetness_Set(match ? 0 : 1);
    // Tested before the data, so a hidden joint zeroes the set even when the node's record is
    // missing or short.
    if (!JointShown(node->owner, int16_t(node->value16))) {
        *set = fxWetnessParams{};
        return;
    }
    AutomaticWetnessFromHeight record{};
    // An 8-byte block is refused and a longer one is accepted, with only its first 12 bytes read.
    // The log flag is static, so the message appears once for all nodes together.
    if (node->data == nullptr || node->dataSize < sizeof record) {
        static bool s_logged = false;
        if (!s_logged)
            tb::DebugPrintf("%s: a data block of %llu bytes is shorter than its record; nothing written\n",
                            kWetnessNodeName, static_cast<unsigned long long>(node->dataSize));
        s_logged = true;
        return;
    }
    // Copying bytes makes no demand on the alignment of the data block.
    std::memcpy(&record, node->data, sizeof record);
    *set = {record.WetnessHeight, record.WetnessTransitionDistance, record.WetnessAmount};
}

// The pool is looked up again here, so desc.instancePool must be the same as when Create
// allocated. Clearing the instance makes a second call harmless and lets Create allocate anew.
void SCR_AutomaticWetnessFromHeight_Destroy(goScript* node) {
    if (node == nullptr || node->instance == nullptr) return;
    if (MemPool* pool = node->desc.instancePool)
        Mem_PoolFree(pool, node->instance);
    else
        Mem_Free(node->instance);
    node->instance = nullptr;
}
