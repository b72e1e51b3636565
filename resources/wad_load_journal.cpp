/*
 * Keeps a single undo log for the load in progress, in g_journal. The register, unregister and
 * insert functions write an entry first and change the registry or table after it, so a full
 * journal stops the change before it happens; the Note functions record a change that the caller
 * itself makes. A target on the fresh list gets no entry. WadJournal_Begin has to run before the
 * first change of a load, and WadJournal_Commit or WadJournal_Rollback ends it. There is no
 * locking.
 */
#include "resources/wad_load_journal.h"

#include "core/memory/global_operators.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_client.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_guid_table.h"
#include "resources/wad_package.h"
#include "resources/wad_resource_index.h"

namespace {

// Selects the case in Undo and with it the meaning of target, item and key. A new kind needs its
// own case there, because the default branch undoes nothing.
enum eJournalKind : uint8_t {
    kJ_Name,
    kJ_Value,
    kJ_Guid,
    kJ_Child,
    kJ_Package,
    kJ_ResourceEntry,
    kJ_AnimationParm,
    kJ_UnloadAction,
    kJ_TrackedBlock,
    kJ_AdoptedScope,
};

// One undo step: target is the container that changed and item the thing put into it. key is a
// name hash, or a position for kJ_ResourceEntry. Test hadOld and not oldValue, since a null
// oldValue may be a value that was really stored.
struct JournalEntry {
    uint8_t kind;
    uint8_t hadOld;
    uint8_t newKind; // registrations: the tree the new value went to (eRegistryKind)
    uint8_t oldKind; // and the tree the old one was in
    void* target;
    void* item;
    uint64_t key;
    void* oldValue;
    Guid guid;
};

// Fixed arrays, so recording a change needs no memory from a heap. The entries hold raw pointers:
// targets and items must stay alive until the load is committed or rolled back.
struct Journal {
    JournalEntry entries[kWadJournalCapacity];
    int32_t count;
    const void* fresh[kWadJournalFreshCapacity];
    int32_t freshCount;
    // Raised by WadJournal_Begin alone; commit and rollback leave it, so the number still names a
    // load after it has ended.
    uint32_t generation;
};
constinit Journal g_journal{};

// Hands out the next slot cleared, so fields that a kind does not set read as 0 or null. The entry
// counts from this moment: if the change then fails, the caller must lower the count again, or a
// rollback would undo something that never happened.
JournalEntry* NewEntry(uint8_t kind, void* target) {
    if (g_journal.count >= kWadJournalCapacity) {
        tb::DebugPrintf("WadJournal: a load changed more than %d things of packages loaded before it\n",
                        kWadJournalCapacity);
        return nullptr;
    }
    JournalEntry* entry = &g_journal.entries[g_journal.count++];
    *entry = JournalEntry{};
    entry->kind = kind;
    entry->target = target;
    return entry;
}

void Undo(const JournalEntry& e) {
    switch (e.kind) {
    case kJ_Name: {
        auto* registry = static_cast<NameRegistry*>(e.target);
        HashIdTree& added = registry->Tree(e.newKind);
        // WadJournal_Unregister leaves item null, so its undo goes straight to giving back the old
        // value. Comparing the value spares a node that by now holds something else.
        if (e.item != nullptr) {
            HashIdNode* node = added.Find(e.key);
            if (node != nullptr && node->value == e.item) added.Erase(node);
        }
        // After a replacement within one tree the erase above has already removed the node, so
        // Find misses here and AddHash makes a new one.
        if (e.hadOld) {
            HashIdTree& old = registry->Tree(e.oldKind);
            if (HashIdNode* node = old.Find(e.key))
                node->value = e.oldValue;
            else if (!registry->AddHash(e.key, e.oldValue, e.oldKind))
                tb::DebugPrintf("WadJournal: the name %016llx could not be given back its old value\n",
                                static_cast<unsigned long long>(e.key));
        }
        break;
    }
    case kJ_Value:
        if (HashIdNode* node = static_cast<NameRegistry*>(e.target)->values.Find(e.key))
            static_cast<NameRegistry*>(e.target)->values.Erase(node);
        break;
    case kJ_Guid: {
        auto* table = static_cast<WadGuidTable*>(e.target);
        if (e.hadOld)
            table->Insert(e.guid, e.oldValue);
        else
            table->Remove(e.guid);
        break;
    }
    case kJ_Child: {
        auto* parent = static_cast<svrMultiClientParm*>(e.target);
        if (parent->children != nullptr)
            PooledList::Unlink(parent->children, static_cast<PooledListNode*>(e.item));
        break;
    }
    case kJ_Package:
        static_cast<wadContext*>(e.target)->DeletePackage(static_cast<WadPackage*>(e.item));
        break;
    // The key is a position in the shared entries array, so the owning record is found by its last
    // used entry: first 10 and usedCount 3 match position 12, and usedCount drops to 2. Records
    // with usedCount 0 are passed over, as first 13 would otherwise also give 12. The match works
    // because newer entries of the same record are undone first.
    case kJ_ResourceEntry: {
        auto* index = static_cast<WadResourceIndex*>(e.target);
        const uint32_t position = static_cast<uint32_t>(e.key);
        for (uint32_t i = 0; i < index->recordCount; ++i) {
            WadResourceRecord& record = index->records[i];
            if (record.usedCount > 0 && record.first + record.usedCount - 1 == position) {
                --record.usedCount;
                index->entries[position] = WadResourceEntry{};
                break;
            }
        }
        break;
    }
    case kJ_AnimationParm:
        static_cast<wadContext*>(e.target)->RemoveAnimationParm(static_cast<svrClientParm*>(e.item));
        break;
    case kJ_UnloadAction: {
        auto* list = static_cast<wcUnloadActionList*>(e.target);
        auto* action = static_cast<wadUnloadParm*>(e.item);
        // Off the list before it runs and is deleted, so that the list does not keep a pointer to
        // a dead action.
        list->Remove(action);
        if (!action->Unload(true)) action->FinishUnload(true);
        delete action;
        break;
    }
    case kJ_TrackedBlock: {
        // link is the address of the pointer leading to the current node, so the head and an inner
        // node are unlinked by the same assignment.
        auto* wad = static_cast<wadContext*>(e.target);
        WadTrackedBlock** link = &wad->scope.tracked;
        while (*link != nullptr && (*link)->block != e.item) link = &(*link)->next;
        if (WadTrackedBlock* found = *link) {
            *link = found->next;
            --wad->scope.trackedCount;
            Mem_GlobalFree(found->block);
            Mem_GlobalFree(found);
        }
        break;
    }
    case kJ_AdoptedScope: {
        auto* wad = static_cast<wadContext*>(e.target);
        auto* scope = static_cast<WadNameScope*>(e.item);
        for (int32_t i = 0; i < wad->adoptedScopeCount; ++i) {
            if (wad->adoptedScopes[i] != scope) continue;
            // The last scope fills the gap, so order is not kept: removing A from A, B, C leaves
            // C, B. ReleaseScope is reached only for a scope that was found in the list.
            wad->adoptedScopes[i] = wad->adoptedScopes[--wad->adoptedScopeCount];
            wad->adoptedScopes[wad->adoptedScopeCount] = nullptr;
            if (wadServer* server = wadServer_Get()) server->ReleaseScope(scope);
            break;
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

// Leftover entries are dropped and not undone, so a refused load must be rolled back before the
// next one begins.
void WadJournal_Begin() {
    g_journal.count = 0;
    g_journal.freshCount = 0;
    ++g_journal.generation;
}

uint32_t WadJournal_Generation() {
    return g_journal.generation;
}

// Order matters when a name changed twice. With A replaced by B and then by C, undoing the second
// entry gives B and the first then gives A; oldest first would end at B.
void WadJournal_Rollback() {
    for (int32_t i = g_journal.count - 1; i >= 0; --i) Undo(g_journal.entries[i]);
    WadJournal_Commit();
}

// The fresh marks go too: from here on, what the load made counts as older and changes to it are
// journaled.
void WadJournal_Commit() {
    g_journal.count = 0;
    g_journal.freshCount = 0;
}

int32_t WadJournal_Count() {
    return g_journal.count;
}

// Null and an object already marked succeed without using a slot. After a false the object is
// unmarked, so changes to it would be journaled like those of an older one.
bool WadJournal_MarkFresh(const void* object) {
    if (object == nullptr || WadJournal_IsFresh(object)) return true;
    if (g_journal.freshCount >= kWadJournalFreshCapacity) {
        tb::DebugPrintf("WadJournal: a load made more than %d registries, tables and packages\n",
                        kWadJournalFreshCapacity);
        return false;
    }
    g_journal.fresh[g_journal.freshCount++] = object;
    return true;
}

bool WadJournal_IsFresh(const void* object) {
    for (int32_t i = 0; i < g_journal.freshCount; ++i)
        if (g_journal.fresh[i] == object) return true;
    return false;
}

// Looks in the client tree first and then in the data tree, and remembers which one held the name,
// because a replacement may have to move it to the other.
bool WadJournal_Register(NameRegistry* registry, uint64_t hash, void* value, bool replace, uint8_t kind) {
    if (registry->values.Find(hash) != nullptr) return false; // a named integer keeps its name
    uint8_t presentKind = kRegistryClient;
    HashIdNode* present = registry->tree.Find(hash);
    if (present == nullptr) {
        present = registry->data.Find(hash);
        presentKind = kRegistryData;
    }
    if (present != nullptr && !replace) return false;
    JournalEntry* entry = nullptr;
    if (!WadJournal_IsFresh(registry)) {
        entry = NewEntry(kJ_Name, registry);
        if (entry == nullptr) return false;
        entry->key = hash;
        entry->item = value;
        entry->newKind = kind;
        entry->hadOld = present != nullptr ? 1 : 0;
        entry->oldKind = presentKind;
        entry->oldValue = present != nullptr ? present->value : nullptr;
    }
    // Same tree: the node stays and just its value changes, so nothing can fail after the entry
    // was written.
    if (present != nullptr && presentKind == kind) {
        present->value = value;
        return true;
    }
    // The name moves to the other tree and must leave this one first, or it would be in both. From
    // here present may be compared with null but not read; the old value comes from the entry.
    if (present != nullptr) registry->Tree(presentKind).Erase(present);
    if (registry->AddHash(hash, value, kind)) return true;
    if (entry != nullptr) {
        // Nothing was added: put the old value back and forget the entry.
        if (present != nullptr && !registry->AddHash(hash, entry->oldValue, presentKind))
            tb::DebugPrintf("WadJournal: the name %016llx could not be given back its old value\n",
                            static_cast<unsigned long long>(hash));
        --g_journal.count;
    }
    return false;
}

// A name in neither tree is already gone and counts as success; a named integer is not looked for.
// The old value is copied into the entry before Erase takes the node away.
bool WadJournal_Unregister(NameRegistry* registry, uint64_t hash) {
    uint8_t kind = kRegistryClient;
    HashIdNode* present = registry->tree.Find(hash);
    if (present == nullptr) {
        present = registry->data.Find(hash);
        kind = kRegistryData;
    }
    if (present == nullptr) return true;
    if (!WadJournal_IsFresh(registry)) {
        JournalEntry* entry = NewEntry(kJ_Name, registry);
        if (entry == nullptr) return false;
        entry->key = hash;
        entry->hadOld = 1;
        entry->oldKind = kind;
        entry->oldValue = present->value;
    }
    registry->Tree(kind).Erase(present);
    return true;
}

// Refuses a hash the registry already contains, so there is never an old value to keep and the
// undo is a plain erase.
bool WadJournal_RegisterValue(NameRegistry* registry, uint64_t hash, uint32_t value) {
    if (registry->ContainsHash(hash)) return false;
    if (!WadJournal_IsFresh(registry)) {
        JournalEntry* entry = NewEntry(kJ_Value, registry);
        if (entry == nullptr) return false;
        entry->key = hash;
    }
    if (registry->AddValue(hash, value)) return true;
    if (!WadJournal_IsFresh(registry)) --g_journal.count;
    return false;
}

// FindSlot, unlike Find, tells a stored null from an absent GUID. It has to run before Insert,
// which overwrites the value of an equal GUID.
bool WadJournal_InsertGuid(WadGuidTable* table, const Guid& guid, void* value) {
    WadGuidSlot* present = table->FindSlot(guid);
    if (!WadJournal_IsFresh(table)) {
        JournalEntry* entry = NewEntry(kJ_Guid, table);
        if (entry == nullptr) return false;
        entry->guid = guid;
        entry->hadOld = present != nullptr ? 1 : 0;
        entry->oldValue = present != nullptr ? present->value : nullptr;
    }
    if (table->Insert(guid, value)) return true;
    if (!WadJournal_IsFresh(table)) --g_journal.count;
    return false;
}

namespace {

// Records without changing anything. On false there is no undo for the caller's change, so that
// change must not stay. A fresh target answers true with no entry written.
bool Note(uint8_t kind, void* target, void* item, uint64_t key = 0) {
    if (WadJournal_IsFresh(target)) return true;
    JournalEntry* entry = NewEntry(kind, target);
    if (entry == nullptr) return false;
    entry->item = item;
    entry->key = key;
    return true;
}

} // namespace

bool WadJournal_NoteChild(svrMultiClientParm* parent, PooledListNode* node) {
    return Note(kJ_Child, parent, node);
}

bool WadJournal_NotePackage(wadContext* wad, WadPackage* package) {
    return Note(kJ_Package, wad, package);
}

bool WadJournal_NoteResourceEntry(WadResourceIndex* index, int32_t position) {
    return Note(kJ_ResourceEntry, index, nullptr, static_cast<uint64_t>(position));
}

bool WadJournal_NoteAnimationParm(wadContext* wad, svrClientParm* parm) {
    return Note(kJ_AnimationParm, wad, parm);
}

// A rollback unloads and deletes the action, so the caller must not use it after one.
bool WadJournal_NoteUnloadAction(wcUnloadActionList* list, wadUnloadParm* action) {
    return Note(kJ_UnloadAction, list, action);
}

bool WadJournal_NoteTrackedBlock(wadContext* wad, void* block) {
    return Note(kJ_TrackedBlock, wad, block);
}

bool WadJournal_NoteAdoptedScope(wadContext* wad, WadNameScope* scope) {
    return Note(kJ_AdoptedScope, wad, scope);
}
