// The resource packages levels need: registered from the dependency graph or a signature file
// before a level loads and from its "ResourceWads" list after, resolved into the level's
// dependency list, marked wanted and connected, and released when no wanted level needs them.
#include "app/streaming/detail/wad_stream_state.h"

#include "app/boot/engine_main.h"
#include "app/seams.h"
#include "core/memory/frame_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "filesystem/host_path.h"
#include "filesystem/mount.h"
#include "filesystem/sys_file.h"
#include "resources/dc/dc_client.h"
#include "resources/wad_context.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char kGraphName[] = "resource_dependency_graph";
constexpr const char kGraphExtension[] = ".json";
constexpr const char kSignatureExtension[] = ".wad-signature";
// A signature file keeps its list under this fixed member, whereas the dependency graph is
// searched under the level's own name.
constexpr const char kSignatureMember[] = "required_resources";

// Adapts the callback of the list readers: the user pointer has to be the WadLevelRecord whose
// needs are being read.
void RegisterNeed(const char* rsrcName, void* user) {
    WadStream_RegisterRsrcNeed(static_cast<WadLevelRecord*>(user), rsrcName);
}

/// Where a file's text goes while it is parsed.
enum class eTextHome { kFrameStack, kRootHeap };

/// Reads "<name><extension>" of the package folder and parses it into a document. The document
/// lives in the frame stack (given back by the caller's bookmark) or, for kRootHeap, in a block
/// of the root heap that the caller frees. Null when the file is missing, too big or not JSON.
WadJsonDoc* ReadJson(const char* name, const char* extension, eTextHome home, void** heapBlock,
                     const char* what) {
    // The text goes to the frame stack in both modes, so every caller has to hold a bookmark; only
    // the document's block changes place.
    char path[kHostPathMax];
    if (!WadStream_FindPackageFile(name, extension, path, sizeof path)) return nullptr;
    sysFile file;
    if (!file.OpenPath(path, kSysFileSynchronous, kAsyncFileDefaultQueue) || !file.IsReady()) {
        file.Close();
        return nullptr;
    }
    const uint64_t size = file.GetSize();
    FrameStackAllocator* stack = FrameStack_Current();
    // Without a frame stack the room is 0, and since at least 16 bytes are asked for below, the
    // size test fails before anything is allocated.
    const uint64_t room = stack != nullptr ? stack->capacity - static_cast<uint64_t>(stack->offset) : 0;
    // The size is capped for this computation because the limit itself is not tested until below.
    const uint64_t blockSize = WadJson_BlockSize(size < kWadJsonMaxText ? size : kWadJsonMaxText);
    // The extra 16 bytes cover the terminator and the alignment: a 100-byte file counts as 116,
    // which is 101 bytes of text plus up to 15 of padding.
    const uint64_t inStack = size + 16 + (home == eTextHome::kFrameStack ? blockSize + 16 : 0);
    if (size > kWadJsonMaxText || inStack > room) {
        WadStream_Log("WadStream: %s (%llu bytes) is too big to be read", what,
                      static_cast<unsigned long long>(size));
        file.Close();
        return nullptr;
    }
    auto* text = static_cast<char*>(FrameStack_Alloc(stack, static_cast<uint32_t>(size + 1), 16));
    const uint64_t read = size != 0 ? file.Read(text, 0, size, 0, 0) : 0;
    file.Close();
    // A short read is a failure, not a shorter document. An empty file passes this test, with 0
    // equal to 0, and goes on to the parser.
    if (read != size) {
        WadStream_Log("WadStream: %s: %llu of %llu bytes read", what, static_cast<unsigned long long>(read),
                      static_cast<unsigned long long>(size));
        return nullptr;
    }
    text[size] = '\0';
    void* block = nullptr;
    if (home == eTextHome::kFrameStack) {
        // The heap branch below is the only one that writes through heapBlock, so frame-stack
        // callers may pass null for it.
        block = FrameStack_Alloc(stack, static_cast<uint32_t>(blockSize), 16);
    } else if (HeapZone* root = Mem_GetRootHeap(); root != nullptr && blockSize <= UINT32_MAX) {
        block = Mem_HeapAlloc(root, static_cast<uint32_t>(blockSize), 16);
        *heapBlock = block;
    }
    if (block == nullptr) {
        WadStream_Log("WadStream: no memory to read %s", what);
        return nullptr;
    }
    WadJsonDoc* document = WadJson_Parse(text, size, block, blockSize, what);
    // The caller gets no document to release, so the block is freed here and its pointer cleared,
    // which keeps FreeGraph from freeing it again.
    if (document == nullptr && home == eTextHome::kRootHeap) {
        Mem_Free(block);
        *heapBlock = nullptr;
    }
    return document;
}

void FreeGraph() {
    WadStreamState& s = StreamState();
    // The document lives inside the block, so it is destroyed before the block is freed. Both
    // pointers are then cleared, which sends WadStream_ReadSignature to the signature files.
    WadJson_Destroy(static_cast<WadJsonDoc*>(s.graph));
    if (s.graphBlock != nullptr) Mem_Free(s.graphBlock);
    s.graph = nullptr;
    s.graphBlock = nullptr;
}

