// Name, GUID and asset lookups through a package and its dependencies.
#include "resources/wad_context.h"

#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "resources/name_registry.h"
#include "resources/wad_guid_table.h"
#include "resources/wad_package.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

// Dependency chains are searched depth-first; a cycle (made by hand) ends at this depth.
constexpr int32_t kMaxDepth = kWadDependencyCount;

// Depth-first search behind the registry lookups of wadContext: the context's own registry first,
// then its dependencies in array order, then the permanent registry. Success is decided by
// lookupFailed and not by the pointer, so a null value can count as found. On false, *owner and
// *value are left untouched. A null ctx still reaches the permanent registry when the flags ask
// for it.
bool FindInTree(wadContext* ctx, uint64_t hash, uint32_t flags, int32_t depth, wadContext** owner,
                void** value) {
    const bool data = (flags & kWadLookupData) != 0;
    if (ctx != nullptr && ctx->registry != nullptr) {
        void* found = data ? ctx->registry->FindData(hash) : ctx->registry->Find(hash);
        if (ctx->registry->lookupFailed == 0) {
            *owner = ctx;
            *value = found;
            return true;
        }
    }
    if (ctx != nullptr && (flags & kWadLookupDependencies) != 0 && depth < kMaxDepth) {
        // The first null entry ends the list, so dependencies must be stored without gaps.
        // kWadLookupPermanent is cleared for them; otherwise a permanent name could win over the
        // same name in a later dependency.
        for (int32_t i = 0; i < kWadDependencyCount && ctx->dependencies[i] != nullptr; ++i)
            if (FindInTree(ctx->dependencies[i], hash, flags & ~kWadLookupPermanent, depth + 1, owner, value))
                return true;
    }
    if ((flags & kWadLookupPermanent) != 0) {
        if (NameRegistry* permanent = NameRegistry_GetPermanent()) {
            void* found = data ? permanent->FindData(hash) : permanent->Find(hash);
            if (permanent->lookupFailed == 0) {
                // A permanent hit comes with no context, so the server is asked which one owns the
                // value. The owner may be null although the lookup succeeded.
                wadServer* server = wadServer_Get();
                *owner = server != nullptr ? server->FindContextOwning(found) : nullptr;
                *value = found;
                return true;
            }
        }
    }
    return false;
}

// Searches the packages of ctx before its dependencies, so an asset of the wad itself hides one
// with the same hash further down. ctx must not be null: Wad_FindAsset filters that case and the
// loop passes on non-null dependencies only.
void* FindAssetDepth(uint64_t hash, wadContext* ctx, int32_t depth) {
    for (WadPackage* package = ctx->packages; package != nullptr; package = package->nextInWad) {
        if (void* found = package->FindAsset(hash)) return found;
    }
    if (depth >= kMaxDepth) return nullptr;
    for (int32_t i = 0; i < kWadDependencyCount && ctx->dependencies[i] != nullptr; ++i)
        if (void* found = FindAssetDepth(hash, ctx->dependencies[i], depth + 1)) return found;
    return nullptr;
}

// A GUID stored with a null value counts as absent here, and the search goes on into the
// dependencies if the flags allow it.
void* FindGuidDepth(wadContext* ctx, const Guid& guid, uint32_t flags, int32_t depth) {
    if (ctx == nullptr) return nullptr;
    if (ctx->guidTable != nullptr) {
        if (void* found = ctx->guidTable->Find(guid)) return found;
    }
    if ((flags & kWadLookupDependencies) == 0 || depth >= kMaxDepth) return nullptr;
    for (int32_t i = 0; i < kWadDependencyCount && ctx->dependencies[i] != nullptr; ++i)
        if (void* found = FindGuidDepth(ctx->dependencies[i], guid, flags, depth + 1)) return found;
    return nullptr;
}

// Returns the nearest context in depth-first order whose registry contains the hash. The result's
// registry is therefore non-null, which wadRemoveRegistration relies on.
wadContext* HoldingDepth(wadContext* ctx, uint64_t hash, int32_t depth) {
    if (ctx == nullptr) return nullptr;
    if (ctx->registry != nullptr && ctx->registry->ContainsHash(hash)) return ctx;
    if (depth >= kMaxDepth) return nullptr;
    for (int32_t i = 0; i < kWadDependencyCount && ctx->dependencies[i] != nullptr; ++i)
        if (wadContext* found = HoldingDepth(ctx->dependencies[i], hash, depth + 1)) return found;
    return nullptr;
}

} // namespace

