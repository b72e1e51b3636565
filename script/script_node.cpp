/*
 * Creates, runs and ends script nodes, each a goScript paired with a helper that holds its
 * behaviour. Create picks a context, makes the node with a copy of its parameters and activates
 * it; Attach binds the helper and enters the node in the creature's active list, or takes over a
 * running helper. Execute, Deactivate and Exit then forward the later callbacks. The creature is
 * looked up from its object id at each of these steps, so no node depends on a stored creature
 * pointer. Detached nodes have a list of their own and can run without a creature. The rest spawns
 * into node lists and deactivates by window, group or owner.
 */
#include "script/script_node.h"

#include "core/memory/mem_pool.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_script_server.h"
#include "resources/wad_data_view.h"
#include "script/script_registry.h"
#include "script/script_support.h"

#include <cmath>
#include <cstring>
#include <thread>

namespace {

// The engine's creatures: the body of a live object of the creature kind.
goSoldier* ResolveEngineCreature(uint64_t objectId) {
    goGameObject* object = GameObjectId_Resolve(objectId);
    if (object == nullptr || object->controller == nullptr ||
        object->controller->kind != kGoControllerCreature)
        return nullptr;
    // A controller of this kind that is not a goSoldier gives null here.
    return dynamic_cast<goSoldier*>(object->controller);
}
goCreatureController* EngineController(goSoldier* creature) {
    return creature->brain;
}
ms::MoveSystem* EngineMoveSystem(goSoldier* creature) {
    return creature->moveSystem;
}
svrContextBase* EngineScriptContext(goSoldier* creature) {
    goGameObject* object = creature->gameObject;
    auto* objects =
        object != nullptr ? static_cast<svrMultiContext*>(svrGetServer(object->ServerId())) : nullptr;
    // The object's owner slot leads to the context it was made in, and that context's package to
    // the script context. A missing link anywhere on the way gives null, and Create then falls
    // back to other contexts.
    svrContextBase* owner = objects != nullptr ? objects->ContextAtSlot(object->ownerIndex) : nullptr;
    return owner != nullptr ? ScriptNodes_ContextOfPackage(owner->ownerPackage) : nullptr;
}
uint64_t EngineObjectIdOfSystem(ms::MoveSystem* system) {
    goSoldier* creature = system != nullptr ? system->owner : nullptr;
    return creature != nullptr && creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0;
}

constexpr ScriptCreatureAccess kEngineCreatures = {&ResolveEngineCreature, &EngineController,
                                                   &EngineMoveSystem, &EngineScriptContext,
                                                   &EngineObjectIdOfSystem};
// The creature queries below go through this table, so installing another one redirects them all.
constinit ScriptCreatureAccess g_creatures = kEngineCreatures;

constinit ScriptNodeList g_detached{};
constinit bool g_detachedReady = false;

// The default id belongs to no running thread and stands for "not set yet".
std::thread::id g_mainThread{};

svrMultiContext* ScriptServer() {
    return static_cast<svrMultiContext*>(svrGetServer(kGoScriptServerId));
}

using ContextScope = ScriptContextScope;

bool HasController(goSoldier* creature) {
    return creature != nullptr && g_creatures.controller(creature) != nullptr;
}

} // namespace

void ScriptCreatures_Install(const ScriptCreatureAccess* access) {
    // The table is copied; null brings the engine's own back.
    g_creatures = access != nullptr ? *access : kEngineCreatures;
}

const ScriptCreatureAccess& ScriptCreatures() {
    return g_creatures;
}

// Null when there is no creature or it has no move system. Callers take that as having no list to
// work on.
PtrList* ScriptNode_ActiveList(goSoldier* creature) {
    ms::MoveSystem* system = creature != nullptr ? g_creatures.moveSystem(creature) : nullptr;
    return system != nullptr ? &system->activeScriptNodes : nullptr;
}

void ScriptNodes_SetMainThread() {
    g_mainThread = std::this_thread::get_id();
    // Raising the counter makes the value each thread has remembered stale, so a thread that was
    // the main one has to pass the slow check again.
    script_node_detail::g_mainThreadSetting.fetch_add(1, std::memory_order_release);
}

