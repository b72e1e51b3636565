/*
 * Keeps one global array of camera rows and, behind it in the same heap block, a hash index into
 * that array. Appending writes a row and clears the sorted flag; the next find sorts the rows and
 * rebuilds the index before reading it. Finds and removals share the rule that the index matches
 * the row order whenever the flag is set. A returned entry points into the array, so a later sort,
 * removal, allocation or reset can move or free what it names. Apart from the registry, the
 * goGameObject finds walk an object tree and compare names through installed callbacks.
 */
#include "gameobjects/server/go_camera_registry.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <strings.h>

namespace {

// Starts sorted and closed with no rows, so a find before any allocation returns null without
// sorting and an append is refused.
CameraRegistry g_cameraRegistry{nullptr, 0, 0, 1, 1, 0};
// A refused append is logged once until the registry changes shape (a registry without rows
// refuses every camera of a run).
bool g_refusalLogged = false;
// Behind the entries in the same block: an open-addressing index from a hash to the first
// entry holding it (twice as many slots as entries, so probes
// stay short). A find reads an index slot or two and the entry it names instead of bisecting
// 48-byte entries. Right whenever the registry is sorted: every change of order goes through
// Sort, RemoveCamera or RemovePackage, which rebuild it.
struct HashIndexSlot {
    // Does not tell whether the slot is in use: 0 is also the hash of a row made from a null name,
    // so only `first` decides.
    uint64_t hash;
    uint32_t first; // kNoEntry: empty
    uint32_t pad;
};
constexpr uint32_t kNoEntry = UINT32_MAX;
HashIndexSlot* g_index = nullptr;
// Slot count minus one. The count is a power of two, so the mask wraps a probe back to slot 0.
uint32_t g_indexMask = 0;

// Name hashes differ mostly in their low bits; the multiply spreads them over the index.
uint32_t IndexHome(uint64_t hash) {
    return static_cast<uint32_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & g_indexMask;
}

// Needs the rows in sorted order, because equal hashes are recognised only when adjacent. Rows
// with hashes 90, 90, 40 give two slots: 90 names row 0 and 40 names row 2. There are at least
// twice as many slots as rows, so the probe for an empty slot ends.
void BuildIndex() {
    if (g_index == nullptr) return;
    for (uint32_t i = 0; i <= g_indexMask; ++i) g_index[i] = HashIndexSlot{0, kNoEntry, 0};
    const CameraRegistryEntry* entries = g_cameraRegistry.entries;
    for (uint32_t at = 0; at < g_cameraRegistry.count; ++at) {
        const uint64_t hash = entries[at].nameHash;
        if (at > 0 && entries[at - 1].nameHash == hash) continue; // equal hashes: the first of the run
        uint32_t i = IndexHome(hash);
        while (g_index[i].first != kNoEntry) i = (i + 1) & g_indexMask;
        g_index[i] = HashIndexSlot{hash, at, 0};
    }
}

// The first entry holding the hash, kNoEntry when none does.
uint32_t FirstOf(uint64_t hash) {
    // Answers from the last built index, so callers run EnsureSorted first. The probe ends at the
    // hash or at an empty slot, whose `first` is already kNoEntry.
    if (g_index == nullptr) return kNoEntry;
    for (uint32_t i = IndexHome(hash);; i = (i + 1) & g_indexMask) {
        const HashIndexSlot& slot = g_index[i];
        if (slot.first == kNoEntry || slot.hash == hash) return slot.first;
    }
}

// Dependency chains are shallow; the bound only stops a cycle of packages.
constexpr int32_t kMaxDependencyDepth = 16;

// True when a sorts before b: descending hash, then descending package address.
bool Before(const CameraRegistryEntry& a, uint64_t hash, const wadContext* package) {
    if (a.nameHash != hash) return a.nameHash > hash;
    return reinterpret_cast<uintptr_t>(a.package) > reinterpret_cast<uintptr_t>(package);
}

wadContext* CurrentPackage() {
    wadServer* wads = wadServer_Get();
    return wads != nullptr ? wads->CurrentWad() : nullptr;
}

void EnsureSorted() {
    if (!g_cameraRegistry.sorted) CameraRegistry_Sort();
}

// Expects a non-null package and a sorted registry. The package's own row wins over those of its
// dependencies.
const CameraRegistryEntry* FindInPackage(uint64_t hash, wadContext* package, int32_t depth) {
    const uint32_t first = FirstOf(hash);
    if (first != kNoEntry) {
        // Within the run of equal hashes, packages descend too.
        CameraRegistryEntry* end = g_cameraRegistry.entries + g_cameraRegistry.count;
        // Before is true for a leading part of this range and false for the rest, lower hashes
        // included, so the search may run to the end of the array. With a run at rows 4 to 6 for
        // packages at 0x30, 0x20 and 0x10, looking for 0x20 stops at row 5. For a package without
        // a row it stops elsewhere, which the next test catches.
        CameraRegistryEntry* at =
            std::partition_point(g_cameraRegistry.entries + first, end,
                                 [&](const CameraRegistryEntry& e) { return Before(e, hash, package); });
        if (at != end && at->nameHash == hash && at->package == package) return at;
    }
    // Tested after the package's own rows, so a package at depth 16 is still searched but its
    // dependencies are not.
    if (depth >= kMaxDependencyDepth) {
        tb::DebugPrintf("CameraRegistry: dependencies nest deeper than %d packages; search stopped\n",
                        kMaxDependencyDepth);
        return nullptr;
    }
    for (wadContext* dependency : package->dependencies) {
        if (dependency == nullptr) continue;
        if (const CameraRegistryEntry* found = FindInPackage(hash, dependency, depth + 1)) return found;
    }
    return nullptr;
}

// Both callbacks start null, and each find by name or hash returns null until the one it uses is
// installed.
goCameraClientNames g_cameraNames{nullptr, nullptr};

// Camera clients: types 6 and 7, sub-kind 0 (lists 5 and 6); child objects: list 0.
constexpr int32_t kFirstCameraType = 6;
constexpr int32_t kLastCameraType = 7;
constexpr int32_t kChildObjectList = 0;
// Object trees are shallow; the bound only stops a cycle of parents.
constexpr int32_t kMaxObjectDepth = 64;

// Checks the object's type 6 clients, then type 7, then descends into each child in list order. A
// camera deep under the first child is therefore found before one directly on the second child.
template <class Matches>
goClient* FindCamera(const goGameObject* object, const Matches& matches, int32_t depth) {
    if (object == nullptr) return nullptr;
    for (int32_t type = kFirstCameraType; type <= kLastCameraType; ++type)
        for (goClient* c = object->clientLists[type - 1]; c != nullptr; c = c->objectLink)
            if (c->SubKind() == 0 && matches(c)) return c;
    if (depth >= kMaxObjectDepth) {
        tb::DebugPrintf("goGameObject_FindCamera: objects nest deeper than %d; search stopped\n",
                        kMaxObjectDepth);
        return nullptr;
    }
    for (goClient* c = object->clientLists[kChildObjectList]; c != nullptr; c = c->objectLink)
        if (goClient* found = FindCamera(static_cast<const goGameObject*>(c), matches, depth + 1))
            return found;
    return nullptr;
}

} // namespace

