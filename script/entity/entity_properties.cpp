// Entity properties: the lookup over overrides and the record's code table, the typed call-outs
// that run a property as level script, the overrides set at run time, the links, the marker
// test and the scans of property code.
#include "script/entity/entity_system.h"

#include "cinematics/level_data_module.h"
#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_client.h"
#include "resources/wad_context.h"

#include <cstring>
#include <new>

namespace {

constexpr uint8_t kOpExit = 73;
constexpr uint8_t kOpFirstVariableRead = 2;
constexpr uint8_t kOpLastVariableRead = 5;
constexpr uint8_t kScopeLevel = 1;
constexpr uint8_t kScopeGlobal = 2;
/// {type u8, count i32} after the Exit, then the name.
constexpr uint32_t kDeclarationHead = 5;

const uint8_t* CodeOf(const EntityCode* code) {
    return code != nullptr ? code->ByteCode.Data() : nullptr;
}

/// Runs the property for the type with the entity current; 8 when absent, codeless or failed.
int32_t RunProperty(EntityClient* entity, const char* name, int32_t type, uint64_t* out) {
    *out = 0;
    const EntityCode* code = EntityClient_FindProperty(entity, name);
    if (CodeOf(code) == nullptr || code->ByteCode.Count() == 0) return kSliNotHandled;
    EntityServer* server = EntityServer_Get();
    // A property can run while another entity is current, so the outer entity is kept here and put
    // back once the code has run.
    EntityClient* saved = server != nullptr ? server->currentEntity : nullptr;
    if (server != nullptr) server->currentEntity = entity;
    int32_t result = kSliNotHandled;
    {
        // The natives' object names resolve against the running entity.
        const sliRunScope running(entity, nullptr, nullptr);
        bhvrExprContext context(sliModules_List(kSliLevelEntityModules), Entity_GetWadContext(entity));
        context.entity = entity;
        context.uiElement = server != nullptr ? server->currentMarker : nullptr;
        // A property's string constants lie in its own code, after its Exit.
        const uint8_t* bytes = CodeOf(code);
        result = context.Run(bytes, code->ByteCode.Count(), reinterpret_cast<const char*>(bytes),
                             code->ByteCode.Count(), out, type);
    }
    if (server != nullptr) server->currentEntity = saved;
    return result;
}

} // namespace

// --- lookup and call-outs -------------------------------------------------------------------

const EntityCode* EntityClient_FindPropertyByHash(const EntityClient* entity, uint64_t hash) {
    if (entity == nullptr) return nullptr;
    auto* overrides = const_cast<PtrList*>(&entity->overrides);
    // Overrides are searched before the record's table, so one set at run time hides the record's
    // property of the same hash. An override without code hides it too: RunProperty then reports
    // the property as not handled and the caller's default applies.
    for (PtrListIter it = PtrListIter_Init(overrides); PtrListIter_NotEnd(&it); PtrListIter_Next(&it)) {
        const auto* record = static_cast<const EntityCode*>(PtrListIter_Item(&it));
        if (record->Name == hash) return record;
    }
    if (entity->data == nullptr) return nullptr;
    const EntityCode* rows = entity->data->Parameter.Data();
    const uint32_t count = entity->data->Parameter.Count();
    for (uint32_t i = 0; rows != nullptr && i < count; ++i)
        if (rows[i].Name == hash) return &rows[i];
    return nullptr;
}

// The hash ignores case, so "Enabled" and "enabled" find the same property.
const EntityCode* EntityClient_FindProperty(const EntityClient* entity, const char* name) {
    return name != nullptr ? EntityClient_FindPropertyByHash(entity, StringHash64NoCase(name)) : nullptr;
}

bool LevelScript_CallBool(EntityClient* entity, const char* name, bool defaultValue) {
    uint64_t value = 0;
    return RunProperty(entity, name, kSliBool, &value) == kSliNotHandled ? defaultValue : value != 0;
}