namespace script_node_detail {
// Starts at 1 while the threads' copies start at 0, so no thread matches before it has passed the
// slow check.
std::atomic<uint32_t> g_mainThreadSetting{1};
constinit thread_local uint32_t t_mainThreadSetting = 0;

bool OnMainThreadSlow() {
    // Until one is set, the first thread that asks is the main thread.
    if (g_mainThread == std::thread::id{}) ScriptNodes_SetMainThread();
    const uint32_t setting = g_mainThreadSetting.load(std::memory_order_acquire);
    // Another thread leaves its copy untouched, so it does not come to count as the main thread.
    if (g_mainThread != std::this_thread::get_id()) return false;
    t_mainThreadSetting = setting;
    return true;
}
} // namespace script_node_detail

ScriptNodeList* DetachedNodeList() {
    // The list is set up on first use, because an empty list is linked to its own head and zeroed
    // memory is not that.
    if (!g_detachedReady) {
        PtrList_Init(&g_detached);
        g_detachedReady = true;
    }
    return &g_detached;
}

// Looked up on every call instead of being kept, so a creature that has gone gives null and not a
// stale pointer.
goSoldier* ScriptNode_Creature(const goScript* node) {
    return node != nullptr && node->data != nullptr
               ? ScriptNode_ResolveCreature(ScriptNode_Params(node).objectId)
               : nullptr;
}

// Definition heads

bool ActionRecord_Readable(const void* record, size_t bytes) {
    if (record == nullptr) return false;
    const WadDataView view = WadDataView_Holding(record);
    // Memory outside any package has no known bounds and is accepted as it is; inside one, the
    // whole range has to lie within the block.
    return view.begin == nullptr || view.Holds(record, bytes);
}

const char* ActionRecord_Text(const char* text) {
    if (text == nullptr) return nullptr;
    const WadDataView view = WadDataView_Holding(text);
    return view.begin == nullptr ? text : view.Text(text);
}

bool ActionRecord_Read(const void* record, void* out, size_t bytes) {
    if (!ActionRecord_Readable(record, bytes)) {
        // The output is filled in either case, so a caller that ignores the result reads zeros and
        // not uninitialised memory.
        std::memset(out, 0, bytes);
        return false;
    }
    std::memcpy(out, record, bytes); // package records need not be aligned
    return true;
}

ActionScript ActionScript_Head(const ActionScript* definition) {
    return ActionRecord_As<ActionScript>(definition);
}

float ActionScript_On(const ActionScript* definition) {
    return HalfToFloatFast(ActionScript_Head(definition).On);
}

float ActionScript_Off(const ActionScript* definition) {
    return HalfToFloatFast(ActionScript_Head(definition).Off);
}

uint8_t ActionScript_CreateMode(const ActionScript* definition) {
    return ActionScript_Head(definition).CreateMode;
}

uint64_t ActionScript_ScriptName(const ActionScript* definition) {
    return ActionScript_Head(definition).ScriptName;
}

const ActionBase* const* ActionContainer_Children(const ActionBase* group, uint32_t* count) {
    *count = 0;
    ActionContainer container;
    // Only a readable container with at least one child goes on; in the other cases the caller
    // gets null and a count of 0.
    if (!ActionRecord_Read(group, &container, sizeof container) || container.Type != kTContainer ||
        container.ActionList == nullptr || container.ActionCount == 0)
        return nullptr;
    // The child array is used in place and not copied like the records, so it must be aligned as
    // well as readable.
    if (reinterpret_cast<uintptr_t>(container.ActionList) % alignof(const ActionBase*) != 0 ||
        !ActionRecord_Readable(container.ActionList,
                               uint64_t(container.ActionCount) * sizeof(const ActionBase*)))
        return nullptr;
    *count = container.ActionCount;
    return container.ActionList;
}

