/*
 * Gives scripts two box classes over one blackboard pair: one reads and changes the owner's table,
 * the other reads the shared copy. A box holds the owner's id and no table pointer, so a call
 * first checks the box's class, then that the owner is live, then that the map has a pair for it.
 * A failed step raises, except that IsValid answers false and GetPublicBlackboard gives nil for a
 * missing pair. Argument 2 then becomes a 64-bit key, and the typed getters compare the entry's
 * tag before reading its bytes.
 */
#include "lua/api/lua_blackboard_class.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_large_integer.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_engine_module.h"
#include "resources/wad_context.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

// Passed to the reader templates as an argument, so one body serves both classes. The descriptor
// decides both which boxes are accepted and which table of the pair is used.
struct UnboxTexts {
    const LuaClassDesc* desc;
    const char* notABox;
    const char* noObject;
    const char* noBlackboard;
};
const UnboxTexts kPrivate{&g_LuaClassPrivateBlackboard, "Failed to unbox private BlackboardTable",
                          "Failed to unbox private BlackboardTable; invalid GameObject",
                          "Failed to unbox private BlackboardTable; GameObject has no Blackboard"};
const UnboxTexts kPublic{&g_LuaClassBlackboard, "Failed to unbox public BlackboardTable",
                         "Failed to unbox public BlackboardTable; invalid GameObject",
                         "Failed to unbox public BlackboardTable; GameObject has no Blackboard"};

enum class Unboxed { kNotABox, kNoObject, kNoBlackboard, kOk };

// The owner's id of a box of the class (both classes carry it after the tag word).
bool BoxId(lua_State* L, int index, const LuaClassDesc* desc, uint64_t* id) {
    const LuaUntagged box = LuaUntagUserdata(L, index);
    if (box.body == nullptr || box.desc != desc) return false;
    // Light userdata has no length of its own, so the size is tested for full userdata only; it
    // ensures that the second word can be read.
    if (lua_type(L, index) == LUA_TUSERDATA && lua_rawlen(L, index) < 2 * sizeof(uint64_t)) return false;
    *id = static_cast<const LuaBoxBody*>(box.body)->word1;
    return true;
}

// The order matters: the id is set only once the class matches, and the map is asked only about a
// live id. The pair is written in the last step, so callers start it at null.
Unboxed Check(lua_State* L, const UnboxTexts& texts, uint64_t* id, BlackboardPair** pair) {
    if (!BoxId(L, 1, texts.desc, id)) return Unboxed::kNotABox;
    if (!BlackboardMap_IsLiveKey(*id)) return Unboxed::kNoObject;
    *pair = BlackboardMap_Get().Find(*id);
    return *pair != nullptr ? Unboxed::kOk : Unboxed::kNoBlackboard;
}

// The table a method works on: the own one for the private class, the public copy otherwise.
BlackboardTable* Unbox(lua_State* L, const UnboxTexts& texts) {
    uint64_t id = 0;
    BlackboardPair* pair = nullptr;
    // luaL_error does not return, so the code after the switch runs only for kOk, with a pair that
    // is not null.
    switch (Check(L, texts, &id, &pair)) {
    case Unboxed::kNotABox: luaL_error(L, "%s", texts.notABox); break;
    case Unboxed::kNoObject: luaL_error(L, "%s", texts.noObject); break;
    case Unboxed::kNoBlackboard: luaL_error(L, "%s", texts.noBlackboard); break;
    case Unboxed::kOk: break;
    }
    return texts.desc == &g_LuaClassPrivateBlackboard ? pair->own : pair->shared;
}

// Numbers, object values and strings share one key space.
uint64_t KeyOf(lua_State* L, int index) {
    // The switch is on the actual type, without Lua's number and string coercion: the number 1 is
    // key 1, while the string "1" is hashed as a name. "Visits" and "visits" hash to the same key.
    switch (lua_type(L, index)) {
    case LUA_TNUMBER: return LuaBlackboard_NumberKey(lua_tonumber(L, index));
    case LUA_TSTRING: return StringHash64NoCase(lua_tostring(L, index));
    default: break;
    }
    if (goGameObject* object = LuaToGameObject(L, index)) return GameObjectId_Of(object);
    luaL_error(L, "Invalid key type");
    return 0;
}