float LevelScript_CallFloat(EntityClient* entity, const char* name, float defaultValue) {
    uint64_t value = 0;
    if (RunProperty(entity, name, kSliFloat, &value) == kSliNotHandled) return defaultValue;
    // A float comes back as its bit pattern in the low 32 bits, so it is copied and not converted:
    // 0x3F800000 becomes 1.0f.
    const auto bits = static_cast<uint32_t>(value);
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

int32_t LevelScript_CallTyped(EntityClient* entity, const char* name, int32_t defaultValue,
                              int32_t expectedType) {
    uint64_t value = 0;
    const int32_t type = RunProperty(entity, name, expectedType, &value);
    if (type == kSliNotHandled) return defaultValue;
    // The int32 result cannot carry a string to the caller, so the string is dropped here;
    // LevelScript_CallString is the call that hands one out.
    if (type == kSliString && expectedType == kSliString) sliString_Drop(reinterpret_cast<char*>(value));
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Keeps all 64 bits of the result, which EntityClient_MatchesMarker needs to tell a reference from
// a script int. Zero stands both for an absent property and for a result of zero.
uint64_t LevelScript_CallRef(EntityClient* entity, const char* name) {
    uint64_t value = 0;
    return RunProperty(entity, name, kSliInt, &value) == kSliNotHandled ? 0 : value;
}

char* LevelScript_CallString(EntityClient* entity, const char* name) {
    uint64_t value = 0;
    // Any result type but a string gives null. A string that is returned is not dropped here, so
    // that is left to the caller.
    if (RunProperty(entity, name, kSliString, &value) != kSliString) return nullptr;
    return reinterpret_cast<char*>(static_cast<uintptr_t>(value));
}

// --- overrides and links --------------------------------------------------------------------

bool EntityClient_ApplyUpdate(EntityClient* entity, const void* message, uint32_t length) {
    // The message holds the name's hash at byte 8, the code size at 20, the name with its
    // terminator from 24, and the code right after it. With the name "Enabled" (8 bytes with its
    // terminator) the code starts at byte 32, so 10 code bytes need a message of at least 42.
    constexpr uint32_t kNameAt = 24;
    if (entity == nullptr || message == nullptr || length <= kNameAt) {
        tb::DebugPrintf("EntityClient_ApplyUpdate: a message of %u bytes holds no property\n", length);
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(message);
    uint64_t hash = 0;
    uint32_t codeBytes = 0;
    std::memcpy(&hash, bytes + 8, 8);
    std::memcpy(&codeBytes, bytes + 20, 4);
    // The search is bounded by the message, so an unterminated name is refused before its length
    // is used for anything.
    const void* end = std::memchr(bytes + kNameAt, 0, length - kNameAt);
    if (end == nullptr) {
        tb::DebugPrintf("EntityClient_ApplyUpdate: the property name runs past the message\n");
        return false;
    }
    const uint32_t nameBytes =
        static_cast<uint32_t>(static_cast<const uint8_t*>(end) - (bytes + kNameAt)) + 1;
    // The terminator was found inside the message, so this subtraction cannot wrap; adding a huge
    // codeBytes to an offset could. For a message of 42 bytes and a name of 8 it leaves room for
    // 10.
    if (codeBytes > length - kNameAt - nameBytes) {
        tb::DebugPrintf("EntityClient_ApplyUpdate: %u code bytes past the message's %u\n", codeBytes, length);
        return false;
    }
    for (PtrListIter it = PtrListIter_Init(&entity->overrides); PtrListIter_NotEnd(&it);
         PtrListIter_Next(&it)) {
        auto* record = static_cast<EntityCode*>(PtrListIter_Item(&it));
        if (record->Name != hash) continue;
        // The break below matters as much as the unlink: the iterator stands on the node just
        // removed and must not step on. One match is enough, since each update takes out the old
        // override before it adds a new one.
        PtrList_Unlink(it.current);
        // One free returns the name and the code as well, because they share the record's block.
        Mem_GlobalFree(record);
        break;
    }
    // An update without code removes the property. With the override gone, this lookup can only
    // find the record's own row: if there is none the work is done, otherwise a codeless override
    // is added below to hide that row.
    if (codeBytes == 0 && EntityClient_FindPropertyByHash(entity, hash) == nullptr) return true;
    // One block: the record, then its own copies of name and code.
    auto* block = static_cast<uint8_t*>(Mem_GlobalAlloc(sizeof(EntityCode) + nameBytes + codeBytes, 16));
    if (block == nullptr) {
        tb::DebugPrintf("EntityClient_ApplyUpdate: no room for an override of %u bytes\n", codeBytes);
        return false;
    }
    auto* record = new (block) EntityCode{};
    char* name = reinterpret_cast<char*>(block + sizeof(EntityCode));
    std::memcpy(name, bytes + kNameAt, nameBytes);
    uint8_t* code = block + sizeof(EntityCode) + nameBytes;
    if (codeBytes != 0) std::memcpy(code, bytes + kNameAt + nameBytes, codeBytes);
    record->Name = hash;
    // In an override SourceCode points at the property's name, held in the same block.
    record->SourceCode = name;
    record->ByteCode.Set(codeBytes != 0 ? code : nullptr, codeBytes);
    // The former override is already gone here, so a failure leaves the record's own property, if
    // it has one, in force.
    if (!PtrList_PushBack(&entity->overrides, record)) {
        Mem_GlobalFree(block);
        return false;
    }
    return true;
}

EntityClient* EntityClient_LinkTarget(const EntityClient* entity, uint32_t index) {
    void* target = entity != nullptr ? entity->ResolvedLink(index) : nullptr;
    if (target == nullptr) return nullptr;
    // A void pointer made from an svrClient has to become an svrClient again first; the steps down
    // from there let the compiler adjust the address for each base, which a direct cast from void
    // would skip.
    return static_cast<EntityClient*>(
        static_cast<goClient*>(static_cast<svrClientList*>(static_cast<svrClient*>(target))));
}

EntityClient* EntityClient_DynamicTarget(const void* value) {
    if (value == nullptr) return nullptr;
    return static_cast<EntityClient*>(static_cast<goClient*>(
        static_cast<svrClientList*>(static_cast<svrClient*>(const_cast<void*>(value)))));
}

// The paths are terminated strings laid end to end, closed by an empty one or by length. For "a"
// and "bc" in 5 bytes the offset goes 0, 2, 5 and two links are added.
bool EntityClient_AddLinks(EntityClient* entity, const char* paths, uint32_t length, const char* prefixPath) {
    if (entity == nullptr) return false;
    const uint16_t kind = entity->EntityKind();
    if (kind > kEntity_VarChangeSensor && kind != kEntity_PlayerLocator) return false;
    wadContext* package = Entity_GetWadContext(entity);
    svrClient* self = entity;
    uint32_t at = 0;
    while (paths != nullptr && at < length && paths[at] != '\0') {
        const char* path = paths + at;
        const void* end = std::memchr(path, '\0', length - at);
        if (end == nullptr) {
            tb::DebugPrintf("EntityClient_AddLinks: a GUID path of '%s' runs past its list\n",
                            entity->name != nullptr ? entity->name : "-");
            break;
        }
        // The offset moves on before the link is handled, so the continue for an entity without a
        // package cannot repeat the same path.
        at += uint32_t(static_cast<const char*>(end) - path) + 1;
        // The node goes in empty, because both ways of resolving the path need the address of its
        // value to write to.
        if (!PtrList_PushBack(&entity->dynamicLinks, nullptr)) {
            tb::DebugPrintf("EntityClient_AddLinks: no list node for a link of '%s'\n",
                            entity->name != nullptr ? entity->name : "-");
            break;
        }
        // The list is circular through its head, so head.prev is the node just added. While the
        // package loads it may write through this address, so a waiting node must be untracked
        // with EntityClient_UntrackLinks before it is released.
        void** target = &entity->dynamicLinks.head.prev->value;
        if (package == nullptr) continue;
        // While the package loads its finish resolves the path (the text must last until then);
        // after that it is resolved at once.
        if ((package->wadFlags & kWadFlagLoading) != 0) {
            if (!package->TrackClient(self, path, prefixPath, target, true))
                tb::DebugPrintf("EntityClient_AddLinks: a link of '%s' is not tracked\n",
                                entity->name != nullptr ? entity->name : "-");
        } else {
            *target = package->ResolveClientPath(self, path, prefixPath);
        }
    }
    return true;
}

void EntityClient_UntrackLinks(EntityClient* entity) {
    if (entity == nullptr) return;
    wadContext* package = nullptr;
    for (PooledListNode* node = entity->dynamicLinks.head.next;
         node != nullptr && node != &entity->dynamicLinks.head; node = node->next) {
        // Only an empty node can still be waiting for its target; a resolved one has nothing left
        // to untrack.
        if (node->value != nullptr) continue;
        if (package == nullptr) package = Entity_GetWadContext(entity);
        // Paths are tracked only while the package loads, so once it has finished the whole walk
        // can end, not just this node.
        if (package == nullptr || (package->wadFlags & kWadFlagLoading) == 0) return;
        (void)package->TrackClient(nullptr, nullptr, nullptr, &node->value, false);
    }
}

// Runs in two passes: each static link takes out at most one equal dynamic link, then equal
// dynamic links shrink to their first. With a static link to A and dynamic links A, B, A, B, the
// first pass leaves B, A, B and the second leaves B, A.
void EntityClient_RemoveDuplicateLinks(EntityClient* entity) {
    if (entity == nullptr) return;
    const uint32_t statics = entity->parm != nullptr ? entity->parm->linkCount : 0;
    for (uint32_t i = 0; i < statics; ++i)
        if (EntityClient* target = EntityClient_LinkTarget(entity, i))
            for (PooledListNode* node = entity->dynamicLinks.head.next; node != &entity->dynamicLinks.head;) {
                // The successor is read before the node can be unlinked, as its links cannot be
                // relied on afterwards.
                PooledListNode* next = node->next;
                if (EntityClient_DynamicTarget(node->value) == target) {
                    PtrList_Unlink(node);
                    break;
                }
                node = next;
            }
    for (PooledListNode* node = entity->dynamicLinks.head.next; node != &entity->dynamicLinks.head;
         node = node->next) {
        for (PooledListNode* later = node->next; later != &entity->dynamicLinks.head;) {
            PooledListNode* next = later->next;
            // Empty values are unresolved links and may yet differ, so they never count as
            // duplicates. Only nodes behind the outer one are removed, which keeps the outer
            // walk's position valid.
            if (later->value != nullptr && later->value == node->value) PtrList_Unlink(later);
            later = next;
        }
    }
}

// --- the marker test ------------------------------------------------------------------------

void EntityMarkerCollector_Append(EntityMarkerCollector* collector, uint64_t id, uint32_t tag) {
    // Ids beyond the capacity are dropped silently, so count never passes the end of the arrays.
    if (collector == nullptr || collector->count >= EntityMarkerCollector::kCapacity) return;
    collector->ids[collector->count] = id;
    collector->tags[collector->count] = tag;
    ++collector->count;
}

bool EntityClient_MatchesMarker(EntityClient* entity, const UIMarkerElement* marker) {
    if (entity == nullptr) return false;
    EntityMarkerCollector collector;
    collector.count = 0;
    // The collector lives on this stack frame and is lent to the entity while "MarkerID" runs, to
    // receive the ids of a list. The former pointer has to be put back before returning, or the
    // entity would keep an address in a dead frame.
    EntityMarkerCollector* lent = entity->collector;
    entity->collector = &collector;
    // Script ints travel as 32 bits: an int result is its sign-extended value, a 64-bit
    // reference (a native's) stays whole.
    uint64_t r = LevelScript_CallRef(entity, "MarkerID");
    // A script result of -1 arrives as 0x00000000FFFFFFFF; sign extension turns it into all ones,
    // the value tested below for a list.
    if ((r >> 32) == 0)
        r = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(r))));
    entity->collector = lent;
    const uint64_t e = marker != nullptr ? marker->markerId : 0;
    const auto low = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(e)));
    const bool player = marker != nullptr && (marker->flags & kMarker_Player) != 0;
    // An absent property and a result of 0 both match whatever marker is given, a null one
    // included.
    if (r == 0) return true;
    if (static_cast<int64_t>(r) == low) return true;
    // All ones means that the answer is the list the script collected, not a single id. An empty
    // list matches nothing.
    if (r == ~uint64_t{0}) {
        const uint32_t n = collector.count < EntityMarkerCollector::kCapacity
                               ? collector.count
                               : EntityMarkerCollector::kCapacity;
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t l = collector.ids[i];
            if (static_cast<int64_t>(l) == low) return true;
            const auto l32 = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(l)));
            // Ids 1 and 3 match any marker with the player flag, whatever its own id. The last
            // comparison uses the marker's full 64 bits, where the one above uses only its
            // sign-extended low half.
            if (player && (l32 == 1 || l32 == 3 || static_cast<uint64_t>(l32) == e)) return true;
        }
        return false;
    }
    // The player rule again for a single id: a result of 3 matches a player marker with id 7, but
    // not an ordinary marker with id 7.
    return player && (r == 1 || r == 3 || r == e);
}