const CameraRegistry& CameraRegistry_Get() {
    return g_cameraRegistry;
}

void CameraRegistry_Reset() {
    if (g_cameraRegistry.entries != nullptr) Mem_Free(g_cameraRegistry.entries);
    g_cameraRegistry = CameraRegistry{nullptr, 0, 0, 1, 1, 0};
    g_refusalLogged = false;
    // The index lies inside the block just freed, so it is only forgotten here and must not be
    // freed by itself.
    g_index = nullptr;
    g_indexMask = 0;
}

// Leaves the registry closed or open as it was. The old block is freed only once the new one
// exists, so a failed allocation keeps the present rows and index usable.
void CameraRegistry_Allocate(uint32_t capacity) {
    if (capacity == 0) return;
    // For 300 entries, 600 rounds up to 1024 slots: 300 * 48 + 1024 * 16 = 30784 bytes. The sum is
    // 64-bit so that it can be checked before narrowing to the allocator's 32-bit size.
    const uint64_t indexSlots = std::bit_ceil(uint64_t(capacity) * 2);
    const uint64_t bytes =
        uint64_t(capacity) * sizeof(CameraRegistryEntry) + indexSlots * sizeof(HashIndexSlot);
    void* block = bytes <= UINT32_MAX ? Mem_Alloc(static_cast<uint32_t>(bytes), 8) : nullptr;
    if (block == nullptr) {
        tb::DebugPrintf("CameraRegistry: no memory for %u entries\n", capacity);
        return;
    }
    if (g_cameraRegistry.entries != nullptr) Mem_Free(g_cameraRegistry.entries);
    g_cameraRegistry.entries = static_cast<CameraRegistryEntry*>(block);
    g_index = reinterpret_cast<HashIndexSlot*>(g_cameraRegistry.entries + capacity);
    g_indexMask = static_cast<uint32_t>(indexSlots - 1);
    g_cameraRegistry.capacity = capacity;
    g_cameraRegistry.count = 0;
    g_cameraRegistry.sorted = 1;
    g_refusalLogged = false;
    // The registry is marked sorted, so the next find will not build the index; its slots have to
    // read as empty from here on.
    BuildIndex();
}

