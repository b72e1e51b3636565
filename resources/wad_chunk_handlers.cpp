// The chunk handlers that build a package: client parms and their children, the package
// context, data packages with their asset, type, link and fixup tables, scripts and aliases.
// Every table is checked against its payload and the package data before anything is stored.
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/pooled_list.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "resources/detail/loader_state.h"
#include "resources/name_registry.h"
#include "resources/seams.h"
#include "resources/wad_context.h"
#include "resources/wad_finish.h"
#include "resources/wad_guid_table.h"
#include "resources/wad_load_journal.h"
#include "resources/wad_package.h"

#include <cstring>

/// The built-in name of the default material, found in "WAD_R_System".
constexpr const char kDefaultMaterialName[] = "MAT_00000000DEFA0017";

namespace {

// Sixteen parents may be open at once. Opening a seventeenth refuses the chunk instead of writing
// past the array.
constexpr int32_t kParentDepth = 16;

struct Parents {
    svrMultiClientParm* parms[kParentDepth];
    int32_t count;
    bool beginChildren;
    svrClientParm* defaultMaterial; // looked up once, then kept
};
constinit Parents g_parents{};
constinit WadLuaChunkCallback g_luaChunkCallback = nullptr;

Guid HeaderGuid(const WadChunkHeader& header) {
    return Guid{header.guid[0], header.guid[1], header.guid[2], header.guid[3]};
}

// Null means either that the package server does not exist or that no package is current. Callers
// treat both alike.
wadContext* HandlerCurrentWad() {
    wadServer* wads = wadServer_Get();
    return wads != nullptr ? wads->CurrentWad() : nullptr;
}

// Chunks that build a package need one, and only one this load made may be changed.
wadContext* RequireWad(const char* what) {
    // The refusal is already reported here, so callers just return false on null.
    wadContext* wad = HandlerCurrentWad();
    if (wad == nullptr) {
        ExternalFileLoader_Refuse("%s needs a current package", what);
        return nullptr;
    }
    return wad;
}

// Finds the package record that a table or data chunk belongs to, by the same case-insensitive
// 32-bit name hash HandlePackage stored it under. This forces the package chunk to come first in
// the stream. Null means the chunk has already been refused.
WadPackage* RequirePackage(const WadChunkHeader& header, const char* what) {
    wadContext* wad = RequireWad(what);
    if (wad == nullptr) return nullptr;
    WadPackage* package = wad->FindPackage(StringHash32NoCase(header.name));
    if (package == nullptr) {
        ExternalFileLoader_Refuse("%s of package '%.71s' comes before the package", what, header.name);
        return nullptr;
    }
    // A package of the same name may survive from an earlier load into this context. Its
    // generation differs from the journal's current one, and changing it is refused.
    if (package->loadGeneration != WadJournal_Generation()) {
        ExternalFileLoader_Refuse("%s would change package '%.71s' of an earlier load", what, header.name);
        return nullptr;
    }
    return package;
}

// The payload as a block the package keeps: adopted when the loader allocated it, else copied
// into a 16-aligned block of the current heap.
uint8_t* TakePayload(WadChunkHeader* header, void* payload) {
    // The adopted flag passes ownership to the package, and it can be passed only once: a second
    // call for the same chunk finds the flag set and makes a copy.
    if ((header->flags & kWadChunkFlagLoaderOwned) != 0 && (header->flags & kWadChunkFlagAdopted) == 0) {
        header->flags |= kWadChunkFlagAdopted;
        return static_cast<uint8_t*>(payload);
    }
    // Null here means out of memory, and the callers turn that into a refusal. The package data
    // handler skips this call for a zero length, so there null cannot be mistaken for an empty
    // block.
    auto* copy = static_cast<uint8_t*>(Mem_GlobalAlloc(header->length, 16));
    if (copy != nullptr) std::memcpy(copy, payload, header->length);
    return copy;
}

// The result is false every time, so handlers can refuse and return in one statement.
bool RefuseChunk(const char* what, const char* reason) {
    ExternalFileLoader_Refuse("%s: %s", what, reason);
    return false;
}

// Client parms

bool AddChild(svrMultiClientParm* parent, svrClientParm* child, bool parentFresh) {
    // The child list may not exist until the first child arrives. After a successful push,
    // children is set and children->prev is the entry just appended.
    if (!PooledList::PushBackLazy(&parent->children, child)) {
        ExternalFileLoader_Refuse("no memory to add a child parm");
        return false;
    }
    // Only parents that existed before this load are journaled, since their child lists would
    // otherwise keep entries from a load that failed. If the note cannot be taken, the entry is
    // unlinked again, so the parent is left without an unrecorded child.
    if (!parentFresh && !WadJournal_NoteChild(parent, parent->children->prev)) {
        PooledList::Unlink(parent->children, parent->children->prev);
        ExternalFileLoader_Refuse("the child parm cannot be journaled");
        return false;
    }
    return true;
}

// A parm can hold children when it is a multi-client parm: the framework builds every context
// parm as one, the game objects their template records. The data-component bit of a client
// parm comes from the file and proves nothing.
bool CanParent(const svrClientParm* parm) {
    // A game-object template record (server 1, sub-kind 1) holds its component records, a
    // material definition (server 10, sub-kind 0) the records it links to, a render model or
    // static mesh set (server 12, sub-kinds 2 and 5) its materials and model data, a decal
    // (server 14, sub-kind 0) its material definition, a particle system (server 13, sub-kind 3)
    // the material it draws with.
    return parm->IsContext() || (parm->ServerId() == 1 && parm->Kind() == 1) ||
           (parm->ServerId() == 10 && parm->Kind() == 0) || (parm->ServerId() == 14 && parm->Kind() == 0) ||
           (parm->ServerId() == 13 && parm->Kind() == 3) ||
           (parm->ServerId() == 12 && (parm->Kind() == 2 || parm->Kind() == 5));
}

// Only a hit is kept. While the system package or the material is missing, each call looks again,
// so a later load can still find it.
svrClientParm* DefaultMaterial() {
    if (g_parents.defaultMaterial != nullptr) return g_parents.defaultMaterial;
    wadServer* wads = wadServer_Get();
    wadContext* system = wads != nullptr ? wads->FindContextByName("WAD_R_System") : nullptr;
    if (system == nullptr) return nullptr;
    g_parents.defaultMaterial =
        static_cast<svrClientParm*>(wadContext::LookupByName(system, kDefaultMaterialName));
    return g_parents.defaultMaterial;
}

// A chunk that makes no parm still takes a begin-children mark meant for it: an empty parent
// stands in, so the matching end pops it and the parms between join no parent.
bool NoParm() {
    // Without the mark there is nothing to balance and the chunk is simply accepted.
    if (!g_parents.beginChildren) return true;
    g_parents.beginChildren = false;
    if (g_parents.count >= kParentDepth) return RefuseChunk("client parm", "children nest deeper than 16");
    // Take begin, a parm of an unregistered server, a child, then end. The null slot raises the
    // depth to 1, the child sees a null parent and is attached to nothing, and the end brings the
    // depth back to 0. Without the slot, that end would pop an outer parent or be refused.
    g_parents.parms[g_parents.count++] = nullptr;
    return true;
}

// A chunk with a payload creates a parm, then registers it by name, by GUID and in the resource
// index as its kind allows. A chunk without one refers to an existing parm. Both then join the
// open parent, and both may become a parent themselves. Name, GUID, index and child changes go
// through the journal, and a step that fails refuses the chunk.
bool HandleClientParm(WadChunkHeader* header, void* payload) {
    svrClientParm* parm = nullptr;
    bool fresh = false;
    if (payload != nullptr && header->length > 0) {
        // The first four bytes are read next to pick the server, so a payload of 1 to 3 bytes is
        // refused.
        if (header->length < 4) return RefuseChunk("client parm", "shorter than its first word");
        const uint32_t word = LoadLe32(payload);
        svrServerBase* server = svrGetServer(word & kSvrServerIdMask);
        // An unknown server does not end the load. The chunk is passed over, with its children
        // mark still honoured.
        if (server == nullptr) return NoParm();
        parm = server->CreateClientParm(header, static_cast<const svrClientType*>(payload));
        // The server may have failed the load while building the parm. This test comes before the
        // null test, so that a failure is not taken for a chunk that merely makes no parm.
        if (loader_detail::g_loader != nullptr && loader_detail::g_loader->markFailed) return false;
        if (parm == nullptr) return NoParm();
        fresh = true;
        const uint32_t parmWord = parm->typeWord;
        const uint8_t serverId = parm->ServerId();
        // Context parms stay out of the resource index. Names and GUIDs are given to non-context
        // parms and, as an exception, to context parms of server 1.
        const bool indexed = (parmWord & kSvrContextBit) == 0;
        const bool nameable = indexed || serverId == 1;
        // Registered by name.
        if ((header->name[0] & 0xDF) != 0 && nameable &&
            ((header->flags & kWadChunkFlagSkip) == 0 || serverId == 21 || serverId == 10)) {
            // A name starting with NUL or a space does not get here, because masking with 0xDF
            // turns both 0x00 and 0x20 into zero. The skip flag also keeps a parm unnamed, except
            // for servers 21 and 10.
            NameRegistry* registry = NameRegistry_Current();
            const uint64_t hash = StringHash64NoCase(header->name);
            // Must be read before registering, since afterwards the name is there in any case. It
            // keeps a parm whose name was already taken in this registry out of the package's
            // animation list.
            const bool present = registry != nullptr && registry->tree.Find(hash) != nullptr;
            if (registry == nullptr || !WadJournal_Register(registry, hash, parm, true, kRegistryClient))
                return RefuseChunk("client parm", "it could not be registered by name");
            if (!present && serverId == 2 && parm->Kind() == 1) {
                if (wadContext* wad = HandlerCurrentWad()) {
                    if (!wad->AddAnimationParm(parm) || !WadJournal_NoteAnimationParm(wad, parm))
                        return RefuseChunk("client parm", "the animation parm cannot be listed");
                }
            }
        }
        // Entered by GUID in the innermost scope's table, else the current package's.
        const Guid guid = HeaderGuid(*header);
        if (!WadGuid_IsPlaceholder(guid) && nameable) {
            // An open scope decides alone. If it has no GUID table the parm is not entered
            // anywhere, and the package's table is not tried instead.
            WadGuidTable* table = nullptr;
            if (WadNameScope* scope = ExternalFileLoader_InnermostScope())
                table = scope->guidTable;
            else if (wadContext* wad = HandlerCurrentWad())
                table = wad->guidTable;
            if (table != nullptr && !WadJournal_InsertGuid(table, guid, parm))
                return RefuseChunk("client parm", "the GUID table is full");
        }
        // Appended to the current package's resource index.
        if (indexed) {
            // Unlike the name and GUID steps, this one cannot be skipped: a non-context parm with
            // no current package is refused.
            wadContext* wad = RequireWad("an indexed client parm");
            if (wad == nullptr) return false;
            WadResourceIndex& index = wad->ResourceIndex();
            const int32_t position = index.Append(parm, guid);
            if (position < 0) {
                ExternalFileLoader_Refuse("no room in the resource index for a parm of server %u kind %u",
                                          serverId, parm->Kind());
                return false;
            }
            // The journal gets the position that Append returned, which identifies the entry this
            // chunk added.
            if (!WadJournal_NoteResourceEntry(&index, position))
                return RefuseChunk("client parm", "the index change cannot be journaled");
        }
    } else {
        // A chunk without payload names a parm made earlier, by GUID, in the current package or
        // its dependencies. An all-zero GUID is not looked up. The default material steps in only
        // when the lookup gave nothing and the header's flag asks for it.
        const Guid guid = HeaderGuid(*header);
        const bool zero = guid.w0 == 0 && guid.w1 == 0 && guid.w2 == 0 && guid.w3 == 0;
        if (!zero)
            parm = static_cast<svrClientParm*>(
                wadContext::FindByGuid(HandlerCurrentWad(), guid, kWadLookupDependencies));
        if (parm == nullptr && (header->flags & kWadChunkFlagDefaultMaterial) != 0) parm = DefaultMaterial();
    }
    if (parm == nullptr) return NoParm();
    // Joining the open parent comes before this parm is pushed as a parent below. In the other
    // order the parm would become its own child.
    if (g_parents.count > 0) {
        svrMultiClientParm* parent = g_parents.parms[g_parents.count - 1];
        if (parent != nullptr && !AddChild(parent, parm, WadJournal_IsFresh(parent))) return false;
    }
    if (g_parents.beginChildren) {
        g_parents.beginChildren = false;
        if (g_parents.count >= kParentDepth)
            return RefuseChunk("client parm", "children nest deeper than 16");
        // The cast below is valid only for parms built as multi-client parms, so the kind is
        // checked first. For a referenced parm, too, the check looks at the parm itself and not at
        // the chunk.
        if (!CanParent(parm)) return RefuseChunk("client parm", "this parm kind cannot hold children");
        auto* parent = static_cast<svrMultiClientParm*>(parm);
        // Only a parm created by this chunk is marked fresh. One found by GUID belongs to
        // something older, so the children added to it go through the journal.
        if (fresh) WadJournal_MarkFresh(parent);
        g_parents.parms[g_parents.count++] = parent;
    }
    return true;
}

// Nothing is pushed yet, because the parent is the parm of the next client parm chunk. Two of
// these chunks in a row therefore open only one level.
bool HandleBeginChildren(WadChunkHeader*, void*) {
    g_parents.beginChildren = true;
    return true;
}

// Closes the innermost parent and hands it to its server, which now sees the parm with its
// children attached. The slot is popped before the server is called, so during that call the
// enclosing parent is on top.
bool HandleEndChildren(WadChunkHeader* header, void*) {
    if (g_parents.count == 0) return RefuseChunk("end of children", "no parent is open");
    svrMultiClientParm* parent = g_parents.parms[--g_parents.count];
    g_parents.parms[g_parents.count] = nullptr;
    if (parent == nullptr) return true; // an empty parent: no parm to release
    if (svrServerBase* server = svrGetServer(parent->ServerId())) server->ReleaseClientParm(header, parent);
    return true;
}

// Contexts

bool HandleBeginContext(WadChunkHeader* header, void*) {
    // The name is the context parm's, not the context's own. The search stops at the first
    // non-null value, so a name in the current registry hides the same name in a dependency.
    const uint64_t hash = StringHash64NoCase(header->name);
    // The current registry, then the current package's chain, then the permanent registry, where
    // the first package's parm was registered while no package was current.
    void* value = nullptr;
    if (NameRegistry* current = NameRegistry_Current()) value = current->Find(hash);
    if (value == nullptr)
        value = wadContext::LookupInTree(HandlerCurrentWad(), hash, nullptr, kWadLookupDependencies);
    if (value == nullptr) {
        if (NameRegistry* permanent = NameRegistry_GetPermanent()) value = permanent->Find(hash);
    }
    // An unknown name is accepted without making a context, as is a parm whose server is not
    // registered below.
    if (value == nullptr) return true;
    auto* parm = static_cast<svrClientParm*>(value);
    if (!parm->IsContext()) return RefuseChunk("begin context", "the name does not hold a context parm");
    svrServerBase* server = svrGetServer(parm->ServerId());
    if (server == nullptr) return true;
    svrClient* made = server->Create(parm, nullptr);
    if (made == nullptr) {
        // Other servers may decline to make a context and the load goes on. Without the package
        // context, later chunks would have no package of their own to build into, so that failure
        // ends the load.
        if (parm->ServerId() == kWadServerId)
            return RefuseChunk("begin context", "the package context could not be made");
        return true;
    }
    auto* context = static_cast<svrContextBase*>(made);
    // The context is noted before it is pushed. When the loader has no room for it, it is
    // destroyed here while it is not yet current anywhere.
    if (!ExternalFileLoader_NoteCreatedContext(context)) {
        server->Destroy(context);
        return RefuseChunk("begin context", "too many contexts in one package");
    }
    server->PushContext(context);
    // Pushing a package context changes the current package, while pushing another server's
    // context may not. The comparison limits the update to real changes.
    wadContext* published = HandlerCurrentWad();
    if (published != loader_detail::g_loader->published) {
        loader_detail::g_loader->published = published;
        wadSetCollectingWad(published);
    }
    return true;
}

// Data packages

bool HandlePackage(WadChunkHeader* header, void*) {
    // Makes the empty record that the data, table, link and fixup chunks of the same name look up
    // afterwards.
    wadContext* wad = RequireWad("a package");
    if (wad == nullptr) return false;
    const uint32_t hash = StringHash32NoCase(header->name);
    // A repeated name is accepted and the existing record kept. If that record came from an
    // earlier load, the chunks that would fill it are refused by RequirePackage.
    if (wad->FindPackage(hash) != nullptr) return true;
    WadPackage* package = WadPackage_New(hash);
    if (package == nullptr) return RefuseChunk("package", "no memory for the package record");
    package->loadGeneration = WadJournal_Generation();
    wad->AddPackage(package);
    // A record the journal cannot note is deleted at once, since a failed load could not take it
    // back later.
    if (!WadJournal_NotePackage(wad, package)) {
        wad->DeletePackage(package);
        return RefuseChunk("package", "the package cannot be journaled");
    }
    return true;
}

// Replaces the whole data block. The checks and the new allocation come first, so a refusal leaves
// the old block and its size untouched.
bool HandlePackageData(WadChunkHeader* header, void* payload) {
    WadPackage* package = RequirePackage(*header, "package data");
    if (package == nullptr) return false;
    const char* reason = nullptr;
    // Tables already stored must still fit the new data.
    if (package->assetTable != nullptr &&
        !WadAssetTable_Check(package->assetTable, package->assetTableLength, header->length, dc::kTypeCount,
                             nullptr, &reason))
        return RefuseChunk("package data", reason);
    if (package->typeTable != nullptr &&
        !WadTypeTable_Check(package->typeTable, package->typeTableLength, header->length, dc::kTypeCount,
                            nullptr, nullptr, &reason))
        return RefuseChunk("package data", reason);
    // An empty chunk is valid and leaves the package with a null block of size 0, provided the
    // stored tables pass the check against that size.
    uint8_t* data = header->length > 0 ? TakePayload(header, payload) : nullptr;
    if (header->length > 0 && data == nullptr)
        return RefuseChunk("package data", "no memory for the data block");
    // The old block is released only once its replacement is in hand.
    Mem_GlobalFree(package->data);
    package->data = data;
    package->dataLength = header->length;
    package->dataSize = header->length;
    return true;
}

// Stores a table block in place when the old one holds it, else adopts or copies the payload.
bool StoreTable(WadChunkHeader* header, void* payload, uint8_t** table, uint32_t* length,
                uint32_t* capacity) {
    // The capacity is left alone here, so it keeps describing the block and not the table. A block
    // of 4096 bytes takes a table of 1000 bytes and later one of 3000, both in place.
    if (*table != nullptr && *capacity >= header->length) {
        std::memcpy(*table, payload, header->length);
        *length = header->length;
        return true;
    }
    uint8_t* block = TakePayload(header, payload);
    if (block == nullptr) return false;
    // By now the new block exists. Had TakePayload failed, the old table would still be stored
    // with its old length.
    Mem_GlobalFree(*table);
    *table = block;
    *length = header->length;
    *capacity = header->length;
    return true;
}

// The check runs on the payload before StoreTable, because storing in place overwrites the old
// table and could not be undone. It measures against the data size known now; HandlePackageData
// repeats it when the data changes afterwards.
bool HandleAssetTable(WadChunkHeader* header, void* payload) {
    WadPackage* package = RequirePackage(*header, "asset table");
    if (package == nullptr) return false;
    const char* reason = nullptr;
    uint32_t count = 0;
    if (!WadAssetTable_Check(static_cast<const uint8_t*>(payload), header->length, package->dataSize,
                             dc::kTypeCount, &count, &reason))
        return RefuseChunk("asset table", reason);
    if (!StoreTable(header, payload, &package->assetTable, &package->assetTableLength,
                    &package->assetTableCapacity))
        return RefuseChunk("asset table", "no memory for the table");
    package->assetCount = count;
    return true;
}

// Works like the asset table, but the check yields two counts. Both go into locals and reach the
// package only after the table is stored, so counts and table change together.
bool HandleTypeTable(WadChunkHeader* header, void* payload) {
    WadPackage* package = RequirePackage(*header, "type table");
    if (package == nullptr) return false;
    const char* reason = nullptr;
    uint32_t types = 0;
    uint32_t offsets = 0;
    if (!WadTypeTable_Check(static_cast<const uint8_t*>(payload), header->length, package->dataSize,
                            dc::kTypeCount, &types, &offsets, &reason))
        return RefuseChunk("type table", reason);
    if (!StoreTable(header, payload, &package->typeTable, &package->typeTableLength,
                    &package->typeTableCapacity))
        return RefuseChunk("type table", "no memory for the table");
    package->typeCount = types;
    package->offsetCount = offsets;
    return true;
}

// Writes the addresses of named assets into the package data. The list is not kept: it is used
// straight from the payload and the results stay in the data block.
bool HandleAssetLinks(WadChunkHeader* header, void* payload) {
    WadPackage* package = RequirePackage(*header, "asset links");
    if (package == nullptr) return false;
    const auto* bytes = static_cast<const uint8_t*>(payload);
    const char* reason = nullptr;
    // The whole list is checked against the data size first, so the loop can use each target
    // offset without testing it again.
    if (!WadLinkList_Check(bytes, header->length, package->dataSize, &reason))
        return RefuseChunk("asset links", reason);
    wadContext* wad = HandlerCurrentWad();
    const uint32_t count = WadLinkList_Count(bytes);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t target = 0;
        const char* linkName = WadLinkList_Name(bytes, i, &target);
        // A link with an empty name is passed over and its target bytes stay as loaded.
        if (linkName[0] == '\0') continue;
        void* asset = Wad_FindAsset(StringHash64NoCase(linkName), wad, -1);
        // The pointer itself is stored, 8 bytes on a 64-bit build, and memcpy puts no alignment
        // demand on the target. An asset that is not found leaves the target as it was and does
        // not refuse the chunk.
        if (asset != nullptr) std::memcpy(package->data + target, &asset, sizeof asset);
    }
    return true;
}