// --- code scans -----------------------------------------------------------------------------

bool EntityCode_Scan(const uint8_t* code, uint32_t bytes, EntityCodeVisitor visit, void* user,
                     EntityDeclaration* declaration) {
    if (code == nullptr) return false;
    for (uint32_t at = 0; at < bytes;) {
        const uint8_t op = code[at];
        const auto length = static_cast<uint32_t>(bhvrExpr_OpcodeBytes(op));
        // Stopping at a zero length also keeps the loop from standing still on one opcode.
        if (length == 0 || length > bytes - at) return false; // ends a routine, or runs past the end
        if (op == kOpExit) {
            const uint32_t trailer = at + 1;
            // At least one byte must follow the head, for the name. With the Exit at byte 9, the
            // type is at 10, the count at 11 to 14 and the name starts at 15.
            if (bytes - trailer < kDeclarationHead + 1) return false; // a plain exit
            const int32_t type = code[trailer];
            int32_t count = 0;
            std::memcpy(&count, code + trailer + 1, 4);
            const char* name = reinterpret_cast<const char*>(code + trailer + kDeclarationHead);
            const uint32_t room = bytes - trailer - kDeclarationHead;
            const bool terminated = std::memchr(name, 0, room) != nullptr;
            if (type < 0 || type > 3 || count < 1 || count > kSliMaxElements || !terminated ||
                name[0] == '\0') {
                tb::DebugPrintf("EntityCode: a declaration of type %d, count %d%s is skipped\n", type, count,
                                terminated ? "" : " and an unterminated name");
                return false;
            }
            // The name is not copied: it points into the code and lasts only as long as the
            // property does.
            if (declaration != nullptr) *declaration = {type, count, name};
            return true;
        }
        // The visitor sees the instructions before the Exit, never the Exit itself. They have been
        // visited even when the scan then returns false, so false only says that no valid
        // declaration was found.
        if (visit != nullptr) visit(code + at, length, user);
        at += length;
    }
    return false;
}