void CameraRegistry_Open() {
    g_cameraRegistry.closed = 0;
    g_refusalLogged = false;
}

void CameraRegistry_Close() {
    g_cameraRegistry.closed = 1;
}

void CameraRegistry_Add(const CameraRegistryEntry& entry) {
    if (g_cameraRegistry.closed || g_cameraRegistry.count >= g_cameraRegistry.capacity) {
        if (!g_refusalLogged)
            tb::DebugPrintf("CameraRegistry: %s (%u rows); \"%s\" and any later entries are not added\n",
                            g_cameraRegistry.closed ? "closed" : "full", g_cameraRegistry.capacity,
                            entry.name != nullptr ? entry.name : "");
        g_refusalLogged = true;
        return;
    }
    // Copies the row with its pointers, not the name's text or the data behind them. The index
    // does not know the row until the next sort.
    g_cameraRegistry.entries[g_cameraRegistry.count++] = entry;
    g_cameraRegistry.sorted = 0;
}

void CameraRegistryEntry_FromCamera(CameraRegistryEntry* out, goClient* camera, uint64_t nameHash,
                                    const void* data, const char* name, wadContext* package) {
    *out = CameraRegistryEntry{nameHash, camera, data, nullptr, name, package};
}

void CameraRegistryEntry_FromNameData(CameraRegistryEntry* out, const char* name, const void* data,
                                      wadContext* package) {
    *out = CameraRegistryEntry{
        name != nullptr ? StringHash64NoCase(name) : 0, nullptr, data, nullptr, name, package};
}

void CameraRegistryEntry_FromGroup(CameraRegistryEntry* out, const char* name, const void* group,
                                   wadContext* package) {
    *out = CameraRegistryEntry{
        name != nullptr ? StringHash64NoCase(name) : 0, nullptr, nullptr, group, name, package};
}

void CameraRegistryEntry_Make(CameraRegistryEntry* out, uint64_t key, wadContext* package) {
    *out = CameraRegistryEntry{key, nullptr, nullptr, nullptr, nullptr, package};
}

void CameraRegistry_AddNamedData(const char* name, const void* data) {
    CameraRegistryEntry entry;
    CameraRegistryEntry_FromNameData(&entry, name, data, CurrentPackage());
    CameraRegistry_Add(entry);
}

void CameraRegistry_AddCamera(goClient* camera, uint64_t nameHash, const void* data, const char* name) {
    CameraRegistryEntry entry;
    CameraRegistryEntry_FromCamera(&entry, camera, nameHash, data, name, CurrentPackage());
    CameraRegistry_Add(entry);
}

void CameraRegistry_AddGroup(const char* name, const void* group) {
    CameraRegistryEntry entry;
    CameraRegistryEntry_FromGroup(&entry, name, group, CurrentPackage());
    CameraRegistry_Add(entry);
}

