// The "Token" class over the AI token table (gameplay/ai/ai_tokens.h). Game thread.
#include "lua/api/systems/lua_token.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/lua_class_desc.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/ai_tokens.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <cstdio>
#include <cstring>

namespace {

// Binds script tokens to the AI token table: a script holds a small userdata box with nothing but
// an id, and each getter looks the record up again through TokenTable::Find. New, SetOwner,
// SetHolder and Delete change nothing themselves but post requests, so their effect shows once the
// queue has run. LuaPushToken makes the boxes and keeps one per id in a registry table, which lets
// New, Find, Transfer and Unpickle hand out the same box for the same id. LuaTokenClassInit must
// run before these rows and callbacks can be reached through the class.
constexpr char kMemoTable[] = "__udata_token";

// Memory layout of a box. The tag comes first and is computed from the body's own address together
// with the class, so a body is tagged where it lies.
struct TokenBoxBody {
    uintptr_t tag;
    uint32_t id;
    uint32_t unused;
};

// An id counts only when its lowest bit is set: 3 passes, while 2 and the 0 that IdOf gives for
// null both fail.
bool ValidId(uint64_t id) {
    return (id & 1) != 0;
}

// Light userdata carry no length; a full one must hold the whole body before its id is read.
bool TokenBoxId(lua_State* L, int index, uint32_t* id) {
    // Comparing the class descriptor keeps boxes of other classes out; the out value is written
    // only on success.
    const LuaUntagged box = LuaUntagUserdata(L, index);
    if (box.desc != &g_LuaClassToken) return false;
    if (lua_type(L, index) == LUA_TUSERDATA && lua_rawlen(L, index) < sizeof(TokenBoxBody)) return false;
    *id = static_cast<const TokenBoxBody*>(box.body)->id;
    return true;
}

/// What New and Find read of their table: the two objects and the whole tag text.
struct TokenFields {
    goGameObject* owner = nullptr;
    goGameObject* holder = nullptr;
    const char* tag = "";
    uint64_t tagHash = 0;
};

// Reads the table at argument 1 into fields. An absent Tag leaves the empty text and hash 0, and
// New and Find go on with null objects.
TokenFields ReadFields(lua_State* L, const char* message) {
    if (!lua_istable(L, 1)) luaL_error(L, message);
    // Dropping extra arguments fixes the stack, so the three fields land at indices 2, 3 and 4.
    lua_settop(L, 1);
    TokenFields fields;
    lua_getfield(L, 1, "Owner");
    fields.owner = LuaToGameObject(L, 2);
    lua_getfield(L, 1, "Holder");
    fields.holder = LuaToGameObject(L, 3);
    lua_getfield(L, 1, "Tag");
    const int type = lua_type(L, 4);
    // lua_tostring turns a number into text in its stack slot, so Tag = 7 reads as "7". The
    // pointer is good only while that slot stays on the stack. Other types are skipped, as
    // lua_tostring would give null for them.
    if (type == LUA_TSTRING || type == LUA_TNUMBER) fields.tag = lua_tostring(L, 4); // stays at index 4
    // The hash covers the text as passed, not the copy cut to 31 characters.
    if (fields.tag[0] != '\0') fields.tagHash = StringHash64NoCase(fields.tag);
    return fields;
}

uint64_t IdOf(const goGameObject* object) {
    return object != nullptr ? GameObjectId_Of(object) : 0;
}

// Raises for an id the table does not hold, which covers a deleted token as well as one whose
// create request has not run yet. Callers use the record at once and do not keep the pointer.
const TokenRecord* CheckStored(lua_State* L, uint32_t id) {
    const TokenRecord* token = TokenTable::Find(id);
    if (token == nullptr) luaL_error(L, "Token %d is not a valid token", static_cast<int>(id));
    return token;
}

void PushObjectOfId(lua_State* L, uint64_t id) {
    goGameObject* object = ValidId(id) ? GameObjectId_ResolveWhole(id) : nullptr;
    if (object != nullptr)
        LuaPushGameObjectHandle(L, object);
    else
        lua_pushnil(L);
}

// The id is drawn here rather than by the request, so the script gets its box at once. Until the
// request has run, GetTag, GetOwner and GetHolder raise on that box.
int New(lua_State* L) {
    const TokenFields fields = ReadFields(L, "Expected table argument to New");
    Token::CreateTokenRequest request =
        Token::BuildCreateRequest(TokenTable::NewId(), fields.holder, fields.owner, fields.tag);
    // Replaces whatever hash the request was built with, so that Find, which hashes the whole text
    // too, matches long tags.
    request.record.tagHash = fields.tagHash;
    LuaPostRequest(L, request);
    LuaPushToken(L, request.record.id);
    return 1;
}

// Without a valid holder or owner the id stays 0 and the script gets nil.
int Find(lua_State* L) {
    const TokenFields fields = ReadFields(L, "Expected table argument to Find");
    const uint64_t holder = IdOf(fields.holder), owner = IdOf(fields.owner);
    uint32_t id = 0;
    // A given holder decides alone: no fall back to the owner.
    if (ValidId(holder))
        id = TokenTable::FindByHolderAndTag(holder, fields.tagHash);
    else if (ValidId(owner))
        id = TokenTable::FindByOwnerAndTag(owner, fields.tagHash);
    LuaPushToken(L, id);
    return 1;
}

int GetTag(lua_State* L) {
    lua_pushstring(L, CheckStored(L, LuaCheckTokenId(L, 1))->tagName);
    return 1;
}

int GetOwner(lua_State* L) {
    PushObjectOfId(L, CheckStored(L, LuaCheckTokenId(L, 1))->owner);
    return 1;
}

int GetHolder(lua_State* L) {
    PushObjectOfId(L, CheckStored(L, LuaCheckTokenId(L, 1))->holder);
    return 1;
}

// Argument 2 must be a game object; nil raises, so a script cannot clear an owner or holder this
// way.
goGameObject* CheckObjectArgument(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 2);
    if (object == nullptr) LuaRaiseUnboxError(L, 2, LuaGameObjectClass());
    return object;
}

