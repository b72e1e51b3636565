// Script nodes: short-lived units of gameplay behaviour run for a creature or an object. A node
// is a goScript of the script server (id 5) holding a copy of its type's record, its creation
// record (ScriptNodeParams, the object's data block) and a helper, an object of a class derived
// from ms::script::HelperBase that holds the node's state and implements the hooks. Move-bound
// nodes (ms::script::Helper) live in the creature's activeScriptNodes and may take over a
// running node of their kind; detached nodes (ms::script::DetachedHelper) live in the
// program-wide DetachedNodeList. Everything here runs on the main thread; the goScript, helper
// and params pools are the current script context's and take no lock.
//
//   ScriptNodeParams params;
//   params.objectId = GameObjectId_Of(creatureObject);
//   params.typeHash = StringHash64NoCase("SCR_Timer");
//   goScript* node = ms::script::Create(params, nullptr);   // null: no such type
//   ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
#pragma once

#include "core/reflection/half_float.h"
#include "gameobjects/go_ptr_list.h"
#include "gameobjects/go_script.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class goSoldier;
class goCreatureController;
struct MemPool;
class svrContextBase;
namespace ms {
class MoveSystem;
}

// Node flags are the goScript's.
constexpr uint16_t kScriptNodeActive = kGoScriptUpdatesEnabled;
constexpr uint16_t kScriptNodeFinished = kGoScriptSkipUpdates;
constexpr uint16_t kScriptNodeOwnsParams = kGoScriptOwnsData;
constexpr uint16_t kScriptNodeConstructing = kGoScriptConstructing;
constexpr uint16_t kScriptNodeScriptCreated = kGoScriptNodeMade;

// Move event types and flags of node definitions.
constexpr uint8_t kTContainer = 1;
constexpr uint8_t kTSoundWindow = 19;
constexpr uint8_t kTScript = 29;
constexpr uint8_t kFUser1 = 1;
constexpr uint8_t kFUser2 = 2;
constexpr uint8_t kFUser3 = 4;
constexpr uint8_t kFUser4 = 8;
constexpr uint8_t kFEnsureFireOnExit = 16;
constexpr uint8_t kFOnlyFireOnExit = 32;
// eCreateScriptMode
constexpr uint8_t kCSMDefault = 0;
constexpr uint8_t kCSMImmediate = 1;
// Take-over flags, combined with AND.
constexpr int32_t kReplaceSameDefinition = 1;
constexpr int32_t kReplaceSameType = 2;
constexpr int32_t kReplaceAsk = 4;
// ScriptNode_Deactivate modes.
constexpr int32_t kScriptNodeDeactivateOnly = 0;
constexpr int32_t kScriptNodeDestroyNow = 1;

/// The head every move event record begins with (package data, little-endian).
struct ActionBase {
    uint8_t Type;
    uint8_t Flags;
    uint8_t Condition;
    uint8_t WeaponLevelMin;
    uint16_t On;  // half precision, move time
    uint16_t Off; // half precision, move time
};
static_assert(sizeof(ActionBase) == 8);

/// The head of a script node's definition; the node type's own fields follow from byte 24.
struct ActionScript : ActionBase {
    uint8_t CreateMode;
    uint8_t reserved[7];
    uint64_t ScriptName; // no-case name hash of the node type
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(ActionScript) == 24 && offsetof(ActionScript, CreateMode) == 8 &&
              offsetof(ActionScript, ScriptName) == 16);
#pragma GCC diagnostic pop

/// A container event (kTContainer, schema type 144): its child events, read in place.
struct ActionContainer : ActionBase {
    uint32_t IgnoreFlags;
    uint8_t Filter;
    uint8_t reserved0[3];
    float Chance;
    uint8_t reserved1[4];
    const void* Decision;
    const ActionBase* const* ActionList; // a list: pointer and count
    uint32_t ActionCount;
    uint8_t reserved2[4];
    const uint8_t* SkuList;
    uint32_t SkuCount;
    uint8_t reserved3[4];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(ActionContainer) == 64 && offsetof(ActionContainer, ActionList) == 32 &&
              offsetof(ActionContainer, ActionCount) == 40);
#pragma GCC diagnostic pop
constexpr int32_t kAssetKindActionContainer = 144;

/// The clock of a running move: time in clip units, its duration and rate.
struct ScriptClock {
    float time = 0.0f;
    float duration = 0.0f;
    float rate = 1.0f;
    bool relative = false; // time runs back from the end
};

/// What a node's `move` points at: the move system first, then the move's clock.
struct ScriptMove {
    ms::MoveSystem* system = nullptr;
    ScriptClock clock;
    /// The running move's flags word; nodes report an outcome to its custom branches through
    /// kMoveCustomTrigger, so it is written through the nodes' const view.
    mutable uint32_t flags = 0;
    /// The damage of the move's hits while a node overrides it (0: none).
    mutable float damageOverride = 0.0f;
    /// The name hash of the move's definition.
    uint64_t moveName = 0;
};
/// The custom trigger bit of a running move's flags, tested by the move's custom branches.
constexpr uint32_t kMoveCustomTrigger = 0x2;

