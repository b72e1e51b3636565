/*
 * Lets scripts read the attributes in the Lua tables attached to a game object, as plain values,
 * lists, callback descriptors or spawn sequence data. Lookups hash the attribute's name and walk
 * the object's table clients in link order, so the first table that qualifies supplies the value.
 * Text values pass through small parsers that work on views of the original text, with NextField
 * as the shared comma splitter. Callback texts are further resolved to a level, a quest or an
 * object that has a script; level prefixes need the services set by LuaCallbackLevelServices_Set.
 */
#include "lua/api/anim/lua_table_attributes.h"

#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/lua_maya_lua_table.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/api/object/lua_game_object_walk.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_script_clients.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/pickle/lua_table_blob.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <charconv>
#include <cstring>
#include <lua.hpp>
#include <string>
#include <strings.h>

namespace {

// The size of the fixed arrays below. GetLuaTableAttribute just stops listing lengths beyond it,
// while GetLuaTableAttributes raises an error.
constexpr int32_t kMaxTables = 16;

bool Blank(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Returns a narrower view of the same characters, so the source text must outlive the result. Text
// made up of blanks alone becomes empty.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view Cut(std::string_view s) {
    // Longer text is shortened silently; no error tells the script.
    return s.size() > kLuaSpawnTextMax ? s.substr(0, kLuaSpawnTextMax) : s;
}

// Folds the case of the first argument alone, so the second must be written in lower case: "TRUE"
// matches "true", but nothing matches "True" as the second argument.
bool EqualNoCase(std::string_view a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

void PushText(lua_State* L, std::string_view s) {
    // The length is passed explicitly because a view into a longer text has no terminator at its
    // own end.
    lua_pushlstring(L, s.data(), s.size());
}

// "true"/"false" in any case as a boolean, else the trimmed text.
void PushFlagOrText(lua_State* L, std::string_view s) {
    s = Trim(s);
    if (EqualNoCase(s, "true"))
        lua_pushboolean(L, 1);
    else if (EqualNoCase(s, "false"))
        lua_pushboolean(L, 0);
    else
        PushText(L, s);
}

// The field up to the next comma (all of the rest without one); `rest` moves past the comma, or
// is empty and `more` false after the last field.
std::string_view NextField(std::string_view* rest, bool* more) {
    const size_t comma = rest->find(',');
    // A missing comma gives npos, for which substr takes all that is left. A trailing comma still
    // leaves one more field: "a,b," yields "a", "b" and an empty one.
    std::string_view field = rest->substr(0, comma);
    if (comma == std::string_view::npos) {
        *rest = {};
        *more = false;
    } else {
        rest->remove_prefix(comma + 1);
    }
    return field;
}

// Turns the text between the braces into a table. "a:1, b:'x', c:TRUE" becomes a = 1, b = "x" and
// c = true. Commas split first, without regard to quotes, so a quoted value cannot contain one.
void PushPairTable(lua_State* L, std::string_view inner) {
    int commas = 0;
    for (char c : inner) commas += c == ',';
    lua_createtable(L, 0, commas + 1);
    std::string_view rest = inner;
    bool more = true;
    while (more) {
        const std::string_view item = NextField(&rest, &more);
        // The first colon divides key from value, so "a:b:c" has the key "a" and the value "b:c".
        // An item without a colon is skipped.
        const size_t colon = item.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = Cut(Trim(item.substr(0, colon)));
        std::string_view value = Cut(Trim(item.substr(colon + 1)));
        PushText(L, key);
        if (!value.empty() && value.front() == '\'') {
            value.remove_prefix(1);
            // The closing quote is optional. Quotes keep a number as text, but a quoted true or
            // false still becomes a boolean.
            if (!value.empty() && value.back() == '\'') value.remove_suffix(1);
            if (EqualNoCase(value, "true"))
                lua_pushboolean(L, 1);
            else if (EqualNoCase(value, "false"))
                lua_pushboolean(L, 0);
            else
                PushText(L, value);
        } else if (EqualNoCase(value, "true") || EqualNoCase(value, "false")) {
            lua_pushboolean(L, EqualNoCase(value, "true"));
        } else {
            double number = 0.0; // text that is no number reads as 0
            // from_chars accepts a leading number and ignores what follows, so "12abc" gives 12. A
            // number out of range fails and is set to 0 as well.
            if (std::from_chars(value.data(), value.data() + value.size(), number).ec != std::errc{})
                number = 0.0;
            lua_pushnumber(L, number);
        }
        // Table, key and value lie at -3, -2 and -1. A key that occurs twice keeps its later
        // value.
        lua_rawset(L, -3);
    }
}

int TableCount(goGameObject* object, uint32_t lengths[kMaxTables], bool* anyClients) {
    int count = 0;
    *anyClients = object->FirstClient(kLuaServerId) != nullptr;
    for (goClient* c = object->FirstClient(kLuaServerId); c != nullptr; c = c->objectLink) {
        if (c->Kind() != kLuaClientTable) continue;
        if (count < kMaxTables)
            std::memcpy(&lengths[count],
                        reinterpret_cast<const uint8_t*>(c->parameters) + kLuaTableCountOffset, 4);
        // Counts past the array on purpose: the result can exceed kMaxTables, and readers of the
        // lengths must stop at that limit themselves.
        ++count;
    }
    return count;
}

int FindLuaTableAttribute(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const char* name = luaL_checkstring(L, 2);
    return LuaPushTableAttribute(L, object, StringHash64(name));
}

int GetLuaTableAttribute(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const char* name = luaL_checkstring(L, 2);
    // The tables are counted only after a failed lookup, purely to describe the failure. Two
    // tables with lengths 3 and 7 give "Lua server found|2 Lua tables found|table lengths=3,7".
    if (LuaPushTableAttribute(L, object, StringHash64(name)) != 0) return 1;
    uint32_t lengths[kMaxTables] = {};
    bool anyClients = false;
    const int count = TableCount(object, lengths, &anyClients);
    std::string suffix;
    if (count > 0) {
        suffix = "|table lengths=";
        for (int i = 0; i < count && i < kMaxTables; ++i) {
            if (i > 0) suffix += ',';
            suffix += std::to_string(lengths[i]);
        }
    }
    char composed[256];
    std::snprintf(composed, sizeof composed, "Lua server %sfound|%d Lua tables found%s",
                  anyClients ? "" : "NOT ", count, suffix.c_str()); // cut at 255 characters
    const char* goName = object->GetName();
    return luaL_error(L, "Can't find Lua table attribute '%s' on GameObject '%s'\nGO Path: %s\n%s", name,
                      goName != nullptr ? goName : "<null>", "<omitted>", composed);
}

int GetSpawnSequenceInfoFromLuaTableAttr(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const char* name = luaL_checkstring(L, 2);
    const uint64_t hash = StringHash64(name);
    const char* goName = object->GetName() != nullptr ? object->GetName() : "<null>";
    for (goClient* c = object->FirstClient(kLuaServerId); c != nullptr; c = c->objectLink) {
        if (c->Kind() != kLuaClientTable) continue;
        const LuaTableEntry* entry = LuaTable_FindEntry(c->parameters, hash);
        if (entry == nullptr) continue;
        // The first table that has the name settles the matter: a wrong type raises an error here
        // even if a later table holds a string under that name.
        if (entry->type != kLuaTableString)
            return luaL_error(L,
                              "String expected. LUA table attribute '%s' on game object '%s' is not a string",
                              name, goName);
        const int top = lua_gettop(L);
        LuaPushTableAttribute(L, object, hash); // the string, read within its record
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        // The characters belong to the Lua string on the stack. They are copied before lua_settop
        // drops it, because Lua may then collect the string.
        const std::string copy(text != nullptr ? text : "", text != nullptr ? length : 0);
        lua_settop(L, top);
        return LuaPushSpawnSequenceInfo(L, copy);
    }
    return luaL_error(L, "Cannot find LUA table attribute '%s' on game object '%s'", name, goName);
}

// Callback texts: "[level!]func", "[level!]target:func", "_QuestStart:quest", "_QuestComplete:quest".
const LuaCallbackLevelServices* g_levelServices = nullptr;

// The object's script owner: the first object down its first-child chain that has a script (a
// sub-object entry in its VM's "_SUBOBJECTS", or a VM of its own); null for none.
goGameObject* ScriptOwner(goGameObject* target) {
    constexpr int kMaxDepth = 64; // a chain of first children, never a cycle; bounded all the same
    for (int depth = 0; target != nullptr && depth < kMaxDepth; ++depth) {
        LuaSubObjectClient* subObject = nullptr;
        LuaClientBase* client = LuaFindGameObjectClient(target, &subObject);
        if (client != nullptr && client->state != nullptr) {
            // A client without a sub-object means the object has a VM of its own, which is enough.
            if (subObject == nullptr) return target;
            // The lookups below run on the client's state, which need not be the caller's, and
            // each path pops what it pushed there.
            lua_State* S = client->state;
            lua_getfield(S, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
            bool scripted = false;
            if (lua_istable(S, -1)) {
                // The sub-object's address is the key into the table; an entry that is neither a
                // table nor a function does not count as a script.
                lua_pushlightuserdata(S, subObject);
                lua_rawget(S, -2);
                scripted = lua_istable(S, -1) || lua_isfunction(S, -1);
                lua_pop(S, 1);
            }
            lua_pop(S, 1);
            if (scripted) return target;
        }
        target = LuaGameObject_FirstChild(target);
    }
    return nullptr;
}

// The object of that name in the level (the last one when several match), or null.
goGameObject* FindInLevel(wadContext* level, std::string_view name) {
    // Two characters is the least that keeps the +2 below inside the terminated text; a name of
    // exactly two is looked up by an empty remainder.
    if (level == nullptr || name.size() < 2) return nullptr;
    const std::string whole(name);
    void* const* first = nullptr;
    // The named-object map keys names from their third character; the whole name is compared.
    const uint32_t count = wadContext::FindNamedObject(level, StringHash64NoCase(whole.c_str() + 2), &first);
    goGameObject* found = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        auto* object = static_cast<goGameObject*>(first[i]);
        // Names that differ only in their first two characters share a key, so the full comparison
        // is what separates them. Assigning without leaving the loop makes the last match win.
        if (object != nullptr && strcasecmp(object->GetName(), whole.c_str()) == 0) found = object;
    }
    return found;
}

goGameObject* NamedTarget(goGameObject* object, wadContext* level, std::string_view name) {
    // The two reserved names must match exactly, case included; any other spelling is searched for
    // as an object in the level.
    if (name != "_Parent" && name != "_GrandParent") return FindInLevel(level, name);
    goGameObject* target = object->owner;
    if (name == "_GrandParent")
        for (int i = 0; i < 2 && target != nullptr; ++i) target = target->owner;
    // A node placed from a reference keeps its script in the parts below it: the part's owner
    // answers for the node's parent.
    const goInstanceRecord* record = target != nullptr ? goRecord_AsInstance(target->parameters) : nullptr;
    if (record != nullptr && (record->flags & kGoInstanceRefNode) != 0) target = target->owner;
    return target;
}

void SetField(lua_State* L, const char* key, std::string_view text) {
    // Expects the table on top of the stack; pushing the text moves it to -2, which lua_setfield
    // relies on.
    PushText(L, text);
    lua_setfield(L, -2, key);
}

// The mode tells the reader of a descriptor which fields to expect: 1 has "go" and
// "function_name", 2 has "level" and "function_name", 3 and 4 have "quest_name" for a quest's
// start and completion.
void SetMode(lua_State* L, int mode) {
    lua_pushinteger(L, mode);
    lua_setfield(L, -2, "mode");
}

// Pushes the descriptor of one trimmed, non-empty item (nil when it names no script owner).
void PushCallbackItem(lua_State* L, std::string_view item, goGameObject* object) {
    wadContext* level = nullptr;
    // The level prefix is taken off before the colon is looked for. "Forge!Door:Open" searches the
    // level "Forge" for the object "Door" and names the function "Open".
    const size_t bang = item.find('!');
    if (bang != std::string_view::npos) {
        const std::string name(Cut(Trim(item.substr(0, bang))));
        bool found = false;
        level = g_levelServices != nullptr && g_levelServices->findLevel != nullptr
                    ? g_levelServices->findLevel(StringHash64NoCase(name.c_str()), &found)
                    : nullptr;
        // The found flag is separate from the pointer so that an unknown level and a known but
        // unconnected one get different errors. Without services the flag stays false and the
        // first error is raised.
        if (!found) luaL_error(L, "LuaPushCallbackTable could not find level: %s", name.c_str());
        if (level == nullptr)
            luaL_error(L, "LuaPushCallbackTable found level: %s. But it was not connected", name.c_str());
        item = Trim(item.substr(bang + 1));
    } else {
        // Without a prefix the object's own pool decides the level. This may stay null, in which
        // case a named target is not found and the item becomes nil.
        wadServer* wads = wadServer_Get();
        level = wads != nullptr ? wads->FindContextById(object->poolId, true) : nullptr;
    }
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) {
        lua_createtable(L, 0, 3);
        SetMode(L, 2);
        LuaPushLevelOrNil(L, level);
        lua_setfield(L, -2, "level");
        SetField(L, "function_name", Cut(item));
        return;
    }
    const std::string_view target = Cut(Trim(item.substr(0, colon)));
    const std::string_view function = Cut(Trim(item.substr(colon + 1)));
    // Tested ahead of the object lookup, so these two words are never taken for object names. A
    // level prefix has already been checked by now, though the descriptor does not carry it.
    if (target == "_QuestStart" || target == "_QuestComplete") {
        lua_createtable(L, 0, 2);
        SetMode(L, target == "_QuestStart" ? 3 : 4);
        SetField(L, "quest_name", function);
        return;
    }
    // A target that was not found passes through as null: ScriptOwner's loop does not run and the
    // item ends up as nil, not as an error.
    goGameObject* owner = ScriptOwner(NamedTarget(object, level, target));
    if (owner == nullptr) {
        lua_pushnil(L);
        return;
    }
    lua_createtable(L, 0, 3);
    SetMode(L, 1);
    LuaPushGameObjectOrNil(L, owner);
    lua_setfield(L, -2, "go");
    SetField(L, "function_name", function);
}

// "GetLuaTableAttributes": the modes of the request table.
enum class AttributeMode { kPlain, kList, kCallback };

constexpr int32_t kMaxOverrides = 128;

// The value of the attribute from the first of the tables that decides it (its override's value
// when there is one, read by the table's type); false when none decides. Pushes the value.
bool PushAttribute(lua_State* L, goGameObject* object, LuaTableClient* const* tables, int count,
                   const char* name, AttributeMode mode) {
    const uint64_t hash = StringHash64(name);
    // Each continue inside the switch moves this loop on to the next table. If the first table
    // holds an empty string and the second "Door", the result is "Door".
    for (int i = 0; i < count; ++i) {
        const LuaTableEntry* entry = LuaTable_FindEntry(tables[i]->parameters, hash);
        if (entry == nullptr) continue;
        const char* kind = nullptr;
        switch (entry->type) {
        case kLuaTableFloat:
            kind = "float";
            // In list mode nothing is pushed for a number or boolean, because the error after the
            // switch follows. Callback mode does not refuse these types and pushes the plain
            // value.
            if (mode != AttributeMode::kList) lua_pushnumber(L, LuaTable_GetFloat(tables[i], hash));
            break;
        case kLuaTableInt:
            kind = "integer";
            if (mode != AttributeMode::kList) lua_pushnumber(L, LuaTable_GetInt(tables[i], hash));
            break;
        case kLuaTableBool:
            kind = "boolean";
            if (mode != AttributeMode::kList) lua_pushboolean(L, LuaTable_GetBool(tables[i], hash));
            break;
        case kLuaTableString: {
            const char* text = LuaTable_GetString(tables[i], hash);
            if (text == nullptr || text[0] == '\0') continue; // an empty string does not decide
            if (mode == AttributeMode::kList)
                LuaSplitCommaList(L, text);
            else if (mode == AttributeMode::kCallback)
                LuaPushCallbackTable(L, text, object);
            else
                lua_pushstring(L, text);
            // Exactly one value has been pushed by now, which the caller's lua_rawset counts on.
            return true;
        }
        default:
            continue; // another type does not decide
        }
        if (mode == AttributeMode::kList)
            luaL_error(L, "expected comma delimited string for table %s, found %s", name, kind);
        return true;
    }
    return false;
}

int GetLuaTableAttributes(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    if (!lua_istable(L, 2)) return luaL_error(L, "missing argument table for GetLuaTable");
    LuaTableClient* tables[kMaxTables] = {};
    int tableCount = 0;
    int overrideCount = 0;
    for (goClient* c = object->FirstClient(kLuaServerId); c != nullptr; c = c->objectLink) {
        if (c->Kind() == kLuaClientTable) {
            // Tables beyond the limit are counted but not stored, so the error below can report
            // the true number without writing past the array.
            if (tableCount < kMaxTables) tables[tableCount] = static_cast<LuaTableClient*>(c);
            ++tableCount;
        } else if (c->Kind() == kLuaClientTableOverride || c->Kind() == kLuaClientTableOverride + 1) {
            ++overrideCount;
        }
    }
    if (tableCount > kMaxTables)
        return luaL_error(L, "more tables than expected per go, found %d expected at most %d", tableCount,
                          kMaxTables);
    if (overrideCount > kMaxOverrides)
        return luaL_error(L, "more overrides than expected per go, found %d expected at most %d",
                          overrideCount, kMaxOverrides);
    // Drops surplus arguments so that the result table lands at index 3, the fixed position used
    // for lua_rawset below.
    lua_settop(L, 2);
    lua_newtable(L); // 3: the result
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        AttributeMode mode = AttributeMode::kPlain;
        const char* name = nullptr;
        // The request may mix both forms: {"Health", Items = "list", OnOpen = "callback"} asks for
        // a plain value, a split list and callback descriptors. Under a number key the value is
        // the name; otherwise the key is the name and the value its mode.
        if (lua_type(L, -2) == LUA_TNUMBER) {
            name = luaL_checkstring(L, -1);
        } else {
            name = luaL_checkstring(L, -2); // a string key is never converted in place
            const char* text = luaL_checkstring(L, -1);
            if (EqualNoCase(text, "list"))
                mode = AttributeMode::kList;
            else if (EqualNoCase(text, "callback"))
                mode = AttributeMode::kCallback;
            else
                return luaL_error(
                    L, "LuaGameObjectGetLuaTableAttributes unexpected mode '%s' for attribute '%s'", text,
                    name);
        }
        if (name[0] == '\0') return luaL_error(L, "missing attribute name?");
        lua_pushstring(L, name); // the key stays where lua_next reads it
        // On success the name and value are both consumed by lua_rawset; on failure the name alone
        // is left to pop. An attribute that no table decides is therefore absent from the result.
        if (PushAttribute(L, object, tables, tableCount, name, mode))
            lua_rawset(L, 3);
        else
            lua_pop(L, 1);
        // The request's own key must stay on top, as lua_next continues from it.
        lua_pop(L, 1); // the value
    }
    return 1;
}