// Loaded means having a slot with a context; the context need not be active yet.
bool IsLoaded(const WadRsrcRecord& record) {
    const WadRsrcSlot* slot = WadStream_RsrcSlotOfRecord(&record);
    return slot != nullptr && slot->context != nullptr;
}

/// Whether any wanted level needs the resource.
bool NeededByWantedLevel(const WadRsrcRecord& record) {
    // A level that still lists the resource but is no longer wanted does not keep it.
    for (int32_t l = 0; l < StreamState().levelCount; ++l)
        if (WadStream_MaskHas(record.levelMask, l) && (StreamState().levels[l].flags & kWadLevelWanted) != 0)
            return true;
    return false;
}

} // namespace

// Records the need in both directions, the level in the resource's mask and the resource in the
// level's mask, which have to stay in step: release reads the first, resolving and connecting read
// the second.
void WadStream_RegisterRsrcNeed(WadLevelRecord* level, const char* rsrcName) {
    WadStreamState& s = StreamState();
    WadRsrcRecord* record = WadStream_FindRsrcByName(rsrcName);
    if (record == nullptr) {
        // The name is checked only when a record has to be made. The limit leaves one byte of the
        // name field for the terminator.
        if (!WadStream_IsPackageName(rsrcName, kWadRsrcNameSize - 1, level->name)) return;
        // With a full table the need is dropped before either mask is touched.
        if (s.rsrcCount >= kWadRsrcRecordCount) {
            WadStream_Log(
                "WadStream: the resource table holds %d records; 'R_%s' needed by '%s' is not added",
                kWadRsrcRecordCount, rsrcName, level->name);
            return;
        }
        const int32_t index = s.rsrcCount++;
        record = &s.rsrcs[index];
        *record = WadRsrcRecord{};
        std::snprintf(record->name, sizeof record->name, "%s", rsrcName);
        record->slot = -1;
        record->selfIndex = static_cast<int16_t>(index);
    }
    const int32_t levelIndex = WadStream_LevelIndex(level);
    WadStream_MaskSet(record->levelMask, levelIndex);
    // A need registered for a level that is not wanted leaves the resource's wanted bit as it is,
    // so reading a signature does not by itself ask for the package.
    if ((level->flags & kWadLevelWanted) != 0) record->flags |= kWadRsrcWanted;
    // A new need clears the mark of an earlier failed load.
    record->flags &= ~kWadRsrcLoadFailed;
    WadStream_MaskSet(level->resourceMask, WadStream_RsrcIndex(record));
}

void WadStream_ReadSignature(WadLevelRecord* level) {
    // The old needs go first, so the list read here replaces them instead of adding to them.
    WadStream_ClearNeeds(level);
    char what[96];
    // A loaded graph takes full precedence: a level it does not mention gets no needs, and its
    // signature file is not tried.
    if (StreamState().graph != nullptr) {
        std::snprintf(what, sizeof what, "the dependency graph's '%s'", level->name);
        WadJson_ForEachNeed(static_cast<const WadJsonDoc*>(StreamState().graph), level->name, &RegisterNeed, level,
                            what);
        return;
    }
    std::snprintf(what, sizeof what, "%s%s", level->name, kSignatureExtension);
    FrameStackAllocator* stack = FrameStack_Current();
    if (stack == nullptr) return;
    FrameStackBookmark bookmark = FrameStackBookmark_Take(stack);
    if (WadJsonDoc* document =
            ReadJson(level->name, kSignatureExtension, eTextHome::kFrameStack, nullptr, what)) {
        WadJson_ForEachNeed(document, kSignatureMember, &RegisterNeed, level, what);
        // Destroyed before the bookmark is restored, since the document's memory is on the frame
        // stack.
        WadJson_Destroy(document);
    }
    FrameStackBookmark_Restore(&bookmark);
}

void WadStream_ReloadDependencyGraph() {
    // The old graph is dropped before the new one is read, so a failed read leaves no graph at all
    // and not an outdated one.
    FreeGraph();
    FrameStackAllocator* stack = FrameStack_Current();
    if (stack == nullptr) return;
    FrameStackBookmark bookmark = FrameStackBookmark_Take(stack);
    StreamState().graph = ReadJson(kGraphName, kGraphExtension, eTextHome::kRootHeap, &StreamState().graphBlock,
                         "resource_dependency_graph.json");
    // Gives back the file's text; the document's block is on the root heap and stays until
    // FreeGraph.
    FrameStackBookmark_Restore(&bookmark);
}

void WadStream_ReleaseDependencyGraph() {
    FreeGraph();
}