/// The creation record of a node: five words, copied into the node's params block.
struct ScriptNodeParams {
    uint64_t objectId = 0;
    const ScriptMove* move = nullptr;
    const ActionScript* definition = nullptr;
    const ActionBase* group = nullptr;
    uint64_t typeHash = 0;
};
static_assert(sizeof(ScriptNodeParams) == 40);

/// Node lists: pooled pointer lists over the global list-node pool.
using ScriptNodeList = PtrList;

/// How the framework reaches creatures. The engine's own reads the game-object pool, the
/// creature body and its brain; tests put their own in.
struct ScriptCreatureAccess {
    goSoldier* (*resolve)(uint64_t objectId);
    goCreatureController* (*controller)(goSoldier* creature);
    ms::MoveSystem* (*moveSystem)(goSoldier* creature);
    /// The script context of the package the creature's object belongs to; null when none.
    svrContextBase* (*scriptContext)(goSoldier* creature);
    /// The object id of the creature that owns a move system (0 without one).
    uint64_t (*objectIdOfSystem)(ms::MoveSystem* system);
};
/// Installs a table (null: the engine's).
void ScriptCreatures_Install(const ScriptCreatureAccess* access);
const ScriptCreatureAccess& ScriptCreatures();

/// The creature of an object id, or null.
inline goSoldier* ScriptNode_ResolveCreature(uint64_t objectId) {
    return objectId != 0 ? ScriptCreatures().resolve(objectId) : nullptr;
}
PtrList* ScriptNode_ActiveList(goSoldier* creature);

/// The thread the script nodes run on (the one that registers them).
void ScriptNodes_SetMainThread();
namespace script_node_detail {
// Every node entry asks, so the main thread keeps the number of the setting under which it was
// found to be the main one: the check is then two loads. The main thread is set rarely.
extern std::atomic<uint32_t> g_mainThreadSetting;           // from 1
extern constinit thread_local uint32_t t_mainThreadSetting; // 0: not found to be the main thread
bool OnMainThreadSlow();
} // namespace script_node_detail
inline bool ScriptNodes_OnMainThread() {
    using namespace script_node_detail;
    return t_mainThreadSetting == g_mainThreadSetting.load(std::memory_order_relaxed) || OnMainThreadSlow();
}

namespace ms::script {

class HelperBase {
public:
    HelperBase() = default;
    virtual ~HelperBase() = default;
    HelperBase(const HelperBase&) = delete;
    HelperBase& operator=(const HelperBase&) = delete;

    virtual void OnStart(goSoldier* creature) { (void)creature; }
    virtual void OnFirstStart(goSoldier* creature) { (void)creature; }
    virtual void OnExecute(goSoldier* creature) { (void)creature; }
    virtual void OnDeactivate(goSoldier* creature) { (void)creature; }
    virtual void OnStop(goSoldier* creature) { (void)creature; }
    virtual void GetReplaceFlags(int32_t* out) { *out = 0; }
    virtual bool CanReplace(HelperBase* other) {
        (void)other;
        return false;
    }
    virtual void Finish() = 0;

    // The driving paths of a move-bound node.
    static void Attach(HelperBase* helper, goScript* node);
    static void Execute(HelperBase* helper, goScript* node);
    static void Deactivate(HelperBase* helper);
    static void Exit(HelperBase* helper);
    /// Owed OnStart, then owed OnFirstStart, each flag cleared before its call (a creature with
    /// a controller only).
    static void RunPendingStarts(HelperBase* helper, goSoldier* creature);
    /// The first entry of the node in the creature's active list, freed.
    static void Unlink(HelperBase* helper, goSoldier* creature);

    inline const ScriptNodeParams& Params() const;
    const ActionScript* Definition() const { return Params().definition; }
    uint64_t TypeHash() const { return Params().typeHash; }
    uint64_t ObjectId() const { return Params().objectId; }
    const ActionBase* Group() const { return Params().group; }
    /// The node's kScriptNodeFinished alone: its execute phase stops, OnStop still runs.
    void MarkNodeFinished();
    void SetFinishedFlag() { finished = true; }
    /// The definition's window as floats (0 without a definition).
    float On() const;
    float Off() const;

    goScript* node = nullptr;
    MemPool* pool = nullptr; // the helper pool its block came from (it may move to another node)
    bool finished = false;
    // Move-bound helpers only (kept here so the paths above need no cast).
    bool pendingStart = false;
    bool pendingFirstStart = false;
};

class Helper : public HelperBase {
public:
    /// Ends its node: finished, out of the creature's active list, kScriptNodeFinished.
    void Finish() override;
    /// The node this helper takes over, or null.
    static goScript* FindReplaceable(HelperBase* helper, goSoldier* creature);
};

class DetachedHelper : public HelperBase {
public:
    void Finish() override;
    static void Attach(DetachedHelper* helper, goScript* node);
    static void Execute(DetachedHelper* helper);
    static void Deactivate(DetachedHelper* helper);
    static void Exit(DetachedHelper* helper, goScript* node);
    /// Queues the node's release and runs its deactivation once.
    static void EndNode(DetachedHelper* helper);
};

/// Creates a node (lookup, context, construction, activation); null when the type is not
/// registered or a pool is exhausted.
goScript* Create(const ScriptNodeParams& params, svrContextBase* ownerContext);

} // namespace ms::script