// An object of any pool whose name is the text (letter case ignored), or null.
goGameObject* ObjectNamed(const char* name) {
    // A linear scan over the pools in table order, load entries before spawn entries, so the first
    // match wins when several objects share a name. The cost grows with the total pool capacity.
    for (int32_t t = 0; t < kGoPoolTableSize; ++t) {
        const GameObjectPool* pool = GameObjectPool_AtTableSlot(t);
        if (pool == nullptr) continue;
        for (int spawn = 0; spawn < 2; ++spawn) {
            goGameObject* const* entries = spawn != 0 ? pool->spawnEntries : pool->loadEntries;
            const uint32_t capacity = spawn != 0 ? pool->spawnCapacity : pool->loadCapacity;
            // The bound is the capacity and not a count of live objects, so empty entries are met
            // on the way and have to be skipped.
            for (uint32_t i = 0; entries != nullptr && i < capacity; ++i)
                if (entries[i] != nullptr && strcasecmp(entries[i]->GetName(), name) == 0) return entries[i];
        }
    }
    return nullptr;
}

const char* RunningPackageName(lua_State* L) {
    const LuaClientBase* client = LuaClientBase::FromState(L);
    const wadContext* package = client != nullptr ? client->GetWadContext() : nullptr;
    return package != nullptr ? package->ChunkName() : "<unknown>";
}

// Lookups

int PushNil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

// The box is checked before the key is read, so a call with both wrong reports the box. Null means
// that the key has no entry.
const BlackboardValue* Lookup(lua_State* L, const UnboxTexts& texts) {
    BlackboardTable* table = Unbox(L, texts);
    return table->dictionary.Find(KeyOf(L, 2));
}
// Joins a missing key and an entry of another type into one null, which is why the typed getters
// give nil, and the type tests false, for both.
const BlackboardValue* LookupTagged(lua_State* L, const UnboxTexts& texts, uint8_t tag) {
    const BlackboardValue* value = Lookup(L, texts);
    return value != nullptr && BlackboardValue_Tag(*value) == tag ? value : nullptr;
}

template <const UnboxTexts& T> int IsValid(lua_State* L) {
    uint64_t id = 0;
    BlackboardPair* pair = nullptr;
    lua_pushboolean(L, Check(L, T, &id, &pair) == Unboxed::kOk ? 1 : 0);
    return 1;
}
template <const UnboxTexts& T> int Exists(lua_State* L) {
    lua_pushboolean(L, Lookup(L, T) != nullptr ? 1 : 0);
    return 1;
}
template <const UnboxTexts& T> int GetSize(lua_State* L) {
    const BlackboardDictionary& d = Unbox(L, T)->dictionary;
    // Count covers the slots only; the key-0 entry is stored apart and added here.
    lua_pushnumber(L, static_cast<lua_Number>(d.Count() + (d.hasZeroKey != 0 ? 1 : 0)));
    return 1;
}
template <const UnboxTexts& T> int GetCapacity(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(Unbox(L, T)->dictionary.SlotCount()));
    return 1;
}
template <const UnboxTexts& T, uint8_t Tag> int IsTag(lua_State* L) {
    lua_pushboolean(L, LookupTagged(L, T, Tag) != nullptr ? 1 : 0);
    return 1;
}

// Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing
// trouble. V must be trivially copyable and no larger than the value's byte array.
template <class V> V Payload(const BlackboardValue& value) {
    V out;
    std::memcpy(&out, value.bytes, sizeof out);
    return out;
}