// The check is given the data as well as its size, and it covers the list before the first change.
// A refused list therefore leaves the data as it was.
bool HandlePointerFixups(WadChunkHeader* header, void* payload) {
    WadPackage* package = RequirePackage(*header, "pointer fixups");
    if (package == nullptr) return false;
    const auto* bytes = static_cast<const uint8_t*>(payload);
    const char* reason = nullptr;
    if (!WadFixupList_Check(bytes, header->length, package->data, package->dataSize, &reason))
        return RefuseChunk("pointer fixups", reason);
    WadFixupList_Apply(bytes, package->data);
    return true;
}

bool HandleIgnored(WadChunkHeader*, void*) {
    return true;
}

bool HandleLuaScript(WadChunkHeader* header, void* payload) {
    WadLuaChunkCallback callback = g_luaChunkCallback;
    return callback == nullptr || callback(header, payload);
}

// Gives a registered client further names and, where a record has one, further GUIDs. Every alias
// holds the same pointer, so no copy of the client is made.
bool HandleClientAliases(WadChunkHeader* header, void* payload) {
    const auto* bytes = static_cast<const uint8_t*>(payload);
    const char* reason = nullptr;
    uint32_t count = 0;
    if (!WadAliasList_Check(bytes, header->length, &count, &reason))
        return RefuseChunk("client aliases", reason);
    NameRegistry* registry = NameRegistry_Current();
    // Only the current registry is asked. A client that lives in a dependency is not found, and
    // the chunk is then accepted without effect.
    void* client = registry != nullptr ? registry->Find(StringHash64NoCase(header->name)) : nullptr;
    if (client == nullptr) return true;
    wadContext* wad = HandlerCurrentWad();
    for (uint32_t i = 0; i < count; ++i) {
        // Records follow a 4-byte count. Widening the index to 64 bits keeps the product from
        // wrapping for large counts.
        const uint8_t* record = bytes + 4 + uint64_t(i) * kWadAliasRecord;
        char alias[kWadAliasNameSize];
        std::memcpy(alias, record, kWadAliasNameSize);
        // The stored name may fill its whole field, so the last byte is overwritten before the
        // hash reads it as a string.
        alias[kWadAliasNameSize - 1] = '\0';
        if (!WadJournal_Register(registry, StringHash64NoCase(alias), client, true, kRegistryClient))
            return RefuseChunk("client aliases", "an alias could not be registered");
        Guid guid;
        // Copied out because a record inside the payload need not be aligned for a Guid.
        std::memcpy(&guid, record + kWadAliasNameSize, sizeof guid);
        // An all-zero GUID means this alias has a name only. The name above is already registered
        // at this point.
        if (guid.w0 == 0 && guid.w1 == 0 && guid.w2 == 0 && guid.w3 == 0) continue;
        if (wad == nullptr || wad->guidTable == nullptr) continue;
        if (!WadJournal_InsertGuid(wad->guidTable, guid, client))
            return RefuseChunk("client aliases", "the GUID table is full");
    }
    return true;
}