/// The creature of a node's object (null when gone or no creature).
goSoldier* ScriptNode_Creature(const goScript* node);
inline ms::script::HelperBase* ScriptNode_Helper(const goScript* node) {
    return static_cast<ms::script::HelperBase*>(node->instance);
}
inline const ScriptNodeParams& ScriptNode_Params(const goScript* node) {
    return *static_cast<const ScriptNodeParams*>(node->data);
}
inline const ScriptNodeParams& ms::script::HelperBase::Params() const {
    return ScriptNode_Params(node);
}
/// Mode 0: deactivate now, destroy at the server's release; mode 1: both now.
void ScriptNode_Deactivate(goScript* node, int32_t mode);
/// The detached node ends itself (queued release, deactivation once).
void ScriptNode_End(goScript* node);
/// Mode 1 on every detached node (shutdown and world reset).
void ScriptNode_DeactivateAllDetached();
/// A detached delegate reading the same definition; its helper, or null.
ms::script::HelperBase* ScriptNode_SpawnDelegate(ms::script::HelperBase* helper, uint64_t typeHash);
/// Window test of the move-time range just evaluated (NaN on either side: false).
bool ScriptNode_WindowMeets(float from, float to, float on, float off);
/// The node's move progress: local time / duration clamped to 0..1; 1 for duration 0; 0 for a
/// node without a move or with a NaN clock.
float ScriptNode_GetProgress(const ms::script::HelperBase* helper);
float ScriptNode_GetOnTime(const ms::script::HelperBase* helper);
float ScriptNode_GetOffTime(const ms::script::HelperBase* helper);
/// The program-wide list of detached nodes.
ScriptNodeList* DetachedNodeList();

/// Mode 1 on the script-created nodes of the creature's object in its package's context.
void goSoldier_StopOwnedScriptNodes(goSoldier* creature);

/// Whether the node is a detached one (the program-wide detached list holds it, not a move's).
bool ScriptNode_IsDetached(const goScript* node);

// Node-list operations of the move system; each removal frees the entry. A detached node made or
// appended is not kept in the list.
goScript* ScriptNodeList_Spawn(ScriptNodeList* list, const ScriptMove* move, uint64_t typeHash,
                               const ActionScript* definition, const ActionBase* group);
bool ScriptNodeList_Append(ScriptNodeList* list, goScript* node);
void ScriptNodeList_Remove(ScriptNodeList* list, goScript* node);
void ScriptNodeList_Clear(ScriptNodeList* list);
void ScriptNodeList_DeactivateAll(ScriptNodeList* list, int32_t mode);
void ScriptNodeList_DeactivateOutsideWindow(ScriptNodeList* list, float from, float to);
/// Limits of the walk into container children (data may nest or loop).
constexpr int32_t kScriptGroupDepth = 16;
constexpr uint32_t kScriptGroupChildren = 256;
void ScriptNodeList_DeactivateGroup(ScriptNodeList* list, const ActionBase* group);
bool ScriptNodeList_ContainsDefinition(const ScriptNodeList* list, const ActionScript* definition);
goScript* ScriptNodeList_FindReplaceable(ScriptNodeList* list, goScript* node, int32_t flags);

// Definitions are package records read in place. Their reads go through a bounds view: a
// record that lies in a loaded package's data block is read only when all the bytes asked for
// lie in that block (it reads as empty otherwise); records outside every package (made by
// code) are read as they are. Main thread, like the package list.

/// Whether `bytes` bytes at `record` may be read (false for null).
bool ActionRecord_Readable(const void* record, size_t bytes);
/// The text at `text` when readable: in a package only when its NUL lies in the package's
/// block; outside every package as it is; null for null.
const char* ActionRecord_Text(const char* text);
/// A copy of the first `bytes` bytes of a record into `out` when readable; else `out` zeroed and
/// false.
bool ActionRecord_Read(const void* record, void* out, size_t bytes);
template <class Record> Record ActionRecord_As(const void* record) {
    Record copy;
    (void)ActionRecord_Read(record, &copy, sizeof copy);
    return copy;
}
/// The head of a definition; the empty head (zero window, kCSMDefault, no type) when null or
/// unreadable.
ActionScript ActionScript_Head(const ActionScript* definition);
float ActionScript_On(const ActionScript* definition);
float ActionScript_Off(const ActionScript* definition);
uint8_t ActionScript_CreateMode(const ActionScript* definition);
uint64_t ActionScript_ScriptName(const ActionScript* definition);
/// The child events of a container (kTContainer) when the record and its list are readable,
/// else null and 0. The children themselves are read through the view by their readers.
const ActionBase* const* ActionContainer_Children(const ActionBase* group, uint32_t* count);