namespace ms::script {

// HelperBase

void HelperBase::MarkNodeFinished() {
    // Sets only the node's flag. Execute then skips the node, but since the helper's own finished
    // stays false, Exit still calls OnStop and unlinks it; Finish is the way that skips OnStop.
    if (node != nullptr) node->flags |= kScriptNodeFinished;
}

float HelperBase::On() const {
    return ActionScript_On(Definition());
}

float HelperBase::Off() const {
    return ActionScript_Off(Definition());
}

// Delivers the starts that could not run when the node was attached. It is called ahead of
// Execute, Deactivate and Exit, so those find the starts done whenever the creature has a
// controller.
void HelperBase::RunPendingStarts(HelperBase* helper, goSoldier* creature) {
    // The common case has nothing pending: no controller lookup for it.
    if (!helper->pendingStart && !helper->pendingFirstStart) return;
    // Without a controller the flags stay set, and the next callback tries again.
    if (!HasController(creature)) return;
    if (helper->pendingStart) {
        // Cleared before the call, so that a start which leads back here does not run twice.
        helper->pendingStart = false;
        helper->OnStart(creature);
    }
    if (helper->pendingFirstStart) {
        helper->pendingFirstStart = false;
        helper->OnFirstStart(creature);
    }
}

void HelperBase::Unlink(HelperBase* helper, goSoldier* creature) {
    // A creature that has gone has no list any more, and nothing is done.
    if (PtrList* list = ScriptNode_ActiveList(creature)) PtrList_RemoveItem(list, helper->node);
}

// Ends in one of four ways: inert because there is no active list, undone because the list is
// full, taking over a running helper, or queued for its first start.
void HelperBase::Attach(HelperBase* helper, goScript* node) {
    helper->node = node;
    goSoldier* creature = ScriptNode_Creature(node);
    PtrList* active = ScriptNode_ActiveList(creature);
    if (active == nullptr) {
        // No creature behind the object: nothing to serve; the node is inert until released.
        helper->finished = true;
        node->flags |= kScriptNodeFinished;
        return;
    }
    // The node is entered before the search for one to replace; the search skips the asking node
    // itself.
    if (!PtrList_PushBack(active, node)) {
        tb::DebugPrintf("ScriptNode: the list-node pool is exhausted; node \"%s\" is not made\n",
                        node->desc.name != nullptr ? node->desc.name : "");
        node->instance = nullptr; // the create callback gives the helper back
        return;
    }
    if (goScript* old = Helper::FindReplaceable(helper, creature)) {
        // Take-over: the running helper carries on under this node; the fresh one is parked on
        // the old node and finished there.
        HelperBase* running = ScriptNode_Helper(old);
        old->instance = helper;
        node->instance = running;
        // The two helpers have changed nodes, so both back pointers must follow; later callbacks
        // find the creature and parameters through them.
        running->node = node;
        helper->node = old;
        // A finished state belongs to the running helper and moves with it, or the new node would
        // start executing it again.
        if ((old->flags & kScriptNodeFinished) != 0) node->flags |= kScriptNodeFinished;
        // Comes after the swap, because Finish acts on the helper's current node: it is the old
        // node that leaves the active list and is marked finished.
        helper->Finish();
    } else {
        // Only a helper that replaces nothing gets a first start; one that is taken over has its
        // start behind it.
        helper->pendingFirstStart = true;
    }
    helper->pendingStart = true;
    // In immediate mode the starts run during creation, not at the first update. Without a
    // controller they stay pending as in the other modes.
    if (ActionScript_CreateMode(ScriptNode_Params(node).definition) == kCSMImmediate &&
        HasController(creature)) {
        helper->pendingStart = false;
        helper->OnStart(creature);
        // Tested again, since OnStart has just run and a take-over leaves no first start to make.
        if (helper->pendingFirstStart) {
            helper->pendingFirstStart = false;
            helper->OnFirstStart(creature);
        }
    }
}

void HelperBase::Execute(HelperBase* helper, goScript* node) {
    goSoldier* creature = ScriptNode_Creature(node);
    if (creature == nullptr) return;
    RunPendingStarts(helper, creature);
    // A first start that is still pending means the creature has no controller yet, and the helper
    // must not execute before it has started.
    if ((node->flags & kScriptNodeFinished) != 0 || helper->pendingFirstStart) return;
    helper->OnExecute(creature);
}

void HelperBase::Deactivate(HelperBase* helper) {
    goSoldier* creature = ScriptNode_Creature(helper->node);
    if (creature == nullptr) return;
    // A node deactivated before its first update still gets its starts, so OnDeactivate can rely
    // on what they set up.
    RunPendingStarts(helper, creature);
    helper->OnDeactivate(creature);
}

void HelperBase::Exit(HelperBase* helper) {
    goSoldier* creature = ScriptNode_Creature(helper->node);
    if (creature == nullptr) return;
    RunPendingStarts(helper, creature);
    // A finished helper has already left the active list or was never in it, and it gets no
    // OnStop.
    if (helper->finished) return;
    // OnStop pairs with OnFirstStart: a helper that never started has nothing to undo. It runs
    // while the node is still in the active list.
    if (!helper->pendingFirstStart) helper->OnStop(creature);
    Unlink(helper, creature);
}

// Helper

void Helper::Finish() {
    finished = true;
    // Takes the node off the list at once, so a later search cannot pick it for replacement while
    // it waits for its release.
    Unlink(this, ScriptNode_Creature(node));
    node->flags |= kScriptNodeFinished;
}

goScript* Helper::FindReplaceable(HelperBase* helper, goSoldier* creature) {
    PtrList* list = ScriptNode_ActiveList(creature);
    if (list == nullptr) return nullptr;
    // Stays 0 unless the helper sets it, and 0 means that it replaces nothing.
    int32_t flags = 0;
    helper->GetReplaceFlags(&flags);
    return flags != 0 ? ScriptNodeList_FindReplaceable(list, helper->node, flags) : nullptr;
}

// DetachedHelper

void DetachedHelper::Finish() {
    // Unlike Helper::Finish this leaves the list entry in place; Exit removes it.
    finished = true;
    node->flags |= kScriptNodeFinished;
}

void DetachedHelper::Attach(DetachedHelper* helper, goScript* node) {
    helper->node = node;
    if (!PtrList_PushBack(DetachedNodeList(), node)) {
        tb::DebugPrintf("ScriptNode: the list-node pool is exhausted; node \"%s\" is not made\n",
                        node->desc.name != nullptr ? node->desc.name : "");
        node->instance = nullptr;
        return;
    }
    // There is no pending state here: the first start runs at once, and its creature may be null.
    helper->OnFirstStart(ScriptNode_Creature(node));
}

void DetachedHelper::Execute(DetachedHelper* helper) {
    helper->OnExecute(ScriptNode_Creature(helper->node));
}

void DetachedHelper::Deactivate(DetachedHelper* helper) {
    helper->OnDeactivate(ScriptNode_Creature(helper->node));
}

void DetachedHelper::Exit(DetachedHelper* helper, goScript* node) {
    // Removed before OnStop runs, and whether or not a creature is left, so the detached list
    // keeps no entry for a released node.
    PtrList_RemoveItem(DetachedNodeList(), node);
    if (!helper->finished) helper->OnStop(ScriptNode_Creature(node));
}

void DetachedHelper::EndNode(DetachedHelper* helper) {
    ScriptNode_End(helper->node);
}

// Creation

goScript* Create(const ScriptNodeParams& params, svrContextBase* ownerContext) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "script nodes are made on the main thread");
    svrMultiContext* server = ScriptServer();
    if (server == nullptr) return nullptr;
    const goScriptDesc* type = ScriptNodeType_Find(params.typeHash);
    if (type == nullptr) return nullptr;
    goSoldier* creature = ScriptNode_ResolveCreature(params.objectId);
    // The creature's own context comes first, then the one the caller passed, then the server's
    // current one. Without any of them no node is made.
    svrContextBase* context = creature != nullptr ? g_creatures.scriptContext(creature) : nullptr;
    if (context == nullptr) context = ownerContext;
    if (context == nullptr) context = server->GetCurrentContext();
    if (context == nullptr) {
        tb::DebugPrintf("ms::script::Create: no script context for \"%s\"\n",
                        type->name != nullptr ? type->name : "");
        return nullptr;
    }
    // With a creature, its package is made current for the resource server while the node is
    // created; both scopes end when the function returns.
    ContextScope package(svrGetServer(kSvrWadServerId),
                         creature != nullptr ? context->ownerPackage : nullptr);
    ContextScope scripts(server, context);
    (void)script_registry_detail::TakeCreateFailure();

    // InitFromDesc writes every field, so the record is not cleared first (it was a fifth of
    // the creation's own time). The caller's record is copied once, by the object, into a block
    // of the params pool.
    goScriptParm parm;
    if (!goScriptParm::InitFromDesc(&parm, type, "ms::script::Create",
                                    kScriptNodeScriptCreated | kScriptNodeOwnsParams |
                                        kGoScriptKeepCallerData,
                                    &params, sizeof params))
        return nullptr;
    svrClient* made = server->Create(&parm, nullptr);
    if (made == nullptr) return nullptr;
    auto* node = static_cast<goScript*>(made);
    // From here on the parameters are read from the node's own block. The pointer to the caller's
    // record is dropped, as that record is often a local, and so is the flag that went with it.
    node->parameters = nullptr;
    node->flags &= static_cast<uint16_t>(~kGoScriptKeepCallerData);
    // Two failures end here: no block for the parameters, or a failure reported by the create
    // callback. Any older report was taken just before the creation, so what is read now belongs
    // to this node.
    if (node->data == nullptr || script_registry_detail::TakeCreateFailure()) {
        if (node->data == nullptr)
            tb::DebugPrintf("ms::script::Create: the params pool is exhausted; node \"%s\" is not made\n",
                            type->name != nullptr ? type->name : "");
        // The node was never activated, so its deactivate callback must not run on the way out.
        node->desc.deactivate = nullptr;
        svrImmediateScope immediate;
        server->Destroy(node);
        return nullptr;
    }
    svrImmediateScope immediate;
    // Activated before it is returned, so callers receive a node that is already in use.
    server->Activate(node);
    return node;
}

} // namespace ms::script