// "IterateLuaTables": the state holds the object's id and how many of its tables were handed
// out, so that each call finds the object again and a table list that changed is not read stale.
struct TableIteration {
    uint64_t object;
    int32_t position;
};

int NextLuaTable(lua_State* L) {
    auto* state = static_cast<TableIteration*>(lua_touserdata(L, 1));
    // lua_rawlen gives 0 for a light userdata, so such a pointer is refused here before it is
    // read.
    if (state == nullptr || lua_rawlen(L, 1) < sizeof(TableIteration)) return 0;
    goGameObject* object = GameObjectId_ResolveWhole(state->object);
    if (object == nullptr) return 0;
    int32_t seen = 0;
    for (goClient* c = object->FirstClient(kLuaServerId); c != nullptr; c = c->objectLink) {
        // The kind is tested first, so seen counts tables alone. With position 1, the first table
        // compares 0 < 1 and is skipped; the second compares 1 < 1 and is handed out, and the
        // position becomes 2.
        if (c->Kind() != kLuaClientTable || seen++ < state->position) continue;
        ++state->position;
        LuaPushMayaLuaTable(L, static_cast<LuaTableClient*>(c));
        return 1;
    }
    // Returning nothing gives the script's for loop a nil, which ends it. An object that has
    // vanished ends it the same way.
    return 0;
}

