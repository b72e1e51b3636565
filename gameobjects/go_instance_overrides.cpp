// Instance overrides: checking a table against its copy, building target paths, applying the
// entries by type and the object's level-of-detail group.
#include "gameobjects/go_instance_overrides.h"

#include "core/system/debug_output.h"
#include "framework/server/svr_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_lod_group.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/seams.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cstring>

namespace {

// Applies the override table of an instance record to the sub-objects below one object. The table
// is checked once as a whole, and the code that applies it then reads its fields without further
// bounds tests, so a new entry type that reads data needs a case in EntryFits too. Poses,
// parameters, entity names and model variants are applied in table order: their path is built,
// hashed and looked up through g_lookup. Renderer names and level-of-detail entries are collected
// during the walk and applied as a batch after it.
constexpr uint8_t kOverrideTableKind = 3;
constexpr int32_t kNameCapacity = 32;
constexpr int32_t kModelClientType = 12;
constexpr int32_t kEntityClientType = 17;

// Bounds of one table's copy.
struct Span {
    const uint8_t* begin;
    const uint8_t* end;

    // Compares the bytes left with the bytes wanted, so no sum can wrap around. In a span of 100
    // bytes, 4 bytes at offset 96 fit and 5 do not. A pointer at the very end holds zero bytes,
    // which lets a 24-byte table without groups pass; null fails.
    bool Holds(const void* p, size_t bytes) const {
        const auto* b = static_cast<const uint8_t*>(p);
        return b >= begin && b <= end && size_t(end - b) >= bytes;
    }
    /// A NUL-terminated text inside the span (null is allowed: no text).
    bool HoldsText(const char* text) const {
        if (text == nullptr) return true;
        if (!Holds(text, 1)) return false;
        // The search stops at the end of the span, so a text whose terminator lies outside is
        // refused without reading past it.
        return std::memchr(text, 0, size_t(end - reinterpret_cast<const uint8_t*>(text))) != nullptr;
    }
    /// A run of NUL-terminated names that ends with an empty one.
    bool HoldsNameRun(const uint8_t* p) const {
        // Steps from name to name. For "ab", "c" and a closing zero the offsets are 0, 3 and 5,
        // and the zero at 5 ends the run. Without that closing zero the step lands on the end and
        // the run is refused.
        while (Holds(p, 1)) {
            if (*p == 0) return true;
            const void* nul = std::memchr(p, 0, size_t(end - p));
            if (nul == nullptr) return false;
            p = static_cast<const uint8_t*>(nul) + 1;
        }
        return false;
    }
};

// The length comes from the table itself, and the table must not be null; goOverrideTable_Check
// looks at both before it calls this.
Span SpanOf(const goOverrideTable* table) {
    const auto* base = reinterpret_cast<const uint8_t*>(table);
    return Span{base, base + table->length};
}

bool Aligned(const void* p, size_t alignment) {
    return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

// The sizes match what ApplyEntry copies out, such as 64 bytes for a pose or two 16-bit fields for
// parameters. Those reads go through memcpy and need no alignment, whereas a level-of-detail entry
// is used in place and does.
bool EntryFits(const Span& span, const goOverrideEntry& e) {
    if (!span.HoldsText(e.path)) return false;
    switch (e.type) {
    case kGoOverridePose:
        return span.Holds(e.data, kGoOverridePoseBytes);
    case kGoOverrideParameters:
        return span.Holds(e.data, 4);
    case kGoOverrideEntityNames:
        return span.Holds(e.data, 1) && span.HoldsNameRun(e.data);
    case kGoOverrideModelVariant:
        return span.Holds(e.data, 2);
    case kGoOverrideRenderNames:
        // HoldsText accepts null as no text, but a renderer name is passed on as a pointer, so
        // null is refused separately.
        return span.HoldsText(reinterpret_cast<const char*>(e.data)) && e.data != nullptr;
    case kGoOverrideLodEntry: // kept by the LOD group as it lies in the table
        return span.Holds(e.data, sizeof(goLodEntry)) && Aligned(e.data, alignof(goLodEntry));
    default:
        return true; // ignored types read nothing
    }
}

GuidList ParsePath(const char* text) {
    GuidList list{};
    // A failed parse may leave some ids behind, so the list is cleared. Unreadable text thus
    // counts as an empty path and adds nothing to the target.
    if (text != nullptr && *text != '\0' && !GuidList_Parse(&list, text)) list = GuidList{};
    return list;
}

// The object's id path, the group's and the entry's, repeated runs collapsed; false past 24.
bool TargetPath(const GuidList& base, const char* groupPath, const char* entryPath, GuidList* out) {
    // With base A, B, group B and entry C, the joined A, B, B, C collapses to A, B, C. The limit
    // applies before collapsing: 20 + 3 + 2 ids fail even if repeats would have shortened them. On
    // failure the output is not written.
    GuidList path = base;
    if (!GuidList_AppendList(&path, ParsePath(groupPath)) ||
        !GuidList_AppendList(&path, ParsePath(entryPath)))
        return false;
    *out = GuidList_CollapseRepeats(path);
    return true;
}

void TreeLookup(wadContext* wad, bool, uint64_t key, goOverrideVisit visit, void* user) {
    if (wad == nullptr) return;
    // Several clients can share one key, so the walk goes on through the neighbouring nodes while
    // the key stays equal and the visitor answers true.
    for (HashIdNode* node = wad->clientsByPath.Find(key);
         node != nullptr && node != HashIdTree_Nil() && node->key == key; node = HashIdTree_Next(node))
        if (!visit(static_cast<svrClient*>(node->value), user)) return;
}

// Shared by all lookups in this file and read without a lock, so it must not be replaced while
// overrides are being applied.
constinit goOverrideLookup g_lookup = &TreeLookup;

goClient* AsGoClient(svrClient* client) {
    // Contexts and other clients that are not objects share the tree; they must be filtered out
    // before the downcast.
    if (client == nullptr || client->IsContext() || !client->IsObject()) return nullptr;
    return static_cast<goClient*>(static_cast<svrClientList*>(client));
}

// The first client under the key that `accept` takes, in the package (then the boot package).
template <class Accept>
goClient* FindFirst(wadContext* wad, bool fallback, wadContext* boot, uint64_t key, const Accept& accept) {
    // The lookup takes a plain function pointer, which cannot capture, so the predicate and the
    // result travel through the user pointer.
    struct State {
        const Accept* accept;
        goClient* found;
    } state{&accept, nullptr};
    auto visit = [](svrClient* client, void* user) {
        auto* s = static_cast<State*>(user);
        goClient* c = AsGoClient(client);
        if (c != nullptr && (*s->accept)(c)) s->found = c;
        // Answering false ends the walk at the first accepted client.
        return s->found == nullptr;
    };
    g_lookup(wad, false, key, visit, &state);
    // The boot package is asked only when nothing in the first one was accepted, so the object's
    // own package takes precedence.
    if (state.found == nullptr && fallback) g_lookup(boot, true, key, visit, &state);
    return state.found;
}

// The 64 bytes are 15 floats and a joint number. The joint sits where the last matrix element
// would be, so that element is supplied as 1.
void ApplyPose(goGameObject* target, const uint8_t* data) {
    float m[15];
    uint32_t joint;
    std::memcpy(m, data, sizeof m);
    std::memcpy(&joint, data + 60, sizeof joint);
    const Mat44 matrix =
        Mat44_FromRows(Vec4_Set(m[0], m[1], m[2], m[3]), Vec4_Set(m[4], m[5], m[6], m[7]),
                       Vec4_Set(m[8], m[9], m[10], m[11]), Vec4_Set(m[12], m[13], m[14], 1.0f));
    // Joint 0 stands for the object itself: its local matrix is replaced instead of a joint's.
    if (joint == 0) {
        target->transform.local = matrix;
        target->transform.node.Touch();
    } else {
        anmSkeleton_SetJointLocalMatrix(target->skeleton, int32_t(joint), matrix);
    }
}

// Only the hash of the path is compared, and clients of different types may lie under one key, so
// each case gives a predicate that picks the kind of client it can change. An entry without a
// match is dropped silently.
void ApplyEntry(const goOverrideEntry& e, const GuidList& path, wadContext* wad, wadContext* boot) {
    const uint64_t key = GuidList_Hash(path);
    switch (e.type) {
    case kGoOverridePose: {
        uint32_t joint;
        std::memcpy(&joint, e.data + 60, sizeof joint);
        goClient* found = FindFirst(wad, false, nullptr, key, [&](goClient* c) {
            auto* o = c->IsGameObject() ? static_cast<goGameObject*>(c) : nullptr;
            // A skeleton is required even for joint 0. The unsigned comparison also bounds the
            // joint number before ApplyPose uses it as an index.
            return o != nullptr && o->skeleton != nullptr &&
                   joint < uint32_t(anmSkeleton_JointCount(o->skeleton));
        });
        if (found != nullptr) ApplyPose(static_cast<goGameObject*>(found), e.data);
        return;
    }
    case kGoOverrideParameters: {
        uint16_t type, subKind;
        std::memcpy(&type, e.data, 2);
        std::memcpy(&subKind, e.data + 2, 2);
        // Type and sub-kind must both match, so that the record reaches a component of its own
        // kind. This is the one case that may fall back to the boot package.
        goClient* found = FindFirst(wad, true, boot, key, [&](goClient* c) {
            return c->ClientType() == type && c->SubKind() == subKind;
        });
        if (found != nullptr) (void)found->CreateData(*reinterpret_cast<const dc::ValueRecord*>(e.data));
        return;
    }
    case kGoOverrideEntityNames: {
        // The names are handed over with the path of the level above: A, B, C gives A, B, while a
        // path of one id stays whole. If the text does not fit, an empty one is passed.
        GuidList owners = path;
        if (owners.count > 1) --owners.count;
        char text[kGuidListTextSize];
        if (!GuidList_ToString(owners, text, sizeof text)) text[0] = '\0';
        (void)FindFirst(wad, false, nullptr, key, [&](goClient* c) {
            // The predicate does the work itself: a client that refuses the names answers false,
            // and the search moves on to the next one.
            return c->ClientType() == kEntityClientType &&
                   Entity_AddOverrideNames(c, reinterpret_cast<const char*>(e.data), text);
        });
        return;
    }
    case kGoOverrideModelVariant: {
        auto isObject = [](goClient* c) { return c->IsGameObject(); };
        goClient* found = FindFirst(wad, false, nullptr, key, isObject);
        // The path may name something below the object, so a second search drops the last id: A,
        // B, C is tried as A, B.
        if (found == nullptr && path.count > 1) {
            GuidList shorter = path;
            --shorter.count;
            found = FindFirst(wad, false, nullptr, GuidList_Hash(shorter), isObject);
        }
        if (found == nullptr) return;
        int16_t value;
        std::memcpy(&value, e.data, sizeof value);
        auto* target = static_cast<goGameObject*>(found);
        // Lists are indexed by client type less one, so type 12 is list 11. Every model of
        // sub-kind 2 in the list gets the variant, not just the first.
        for (goClient* c = target->clientLists[kModelClientType - 1]; c != nullptr; c = c->objectLink)
            if (c->SubKind() == 2) mdlClient_ApplyVariant(c, e.key, value);
        return;
    }
    default:
        return;
    }
}

// The group the object was bound to so far becomes the parent of the new one, so the object stays
// subject to the level above it.
void BuildLodGroup(goGameObject* object, const goLodEntry* const* entries, int32_t count) {
    goLodGroup* parent = object->lodGroup;
    int32_t parentEntry = object->lodEntry;
    if (parent != nullptr && parent->owner == object) {
        // A second reset: the new group takes the place of the old one under the same parent.
        parentEntry = parent->parentEntry;
        // Read before the free, because the parent link lives in the group about to be released.
        goLodGroup* above = parent->parent;
        goGameObject_FreeOwnedLodGroup(object);
        parent = above;
    }
    object->lodGroup = goLodGroup_Create(object, parent, parentEntry, entries, count);
    if (object->lodGroup == nullptr)
        tb::DebugPrintf("goGameObject: no memory for the LOD group of '%s'\n", object->GetName());
    // Children are matched to the entries of the new group by id.
    for (goClient* c = object->clientLists[0]; c != nullptr; c = c->objectLink)
        if (c->IsGameObject()) goGameObject_FindInstanceSlotInParent(static_cast<goGameObject*>(c));
}

} // namespace

// Goes from the outside in: the header length, the group array, then each group's texts and
// entries. Each pointer is tested before anything is read through it, so the order of these tests
// matters.
bool goOverrideTable_Check(const goOverrideTable* table) {
    if (table == nullptr || table->length < kGoOverrideHeaderBytes) return false;
    const Span span = SpanOf(table);
    if (!span.Holds(table->Groups(), size_t(table->groupCount) * kGoOverrideGroupBytes)) return false;
    if (!span.HoldsText(table->path)) return false;
    for (uint16_t g = 0; g < table->groupCount; ++g) {
        const goOverrideGroup& group = table->Groups()[g];
        // A negative count must be refused here; converted to size_t below it would become a huge
        // number.
        if (group.entryCount < 0 || !span.HoldsText(group.path)) return false;
        // The entry pointer of an empty group is not looked at and may be null.
        if (group.entryCount == 0) continue;
        if (!span.Holds(group.entries, size_t(group.entryCount) * kGoOverrideEntryBytes) ||
            !Aligned(group.entries, alignof(goOverrideEntry)))
            return false;
        for (int32_t i = 0; i < group.entryCount; ++i)
            if (!EntryFits(span, group.entries[i])) return false;
    }
    return true;
}

const goOverrideTable* goInstanceRecord_Overrides(const svrClientParm* record) {
    const goInstanceRecord* instance = goRecord_AsInstance(record);
    if (instance == nullptr || instance->registered == nullptr) return nullptr;
    const auto* table = reinterpret_cast<const goOverrideTable*>(instance->registered);
    // The type word must identify a relocated table before its other fields are read by that
    // layout, so this test comes before goOverrideTable_Check.
    const bool relocated = (table->typeWord & kSvrServerIdMask) == 1 &&
                           ((table->typeWord & kSvrKindMask) >> kSvrKindShift) == kOverrideTableKind &&
                           (table->typeWord & kSvrContextBit) == 0;
    if (relocated && goOverrideTable_Check(table)) return table;
    tb::DebugPrintf("goGameObject: the override table of '%s' does not hold what it announces\n",
                    instance->name);
    return nullptr;
}

GuidList goOverrideTable_Path(const goOverrideTable* table) {
    // Tests only the path text, not the groups, so a result here does not mean that the table
    // passes goOverrideTable_Check.
    if (table == nullptr || !SpanOf(table).HoldsText(table->path)) return GuidList{};
    return ParsePath(table->path);
}

void goOverrides_SetLookup(goOverrideLookup lookup) {
    g_lookup = lookup != nullptr ? lookup : &TreeLookup;
}

// Without full, only poses and renderer names are applied, and an existing level-of-detail group
// is left alone.
void goGameObject_ApplyInstanceOverrides(goGameObject* object, bool full) {
    if (object == nullptr) return;
    const goOverrideTable* table = goInstanceRecord_Overrides(object->parameters);
    if (table == nullptr || table->groupCount == 0) return;
    GuidList base{};
    object->GetIdPath(&base);
    wadContext* wad = goGameObject_GetPackageContext(object);
    wadServer* wads = wadServer_Get();
    // Without a server or boot package this is null, and the fallback search then finds nothing.
    wadContext* boot = wads != nullptr ? wads->FindContextByName("WAD_R_System") : nullptr;
    // Holds pointers into the table, not copies. The group keeps them, so the table has to outlive
    // it.
    const goLodEntry* lod[kGoLodEntryCapacity];
    int32_t lodCount = 0, lodSeen = 0;
    const char* names[kNameCapacity];
    int32_t nameCount = 0;
    for (uint16_t g = 0; g < table->groupCount; ++g) {
        const goOverrideGroup& group = table->Groups()[g];
        for (int32_t i = 0; i < group.entryCount; ++i) {
            const goOverrideEntry& e = group.entries[i];
            const bool always = e.type == kGoOverridePose || e.type == kGoOverrideRenderNames;
            const bool whenFull = e.type == kGoOverrideParameters || e.type == kGoOverrideEntityNames ||
                                  e.type == kGoOverrideModelVariant || e.type == kGoOverrideLodEntry;
            if (!always && !(whenFull && full)) continue;
            if (e.type == kGoOverrideRenderNames) {
                // Names past the 32nd are dropped without a message, unlike level-of-detail
                // entries, which are counted for the log below.
                if (nameCount < kNameCapacity) names[nameCount++] = reinterpret_cast<const char*>(e.data);
                continue;
            }
            if (e.type == kGoOverrideLodEntry) {
                if (lodCount < kGoLodEntryCapacity)
                    lod[lodCount++] = reinterpret_cast<const goLodEntry*>(e.data);
                ++lodSeen;
                continue;
            }
            GuidList path;
            // A path that grows too long skips this entry only; the rest of the table is still
            // applied.
            if (!TargetPath(base, group.path, e.path, &path)) continue;
            ApplyEntry(e, path, wad, boot);
        }
    }
    if (nameCount > 0) renObject_ApplyNameList(object, names, nameCount);
    if (lodSeen > kGoLodEntryCapacity)
        tb::DebugPrintf("goGameObject: '%s' has %d LOD entries; the first %d are kept\n", object->GetName(),
                        lodSeen, kGoLodEntryCapacity);
    if (lodCount > 0) BuildLodGroup(object, lod, lodCount);
}
