/*
 * Keeps the global token table, searches it by holder, owner and tag, and reports changes of hands
 * to game objects through one installed hook. Requests are built as plain values and touch the
 * table only when executed: create and delete act on the storage directly, while the two
 * reassignments take the paths that fire hooks. A hook may itself change the table, so the new
 * value is stored before the hook runs and no record pointer is used after it.
 */
#include "gameplay/ai/ai_tokens.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_pool.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// The header over static slots: no dynamic initialiser, and nothing on the engine heaps.
alignas(TokenDictionary) constinit unsigned char g_header[sizeof(TokenDictionary)] = {};
constinit TokenDictionary::Slot g_slots[kTokenTableSlots] = {};
// Null until Create; until then the table's operations store nothing and answer null, 0 or false.
constinit TokenDictionary* g_table = nullptr;
constinit std::atomic<uint32_t> g_nextId{1};
constinit TokenHookFn g_hook = nullptr;

TokenRecord* FindMutable(uint32_t id) {
    return g_table != nullptr ? g_table->Find(id) : nullptr;
}
void Hook(uint64_t objectId, const char* hook, uint32_t tokenId, uint64_t otherId) {
    if (g_hook == nullptr) return;
    // The id is resolved when the hook fires, so an object that is gone by then is skipped.
    if (goGameObject* object = GameObjectId_ResolveWhole(objectId)) g_hook(object, hook, tokenId, otherId);
}

} // namespace

void TokenTable_InstallHook(TokenHookFn hook) {
    g_hook = hook;
}

void TokenTable::Create() {
    // The second argument is the last slot index, 128 for the 129 slots, not their count.
    g_table = new (g_header) TokenDictionary(g_slots, kTokenTableSlots - 1);
}

void TokenTable::Clear() {
    if (g_table != nullptr) g_table->Clear();
}

TokenDictionary* TokenTable::Get() {
    return g_table;
}

uint32_t TokenTable::NewId() {
    // fetch_add returns the value before the addition, so the first id is 1. Relaxed order is
    // enough because the ids only have to differ; they publish no other data.
    return g_nextId.fetch_add(1, std::memory_order_relaxed);
}

void TokenTable::Store(const TokenRecord& record) {
    if (g_table != nullptr) g_table->Insert(record.id, record);
}

bool TokenTable::TryStore(const TokenRecord& record) {
    if (g_table == nullptr) return false;
    // Room first: the dictionary's own full insert stops the program, a script must not.
    if (record.id != 0 && !g_table->Contains(record.id) && g_table->Count() >= kTokenTableUsableCapacity) {
        tb::DebugPrintf("TokenTable: %s\n", kFixedDictionaryFullMessage);
        return false;
    }
    // Replacing a stored id needs no free slot, and id 0 is kept outside the slots, so both get
    // here even when full. With 129 tokens stored, one of them id 7, a record for 7 is replaced
    // while one for a new id is refused.
    g_table->Insert(record.id, record);
    return true;
}

bool TokenTable::Remove(uint32_t id) {
    return g_table != nullptr && g_table->Remove(id);
}

const TokenRecord* TokenTable::Find(uint32_t id) {
    return FindMutable(id);
}

bool TokenTable::GetCopy(uint32_t id, TokenRecord* out) {
    const TokenRecord* found = Find(id);
    // *out is written only on success. The copy stays usable after later inserts or removals,
    // which can move the record that Find points to.
    if (found == nullptr) return false;
    *out = *found;
    return true;
}

uint32_t TokenTable::FindByHolder(uint64_t holder) {
    if (g_table == nullptr) return 0;
    // A linear walk over the table, since only the id is a key. Holder 0 matches tokens that
    // nobody holds, and a match on token id 0 returns the same 0 as no match.
    for (const auto& at : *g_table)
        if (at.ValueOf()->holder == holder) return at.ValueOf()->id;
    return 0;
}

uint32_t TokenTable::FindByHolderAndTag(uint64_t holder, uint64_t tagHash) {
    if (g_table == nullptr) return 0;
    for (const auto& at : *g_table)
        if (at.ValueOf()->holder == holder && at.ValueOf()->tagHash == tagHash) return at.ValueOf()->id;
    return 0;
}

uint32_t TokenTable::FindByOwnerAndTag(uint64_t owner, uint64_t tagHash) {
    if (g_table == nullptr) return 0;
    for (const auto& at : *g_table)
        if (at.ValueOf()->owner == owner && at.ValueOf()->tagHash == tagHash) return at.ValueOf()->id;
    return 0;
}

uint32_t TokenTable::FindByOwners(uint64_t holder, uint64_t owner) {
    if (g_table == nullptr) return 0;
    for (const auto& at : *g_table)
        if (at.ValueOf()->holder == holder && at.ValueOf()->owner == owner) return at.ValueOf()->id;
    return 0;
}

void TokenTable::ReassignOwner(uint32_t id, uint64_t owner) {
    TokenRecord* token = FindMutable(id);
    if (token == nullptr) return;
    const uint64_t old = token->owner;
    token->owner = owner;
    // Giving a token to its present owner fires nothing.
    if (old == owner) return;
    // This hook may move or delete the token, so the next call uses only the saved values; the new
    // owner is told even if the token is gone by then.
    Hook(old, "OnTokenLoseOwnership", id, owner);
    Hook(owner, "OnTokenTakeOwnership", id, old);
}

