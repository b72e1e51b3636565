/*
 * Turns placed script objects into effect contributions and finds effect records by name. Each
 * channel gets one script type whose activation hook makes a holder and installs the update and
 * release hooks on the object. From then on every update checks the record again and passes it to
 * fxBlend_Contribute, until the release hook gives the holder back. Definitions named "SCR_..."
 * are entered in the name registries as "FSE_...", the form that fxFindBlenderClient hashes and
 * looks up.
 */
#include "render/fx/kinds/fx_script.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_script.h"
#include "render/fx/blend/fx_blender_template.h"
#include "render/fx/fx_seams.h"
#include "render/fx/kinds/fx_kinds.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

#include <cstdio>
#include <cstring>

namespace {

// An entry stays null after a failed registration, although g_registered is already true for that
// channel.
constinit const goScriptDesc* g_types[kFxBlendChannels] = {};
constinit bool g_registered[kFxBlendChannels] = {};
// The descriptors' name fields point into this table, so its text must outlive them.
constinit char g_names[kFxBlendChannels][kFxBlendNameSize] = {};
constinit char g_typeNames[kFxBlendChannels][kFxBlendNameSize] = {}; // the registry keeps the pointer
constinit int32_t g_registrations = 0;
constinit bool g_contributionsOff = false;

// The kind's record size, or 0 when the channel has no blender.
uint64_t RecordBytes(int32_t channel) {
    // The size comes from the channel's blender, so until that blender exists each record of the
    // channel is refused.
    const fxBlender* blender = fxBlender_Find(channel);
    const dc::TypeDesc* type = blender != nullptr ? dc::TypeByNumber(blender->GetTypeId()) : nullptr;
    return type != nullptr ? type->size : 0;
}

// A definition's record: its data when it holds a whole record of the channel it names.
const dc::tEffectParm* RecordOf(const void* data, uint64_t bytes) {
    // The header must fit before Type may be read; the full size is known only after that. If a
    // kind's type is 136 bytes, a block of 120 that names it gives null, while a longer block is
    // accepted.
    if (data == nullptr || bytes < sizeof(dc::tEffectParm)) return nullptr;
    const auto* record = static_cast<const dc::tEffectParm*>(data);
    const int32_t channel = static_cast<int32_t>(record->Type);
    if (channel < 0 || channel >= kFxBlendChannels) return nullptr;
    const uint64_t need = RecordBytes(channel);
    return need != 0 && bytes >= need ? record : nullptr;
}

// A definition "SCR_<name>" is found as "FSE_<name>": the current scope's entry points at the
// newest record, and the record is entered in the current package under the same name.
void OnRegister(goScriptParm* parm) {
    if (parm == nullptr) return;
    const dc::tEffectParm* record = RecordOf(parm->data, parm->dataSize);
    if (record == nullptr) return;
    // Comes before the prefix test, so definitions without "SCR_" are corrected too. The write
    // goes into the parm's own data, which record also points at; data the parm does not own is
    // left untouched.
    if (record->Type == kFxShadows && goScriptParm::OwnsData(parm))
        fxShadows_FixSplits(static_cast<dc::tShadows*>(parm->data));
    const char* tag = parm->tag;
    if (std::strncmp(tag, "SCR_", 4) != 0) return;
    char effectName[kFxBlendNameSize];
    std::snprintf(effectName, sizeof effectName, "FSE_%s", tag + 4);
    void* value = const_cast<dc::tEffectParm*>(record);
    if (NameRegistry* scope = NameRegistry_Current()) {
        const bool entered =
            scope->Contains(effectName) ? scope->SetClient(effectName, value) : scope->Add(effectName, value);
        if (!entered) tb::DebugPrintf("fxScript: %s could not be named in the current scope\n", effectName);
    }
    // Skipped when the package's registry is the current scope, because the name has just been
    // entered there.
    if (wadContext* package = wadCurrentContext();
        package != nullptr && package->registry != nullptr && package->registry != NameRegistry_Current())
        if (!package->registry->SetClient(effectName, value) && !package->registry->Add(effectName, value))
            tb::DebugPrintf("fxScript: %s could not be entered in its package\n", effectName);
}

// The name a definition "SCR_<name>" is found under; false for a definition without the prefix.
bool EffectNameOf(const char* definition, char (&out)[kFxBlendNameSize]) {
    if (definition == nullptr || std::strncmp(definition, "SCR_", 4) != 0) return false;
    std::snprintf(out, sizeof out, "FSE_%s", definition + 4);
    return true;
}

// The definition's full name: the parm's tag, else the class name.
const char* DefinitionName(const goScript* object) {
    const goScriptParm* parm = object->Parm();
    return parm != nullptr && parm->tag[0] != '\0' ? parm->tag : object->desc.name;
}

// A game object that is being deactivated or destroyed starts no contribution.
bool OwnerIsGoing(const goScript* object) {
    if (object->owner == nullptr) return false;
    const uint8_t state = object->owner->PendingRequest();
    return state == kSvrRequestDeactivate || state == kSvrRequestDestroy;
}

// Back to the instance's pool or the heap; the "FSE_" names stay.
void OnRelease(goScript* object) {
    auto* holder = object != nullptr ? static_cast<fxScriptHolder*>(object->instance) : nullptr;
    // The magic and the back pointer must both fit before anything is freed, so instance data of
    // another kind stays untouched. A second release, such as destruction after deactivation,
    // finds a null instance and returns.
    if (holder == nullptr || holder->magic != fxScriptHolder::kMagic || holder->instance != object) return;
    // Cleared before the block goes back, so it no longer carries the mark of a live holder.
    holder->magic = 0;
    if (holder->pool != nullptr)
        Mem_PoolFree(holder->pool, holder);
    else
        Mem_Free(holder);
    object->instance = nullptr;
    object->desc.onUpdate = nullptr;
}

// Adapts OnRelease to the deactivation hook's longer signature.
void OnReleaseAtDeactivation(goScript* object, svrClient*, uintptr_t, uintptr_t) {
    OnRelease(object);
}

void OnUpdate(goScript* object);

void OnActivate(goScript* object, svrClient*, uintptr_t, uintptr_t) {
    if (object == nullptr) return;
    // An object that still has its instance keeps it: allocation and naming are skipped, and just
    // the hooks below are set again.
    if (object->instance == nullptr) {
        const dc::tEffectParm* record = RecordOf(object->data, object->dataSize);
        if (record == nullptr) return; // nothing to contribute, nothing to hold
        MemPool* pool = object->desc.instancePool;
        void* block = pool != nullptr ? Mem_PoolAlloc(pool) : Mem_Alloc(sizeof(fxScriptHolder), 16);
        if (block == nullptr) {
            tb::DebugPrintf("fxScript: no holder for %s\n", DefinitionName(object));
            return;
        }
        // The pool is stored in the holder, so the release returns the block to where it came from
        // even if the descriptor's pool has changed since.
        auto* holder = new (block) fxScriptHolder{fxScriptHolder::kMagic, record, object, pool};
        object->instance = holder;
        char effectName[kFxBlendNameSize];
        if (EffectNameOf(DefinitionName(object), effectName)) {
            void* value = const_cast<dc::tEffectParm*>(record);
            // The current scope is merely repointed if it already knows the name; the owner's
            // package below also gains the name if it lacks it.
            if (NameRegistry* scope = NameRegistry_Current(); scope != nullptr && scope->Contains(effectName))
                (void)scope->SetClient(effectName, value);
            auto* package = static_cast<wadContext*>(goScript_GetOwnerContext(object));
            if (package != nullptr && package->registry != nullptr &&
                !package->registry->SetClient(effectName, value) &&
                !package->registry->Add(effectName, value))
                tb::DebugPrintf("fxScript: %s could not be entered in its package\n", effectName);
        }
    }
    // Both ways out lead to OnRelease, and whichever comes second finds nothing to do. Without
    // these hooks the holder would never be given back.
    object->desc.onDeactivate = &OnReleaseAtDeactivation;
    object->desc.onDestroy = &OnRelease;
    // Until the next activation an object on a game object that is going contributes nothing.
    if (OwnerIsGoing(object)) {
        object->desc.onUpdate = nullptr;
        return;
    }
    object->desc.onUpdate = &OnUpdate;
    // An object that may update contributes at once instead of waiting for its next update. A
    // suspended one keeps its hook and holder.
    const bool suspended =
        (object->flags & kGoScriptSkipUpdates) != 0 || (object->flags & kGoScriptUpdatesEnabled) == 0;
    if (!suspended) OnUpdate(object);
}

bool HasKnownPrefix(const char* name) {
    for (const char* prefix : {"FSE_", "FFB_", "CSH_", "MIX_"})
        if (std::strncmp(name, prefix, 4) == 0) return true;
    return false;
}

// Only an activated object (one with its holder) contributes; the data is read each frame, so a
// field override reaches the next contribution.
void OnUpdate(goScript* object) {
    // The switch is read on each update, so turning it off again lets active objects contribute
    // without a new activation.
    if (object == nullptr || g_contributionsOff) return;
    const auto* holder = static_cast<const fxScriptHolder*>(object->instance);
    if (holder == nullptr || holder->magic != fxScriptHolder::kMagic) return;
    // Resolved again from the object rather than taken from the holder, which also catches data
    // that no longer holds a whole record.
    const dc::tEffectParm* record = RecordOf(object->data, object->dataSize);
    if (record == nullptr) return;
    fxBlend_Contribute(record, 1.0f, record->Priority, kFxTag_ScriptNode, DefinitionName(object), false);
}

} // namespace

