/*
 * Turns names into case-insensitive hashes and searches the current registry, then the current
 * package outward; a second group of functions passes parms to the server whose id they carry. The
 * current registry and package are fetched anew on each call, so the same name can give another
 * result once the scope changes.
 */
#include "resources/wad_lookup.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "resources/detail/loader_state.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

wadContext* wadCurrentContext() {
    wadServer* wads = wadServer_Get();
    return wads != nullptr ? wads->CurrentWad() : nullptr;
}

namespace {

// The current name scope first (a stored null counts as found there), then the current
// package with its dependencies and the permanent registry.
void* LookupHash(uint64_t hash, bool* inWad) {
    if (NameRegistry* current = NameRegistry_Current()) {
        // lookupFailed describes the latest search, so it must be read before anything else
        // searches this registry.
        void* value = current->Find(hash);
        // Only the lookup-failed flag tells a stored null from a miss.
        if (current->lookupFailed == 0) {
            *inWad = true;
            return value;
        }
    }
    *inWad = false;
    // With no current package the result is null and inWad stays false.
    wadContext* wad = wadCurrentContext();
    return wad != nullptr ? wadContext::LookupByHashFound(wad, hash, inWad) : nullptr;
}

} // namespace

void* wadLookupByHash(uint64_t hash) {
    bool inWad = false;
    return LookupHash(hash, &inWad);
}

void* wadLookupByName(const char* name) {
    return name != nullptr ? wadLookupByHash(StringHash64NoCase(name)) : nullptr;
}

// A null result with found set to true is a stored null; with false, the name was missing or null
// itself. found may be null when the caller does not care.
void* wadLookupByNameFound(const char* name, bool* found) {
    bool inWad = false;
    void* value = name != nullptr ? LookupHash(StringHash64NoCase(name), &inWad) : nullptr;
    if (found != nullptr) *found = inWad;
    return value;
}

bool wadRegisterName(const char* name, void* value) {
    NameRegistry* current = NameRegistry_Current();
    if (current == nullptr || name == nullptr) return false;
    return current->Add(name, value);
}

wadContext* wadFindHolderOfName(const char* name) {
    wadContext* wad = wadCurrentContext();
    if (wad == nullptr) {
        tb::DebugPrintf("wadFindHolderOfName: no current package to search for '%s'\n",
                        name != nullptr ? name : "");
        return nullptr;
    }
    return name != nullptr ? wadFindWadHoldingName(wad, name) : nullptr;
}

// The value is thrown away, as just the owner written by the search matters. owner starts out
// null, so a miss that leaves it alone reports no package.
wadContext* wadFindContextHolding(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    wadContext* owner = nullptr;
    (void)wadContext::LookupInTree(wadCurrentContext(), StringHash64NoCase(name), &owner,
                                   kWadLookupPermanent | kWadLookupDependencies);
    return owner;
}

svrClientParm* svrCreateParmFor(const void* chunkHeader, const svrClientType* record) {
    if (record == nullptr) return nullptr;
    svrServerBase* server = svrGetServer(record->ServerId());
    return server != nullptr ? server->CreateClientParm(chunkHeader, record) : nullptr;
}

svrClient* svrCreateFromParm(const svrClientParm* parm, void* owner) {
    if (parm == nullptr) return nullptr;
    svrServerBase* server = svrGetServer(parm->ServerId());
    return server != nullptr ? server->Create(parm, owner) : nullptr;
}

// Depth 0 means the parm stands at the top level and has no list to join, which counts as success.
bool svrAddChildParm(svrClientParm* parm) {
    if (WadChunkHandlers_ParentDepth() == 0) return true;
    return WadChunkHandlers_AddChildToTop(parm);
}

// The parent leaves the stack even if no server is found for its id. When the pop gives null,
// nothing else happens.
void svrPopParentParm(const void* chunkHeader) {
    svrMultiClientParm* parent = WadChunkHandlers_PopParent();
    if (parent == nullptr) return;
    if (svrServerBase* server = svrGetServer(parent->ServerId()))
        server->ReleaseClientParm(chunkHeader, parent);
}