void EntityClient_BuildVarWatchList(EntityClient* entity) {
    if (entity == nullptr) return;
    if (entity->EntityKind() == kEntityKindWithBlock) Mem_GlobalFree(entity->kindData);
    // Cleared before anything can return early, so an entity whose "Enabled" is absent or reads no
    // watched variable ends up without a list.
    entity->kindData = nullptr;
    const EntityCode* enabled = EntityClient_FindProperty(entity, "Enabled");
    if (CodeOf(enabled) == nullptr) return;
    struct Pass {
        EntityVarWatch* out;
        uint32_t count;
    } pass{nullptr, 0};
    // One visitor serves both passes: while out is null it only counts, and once the block is
    // there it also stores.
    const EntityCodeVisitor visit = [](const uint8_t* in, uint32_t length, void* user) {
        auto* p = static_cast<Pass*>(user);
        // A read that can be watched takes 6 bytes at least: the opcode, the scope and a 4-byte
        // name hash.
        if (in[0] < kOpFirstVariableRead || in[0] > kOpLastVariableRead || length < 6) return;
        if (in[1] != kScopeLevel && in[1] != kScopeGlobal) return;
        if (p->out != nullptr) {
            uint32_t hash = 0;
            std::memcpy(&hash, in + 2, 4);
            p->out[p->count] = {in[1], hash};
        }
        ++p->count;
    };
    (void)EntityCode_Scan(CodeOf(enabled), enabled->ByteCode.Count(), visit, &pass, nullptr);
    if (pass.count == 0) return;
    const uint32_t pairs = pass.count;
    // One entry more than the reads, for the end mark. A variable read twice is stored twice, so
    // two reads of one level variable and one of a global take 4 entries.
    pass.out = static_cast<EntityVarWatch*>(Mem_GlobalAlloc(sizeof(EntityVarWatch) * (pairs + 1), 16));
    if (pass.out == nullptr) return;
    // The count doubles as the write index, so it starts again at zero for the second pass.
    pass.count = 0;
    (void)EntityCode_Scan(CodeOf(enabled), enabled->ByteCode.Count(), visit, &pass, nullptr);
    // Scope -1 ends the list; DeliverVariableChange has no count and reads until it meets this
    // entry.
    pass.out[pairs] = {-1, 0};
    entity->kindData = pass.out;
}

bool EntityClient_DeclareVariables(EntityClient* entity, const char* property) {
    const EntityCode* code = EntityClient_FindProperty(entity, property);
    if (CodeOf(code) == nullptr) return false;
    EntityDeclaration declaration{};
    // Without a visitor the scan only steps over the instructions to reach the declaration behind
    // the Exit.
    if (!EntityCode_Scan(CodeOf(code), code->ByteCode.Count(), nullptr, nullptr, &declaration)) return false;
    wadContext* level = Entity_GetWadContext(entity);
    return level != nullptr &&
           LevelDataModule::AddVariable(level, declaration.name, declaration.count, declaration.type, 0);
}