// Rows equal in both hash and package end up in no particular order, so a find may return either.
// The peak is the largest count seen at a sort, not at an append.
void CameraRegistry_Sort() {
    std::sort(g_cameraRegistry.entries, g_cameraRegistry.entries + g_cameraRegistry.count,
              [](const CameraRegistryEntry& a, const CameraRegistryEntry& b) {
                  return Before(a, b.nameHash, b.package);
              });
    BuildIndex();
    g_cameraRegistry.sorted = 1;
    g_cameraRegistry.peak = std::max(g_cameraRegistry.peak, g_cameraRegistry.count);
}

const CameraRegistryEntry* CameraRegistry_Find(uint64_t nameHash, wadContext* package) {
    EnsureSorted();
    // Without a package the first row of the run is returned, which is the one with the highest
    // package address.
    if (package != nullptr) return FindInPackage(nameHash, package, 0);
    const uint32_t first = FirstOf(nameHash);
    return first != kNoEntry ? &g_cameraRegistry.entries[first] : nullptr;
}

goClient* CameraRegistry_FindCamera(uint64_t nameHash, wadContext* package) {
    const CameraRegistryEntry* entry = CameraRegistry_Find(nameHash, package);
    // Null also when the row found holds only data or a group; the search does not go on to
    // another row that has a camera.
    return entry != nullptr ? entry->camera : nullptr;
}

const CameraRegistryEntry* CameraRegistry_FindByName(const char* name) {
    // A null name looks up hash 0, the key the entry builders give a null name.
    return CameraRegistry_Find(name != nullptr ? StringHash64NoCase(name) : 0, nullptr);
}

void CameraRegistry_RemovePackage(wadContext* package) {
    uint32_t removed = 0;
    for (uint32_t i = 0; i < g_cameraRegistry.count; ++i) {
        CameraRegistryEntry& entry = g_cameraRegistry.entries[i];
        if (entry.package != package || entry.nameHash == 0) continue;
        // Hash 0 with a null package is the lowest sort key, which puts the row at the end of the
        // array.
        entry.nameHash = 0;
        entry.camera = nullptr;
        entry.package = nullptr;
        ++removed;
    }
    if (removed == 0) return;
    // Removed entries sort to the end, where the count drops past them.
    CameraRegistry_Sort();
    // With 5 rows and 2 removed, the count falls to 3. The sort has just indexed all 5, so the
    // index is built again for the rows that remain.
    g_cameraRegistry.count -= removed;
    BuildIndex();
}

void CameraRegistry_RemoveCamera(const goClient* camera) {
    if (camera == nullptr) return;
    for (uint32_t i = 0; i < g_cameraRegistry.count; ++i) {
        if (g_cameraRegistry.entries[i].camera != camera) continue;
        // Closes the gap by moving the later rows down one: removing row 2 of 5 moves two rows,
        // removing the last moves none. The order holds, so no sort is needed, but the index must
        // be rebuilt because the moved rows have new positions.
        std::memmove(&g_cameraRegistry.entries[i], &g_cameraRegistry.entries[i + 1],
                     (g_cameraRegistry.count - i - 1) * sizeof(CameraRegistryEntry));
        --g_cameraRegistry.count;
        BuildIndex();
        return;
    }
}

void goCameraClientNames_Install(const goCameraClientNames* names) {
    // The struct is copied, so the caller's need not outlive the call.
    g_cameraNames = names != nullptr ? *names : goCameraClientNames{nullptr, nullptr};
}

goClient* goGameObject_FindCameraByName(const goGameObject* object, const char* name) {
    if (name == nullptr || g_cameraNames.name == nullptr) return nullptr;
    return FindCamera(
        object,
        [name](const goClient* c) {
            const char* own = g_cameraNames.name(c);
            return own != nullptr && strcasecmp(own, name) == 0;
        },
        0);
}

goClient* goGameObject_FindCameraByHash(const goGameObject* object, uint64_t nameHash) {
    if (g_cameraNames.nameHash == nullptr) return nullptr;
    return FindCamera(
        object, [nameHash](const goClient* c) { return g_cameraNames.nameHash(c) == nameHash; }, 0);
}