int IterateLuaTables(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    lua_pushcfunction(L, &NextLuaTable);
    auto* state = static_cast<TableIteration*>(lua_newuserdata(L, sizeof(TableIteration)));
    *state = {GameObjectId_Of(object), 0};
    // The function and its state are what a generic for needs. The position lives in the userdata,
    // so the state cannot be used to start over.
    return 2;
}

constexpr LuaGameObjectRow kRows[] = {
    {"GetLuaTableAttribute", &GetLuaTableAttribute},
    {"FindLuaTableAttribute", &FindLuaTableAttribute},
    {"GetSpawnSequenceInfoFromLuaTableAttr", &GetSpawnSequenceInfoFromLuaTableAttr},
    {"GetLuaTableAttributes", &GetLuaTableAttributes},
    {"IterateLuaTables", &IterateLuaTables},
};

} // namespace

void LuaTableAttributes_Register() {
    LuaGameObjectClass_AddRows(kLuaRowsMethods, kRows);
}

void LuaCallbackLevelServices_Set(const LuaCallbackLevelServices* services) {
    // Stores just the pointer, so the services must outlive their use here. With null set, an item
    // with a level prefix raises the level error.
    g_levelServices = services;
}

int LuaPushCallbackTable(lua_State* L, std::string_view text, goGameObject* object) {
    // Reserves room up front for the result, the nested descriptor and its fields, since a C
    // function has a limited number of guaranteed stack slots.
    luaL_checkstack(L, 6, "callback table");
    int commas = 0;
    for (char c : text) commas += c == ',';
    lua_createtable(L, commas + 1, 0);
    std::string_view rest = text;
    bool more = true;
    // The index advances for empty items too, so positions match the text: "a,,b" fills 1 and 3
    // and leaves 2 nil. An item without a script owner leaves the same kind of gap.
    for (int i = 1; more; ++i) {
        const std::string_view item = Trim(NextField(&rest, &more));
        if (item.empty()) continue; // nil
        PushCallbackItem(L, item, object);
        lua_rawseti(L, -2, i);
    }
    return 1;
}