// The channel is marked and counted before the attempt, so a failure is not retried until
// fxScript_ResetKindTypes. For "Exposure" on channel 2 the type is registered as "SCR_Exposure",
// the descriptor's name becomes "Exposure", and a second call for channel 2 returns at the first
// test.
void fxScript_RegisterKindType(const char* kindName, int32_t channel) {
    if (kindName == nullptr || channel < 0 || channel >= kFxBlendChannels || g_registered[channel]) return;
    g_registered[channel] = true;
    ++g_registrations;
    char* typeName = g_typeNames[channel];
    std::snprintf(typeName, kFxBlendNameSize, "SCR_%s", kindName);
    goScriptDesc* desc = goScriptDesc_RegisterNamed(typeName);
    if (desc == nullptr) {
        tb::DebugPrintf("fxScript: the script type %s could not be registered\n", typeName);
        return;
    }
    std::snprintf(g_names[channel], sizeof g_names[channel], "%s", kindName);
    desc->name = g_names[channel];
    desc->onInitParm = &OnRegister;
    desc->onActivate = &OnActivate; // it sets the update and release hooks
    g_types[channel] = desc;
}

// The prefix test respects case but the hash does not: "Fog" and "fog" both find "FSE_Fog", and
// "MIX_Fog" stays as it is, yet "fse_Fog" is looked up as "FSE_fse_Fog". An empty or null name
// returns null before any search.
const dc::tEffectParm* fxFindBlenderClient(const char* name, wadContext* package) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    // Four characters longer than a blend name, to leave room for the added prefix.
    char full[kFxBlendNameSize + 4];
    std::snprintf(full, sizeof full, HasKnownPrefix(name) ? "%s" : "FSE_%s", name);
    const uint64_t hash = StringHash64NoCase(full);
    void* found = nullptr;
    if (package != nullptr) {
        found =
            wadContext::LookupInTree(package, hash, nullptr, kWadLookupPermanent | kWadLookupDependencies);
    } else {
        found = wadLookupByHash(hash);
    }
    if (found == nullptr) found = Wad_FindAsset(hash, package, 39);
    return static_cast<const dc::tEffectParm*>(found);
}