int SetOwner(lua_State* L) {
    // Taken in its own statement so that a bad token is reported before a bad object. Only the id
    // is checked, not whether the table still holds the token, unlike in the getters.
    const uint32_t id = LuaCheckTokenId(L, 1);
    LuaPostRequest(L, Token::BuildReassignOwnerRequest(id, CheckObjectArgument(L)));
    return 0;
}

int SetHolder(lua_State* L) {
    const uint32_t id = LuaCheckTokenId(L, 1);
    LuaPostRequest(L, Token::BuildReassignHolderRequest(id, CheckObjectArgument(L)));
    return 0;
}

int Delete(lua_State* L) {
    LuaPostRequest(L, Token::BuildDeleteRequest(LuaCheckTokenId(L, 1)));
    return 0;
}

// Id 0 and "no token" are the same nothing, so they compare equal.
int Equal(lua_State* L) {
    uint32_t a = 0, b = 0;
    const bool firstIsBox = TokenBoxId(L, 1, &a), secondIsBox = TokenBoxId(L, 2, &b);
    bool equal;
    if (firstIsBox && secondIsBox)
        equal = a == b;
    else if (firstIsBox || secondIsBox)
        equal = (firstIsBox ? a : b) == 0;
    else
        equal = true;
    lua_pushboolean(L, equal);
    return 1;
}

// True for id 0 and for values that are no Token box. A box whose token was deleted still has its
// id and is not nil.
int IsNil(lua_State* L) {
    lua_pushboolean(L, LuaToTokenId(L, 1) == 0);
    return 1;
}

// Writes the debug text and reports its length without the terminator. Capacity 0 is refused
// first, because the length below may be capacity - 1.
bool Text(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    uint32_t id = 0;
    if (capacity == 0 || !TokenBoxId(L, index, &id)) return false;
    const TokenRecord* token = TokenTable::Find(id);
    const int n = token == nullptr ? std::snprintf(buffer, capacity, "Token %u (invalid)", id)
                                   : std::snprintf(buffer, capacity, "Token %u [tag=%s owner=%s holder=%s]",
                                                   id, token->tagName, LuaTokenObjectName(token->owner),
                                                   LuaTokenObjectName(token->holder));
    // snprintf returns the full length even when it cuts: "Token 5 (invalid)" gives 17, so a
    // buffer of 8 holds 7 characters and 7 is reported.
    if (n < 0) return false;
    *length = uint32_t(n) < capacity ? uint32_t(n) : capacity - 1;
    return true;
}

// Only the id crosses between VMs; the target gets the box from its own memo table.
bool Transfer(lua_State* source, int index, lua_State* target) {
    uint32_t id = 0;
    if (!TokenBoxId(source, index, &id)) return false;
    LuaPushToken(target, id);
    return true;
}

// The pickled form is the four bytes of the id in native byte order, with none of the token's
// data. A smaller buffer is refused before anything is written.
bool Pickle(lua_State* L, int index, void* buffer, uint32_t capacity, uint32_t* written) {
    uint32_t id = 0;
    if (capacity < sizeof id || !TokenBoxId(L, index, &id)) return false;
    std::memcpy(buffer, &id, sizeof id);
    *written = sizeof id;
    return true;
}

bool Unpickle(lua_State* L, const void* data, uint32_t length) {
    uint32_t id = 0;
    // Accepts exactly what Pickle wrote. An id of 0 still succeeds and pushes nil.
    if (data == nullptr || length != sizeof id) return false;
    std::memcpy(&id, data, sizeof id);
    LuaPushToken(L, id);
    return true;
}