void LuaSplitCommaList(lua_State* L, std::string_view text) {
    int commas = 0;
    for (char c : text) commas += c == ',';
    // The comma count plus one is the highest index possible, so the array part is sized once.
    lua_createtable(L, commas + 1, 0);
    std::string_view rest = text;
    bool more = true;
    for (int i = 1; more; ++i) {
        const std::string_view item = Trim(NextField(&rest, &more));
        if (item.empty()) continue; // nil
        PushText(L, item);
        lua_rawseti(L, -2, i);
    }
}

// Pushes six values: two texts, a table of pairs, and three that may be booleans. "Wave, Start,
// {n:3}, true, x, a,b" gives "Wave", "Start", {n = 3}, true, "x" and "a,b"; parts that are missing
// become nil.
int LuaPushSpawnSequenceInfo(lua_State* L, std::string_view text) {
    luaL_checkstack(L, 8, "spawn sequence");
    const int top = lua_gettop(L);
    std::string_view rest = text;
    bool more = true;
    PushText(L, Trim(NextField(&rest, &more)));
    if (more) PushText(L, Trim(NextField(&rest, &more)));
    if (more) {
        // The table is found by its braces rather than by the next comma, since its pairs contain
        // commas. Without a complete pair of braces, the third to sixth values are all nil.
        const size_t open = rest.find('{');
        const size_t close = open == std::string_view::npos ? open : rest.find('}', open + 1);
        if (close != std::string_view::npos) {
            PushPairTable(L, rest.substr(open + 1, close - open - 1));
            std::string_view behind = rest.substr(close + 1);
            // Text between the closing brace and the next comma is ignored.
            const size_t comma = behind.find(',');
            if (comma != std::string_view::npos) {
                behind.remove_prefix(comma + 1);
                bool tail = true;
                PushFlagOrText(L, NextField(&behind, &tail));
                if (tail) PushFlagOrText(L, NextField(&behind, &tail));
                if (tail) PushFlagOrText(L, behind); // the sixth runs to the end
            }
        }
    }
    while (lua_gettop(L) < top + 6) lua_pushnil(L);
    // The padding above is measured from the stack height on entry, so the count of six holds
    // however early the text ended.
    return 6;
}