// Deactivation and release

void ScriptNode_Deactivate(goScript* node, int32_t mode) {
    if (node == nullptr) return;
    TB_ASSERT(ScriptNodes_OnMainThread(), "script nodes are deactivated on the main thread");
    svrMultiContext* server = ScriptServer();
    // The callbacks below run with the node's own context current, not the caller's.
    ContextScope scripts(server, server != nullptr ? server->ContextAtSlot(node->ownerIndex) : nullptr);
    if (server != nullptr) server->QueueDestroy(node);
    if (goScriptCallback deactivate = node->desc.deactivate) {
        // Cleared before the call, so the callback runs at most once even if it leads back here or
        // the queued release looks for it again.
        node->desc.deactivate = nullptr;
        deactivate(node);
    }
    if (mode == kScriptNodeDestroyNow) {
        if (goScriptCallback destroy = node->desc.onDestroy) {
            // The destroy callback is brought forward and likewise cleared, so the queued release
            // does not repeat it. In the other mode it stays set for that release.
            node->desc.onDestroy = nullptr;
            destroy(node);
        }
    }
    node->flags &= static_cast<uint16_t>(~kScriptNodeActive);
}

// A node's way of ending itself: the release is queued and the deactivate callback runs, but the
// destroy callback is left alone and the active flag stays as it is.
void ScriptNode_End(goScript* node) {
    if (node == nullptr) return;
    if (svrMultiContext* server = ScriptServer()) server->QueueDestroy(node);
    if (goScriptCallback deactivate = node->desc.deactivate) {
        node->desc.deactivate = nullptr;
        deactivate(node);
    }
}

