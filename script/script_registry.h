// The script-node type registry: one record per node type (the script server's goScriptDesc,
// ScriptNodeType here), filed in the name registry on top of the stack under the no-case
// 64-bit hash of the type's name. The first registration of a key wins. Registration picks
// the helper pool of the current script context that holds the type's helper and installs the
// standard callbacks of its helper kind. Main thread, during game initialisation.
//
//   ScriptNodeType_Register<SCR_SetTeam>("SCR_SetTeam");
//   ScriptNodeRegistry_RegisterAll(permanentPackage);   // the families that are built
//   const ScriptNodeType* type = ScriptNodeType_Find(StringHash64NoCase("SCR_SetTeam"));
#pragma once

#include "core/memory/mem_pool.h"
#include "gameobjects/go_script.h"
#include "script/script_node.h"

#include <cstdint>
#include <cstring>
#include <new>

class svrContextBase;

/// The record of a node type. Its slots by the framework's names: helperPool = instancePool,
/// paramsPool = dataPool, create = onCreate, onClientActivate = onActivate, update =
/// onUpdateJob (phase 0), execute = onUpdate (phase 1), onClientDeactivate = onDeactivate,
/// destroy = onDestroy, deactivate.
using ScriptNodeType = goScriptDesc;

constexpr uint32_t kScriptHelperLargest = 2048;
/// The names ScriptNodeRegistry_RegisterAll registers, in its order.
constexpr int32_t kScriptNodeTypeNameCount = 281;
extern const char* const kScriptNodeTypeNames[kScriptNodeTypeNameCount];

/// Sets paramsPool to the current script context's params pool and helperPool to the first of
/// its small, medium and large pools that holds the size (left null past 2048 bytes). False
/// without a current script context.
bool ScriptNodeType_SelectPool(ScriptNodeType* type, uint32_t helperSize);
/// The type registered under the hash: the current registry, the current package's chain, the
/// permanent registry; null when none (or the key holds something else).
const ScriptNodeType* ScriptNodeType_Find(uint64_t typeHash);
/// A zeroed record with the name, inserted under the key's hash; null (nothing kept, logged
/// once) when the key is taken or no record can be had.
ScriptNodeType* ScriptNodeType_Insert(const char* name, const char* key);

/// Registers the families that are built, in the order of kScriptNodeTypeNames, while the
/// permanent package's script context is current (asserted when a package is given). Answers
/// how many types it registered.
int32_t ScriptNodeRegistry_RegisterAll(const svrContextBase* permanentPackage);
/// The game's registration: ScriptNodeRegistry_RegisterAll with the package's script context
/// current (made for it when the package has none). Answers how many types it registered; 0
/// without the script server or a package.
int32_t ScriptNodes_RegisterAllInPackage(svrContextBase* permanentPackage);
/// One type registered late (after the registration pass) the same way, with the package's
/// script context current; false when it could not be (logged).
bool ScriptNodes_RegisterOneInPackage(svrContextBase* permanentPackage, const char* name,
                                      bool (*registerType)(const char* name));
/// The script context whose owner package is the one given; null when there is none.
svrContextBase* ScriptNodes_ContextOfPackage(const svrContextBase* package);
/// Whether a name of the list has a family registered by ScriptNodeRegistry_RegisterAll.
bool ScriptNodeRegistry_IsBuilt(const char* name);

/// A family built in a module above this one: the register routine of a name, or null.
using ScriptNodeFamilyLookup = bool (*(*)(const char* name))(const char*);
/// Adds such a family, consulted after the built-in ones (adding one again changes nothing);
/// false when the table of 8 is full. Main thread, before the registration pass.
bool ScriptNodeRegistry_AddFamily(ScriptNodeFamilyLookup lookup);
/// Drops the added families (tests).
void ScriptNodeRegistry_ClearAddedFamilies();

namespace script_registry_detail {

void LogPoolExhausted(const goScript* node);
/// Whether the last create callback failed to make its helper (and forgets it).
void NoteCreateFailure();
bool TakeCreateFailure();

template <class T> void CreateHelper(goScript* node) {
    node->instance = nullptr;
    if (node->data == nullptr) return NoteCreateFailure(); // no params copy
    MemPool* pool = node->desc.instancePool;
    void* block = pool != nullptr ? Mem_PoolAlloc(pool) : nullptr;
    if (block == nullptr) {
        LogPoolExhausted(node);
        return NoteCreateFailure();
    }
    std::memset(block, 0, sizeof(T));
    T* helper = new (block) T();
    helper->pool = pool;
    node->instance = static_cast<ms::script::HelperBase*>(helper);
    if constexpr (std::is_base_of_v<ms::script::DetachedHelper, T>)
        ms::script::DetachedHelper::Attach(helper, node);
    else
        ms::script::HelperBase::Attach(helper, node);
    if (node->instance == nullptr) { // attaching failed: the helper goes back unused
        helper->~T();
        Mem_PoolFree(pool, block);
        NoteCreateFailure();
    }
}

void DestroyHelper(goScript* node);
void DestroyDetachedHelper(goScript* node);
void ExecuteHelper(goScript* node);
void DeactivateHelper(goScript* node);
void ExecuteDetachedHelper(goScript* node);
void DeactivateDetachedHelper(goScript* node);

} // namespace script_registry_detail

/// A node family's built name and its register routine: each family keeps a table of them.
struct ScriptNodeRegistrar {
    const char* name;
    bool (*registerType)(const char* name);
};

/// The register routine of `name` in a family's table; null for a name it does not build.
template <size_t N>
bool (*ScriptNodeRegistrar_Find(const ScriptNodeRegistrar (&table)[N], const char* name))(const char*) {
    for (const ScriptNodeRegistrar& row : table)
        if (std::strcmp(row.name, name) == 0) return row.registerType;
    return nullptr;
}

/// The standard registration of a ms::script::Helper or ms::script::DetachedHelper class,
/// under the hash of `key` (the name unless given).
template <class T> bool ScriptNodeType_Register(const char* name, const char* key = nullptr) {
    static_assert(sizeof(T) <= kScriptHelperLargest, "a helper fits the large helper pool");
    static_assert(std::is_base_of_v<ms::script::HelperBase, T>);
    ScriptNodeType* type = ScriptNodeType_Insert(name, key != nullptr ? key : name);
    if (type == nullptr) return false;
    using namespace script_registry_detail;
    type->onCreate = &CreateHelper<T>;
    if constexpr (std::is_base_of_v<ms::script::DetachedHelper, T>) {
        type->onUpdate = &ExecuteDetachedHelper;
        type->onDestroy = &DestroyDetachedHelper;
        type->deactivate = &DeactivateDetachedHelper;
    } else {
        type->onUpdate = &ExecuteHelper;
        type->onDestroy = &DestroyHelper;
        type->deactivate = &DeactivateHelper;
    }
    return ScriptNodeType_SelectPool(type, uint32_t(sizeof(T)));
}

/// A type whose create callback makes its own state (no helper pool, no params pool).
bool ScriptNodeType_RegisterWithoutPool(const char* name, goScriptCallback create, goScriptCallback execute,
                                        goScriptCallback destroy);