void TokenTable::ReassignHolder(uint32_t id, uint64_t holder) {
    TokenRecord* token = FindMutable(id);
    if (token == nullptr) return;
    const uint64_t old = token->holder;
    token->holder = holder;
    // Bit 0 marks a set id. Going from 0x11 to 0 fires the hook; 0x11 to 0x21 is a hand-over and 0
    // to 0x11 a pick-up, both silent. The owner is read from the record before the hook can change
    // it.
    if ((old & 1) != 0 && (holder & 1) == 0) Hook(token->owner, "OnTokenDropped", id, old);
}

bool TokenTable::HandOver(uint64_t holder, uint64_t tagHash, uint64_t newHolder) {
    if (g_table == nullptr || (holder & 1) == 0) return false;
    for (const auto& at : *g_table) {
        const TokenRecord* token = at.ValueOf();
        if (token->holder != holder || token->tagHash != tagHash) continue;
        ReassignHolder(token->id, newHolder);
        // Leaving here is required as well as quick: the hook may have moved slots, so the walk
        // cannot go on.
        return true;
    }
    return false;
}

uint32_t TokenTable::DropAllHeldBy(uint64_t holder) {
    if (g_table == nullptr || (holder & 1) == 0) return 0;
    // Ids first: an owner's hook may create or delete tokens, which moves the slots.
    uint32_t ids[kTokenTableUsableCapacity + 1];
    uint32_t held = 0;
    for (const auto& at : *g_table) {
        if (at.ValueOf()->holder != holder) continue;
        // The array has 130 places, the 129 slots plus the separate id 0; this stop keeps the
        // writes inside it.
        if (held == std::size(ids)) break;
        ids[held++] = at.ValueOf()->id;
    }
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < held; ++i) {
        // Looked up again for each id, because an earlier hook may have deleted this token or
        // passed it to someone else; such a token is neither dropped nor counted.
        const TokenRecord* token = FindMutable(ids[i]);
        if (token == nullptr || token->holder != holder) continue;
        ReassignHolder(ids[i], 0);
        ++dropped;
    }
    return dropped;
}

uint32_t TokenTable::DropLostHolders() {
    if (g_table == nullptr) return 0;
    // Ids first: an owner's hook may create or delete tokens, which moves the slots.
    uint32_t ids[kTokenTableUsableCapacity + 1];
    // Lost tokens can have different holders, so each one's holder is kept beside its id for the
    // comparison in the second pass.
    uint64_t holders[kTokenTableUsableCapacity + 1];
    uint32_t lost = 0;
    for (const auto& at : *g_table) {
        const TokenRecord* token = at.ValueOf();
        // Tokens without a holder are passed over: they have nothing to lose, and their owner must
        // not hear of a drop each time this runs.
        if ((token->holder & 1) == 0 || GameObjectId_ResolveWhole(token->holder) != nullptr) continue;
        if (lost == std::size(ids)) break;
        ids[lost] = token->id;
        holders[lost++] = token->holder;
    }
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < lost; ++i) {
        // An earlier hook may have deleted the token or given it a new holder.
        const TokenRecord* token = FindMutable(ids[i]);
        if (token == nullptr || token->holder != holders[i]) continue;
        ReassignHolder(ids[i], 0);
        ++dropped;
    }
    return dropped;
}

uint64_t TokenTable::Count() {
    return g_table != nullptr ? g_table->Count() : 0;
}

namespace Token {

void CreateTokenRequest::Execute(RequestContext* context) {
    (void)context;
    (void)TokenTable::TryStore(record);
}
void DeleteTokenRequest::Execute(RequestContext* context) {
    (void)context;
    (void)TokenTable::Remove(id);
}
void ReassignTokenHolderRequest::Execute(RequestContext* context) {
    (void)context;
    // The token is looked up only now, so a request whose token was deleted while it waited does
    // nothing.
    Token_SetHolder(id, holder);
}
void ReassignTokenOwnerRequest::Execute(RequestContext* context) {
    (void)context;
    Token_SetOwner(id, owner);
}

CreateTokenRequest BuildCreateRequest(uint32_t id, const goGameObject* holder, const goGameObject* owner,
                                      const char* tag) {
    CreateTokenRequest request;
    request.record.id = id;
    // Only the ids are kept, so the request holds no pointer to an object that may be gone when it
    // runs.
    request.record.holder = holder != nullptr ? GameObjectId_Of(holder) : 0;
    request.record.owner = owner != nullptr ? GameObjectId_Of(owner) : 0;
    if (tag != nullptr) {
        // The bound is 31, which leaves room for the terminator: a 40-character tag keeps its
        // first 31 characters.
        const size_t length = strnlen(tag, sizeof request.record.tagName - 1);
        std::memcpy(request.record.tagName, tag, length);
        request.record.tagName[length] = '\0';
    }
    // Hashes the stored, possibly cut text and not the argument, so tags that differ only after
    // character 31 get the same hash. A search for a long tag has to hash the cut text too.
    request.record.tagHash = StringHash64NoCase(request.record.tagName);
    return request;
}

DeleteTokenRequest BuildDeleteRequest(uint32_t id) {
    DeleteTokenRequest request;
    request.id = id;
    return request;
}

ReassignTokenHolderRequest BuildReassignHolderRequest(uint32_t id, const goGameObject* holder) {
    ReassignTokenHolderRequest request;
    request.id = id;
    request.holder = holder != nullptr ? GameObjectId_Of(holder) : 0;
    return request;
}

ReassignTokenOwnerRequest BuildReassignOwnerRequest(uint32_t id, const goGameObject* owner) {
    ReassignTokenOwnerRequest request;
    request.id = id;
    request.owner = owner != nullptr ? GameObjectId_Of(owner) : 0;
    return request;
}

} // namespace Token
