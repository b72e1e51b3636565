// AI tokens: small records in one global table that say which game object owns a token and
// which one holds it. Scripts change the table only through the four requests below, queued by
// their builders and executed on the main thread when the queue runs. The table is a fixed
// dictionary of 129 slots keyed by the 32-bit id (home slot id mod 129), id 0 kept apart; a
// request that would store into a full table is refused with the dictionary's message in the
// log, while the engine's own Store stops the program as the dictionary does. Main thread.
//
//   TokenTable::Create();                                  // the start-up
//   queue->Push(Token::BuildCreateRequest(id, holder, owner, "Loot"));
//   if (const TokenRecord* token = TokenTable::Find(id)) ...
#pragma once

#include "framework/containers/fixed_dictionary.h"
#include "lua/requests/request.h"

#include <cstdint>

class goGameObject;

/// A token: its id, holder and owner GameObjectIds (bit 0: valid), its tag text (at most 31
/// characters, terminated) and the tag's upper-cased name hash.
struct TokenRecord {
    uint32_t id = 0;
    uint32_t padding = 0;
    uint64_t holder = 0;
    uint64_t owner = 0;
    char tagName[32] = {};
    uint64_t tagHash = 0;
};
static_assert(sizeof(TokenRecord) == 64);

/// Ids stored at once besides id 0: every one of the 129 slots.
constexpr uint64_t kTokenTableUsableCapacity = 129;
constexpr uint64_t kTokenTableSlots = kTokenTableUsableCapacity;

using TokenDictionary = FixedDictionary<uint32_t, TokenRecord>;

/// The Lua hooks a reassignment fires on a game object ("OnTokenLoseOwnership",
/// "OnTokenTakeOwnership", "OnTokenDropped") with the token and the other object's id (0:
/// nil). The Lua host installs the caller; without one nothing is called.
using TokenHookFn = void (*)(goGameObject* object, const char* hook, uint32_t tokenId, uint64_t otherId);
void TokenTable_InstallHook(TokenHookFn hook);

class TokenTable {
public:
    /// Builds the table over its static slots and makes it the global one, empty.
    static void Create();
    /// Drops every token (count 0, id 0 gone, every key 0); nothing before Create.
    static void Clear();
    /// The global table, null before Create.
    static TokenDictionary* Get();
    /// The next id from one atomic counter that starts at 1 (any thread).
    static uint32_t NewId();
    /// Stores the record under its id, replacing an existing one; a full table stops the program.
    static void Store(const TokenRecord& record);
    /// The same, but a full table logs "dictionary is full, cannot add another item" and stores
    /// nothing (false): what a script's request does.
    static bool TryStore(const TokenRecord& record);
    /// Removes the id's token; an id not stored changes nothing (false).
    static bool Remove(uint32_t id);
    static const TokenRecord* Find(uint32_t id);
    static bool GetCopy(uint32_t id, TokenRecord* out);
    /// The id of the first token in iteration order whose holder (and tag hash) match; 0 when none.
    static uint32_t FindByHolder(uint64_t holder);
    static uint32_t FindByHolderAndTag(uint64_t holder, uint64_t tagHash);
    /// The same for the owner.
    static uint32_t FindByOwnerAndTag(uint64_t owner, uint64_t tagHash);
    /// The id of the first token in iteration order made with this holder and owner; 0 when none.
    static uint32_t FindByOwners(uint64_t holder, uint64_t owner);
    /// The owner stored; when it changed, the old owner hears "OnTokenLoseOwnership" and then the
    /// new one "OnTokenTakeOwnership". An id not stored does nothing.
    static void ReassignOwner(uint32_t id, uint64_t owner);
    /// The holder stored; only a set holder replaced by none makes the owner hear "OnTokenDropped".
    static void ReassignHolder(uint32_t id, uint64_t holder);
    /// The first token of the tag that the (set) holder holds goes to the new holder
    /// (ReassignHolder); false when it holds none.
    static bool HandOver(uint64_t holder, uint64_t tagHash, uint64_t newHolder);
    /// Every token the (set) holder holds is given none, so its owner hears "OnTokenDropped".
    /// How many.
    static uint32_t DropAllHeldBy(uint64_t holder);
    /// The frame's holder check: a token whose holder is set but names no live object any more
    /// is given none, so its owner hears "OnTokenDropped". How many were dropped.
    static uint32_t DropLostHolders();
    /// How many tokens are stored (id 0 not counted).
    static uint64_t Count();
};

// The storage operations under their table names.
inline void TokenTable_Create() {
    TokenTable::Create();
}
inline void TokenTable_Clear() {
    TokenTable::Clear();
}
inline const TokenRecord* TokenTable_Find(uint32_t id) {
    return TokenTable::Find(id);
}
inline void TokenTable_Set(uint32_t id, TokenRecord record) {
    record.id = id;
    TokenTable::Store(record);
}
inline bool TokenTable_Remove(uint32_t id) {
    return TokenTable::Remove(id);
}

/// The id of the first token whose holder and owner (the two objects it was made with) are the
/// pair, in iteration order (id 0 first, then slot order), into *id; 0 when none.
inline void Token_FindIdByOwners(uint32_t* id, uint64_t holder, uint64_t owner) {
    *id = TokenTable::FindByOwners(holder, owner);
}

/// Token_SetHolder / Token_SetOwner of the token system.
inline void Token_SetHolder(uint32_t id, uint64_t holder) {
    TokenTable::ReassignHolder(id, holder);
}
inline void Token_SetOwner(uint32_t id, uint64_t owner) {
    TokenTable::ReassignOwner(id, owner);
}

namespace Token {

struct CreateTokenRequest : RequestWithType<CreateTokenRequest> {
    TokenRecord record;
    void Execute(RequestContext* context) override;
};
struct DeleteTokenRequest : RequestWithType<DeleteTokenRequest> {
    uint32_t id = 0;
    void Execute(RequestContext* context) override;
};
struct ReassignTokenHolderRequest : RequestWithType<ReassignTokenHolderRequest> {
    uint32_t id = 0;
    uint64_t holder = 0;
    void Execute(RequestContext* context) override;
};
struct ReassignTokenOwnerRequest : RequestWithType<ReassignTokenOwnerRequest> {
    uint32_t id = 0;
    uint64_t owner = 0;
    void Execute(RequestContext* context) override;
};

// The builders the Lua token functions use: objects become their GameObjectIds (0 for none),
// the tag is cut to 31 characters and hashed.
CreateTokenRequest BuildCreateRequest(uint32_t id, const goGameObject* holder, const goGameObject* owner,
                                      const char* tag);
DeleteTokenRequest BuildDeleteRequest(uint32_t id);
ReassignTokenHolderRequest BuildReassignHolderRequest(uint32_t id, const goGameObject* holder);
ReassignTokenOwnerRequest BuildReassignOwnerRequest(uint32_t id, const goGameObject* owner);

} // namespace Token
