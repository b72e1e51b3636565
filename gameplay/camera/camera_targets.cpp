/*
 * Copies the camera target entries of a creature asset onto an object template's component list,
 * and puts shared default parms there where the template has none. Targets_Install hands two
 * callbacks to the game-object server: the attach step reads creature and entries through the data
 * view, skips entries already held, builds a one-block record for each new one and takes the
 * default target off again; the finish step only fills in defaults. Both use AddTargetParms, which
 * can run repeatedly on one template because it looks before it appends. The sound source pointer
 * is shared state, read anew by each step.
 */
#include "gameplay/camera/camera_targets.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_zone.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_records.h"
#include "gameobjects/server/go_server.h"
#include "gameplay/camera/camera_dynamic_targets.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cstring>
#include <new>

namespace camera {

namespace {

using Parm = dc::ClientBase::ClientParmBase;

constexpr int32_t kTargetType = dc::TypeNumberOf<dc::tCameraTarget>::value;
// One block: the parm, the entry's copy, then its name.
constexpr size_t kEntryOffset = (sizeof(Parm) + 15) & ~size_t(15);
// The entry offset is the parm size rounded up to 16: a size of 40 would give (40 + 15) & ~15 =
// 48. The name follows the entry directly, since characters need no alignment.
constexpr size_t kNameOffset = kEntryOffset + sizeof(dc::tCameraTarget);
// The block starts on a 16-byte boundary and the entry offset is a multiple of 16, so a type with
// a stricter alignment would end up misaligned.
static_assert(alignof(dc::tCameraTarget) <= 16);

// Recognises a record built by MakeRecord and gives its entry. The server, context, kind and
// data-component tests must pass before the cast to Parm. The address behind the parm is only
// compared, not read, until dataTable and the type index confirm that an entry lies there.
const dc::tCameraTarget* OwnEntry(const svrClientParm* record) {
    if (record == nullptr || record->ServerId() != kServerId || record->IsContext() ||
        record->Kind() != kClientKindTarget || !record->IsDataComponent())
        return nullptr;
    // Only records of this file carry their entry right behind the parm.
    const auto* parm = static_cast<const Parm*>(record);
    const auto* entry = reinterpret_cast<const uint8_t*>(parm) + kEntryOffset;
    if (parm->dataTable != entry || int32_t(parm->typeIndex) != kTargetType) return nullptr;
    return reinterpret_cast<const dc::tCameraTarget*>(entry);
}

// Equal when the names match and every byte after the name pointer does.
bool SameEntry(const dc::tCameraTarget& held, const dc::tCameraTarget& entry, const char* name) {
    const char* heldName = held.Name != nullptr ? held.Name : "";
    if (std::strcmp(heldName, name) != 0) return false;
    constexpr size_t kAfterName = sizeof(held.Name);
    // Compares raw bytes from the end of the name pointer on, so Name must stay the first member.
    // Padding counts too, which is why MakeRecord copies an entry with memcpy; 0.0f and -0.0f
    // count as different.
    return std::memcmp(reinterpret_cast<const uint8_t*>(&held) + kAfterName,
                       reinterpret_cast<const uint8_t*>(&entry) + kAfterName, sizeof entry - kAfterName) == 0;
}

// The list is a ring: the walk starts behind the head and ends on reaching it again, so an empty
// list gives false at once. A null value is no match, because OwnEntry answers null for it.
bool HasEqual(const PooledListNode* components, const dc::tCameraTarget& entry, const char* name) {
    for (const PooledListNode* node = components->next; node != components; node = node->next)
        if (const dc::tCameraTarget* held = OwnEntry(static_cast<const svrClientParm*>(node->value)))
            if (SameEntry(*held, entry, name)) return true;
    return false;
}

// A block that lives as long as the template record: in the record's heap, freed with it when
// the holding package owns that heap, else kept by that package.
void* AllocWithRecord(const void* record, wadContext* owner, size_t bytes) {
    HeapZone* heap = Mem_FindHeap(record);
    if (heap == nullptr || bytes > UINT32_MAX) return nullptr;
    if (owner == nullptr)
        if (wadServer* wads = wadServer_Get()) owner = wads->FindContextOwning(record);
    void* block = Mem_HeapAlloc(heap, static_cast<uint32_t>(bytes), 16);
    if (block == nullptr) return nullptr;
    // A context that owns this very heap releases the block together with it, so the block needs
    // no tracking. In any other case the context has to take the block over through TrackBlock.
    const bool freedWithHeap = owner != nullptr && owner->ownsHeap != 0 && owner->scope.heap == heap;
    // Without a context, or when tracking fails, no one is left to free the block along with the
    // template, so it is given back and the caller sees an allocation failure.
    if (!freedWithHeap && (owner == nullptr || !owner->TrackBlock(block))) {
        Mem_GlobalFree(block);
        return nullptr;
    }
    return block;
}

// Lays out parm, entry copy and name in one block, so a single free releases them together. The
// name must not be null; an entry without one comes in with an empty string.
Parm* MakeRecord(const svrClientParm* templateRecord, wadContext* owner, const dc::tCameraTarget& entry,
                 const char* name) {
    const size_t nameBytes = std::strlen(name) + 1;
    void* block = AllocWithRecord(templateRecord, owner, kNameOffset + nameBytes);
    if (block == nullptr) return nullptr;
    auto* bytes = static_cast<uint8_t*>(block);
    auto* copy = reinterpret_cast<dc::tCameraTarget*>(bytes + kEntryOffset);
    char* nameCopy = reinterpret_cast<char*>(bytes + kNameOffset);
    std::memcpy(nameCopy, name, nameBytes);
    // This also copies the package's name pointer, so the line that sets Name has to come after
    // it.
    std::memcpy(static_cast<void*>(copy), &entry, sizeof entry);
    copy->Name = nameCopy; // the creature's text may go with its package
    auto* parm = new (block) Parm;
    // A target without a joint follows its object's model root (joint word -3). The template
    // has no skeleton to look a named joint up in yet: such a target takes joint word 0.
    if (!InitTargetParm(parm, copy, nullptr, nameCopy)) return nullptr;
    if (entry.Joint != 0) parm->animChannelFirst = 0;
    return parm;
}

constexpr uint32_t kSoundServer = 11;
constexpr uint8_t kSoundEmitterKind = 2;
// While this is null, the attach and finish steps add no sound parm.
const svrClientParm* (*g_defaultSound)() = nullptr;

const svrClientParm* DefaultSound() {
    return g_defaultSound != nullptr ? g_defaultSound() : nullptr;
}

// Matches by server and kind alone, so a template's own target keeps the default off the list just
// as an earlier default does.
bool HasParm(const PooledListNode* components, uint32_t server, uint8_t kind) {
    for (const PooledListNode* node = components->next; node != components; node = node->next) {
        const auto* parm = static_cast<const svrClientParm*>(node->value);
        if (parm != nullptr && !parm->IsContext() && parm->ServerId() == server && parm->Kind() == kind)
            return true;
    }
    return false;
}

} // namespace

// Parm and record are function statics, so each successful call gives the same address.
// Targets_AttachAssets relies on that to find the default on a list, and many templates can share
// it without owning it.
const svrClientParm* DefaultTargetParm() {
    static dc::tCameraTarget record = DefaultTargetRecord();
    static Parm parm;
    // Retried until the schema tables are there.
    static bool made = false;
    if (!made) made = InitTargetParm(&parm, &record, nullptr, kDefaultTargetParmName);
    return made ? &parm : nullptr;
}

void Targets_SetDefaultSoundParm(const svrClientParm* (*source)()) {
    g_defaultSound = source;
}

int32_t Targets_FinishTemplate(svrClientParm* templateRecord) {
    return AddTargetParms(templateRecord, DefaultSound());
}

int32_t AddTargetParms(svrClientParm* templateRecord, const svrClientParm* defaultSound) {
    if (templateRecord == nullptr || templateRecord->ServerId() != kGoServerId ||
        templateRecord->IsContext() || templateRecord->Kind() != kGoRecordTemplate)
        return 0;
    auto* record = reinterpret_cast<goTemplateRecord*>(templateRecord);
    if (record->components == nullptr) return 0;
    // A parm of another server or kind would not be found by HasParm afterwards, so each further
    // call would append it again.
    if (defaultSound != nullptr &&
        (defaultSound->ServerId() != kSoundServer || defaultSound->Kind() != kSoundEmitterKind)) {
        tb::DebugPrintf("camera: the default sound parm for '%s' is not a sound emitter's\n", record->name);
        defaultSound = nullptr;
    }
    // The list holds the records mutable only in name: the defaults are never written through it.
    int32_t added = 0;
    const svrClientParm* target = DefaultTargetParm();
    // A template with neither parm gets both and the answer is 2; a second call with the same
    // arguments finds them and answers 0.
    if (target != nullptr && !HasParm(record->components, kServerId, kClientKindTarget)) {
        if (!PooledList::PushBack(record->components, const_cast<svrClientParm*>(target))) return added;
        ++added;
    }
    if (defaultSound != nullptr && !HasParm(record->components, kSoundServer, kSoundEmitterKind)) {
        if (!PooledList::PushBack(record->components, const_cast<svrClientParm*>(defaultSound))) return added;
        ++added;
    }
    return added;
}

const dc::tCameraTarget* Targets_EntryOf(const svrClientParm* record) {
    return OwnEntry(record);
}

int32_t Targets_AttachAssets(svrClientParm* templateRecord, const void* creature, const WadDataView& view,
                             wadContext* owner) {
    if (templateRecord == nullptr || creature == nullptr || templateRecord->ServerId() != kGoServerId ||
        templateRecord->IsContext() || templateRecord->Kind() != kGoRecordTemplate)
        return 0;
    auto* record = reinterpret_cast<goTemplateRecord*>(templateRecord);
    const auto* asset = view.Record<dc::tCreature>(creature);
    if (asset == nullptr) {
        tb::DebugPrintf("camera: a creature record for '%s' does not lie whole in its package\n",
                        record->name);
        return 0;
    }
    uint32_t count = 0;
    const dc::tCameraTarget* entries = view.Elements(asset->CameraTargets, &count);
    // A count of zero is an ordinary creature without targets and returns silently. These early
    // returns add no defaults; Targets_FinishTemplate does that for such a template.
    if (entries == nullptr) {
        if (asset->CameraTargets.Count() != 0)
            tb::DebugPrintf("camera: the camera targets of a creature for '%s' lie outside its package\n",
                            record->name);
        return 0;
    }
    if (record->components == nullptr) {
        tb::DebugPrintf("camera: the template '%s' has no component list for its %u camera targets\n",
                        record->name, count);
        return 0;
    }
    int32_t added = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tCameraTarget& entry = entries[i];
        const char* name = "";
        if (entry.Name != nullptr) {
            name = view.Text(entry.Name);
            if (name == nullptr) {
                tb::DebugPrintf("camera: camera target %u of '%s' names a text outside its package\n", i,
                                record->name);
                continue;
            }
        }
        // The list is searched anew for each entry, so attaching the same creature again adds
        // nothing, and of two equal entries in one creature only the first gets a record.
        if (HasEqual(record->components, entry, name)) continue;
        Parm* made = MakeRecord(templateRecord, owner, entry, name);
        // A failure here ends the loop, whereas a bad name above drops just its own entry.
        if (made == nullptr || !PooledList::PushBack(record->components, made)) {
            tb::DebugPrintf("camera: camera target %u of '%s' has no memory that lives with the template\n",
                            i, record->name);
            return added;
        }
        ++added;
    }
    // The default stood in for a template with no target of its own: it has one now.
    if (added > 0)
        if (PooledListNode* node = PooledList::Find(record->components, DefaultTargetParm()))
            PooledList::Unlink(record->components, node);
    (void)AddTargetParms(templateRecord, DefaultSound());
    // Counts the creature's own records; defaults added by the call above are not included.
    return added;
}

void Targets_Install() {
    goServer_InstallTargetAttach(&Targets_AttachAssets);
    goServer_InstallTemplateFinish(&Targets_FinishTemplate);
}

} // namespace camera