// Must follow the same prefix rule as fxFindBlenderClient, or the name shown would differ from the
// name searched. A null name gives the bare "FSE_".
const char* fxFindBlenderClient_FullName(const char* name, char (&out)[kFxBlendNameSize + 4]) {
    std::snprintf(out, sizeof out, name != nullptr && HasKnownPrefix(name) ? "%s" : "FSE_%s",
                  name != nullptr ? name : "");
    return out;
}

const dc::tEffectParm* fxFindBlenderRecord(const char* name) {
    return fxFindBlenderClient(name, nullptr);
}

const goScriptDesc* fxScript_KindType(int32_t channel) {
    return channel >= 0 && channel < kFxBlendChannels ? g_types[channel] : nullptr;
}

int32_t fxScript_RegistrationCount() {
    return g_registrations;
}

// The name tables are not cleared, because descriptors that were already registered still point
// into them. A later registration of the same channel rewrites its text in place.
void fxScript_ResetKindTypes() {
    for (const goScriptDesc*& type : g_types) type = nullptr;
    for (bool& registered : g_registered) registered = false;
    g_registrations = 0;
}

void fxScript_SetContributionsOff(bool off) {
    g_contributionsOff = off;
}

bool fxScript_ContributionsOff() {
    return g_contributionsOff;
}