// A null return does not tell a missing name from one registered with null. When owner is given it
// is written on failure too, as null.
void* wadContext::LookupInTree(wadContext* ctx, uint64_t hash, wadContext** owner, uint32_t flags) {
    wadContext* found = nullptr;
    void* value = nullptr;
    if (!FindInTree(ctx, hash, flags, 0, &found, &value)) {
        found = nullptr;
        value = nullptr;
    }
    if (owner != nullptr) *owner = found;
    return value;
}

void* wadContext::LookupInTreeByName(wadContext* ctx, const char* lookupName, wadContext** owner) {
    return LookupInTree(ctx, StringHash64NoCase(lookupName), owner,
                        kWadLookupPermanent | kWadLookupDependencies);
}

void* wadContext::LookupDataByName(wadContext* ctx, const char* lookupName) {
    return LookupInTree(ctx, StringHash64NoCase(lookupName), nullptr,
                        kWadLookupPermanent | kWadLookupDependencies | kWadLookupData);
}

void* wadContext::LookupByHash(wadContext* ctx, uint64_t hash) {
    return LookupInTree(ctx, hash, nullptr, kWadLookupPermanent | kWadLookupDependencies);
}

void* wadContext::LookupByName(wadContext* ctx, const char* lookupName) {
    return LookupByHash(ctx, StringHash64NoCase(lookupName));
}

// *inWad tells whether a context owns the value, not merely whether the hash was found: a
// permanent entry without an owning context returns its value with *inWad false.
void* wadContext::LookupByHashFound(wadContext* ctx, uint64_t hash, bool* inWad) {
    wadContext* owner = nullptr;
    void* value = nullptr;
    const bool found = FindInTree(ctx, hash, kWadLookupPermanent | kWadLookupDependencies, 0, &owner, &value);
    if (inWad != nullptr) *inWad = found && owner != nullptr;
    return found ? value : nullptr;
}

void* wadContext::LookupByNameFound(wadContext* ctx, const char* lookupName, bool* inWad) {
    return LookupByHashFound(ctx, StringHash64NoCase(lookupName), inWad);
}

void* wadContext::FindByGuid(wadContext* ctx, const Guid& guid, uint32_t flags) {
    return FindGuidDepth(ctx, guid, flags, 0);
}

// Writes the two halves of the name's 64-bit hash twice, so names that differ only in case share a
// GUID. A hash of 0x1122334455667788 gives the words 11223344, 55667788, 11223344, 55667788.
Guid wadContext::NameGuid(const char* name) {
    const uint64_t h = name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
    const auto high = static_cast<uint32_t>(h >> 32), low = static_cast<uint32_t>(h);
    return Guid{high, low, high, low};
}

// Flags of 0 keep the search in ctx's own table, without its dependencies.
void* wadContext::FindByNameGuid(wadContext* ctx, const char* name) {
    return FindByGuid(ctx, NameGuid(name), 0);
}

void* wadContext::FindByNameGuid(wadContext* ctx, const Guid& id) {
    return FindByGuid(ctx, id, 0);
}

// The GUID table holds untyped pointers, so the GUID has to belong to a svrMultiClientParm. An
// unknown GUID or a missing child list gives 0.
int32_t wadContext::CreateClientsFromGuid(wadContext* ctx, const Guid* guid, void* arg) {
    Guid id{};
    if (guid != nullptr)
        id = *guid;
    else
        Guid_FromString(&id, "ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEF69");
    auto* parm = static_cast<svrMultiClientParm*>(FindByGuid(ctx, id, 0));
    if (parm == nullptr || parm->children == nullptr) return 0;
    int32_t handled = 0;
    const PooledListNode* head = parm->children;
    // The list is circular with a sentinel head: the walk starts after the head and stops on
    // reaching it again, so the head's own value is not read.
    for (const PooledListNode* node = head->next; node != head; node = node->next) {
        const auto* child = static_cast<const svrClientParm*>(node->value);
        if (child == nullptr) continue;
        // Counted before the server lookup, so the result is the number of non-null children
        // visited, not of clients made. Three children, one null and one without a server, give 2.
        ++handled;
        svrServerBase* server = svrGetServer(child->ServerId());
        if (server == nullptr) {
            tb::DebugPrintf("wadContext::CreateClientsFromGuid: no server %u for a child\n",
                            child->ServerId());
            continue;
        }
        svrClient* created = server->Create(child, arg);
        // A context whose creation was cut short ends the walk: loading asked to stop.
        if (created != nullptr && created->IsContext() &&
            static_cast<svrContextBase*>(created)->CreationAborted())
            break;
    }
    return handled;
}

