// The loader's own chunk handlers: named values and blobs, name scopes, resource records.
#include "core/memory/global_operators.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "resources/detail/loader_state.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_load_journal.h"

#include <cstring>

namespace loader_detail {

namespace {

// Records the refusal itself, so a handler that gets null only has to return false.
NameRegistry* LoaderCurrentRegistry() {
    NameRegistry* registry = NameRegistry_Current();
    if (registry == nullptr) ExternalFileLoader_Refuse("no registry is current");
    return registry;
}

// The integer travels in the header's length field, so no payload is read. Once it is stored the
// length is set to 0, because the field held a value and not a byte count; on a refusal it stays
// as it came.
bool HandleNamedValue(WadChunkHeader* header, void*) {
    NameRegistry* registry = LoaderCurrentRegistry();
    if (registry == nullptr) return false;
    // ContainsHash looks at all three kinds, so a name already held by a client or a blob also
    // counts as registered. The new value is then dropped and the chunk still succeeds.
    const uint64_t hash = StringHash64NoCase(header->name);
    // Only adds: a registered name keeps its value.
    if (!registry->ContainsHash(hash) && !WadJournal_RegisterValue(registry, hash, header->length)) {
        ExternalFileLoader_Refuse("the named value could not be registered");
        return false;
    }
    header->length = 0;
    return true;
}

// Stores a blob under the header name: a new name is added, a registered one takes the block.
bool RegisterBlob(WadChunkHeader* header, void* block) {
    NameRegistry* registry = LoaderCurrentRegistry();
    if (registry == nullptr) return false;
    if (!WadJournal_Register(registry, StringHash64NoCase(header->name), block, true, kRegistryData)) {
        ExternalFileLoader_Refuse("the blob could not be registered");
        return false;
    }
    return true;
}

// A zero length is an order to remove the name, not an empty blob. Otherwise the payload is copied
// into a kept block of its own, and the registry points at that copy.
bool HandleNamedBlob(WadChunkHeader* header, void* payload) {
    if (header->length == 0) {
        NameRegistry* registry = LoaderCurrentRegistry();
        if (registry == nullptr) return false;
        if (!WadJournal_Unregister(registry, StringHash64NoCase(header->name))) {
            ExternalFileLoader_Refuse("the name could not be removed");
            return false;
        }
        return true;
    }
    void* block = ExternalFileLoader_AllocKept(header->length, 16);
    if (block == nullptr) {
        ExternalFileLoader_Refuse("no memory for a blob of %u bytes", header->length);
        return false;
    }
    std::memcpy(block, payload, header->length);
    return RegisterBlob(header, block);
}

bool HandleSizedBlob(WadChunkHeader* header, void* payload) {
    // {u32 length, bytes}: whole 32-bit words plus one.
    const uint64_t size = (uint64_t(header->length) + 3) / 4 * 4 + 4;
    // For a length of 5 the size is (5 + 3) / 4 * 4 + 4 = 12, and for 0 it is 4, the length word
    // alone. The sum is done in 64 bits because a length near 0xFFFFFFFF would wrap in 32.
    auto* block = static_cast<uint8_t*>(ExternalFileLoader_AllocKept(size, 16));
    if (block == nullptr) {
        ExternalFileLoader_Refuse("no memory for a sized blob of %u bytes", header->length);
        return false;
    }
    // Zeroing first gives the padding a fixed content: with 5 payload bytes, bytes 9 to 11 of the
    // block stay 0.
    std::memset(block, 0, size);
    std::memcpy(block, &header->length, 4);
    if (header->length > 0) std::memcpy(block + 4, payload, header->length);
    return RegisterBlob(header, block);
}

// An empty heap blob is registered, not removed as in HandleNamedBlob. It gets 16 bytes so that
// the name has a real address; nothing is written to them here.
bool HandleHeapBlob(WadChunkHeader* header, void* payload) {
    void* block = ExternalFileLoader_AllocKept(header->length == 0 ? 16 : header->length, 16);
    if (block == nullptr) {
        ExternalFileLoader_Refuse("no memory for a heap blob of %u bytes", header->length);
        return false;
    }
    if (header->length > 0) std::memcpy(block, payload, header->length);
    return RegisterBlob(header, block);
}

// Opens a scope and makes its registry the current one. The heap size comes from the payload, then
// the script's value, then the handed-over size, the later one winning. The scope goes on the
// stacks only after every step that can fail.
bool HandleBeginScope(WadChunkHeader* header, void* payload) {
    LoaderState* L = g_loader;
    if (payload == nullptr || header->length < 8) {
        ExternalFileLoader_Refuse("a scope needs 8 bytes (heap size, GUID count), it has %u", header->length);
        return false;
    }
    uint32_t heapSize = LoadLe32(payload);
    const uint32_t guidCount = LoadLe32(static_cast<const uint8_t*>(payload) + 4);
    // The script's size serves one scope and is then used up. A payload size of 0xFFFFFFFF is left
    // alone, and the script's value then waits for a later scope.
    if (L->scriptHeapSizeValid && heapSize != 0xFFFFFFFFu) {
        heapSize = L->scriptHeapSize;
        L->scriptHeapSizeValid = false;
    }
    // With 4096 in the payload, 8192 from the script and 65536 handed over, the scope gets 65536
    // and both overrides are spent. If the size is 0 or 0xFFFFFFFF by now, the handed-over one
    // stays pending.
    if (heapSize != 0 && heapSize != 0xFFFFFFFFu && L->nextHeapSizeValid) {
        // The handed-over size is 64 bits wide. This range keeps the cast below from cutting it,
        // and from yielding 0 or 0xFFFFFFFF, which the test above treats apart.
        if (L->nextHeapSize == 0 || L->nextHeapSize > 0xFFFFFFFEull) {
            ExternalFileLoader_Refuse("the handed-over heap size %llu is not a heap size",
                                      static_cast<unsigned long long>(L->nextHeapSize));
            return false;
        }
        heapSize = static_cast<uint32_t>(L->nextHeapSize);
        L->nextHeapSize = 0;
        L->nextHeapSizeValid = false;
    }
    if (L->scopeCount >= kLoaderMaxScopes) {
        ExternalFileLoader_Refuse("scopes nest deeper than %d", kLoaderMaxScopes);
        return false;
    }
    wadServer* wads = wadServer_Get();
    WadNameScope* scope = wads != nullptr ? wads->OpenScope(heapSize, guidCount, header->name) : nullptr;
    if (scope == nullptr) {
        ExternalFileLoader_Refuse("the scope (heap %u bytes, %u GUIDs) could not be made", heapSize,
                                  guidCount);
        return false;
    }
    scope->open = 1;
    // Nothing has been pushed yet, so a failure here only has to release the scope.
    if (!WadJournal_MarkFresh(scope->registry) || !WadJournal_MarkFresh(scope->guidTable) ||
        !ExternalFileLoader_NoteOpenedScope(scope)) {
        wads->ReleaseScope(scope);
        ExternalFileLoader_Refuse("too many scopes in one load");
        return false;
    }
    // The scope array, the parm pool stack and the registry stack grow together. HandleEndScope
    // and CloseOpenScopes shrink all three by one per scope; a missed pop would send later
    // registrations to the wrong registry.
    const int32_t i = L->scopeCount++;
    L->scopes[i] = scope;
    L->parmPools[i] = {scope->pools[0], scope->pools[1]};
    svrPushParmPool(&L->parmPools[i]);
    NameRegistry_Push(scope->registry);
    return true;
}

// Closes the innermost scope. One with an owner goes back through ReturnScope, one without is
// adopted by the current package.
bool HandleEndScope(WadChunkHeader*, void*) {
    LoaderState* L = g_loader;
    if (L->scopeCount == 0) {
        ExternalFileLoader_Refuse("a scope ends that is not open");
        return false;
    }
    WadNameScope* scope = L->scopes[--L->scopeCount];
    L->scopes[L->scopeCount] = nullptr;
    scope->open = 0;
    svrPopParmPool();
    NameRegistry_Pop();
    wadServer* wads = wadServer_Get();
    if (scope->owner != nullptr) {
        wads->ReturnScope(scope);
        return true;
    }
    // A scope without a package of its own belongs to the package that is current.
    wadContext* wad = wads->CurrentWad();
    // An ownerless scope that no package takes has no other holder, so it is released here.
    if (wad == nullptr || !wad->AdoptScope(scope)) {
        wads->ReleaseScope(scope);
        ExternalFileLoader_Refuse(wad == nullptr ? "a scope closes without a package context"
                                                 : "too many scopes without a package context");
        return false;
    }
    if (!WadJournal_NoteAdoptedScope(wad, scope)) {
        ExternalFileLoader_Refuse("the scope cannot be handed to the current package");
        return false;
    }
    return true;
}

// Keeps a resource record's payload by one of four routes: a loader-owned block is kept in place,
// an empty payload becomes null, a foreign buffer is copied, and a loader-owned block already
// marked adopted is used as it is.
bool HandleCacheRecord(WadChunkHeader* header, void* payload) {
    LoaderState* L = g_loader;
    void* kept = payload;
    const bool shared = (header->flags & kWadChunkFlagAdopted) != 0; // placed in shared texture memory
    if ((header->flags & kWadChunkFlagLoaderOwned) != 0 && !shared) {
        if (!ExternalFileLoader_KeepBlock(payload)) {
            ExternalFileLoader_Refuse("the resource record cannot be kept");
            return false;
        }
        // Set before the header is copied below, so the stored header carries the flag too.
        header->flags |= kWadChunkFlagAdopted;
    } else if (payload == nullptr || header->length == 0) {
        kept = nullptr;
    } else if ((header->flags & kWadChunkFlagLoaderOwned) == 0) {
        kept = ExternalFileLoader_AllocKept(header->length, 16);
        if (kept == nullptr) {
            ExternalFileLoader_Refuse("no memory for a resource record of %u bytes", header->length);
            return false;
        }
        std::memcpy(kept, payload, header->length);
    }
    // There is one slot, so a further record replaces the header and pointer of the one before.
    L->cacheRecord.header = *header;
    L->cacheRecord.payload = kept;
    return true;
}

} // namespace

// Unwinds whatever scopes are still open, innermost first, and refuses nothing. With release set,
// ownerless scopes are released instead of being offered to the current package.
void CloseOpenScopes(LoaderState* L, bool release) {
    wadServer* wads = wadServer_Get();
    while (L->scopeCount > 0) {
        WadNameScope* scope = L->scopes[--L->scopeCount];
        L->scopes[L->scopeCount] = nullptr;
        scope->open = 0;
        svrPopParmPool();
        // Without a server the scope cannot be handed back, but the stacks above have already been
        // popped and stay balanced.
        if (wads == nullptr) continue;
        if (scope->owner != nullptr) {
            wads->ReturnScope(scope);
            continue;
        }
        wadContext* wad = release ? nullptr : wads->CurrentWad();
        if (wad == nullptr || !wad->AdoptScope(scope)) wads->ReleaseScope(scope);
    }
}

// The handlers that need loader state read g_loader, so the parameter goes unused.
void RegisterLoaderHandlers(LoaderState*) {
    WadChunk_SetHandler(kWadChunkNamedValue, &HandleNamedValue);
    WadChunk_SetHandler(kWadChunkNamedBlob, &HandleNamedBlob);
    WadChunk_SetHandler(kWadChunkSizedBlob, &HandleSizedBlob);
    WadChunk_SetHandler(kWadChunkHeapBlob, &HandleHeapBlob);
    WadChunk_SetHandler(kWadChunkBeginScope, &HandleBeginScope);
    WadChunk_SetHandler(kWadChunkEndScope, &HandleEndScope);
    WadChunk_SetHandler(kWadChunkCacheRecord, &HandleCacheRecord);
}

} // namespace loader_detail