// Marks only a chunk whose payload the loader allocated. For other chunks it does nothing and
// still succeeds.
bool HandleMarkLoaderOwned(WadChunkHeader* header, void*) {
    if ((header->flags & kWadChunkFlagLoaderOwned) != 0) header->flags |= kWadChunkFlagMarked;
    return true;
}

} // namespace

// Each type has its own slot, so the order of these calls does not matter. Types not listed here
// keep the handler they had.
void WadChunkHandlers_Register() {
    WadChunk_SetHandler(kWadChunkClientParm, &HandleClientParm);
    WadChunk_SetHandler(kWadChunkBeginChildren, &HandleBeginChildren);
    WadChunk_SetHandler(kWadChunkEndChildren, &HandleEndChildren);
    WadChunk_SetHandler(kWadChunkPackage, &HandlePackage);
    WadChunk_SetHandler(kWadChunkPackageData, &HandlePackageData);
    WadChunk_SetHandler(kWadChunkAssetTable, &HandleAssetTable);
    WadChunk_SetHandler(kWadChunkAssetLinks, &HandleAssetLinks);
    WadChunk_SetHandler(kWadChunkPointerFixups, &HandlePointerFixups);
    WadChunk_SetHandler(kWadChunkIgnored16, &HandleIgnored);
    WadChunk_SetHandler(kWadChunkIgnored17, &HandleIgnored);
    WadChunk_SetHandler(kWadChunkBeginContext, &HandleBeginContext);
    WadChunk_SetHandler(kWadChunkTypeTable, &HandleTypeTable);
    WadChunk_SetHandler(kWadChunkLuaScript, &HandleLuaScript);
    WadChunk_SetHandler(kWadChunkClientAliases, &HandleClientAliases);
    WadChunk_SetHandler(kWadChunkMarkLoaderOwned, &HandleMarkLoaderOwned);
}