// A null ctx stands for the server's current wad; with no server or no current wad the answer is
// null.
void* Wad_FindAsset(uint64_t hash, wadContext* ctx, int32_t) {
    if (hash == 0) return nullptr;
    if (ctx == nullptr) {
        wadServer* server = wadServer_Get();
        ctx = server != nullptr ? server->CurrentWad() : nullptr;
    }
    return ctx != nullptr ? FindAssetDepth(hash, ctx, 0) : nullptr;
}

void* Wad_FindAssetByName(const char* assetName, wadContext* ctx, int32_t kind) {
    return Wad_FindAsset(StringHash64NoCase(assetName), ctx, kind);
}

// The index runs over the wad's packages as if their assets of this type formed one list. With 3
// and 5 such assets, index 4 passes the first package, becomes 1 and picks the second asset of the
// next. An index past the end gives null, and dependencies are not searched.
void* wadContext::GetAssetOfType(wadContext* ctx, int32_t type, uint32_t index) {
    if (ctx == nullptr || type < 0) return nullptr;
    for (WadPackage* package = ctx->packages; package != nullptr; package = package->nextInWad) {
        if (package->typeTable == nullptr) continue;
        const uint32_t count = package->TypeAssetCount(static_cast<uint32_t>(type));
        if (index < count) return package->data + package->TypeOffset(package->TypeFirst(type) + index);
        index -= count;
    }
    return nullptr;
}

// The inverse of GetAssetOfType; both skip packages without a type table, which keeps their
// numbering in step. With 3 assets of the type in the first package, the second one of the next
// package gives 3 + 1 = 4. An address outside the wad's packages gives 0, which is also the index
// of the first asset.
uint32_t wadContext::GetAssetIndex(wadContext* ctx, const void* address, int32_t type) {
    if (ctx == nullptr || type < 0) return 0;
    uint32_t before = 0;
    for (WadPackage* package = ctx->packages; package != nullptr; package = package->nextInWad) {
        if (package->typeTable == nullptr) continue;
        const uint32_t count = package->TypeAssetCount(static_cast<uint32_t>(type));
        if (!package->HoldsAddress(address)) {
            before += count;
            continue;
        }
        const uint32_t offset = static_cast<uint32_t>(static_cast<const uint8_t*>(address) - package->data);
        const uint32_t first = package->TypeFirst(static_cast<uint32_t>(type));
        for (uint32_t k = 0; k < count; ++k)
            if (package->TypeOffset(first + k) == offset) return before + k;
        // The address lies in this package but is not the start of an asset of this type.
        return before;
    }
    return 0;
}

// The default is looked up with a null context, so it comes from the server's current wad and not
// from ctx.
void* wadContext::GetEffectParmsFallback(wadContext* ctx) {
    if (ctx != nullptr) {
        if (void* own = Wad_FindAssetByName(ctx->ChunkName(), ctx, -1)) return own;
    }
    return Wad_FindAssetByName("WAD_Default", nullptr, -1);
}

wadContext* wadFindWadHoldingName(wadContext* ctx, const char* lookupName) {
    return HoldingDepth(ctx, StringHash64NoCase(lookupName), 0);
}

// Removes one registration, the nearest to ctx; the same name in a dependency survives and is what
// later lookups find. The permanent registry is touched only when no context holds the name.
bool wadRemoveRegistration(wadContext* ctx, const char* lookupName) {
    const uint64_t hash = StringHash64NoCase(lookupName);
    if (wadContext* holder = HoldingDepth(ctx, hash, 0)) return holder->registry->RemoveHash(hash);
    NameRegistry* permanent = NameRegistry_GetPermanent();
    return permanent != nullptr && permanent->RemoveHash(hash);
}