// Called on the class table, without a box. The null row ends the list.
constinit LuaClassFunctionEntry g_functions[] = {
    {StringHash64("New"), "New", &New},
    {StringHash64("Find"), "Find", &Find},
    {0, nullptr, nullptr},
};

constinit LuaClassFunctionEntry g_methods[] = {
    {StringHash64("GetTag"), "GetTag", &GetTag},
    {StringHash64("GetOwner"), "GetOwner", &GetOwner},
    {StringHash64("SetOwner"), "SetOwner", &SetOwner},
    {StringHash64("GetHolder"), "GetHolder", &GetHolder},
    {StringHash64("SetHolder"), "SetHolder", &SetHolder},
    {StringHash64("Delete"), "Delete", &Delete},
    {0, nullptr, nullptr},
};

constexpr LuaClassMetamethodEntry kMetamethods[] = {
    {"__eq", &Equal},
    {"__isnil", &IsNil},
    {nullptr, nullptr},
};

constinit bool g_ready = false;

} // namespace

// Later calls return at once, so the rows are attached a single time.
void LuaTokenClassInit() {
    if (g_ready) return;
    g_ready = true;
    LuaClass_AttachRows(&g_LuaClassToken, kLuaRowsFunctions, g_functions);
    LuaClass_AttachRows(&g_LuaClassToken, kLuaRowsMethods, g_methods);
    g_LuaClassToken.m_metamethods = kMetamethods;
    g_LuaClassToken.m_toString = &Text;
    g_LuaClassToken.m_toStringDebugger = &Text;
    g_LuaClassToken.m_transfer = &Transfer;
    g_LuaClassToken.m_pickle = &Pickle;
    g_LuaClassToken.m_unpickle = &Unpickle;
}

const LuaClassDesc* LuaTokenClass() {
    return &g_LuaClassToken;
}

void LuaPushToken(lua_State* L, uint32_t id) {
    if (id == 0) {
        lua_pushnil(L);
        return;
    }
    // Four slots are the most used directly here: memo table, box, key and a copy of the box.
    luaL_checkstack(L, 4, "LuaPushToken");
    luaL_getsubtable(L, LUA_REGISTRYINDEX, kMemoTable);
    lua_pushnumber(L, id);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
        // Removes the memo table from below the box, leaving exactly one new value, as the nil
        // path does.
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    auto* body = static_cast<TokenBoxBody*>(lua_newuserdata(L, sizeof(TokenBoxBody)));
    body->tag = LuaBox_Tag(body, &g_LuaClassToken);
    body->id = id;
    body->unused = 0;
    LuaPushClassMetatable(L, &g_LuaClassToken);
    lua_setmetatable(L, -2);
    lua_pushnumber(L, id);
    // rawset pops key and value, so a copy is stored and the box itself remains to be returned.
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

uint32_t LuaToTokenId(lua_State* L, int index) {
    uint32_t id = 0;
    return TokenBoxId(L, index, &id) ? id : 0;
}

uint32_t LuaCheckTokenId(lua_State* L, int index) {
    const uint32_t id = LuaToTokenId(L, index);
    if (id == 0) LuaRaiseUnboxError(L, index, &g_LuaClassToken);
    return id;
}

const char* LuaTokenObjectName(uint64_t id) {
    // Neither an unresolved id nor a nameless object may yield null, since Text prints the result
    // with %s.
    const goGameObject* object = ValidId(id) ? GameObjectId_ResolveWhole(id) : nullptr;
    const char* name = object != nullptr ? object->GetName() : nullptr;
    return name != nullptr ? name : "<null>";
}

void LuaCallTokenHook(goGameObject* object, const char* hook, uint32_t tokenId, uint64_t otherId) {
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = object != nullptr ? LuaFindGameObjectClient(object, &subObject) : nullptr;
    if (client == nullptr || !LuaObjectScriptMayRun(client)) return;
    lua_State* L = client->state;
    // Taken before anything is pushed, as LuaCallHook is given the height from before the call.
    const int top = lua_gettop(L);
    // lua_checkstack reports failure instead of raising, so a full stack merely skips the hook.
    if (!lua_checkstack(L, 8)) return;
    // An object script's hook is a global; a sub-object's is its method over the two values.
    if (subObject == nullptr && !LuaPushHookFunction(L, hook)) return;
    // Opened only once a script hook was found, and kept open across the call so that requests the
    // hook posts have a queue.
    ScopedLuaRequestQueueImmediate scope(client);
    LuaPushToken(L, tokenId);
    PushObjectOfId(L, otherId);
    LuaCallHook(client, subObject, hook, subObject == nullptr ? 1 : 2, top);
}