WadLuaChunkCallback Wad_SetLuaChunkCallback(WadLuaChunkCallback callback) {
    WadLuaChunkCallback previous = g_luaChunkCallback;
    g_luaChunkCallback = callback;
    // Handing back the previous callback lets a caller put it back later.
    return previous;
}

// Ends every open level without releasing the parents to their servers. The cached default
// material is dropped as well, so the next use looks it up again instead of relying on a pointer
// from before the reset.
void WadChunkHandlers_ResetParents() {
    g_parents.count = 0;
    g_parents.beginChildren = false;
    for (svrMultiClientParm*& parm : g_parents.parms) parm = nullptr;
    g_parents.defaultMaterial = nullptr;
}

int32_t WadChunkHandlers_ParentDepth() {
    return g_parents.count;
}

bool WadChunkHandlers_AddChildToTop(svrClientParm* child) {
    if (g_parents.count == 0 || child == nullptr) return false;
    svrMultiClientParm* parent = g_parents.parms[g_parents.count - 1];
    if (parent == nullptr) return true; // under an empty parent a child joins no parent
    return AddChild(parent, child, WadJournal_IsFresh(parent));
}

svrMultiClientParm* WadChunkHandlers_PopParent() {
    if (g_parents.count == 0) return nullptr;
    svrMultiClientParm* parent = g_parents.parms[--g_parents.count];
    g_parents.parms[g_parents.count] = nullptr;
    return parent;
}