namespace {

// Both hash and stored pointer have to match. A context that holds the name with another value is
// passed over, and its dependencies are still searched.
NameRegistry* HoldingValueDepth(wadContext* ctx, uint64_t hash, const void* value, int32_t depth) {
    if (ctx == nullptr) return nullptr;
    if (ctx->registry != nullptr) {
        HashIdNode* node = ctx->registry->tree.Find(hash);
        if (node != nullptr && node->value == value) return ctx->registry;
    }
    if (depth >= kMaxDepth) return nullptr;
    for (int32_t i = 0; i < kWadDependencyCount && ctx->dependencies[i] != nullptr; ++i)
        if (NameRegistry* found = HoldingValueDepth(ctx->dependencies[i], hash, value, depth + 1))
            return found;
    return nullptr;
}

} // namespace

// Removes the name only where it still refers to value, so another object's registration under the
// same name stays in place.
bool wadRemoveRegistrationOf(wadContext* ctx, const char* lookupName, const void* value) {
    const uint64_t hash = StringHash64NoCase(lookupName);
    NameRegistry* holder = HoldingValueDepth(ctx, hash, value, 0);
    if (holder == nullptr) {
        NameRegistry* permanent = NameRegistry_GetPermanent();
        HashIdNode* node = permanent != nullptr ? permanent->tree.Find(hash) : nullptr;
        if (node != nullptr && node->value == value) holder = permanent;
    }
    return holder != nullptr && holder->RemoveHash(hash);
}

// Wad names

const char* wadNameKind(const char* wadName, int32_t* kind) {
    // Longer prefixes must come first, because WAD_R_W_Forest12 also begins with WAD_R_ and WAD_.
    // It gives kind 0 and a pointer to Forest12 inside the caller's string.
    static constexpr const char* kPrefixes[] = {"WAD_R_W_", "WAD_R_I_", "WAD_R_", "WAD_"};
    for (int32_t k = 0; k < 4; ++k) {
        const size_t length = std::strlen(kPrefixes[k]);
        if (strncasecmp(wadName, kPrefixes[k], length) == 0) {
            if (kind != nullptr) *kind = k;
            return wadName + length;
        }
    }
    if (kind != nullptr) *kind = 4;
    return wadName;
}

// Kinds 0 and 1 drop the digits, so WAD_R_W_Forest12 and WAD_R_W_Forest07 share the key of Forest.
// Kinds 2 and 3 keep them, and a name without a known prefix is hashed whole.
uint64_t wadNameKey(const char* wadName) {
    int32_t kind = 4;
    const char* rest = wadNameKind(wadName, &kind);
    if (kind >= 2) return StringHash64NoCase(kind == 4 ? wadName : rest);
    char key[24];
    size_t length = 0;
    for (const char* c = rest; *c != '\0'; ++c) {
        if (std::isdigit(static_cast<unsigned char>(*c))) continue;
        // Digits were skipped above and do not count. One of the 24 bytes is kept for the NUL, and
        // a longer name gives 0 instead of a cut key that another name could share.
        if (length >= sizeof key - 1) {
            tb::DebugPrintf(
                "wadNameKey: '%.80s' leaves more than 23 characters after its prefix and digits\n", wadName);
            return 0;
        }
        key[length++] = *c;
    }
    key[length] = '\0';
    return StringHash64NoCase(key);
}

// The fixed names must match whole, apart from case, while R_Lang may stand anywhere: R_LangFrench
// is permanent, R_UI2 is not.
bool wadIsPermanentName(const char* baseName) {
    static constexpr const char* kFixed[] = {"R_System", "R_Perm",     "R_UI",
                                             "R_Log00",  "R_Wildlife", "R_HeroA00"};
    if (baseName == nullptr) return false;
    for (const char* fixed : kFixed)
        if (strcasecmp(baseName, fixed) == 0) return true;
    return strcasestr(baseName, "R_Lang") != nullptr;
}

// Permanent names contain R_ as well, so they have to be ruled out first: R_Forest passes,
// R_System does not.
bool wadIsLevelResourceName(const char* baseName) {
    if (baseName == nullptr || wadIsPermanentName(baseName)) return false;
    return strcasestr(baseName, "R_") != nullptr;
}