void ScriptNode_DeactivateAllDetached() {
    ScriptNodeList* list = DetachedNodeList();
    for (PooledListNode* entry = list->head.next; entry != &list->head;) {
        PooledListNode* next = entry->next; // the node's exit removes its own entry
        ScriptNode_Deactivate(static_cast<goScript*>(entry->value), kScriptNodeDestroyNow);
        entry = next;
    }
}

ms::script::HelperBase* ScriptNode_SpawnDelegate(ms::script::HelperBase* helper, uint64_t typeHash) {
    if (helper == nullptr || helper->node == nullptr) return nullptr;
    // The delegate shares the object and definition of its maker and differs in type; the maker's
    // move and group are not passed on.
    ScriptNodeParams params;
    params.objectId = helper->ObjectId();
    params.definition = helper->Definition();
    params.typeHash = typeHash;
    goScript* made = ms::script::Create(params, nullptr);
    return made != nullptr ? ScriptNode_Helper(made) : nullptr;
}

void goSoldier_StopOwnedScriptNodes(goSoldier* creature) {
    if (creature == nullptr) return;
    auto* context = static_cast<goScriptContext*>(g_creatures.scriptContext(creature));
    if (context == nullptr) return;
    const uint64_t objectId = g_creatures.objectIdOfSystem(g_creatures.moveSystem(creature));
    if (objectId == 0) return;
    ContextScope scripts(ScriptServer(), context);
    for (svrClientList* c = context->active.head; c != nullptr;) {
        svrClientList* next = c->next; // a release stays queued: the list keeps its links
        auto* node = static_cast<goScript*>(c);
        // The context belongs to a package and may hold nodes of other creatures, so each is
        // matched by object id. Nodes not made by script are left alone.
        if ((node->flags & kScriptNodeScriptCreated) != 0 && node->data != nullptr &&
            ScriptNode_Params(node).objectId == objectId)
            ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        c = next;
    }
}