template <const UnboxTexts& T> int GetNumber(lua_State* L) {
    const BlackboardValue* v = LookupTagged(L, T, kBlackboardTagNumber);
    if (v == nullptr) return PushNil(L);
    lua_pushnumber(L, Payload<float>(*v));
    return 1;
}
template <const UnboxTexts& T> int GetLargeInteger(lua_State* L) {
    const BlackboardValue* v = LookupTagged(L, T, kBlackboardTagLargeInteger);
    if (v == nullptr) return PushNil(L);
    LuaPushLargeInteger(L, Payload<uint64_t>(*v));
    return 1;
}
template <const UnboxTexts& T> int GetObject(lua_State* L) {
    const BlackboardValue* v = LookupTagged(L, T, kBlackboardTagObject);
    goGameObject* object = v != nullptr ? GameObjectId_ResolveWhole(Payload<uint64_t>(*v)) : nullptr;
    // With no entry the object is null as well, so the first test also keeps the second from
    // reading through a null v. An object that has gone since the Set reads as nil.
    if (object == nullptr || !BlackboardMap_IsLiveKey(Payload<uint64_t>(*v))) return PushNil(L);
    LuaPushGameObjectHandle(L, object);
    return 1;
}
template <const UnboxTexts& T> int GetVector(lua_State* L) {
    const BlackboardValue* v = LookupTagged(L, T, kBlackboardTagVector);
    if (v == nullptr) return PushNil(L);
    float* out = LuaNewVector(L);
    std::memcpy(out, v->bytes, 3 * sizeof(float));
    return 1;
}
template <const UnboxTexts& T> int GetBoolean(lua_State* L) {
    const BlackboardValue* v = LookupTagged(L, T, kBlackboardTagBoolean);
    if (v == nullptr) return PushNil(L);
    lua_pushboolean(L, v->bytes[0] != 0 ? 1 : 0);
    return 1;
}

// Changes (private only)

int Set(lua_State* L) {
    BlackboardDictionary& d = Unbox(L, kPrivate)->dictionary;
    const uint64_t key = KeyOf(L, 2);
    // Key 0 counts towards the limit although it takes no slot. With 14 slots and 14 entries, a
    // new key raises but an existing key can still be overwritten.
    if (d.Count() + (d.hasZeroKey != 0 ? 1 : 0) >= d.SlotCount() && !d.Contains(key))
        return luaL_error(L, "Blackboard (%s) has run out of room.", RunningPackageName(L));
    uint8_t payload[kBlackboardTagByte] = {};
    uint8_t tag = 0;
    int64_t large = 0;
    float xyz[4];
    goGameObject* object = nullptr;
    if (lua_type(L, 3) == LUA_TNUMBER) {
        // Numbers are kept as 32-bit floats, so 16777217 reads back as 16777216; larger whole
        // values need the large integer type to stay exact.
        const float f = static_cast<float>(lua_tonumber(L, 3));
        std::memcpy(payload, &f, sizeof f);
        tag = kBlackboardTagNumber;
    } else if (LuaTryLargeInteger(L, 3, 0, &large)) {
        std::memcpy(payload, &large, sizeof large);
        tag = kBlackboardTagLargeInteger;
    } else if (lua_type(L, 3) == LUA_TBOOLEAN) {
        payload[0] = lua_toboolean(L, 3) != 0 ? 1 : 0;
        tag = kBlackboardTagBoolean;
    } else if ((object = lua_type(L, 3) == LUA_TSTRING ? ObjectNamed(lua_tostring(L, 3)) : LuaToGameObject(L, 3))) {
        // A string value arrives here as the object it names, so the id is stored and not the
        // text. A string that names no object is not stored as text either.
        const uint64_t id = GameObjectId_Of(object);
        std::memcpy(payload, &id, sizeof id);
        tag = kBlackboardTagObject;
    } else if (LuaToVector(L, 3, xyz)) {
        std::memcpy(payload, xyz, 3 * sizeof(float));
        tag = kBlackboardTagVector;
    } else {
        return luaL_error(L, "Invalid value type");
    }
    // The entry is made only after the value has been converted, so an invalid value type raises
    // without adding a key or changing an old entry.
    BlackboardValue* value = d.Emplace(key);
    std::memset(value->bytes, 0, sizeof value->bytes);
    // The payload began as zeros and is copied whole, so a boolean stored over a vector leaves
    // none of the vector's bytes behind.
    std::memcpy(value->bytes, payload, sizeof payload);
    value->bytes[kBlackboardTagByte] = tag;
    return 0;
}

int Erase(lua_State* L) {
    // The result is dropped, so the script is not told whether the key had an entry.
    BlackboardDictionary& d = Unbox(L, kPrivate)->dictionary;
    (void)d.Remove(KeyOf(L, 2));
    return 0;
}

int Clear(lua_State* L) {
    Unbox(L, kPrivate)->dictionary.Clear();
    return 0;
}