void WadStream_ReadResourceWads(WadLevelRecord* level) {
    // Clearing comes before the checks, so a level that has no context or no "ResourceWads" entry
    // ends up with no needs, even if its signature had listed some.
    WadStream_ClearNeeds(level);
    const WadLevelSlot* slot = WadStream_SlotOfRecord(level);
    if (slot == nullptr || slot->context == nullptr) return;
    const auto* parm =
        static_cast<const svrClientParm*>(wadContext::LookupByName(slot->context, "ResourceWads"));
    if (parm == nullptr) return;
    // The cast below is valid only for a data component, so the kind is tested first.
    if (!parm->IsDataComponent()) {
        WadStream_Log("WadStream: \"ResourceWads\" of '%s' is not a data component; it is not read",
                      level->name);
        return;
    }
    const auto* record = static_cast<const dc::ClientBase::ClientParmBase*>(parm);
    if (record->defaultData == nullptr) return;
    char what[64];
    std::snprintf(what, sizeof what, "\"ResourceWads\" of '%s'", level->name);
    WadResourceWads_ForEachNeed(static_cast<const char*>(record->defaultData), record->defaultLength,
                                &RegisterNeed, level, what);
}

// Returns false at the first needed package that is not loaded, without reaching the records after
// it. Dependencies already added stay, and a repeated call passes over them through HasDependency,
// so it can be called until it returns true.
bool WadStream_ResolveRsrcs(WadLevelRecord* level) {
    WadStreamState& s = StreamState();
    const WadLevelSlot* levelSlot = WadStream_SlotOfRecord(level);
    wadContext* levelContext = levelSlot != nullptr ? levelSlot->context : nullptr;
    for (int32_t i = 0; i < s.rsrcCount; ++i) {
        if (!WadStream_MaskHas(level->resourceMask, i)) continue;
        WadRsrcRecord& record = s.rsrcs[i];
        // Set before the loaded test, so the package that stops the loop is itself marked as
        // wanted.
        record.flags |= kWadRsrcWanted;
        if (!IsLoaded(record)) return false;
        // IsLoaded has just shown that both the slot and its context exist.
        wadContext* rsrc = WadStream_RsrcSlotOfRecord(&record)->context;
        // Without a context for the level there is nothing to link, but the loop still checks that
        // the remaining packages are loaded.
        if (levelContext == nullptr || levelContext->HasDependency(rsrc)) continue;
        // A package that already depends on the level would make lookups go round in circles.
        if (rsrc == levelContext || rsrc->DependsOn(levelContext)) {
            WadStream_Log(
                "WadStream: 'R_%s' depends on the level '%s' that needs it; it is not made a dependency",
                record.name, level->name);
            continue;
        }
        // A full dependency list is only logged; the package is loaded, so the result can still be
        // true.
        if (levelContext->AddDependency(rsrc) < 0)
            WadStream_Log("WadStream: '%s' has %d dependencies; 'R_%s' is not added", level->name,
                          kWadDependencyCount, record.name);
    }
    return true;
}

void WadStream_ConnectRsrcs(WadLevelRecord* level) {
    WadStreamState& s = StreamState();
    for (int32_t i = 0; i < s.rsrcCount; ++i) {
        if (!WadStream_MaskHas(level->resourceMask, i)) continue;
        WadRsrcRecord& record = s.rsrcs[i];
        record.flags = (record.flags | kWadRsrcWanted) & ~kWadRsrcLoadFailed;
        const WadRsrcSlot* slot = WadStream_RsrcSlotOfRecord(&record);
        // A package that is not loaded, or whose unload has begun, is marked as wanted but not
        // connected in this call.
        if (slot == nullptr || slot->context == nullptr || (record.flags & kWadRsrcUnloadBegun) != 0)
            continue;
        // Levels can share a package, so one that another level has already made active is not
        // connected again.
        if (!slot->context->IsActive()) WadStream_Connect(slot->context, false);
    }
}

// Works from the levels' wanted flags, so a level being dropped has to lose its flag before this
// call for its packages to go.
void WadStream_ReleaseUnneededRsrcs() {
    WadStreamState& s = StreamState();
    for (int32_t i = 0; i < s.rsrcCount; ++i) {
        WadRsrcRecord& record = s.rsrcs[i];
        // Only a record that is wanted and not forced gets past this test: wanted plus forced
        // differs from wanted alone, and so does neither bit.
        if ((record.flags & (kWadRsrcWanted | kWadRsrcForced)) != kWadRsrcWanted ||
            NeededByWantedLevel(record))
            continue;
        // Cleared before the slot is looked at, so a package that has not loaded yet also stops
        // being wanted.
        record.flags &= ~kWadRsrcWanted;
        const WadRsrcSlot* slot = WadStream_RsrcSlotOfRecord(&record);
        if (slot == nullptr || slot->context == nullptr) continue;
        // The teardown runs first, while the context is still connected.
        WadStream_TearDownContext(slot->context, true);
        WadStream_Disconnect(slot->context);
    }
}

// Fills the array in table order with pointers into the table itself. It has no size argument, so
// it needs room for every bit set in the mask, at most kWadRsrcRecordCount entries.
int32_t WadStream_ListRsrcs(const uint64_t mask[kWadRsrcRecordCount / 64], WadRsrcRecord** out) {
    int32_t count = 0;
    for (int32_t i = 0; i < StreamState().rsrcCount; ++i)
        if (WadStream_MaskHas(mask, i)) out[count++] = &StreamState().rsrcs[i];
    return count;
}