// Progress and window

bool ScriptNode_WindowMeets(float from, float to, float on, float off) {
    // Both ends are inclusive, so a step from 0.4 to 0.5 meets a window of 0.5 to 0.8.
    return to >= on && from <= off; // false whenever a side is NaN
}

float ScriptNode_GetProgress(const ms::script::HelperBase* helper) {
    const ScriptMove* move = helper != nullptr && helper->node != nullptr ? helper->Params().move : nullptr;
    return move != nullptr ? ScriptClock_GetProgressAt(move->clock, 0.0f) : 0.0f;
}

float ScriptNode_GetOnTime(const ms::script::HelperBase* helper) {
    return helper != nullptr ? helper->On() : 0.0f;
}

float ScriptNode_GetOffTime(const ms::script::HelperBase* helper) {
    return helper != nullptr ? helper->Off() : 0.0f;
}

// Node lists

bool ScriptNode_IsDetached(const goScript* node) {
    // Recognised by its update callback, so a node type has to be registered with that callback to
    // count as detached.
    return node != nullptr && node->desc.onUpdate == &script_registry_detail::ExecuteDetachedHelper;
}

goScript* ScriptNodeList_Spawn(ScriptNodeList* list, const ScriptMove* move, uint64_t typeHash,
                               const ActionScript* definition, const ActionBase* group) {
    ScriptNodeParams params;
    // Without a move the object id is 0, and the node is made without a creature.
    params.objectId = move != nullptr ? g_creatures.objectIdOfSystem(move->system) : 0;
    params.move = move;
    params.definition = definition;
    params.group = group;
    params.typeHash = typeHash;
    goScript* node = ms::script::Create(params, nullptr);
    // A detached node is the detached list's: it ends itself and would leave this list dangling.
    if (node != nullptr && list != nullptr && !ScriptNode_IsDetached(node) && !PtrList_PushBack(list, node)) {
        tb::DebugPrintf("ScriptNodeList_Spawn: the list-node pool is exhausted; the node ends at once\n");
        // Nothing would ever deactivate a node missing from its list, so it is ended here and the
        // caller gets null.
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        return nullptr;
    }
    return node;
}

bool ScriptNodeList_Append(ScriptNodeList* list, goScript* node) {
    // A detached node counts as appended although it is not entered, so false means only that no
    // list entry was left.
    return ScriptNode_IsDetached(node) || PtrList_PushBack(list, node);
}

void ScriptNodeList_Remove(ScriptNodeList* list, goScript* node) {
    PtrList_RemoveItem(list, node);
}

void ScriptNodeList_Clear(ScriptNodeList* list) {
    // The nodes themselves are not deactivated; that is for ScriptNodeList_DeactivateAll.
    PtrList_Clear(list);
}

void ScriptNodeList_DeactivateAll(ScriptNodeList* list, int32_t mode) {
    for (PooledListNode* entry = list->head.next; entry != &list->head;) {
        // Read first, as the entry is unlinked before the loop moves on.
        PooledListNode* next = entry->next;
        ScriptNode_Deactivate(static_cast<goScript*>(entry->value), mode);
        PtrList_Unlink(entry);
        entry = next;
    }
}

void ScriptNodeList_DeactivateOutsideWindow(ScriptNodeList* list, float from, float to) {
    for (PooledListNode* entry = list->head.next; entry != &list->head;) {
        PooledListNode* next = entry->next;
        auto* node = static_cast<goScript*>(entry->value);
        const ActionScript* definition = node->data != nullptr ? ScriptNode_Params(node).definition : nullptr;
        // A node stays while its window touches the step from..to. The others are only
        // deactivated, and their destroy callback waits for the release.
        if (!ScriptNode_WindowMeets(from, to, ActionScript_On(definition), ActionScript_Off(definition))) {
            ScriptNode_Deactivate(node, kScriptNodeDeactivateOnly);
            PtrList_Unlink(entry);
        }
        entry = next;
    }
}