// Uses the box checks directly instead of Unbox, because an owner without a blackboard gives nil
// here and not an error.
int GetPublicBlackboard(lua_State* L) {
    uint64_t id = 0;
    if (!BoxId(L, 1, &g_LuaClassPrivateBlackboard, &id)) return luaL_error(L, "Failed to unbox private Blackboard");
    if (!BlackboardMap_IsLiveKey(id)) return luaL_error(L, "Failed to unbox private Blackboard; invalid GameObject");
    if (BlackboardMap_Get().Find(id) == nullptr) return PushNil(L);
    LuaPushPublicBlackboard(L, id);
    return 1;
}

// One list for both classes keeps their readers the same. The zero hashes are placeholders that
// the init function fills in.
#define WYRM_BLACKBOARD_READERS(T)                                                                      \
    {0, "IsValid", &IsValid<T>}, {0, "Exists", &Exists<T>}, {0, "GetSize", &GetSize<T>},                \
        {0, "GetCapacity", &GetCapacity<T>}, {0, "IsNumber", &IsTag<T, kBlackboardTagNumber>},          \
        {0, "IsLargeInteger", &IsTag<T, kBlackboardTagLargeInteger>},                                   \
        {0, "IsObject", &IsTag<T, kBlackboardTagObject>}, {0, "IsVector", &IsTag<T, kBlackboardTagVector>}, \
        {0, "IsBoolean", &IsTag<T, kBlackboardTagBoolean>}, {0, "GetNumber", &GetNumber<T>},            \
        {0, "GetLargeInteger", &GetLargeInteger<T>}, {0, "GetObject", &GetObject<T>},                   \
        {0, "GetVector", &GetVector<T>}, {0, "GetBoolean", &GetBoolean<T>}

// Not const, because the hashes are written at init. The row with a null name ends the loop there
// and must stay last.
LuaClassFunctionEntry g_privateRows[] = {
    WYRM_BLACKBOARD_READERS(kPrivate),
    {0, "Set", &Set},
    {0, "Erase", &Erase},
    {0, "Clear", &Clear},
    {0, "GetPublicBlackboard", &GetPublicBlackboard},
    {0, nullptr, nullptr},
};
LuaClassFunctionEntry g_publicRows[] = {
    WYRM_BLACKBOARD_READERS(kPublic),
    {0, nullptr, nullptr},
};
#undef WYRM_BLACKBOARD_READERS

void PushBox(lua_State* L, uint64_t id, const LuaClassDesc* desc) {
    if (!BlackboardMap_IsLiveKey(id)) {
        lua_pushnil(L);
        return;
    }
    // Two words, the tag and the id, which is the least size that BoxId accepts for a full
    // userdata.
    auto* body = static_cast<LuaBoxBody*>(lua_newuserdata(L, 2 * sizeof(uint64_t)));
    body->tag = LuaBox_Tag(body, desc);
    body->word1 = id;
    LuaPushClassMetatable(L, desc);
    lua_setmetatable(L, -2);
}

bool g_blackboardClassesReady = false;

} // namespace

uint64_t LuaBlackboard_NumberKey(double number) {
    int32_t key = 0;
    if (std::isnan(number))
        key = 0;
    else if (number >= 2147483647.0)
        key = INT32_MAX;
    else if (number <= -2147483648.0)
        key = INT32_MIN;
    else
        key = static_cast<int32_t>(number);
    // Sign extension turns -1 into a key with all 64 bits set. 0.5, -0.5 and NaN all give 0 and so
    // share the key-0 entry.
    return static_cast<uint64_t>(static_cast<int64_t>(key));
}

void LuaBlackboardClassInit() {
    if (g_blackboardClassesReady) return;
    g_blackboardClassesReady = true;
    // Method names are hashed with StringHash64 and not the case-ignoring hash used for string
    // keys. The hashes are filled in before the rows are attached.
    for (LuaClassFunctionEntry* rows : {g_privateRows, g_publicRows})
        for (LuaClassFunctionEntry* row = rows; row->name != nullptr; ++row) row->hash = StringHash64(row->name);
    LuaClass_AttachRows(&g_LuaClassPrivateBlackboard, kLuaRowsMethods, g_privateRows);
    LuaClass_AttachRows(&g_LuaClassBlackboard, kLuaRowsMethods, g_publicRows);
}

void LuaPushPrivateBlackboard(lua_State* L, uint64_t id) {
    PushBox(L, id, &g_LuaClassPrivateBlackboard);
}

void LuaPushPublicBlackboard(lua_State* L, uint64_t id) {
    PushBox(L, id, &g_LuaClassBlackboard);
}