namespace {

// Containers may share records and so loop: the walk has a depth and a budget of containers.
struct GroupWalk {
    // Shared by the whole recursion. Depth alone would not do: containers that each list several
    // others multiply with every level.
    int32_t containersLeft = int32_t(kScriptGroupChildren);
    bool logged = false;
};

// Ends the nodes spawned directly from this group, then does the same for each container nested in
// it.
void DeactivateGroupLevel(ScriptNodeList* list, const ActionBase* group, int32_t depth, GroupWalk& walk) {
    for (PooledListNode* entry = list->head.next; entry != &list->head;) {
        PooledListNode* next = entry->next;
        auto* node = static_cast<goScript*>(entry->value);
        // Groups are compared by address, so two containers with equal contents stay distinct.
        if (node->data != nullptr && ScriptNode_Params(node).group == group) {
            ScriptNode_Deactivate(node, kScriptNodeDeactivateOnly);
            PtrList_Unlink(entry);
        }
        entry = next;
    }
    uint32_t count = 0;
    const ActionBase* const* children = ActionContainer_Children(group, &count);
    if (children == nullptr) return;
    // Reached only by a container that has children; its own nodes have already been deactivated
    // above.
    if (depth >= kScriptGroupDepth || walk.containersLeft <= 0) {
        if (!walk.logged)
            tb::DebugPrintf(
                "ScriptNodeList_DeactivateGroup: containers nest deeper than %d or past %u; the rest "
                "is left\n",
                kScriptGroupDepth, kScriptGroupChildren);
        walk.logged = true;
        return;
    }
    --walk.containersLeft;
    // Limits the width as well as the depth. The message appears once per walk, whichever limit is
    // hit first.
    if (count > kScriptGroupChildren) {
        if (!walk.logged)
            tb::DebugPrintf("ScriptNodeList_DeactivateGroup: a container holds %u events; %u are walked\n",
                            count, kScriptGroupChildren);
        walk.logged = true;
        count = kScriptGroupChildren;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const ActionBase* child = children[i];
        // The type is read through a copy, since a child pointer comes from package data and its
        // record may be unaligned.
        if (ActionRecord_As<ActionBase>(child).Type == kTContainer)
            DeactivateGroupLevel(list, child, depth + 1, walk);
    }
}

} // namespace

void ScriptNodeList_DeactivateGroup(ScriptNodeList* list, const ActionBase* group) {
    GroupWalk walk;
    DeactivateGroupLevel(list, group, 0, walk);
}

bool ScriptNodeList_ContainsDefinition(const ScriptNodeList* list, const ActionScript* definition) {
    for (const PooledListNode* entry = list->head.next; entry != &list->head; entry = entry->next) {
        const auto* node = static_cast<const goScript*>(entry->value);
        // Compares the record's address, not its contents.
        if (node->data != nullptr && ScriptNode_Params(node).definition == definition) return true;
    }
    return false;
}

goScript* ScriptNodeList_FindReplaceable(ScriptNodeList* list, goScript* node, int32_t flags) {
    // A node without parameters has nothing to compare, and without flags every node would match.
    if (flags == 0 || node == nullptr || node->data == nullptr) return nullptr;
    const ScriptNodeParams& own = ScriptNode_Params(node);
    ms::script::HelperBase* asking = ScriptNode_Helper(node);
    for (PooledListNode* entry = list->head.next; entry != &list->head; entry = entry->next) {
        auto* other = static_cast<goScript*>(entry->value);
        if (other == node || other->data == nullptr) continue;
        const ScriptNodeParams& theirs = ScriptNode_Params(other);
        if (theirs.definition == nullptr) continue;
        // The flags narrow the choice together: with kReplaceSameType and kReplaceAsk set, a node
        // must have the same type hash and its helper must also agree. The first match in list
        // order is returned.
        if ((flags & kReplaceSameDefinition) != 0 && theirs.definition != own.definition) continue;
        if ((flags & kReplaceSameType) != 0 && theirs.typeHash != own.typeHash) continue;
        if ((flags & kReplaceAsk) != 0) {
            ms::script::HelperBase* helper = ScriptNode_Helper(other);
            // It is the running helper that decides whether the new one may take its place; if
            // either helper is missing, the node is passed over.
            if (helper == nullptr || asking == nullptr || !helper->CanReplace(asking)) continue;
        }
        return other;
    }
    return nullptr;
}
