/*
 * Tests one object or value per call and gathers the results inside the visitor, which its caller
 * reads once the search ends; a true answer ends it early.
 */
#include "lua/api/object/lua_game_object_search.h"

#include "core/text/string_utils.h"
#include "gameobjects/go_game_object.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"

bool LuaNameTableCollector::Visit(goGameObject* object) {
    if (object == nullptr || !WildcardMatchNoCase(object->GetName(), pattern)) return false;
    LuaPushGameObjectHandle(L, object);
    lua_rawseti(L, table, static_cast<int>(next++));
    return false;
}

bool LuaObjectArrayCollector::Visit(goGameObject* object) {
    if (object == nullptr) return false;
    const bool matches =
        pattern != nullptr ? WildcardMatchNoCase(object->GetName(), pattern) : object->parameters == record;
    if (!matches) return false;
    // Overflow means one match more than fits: with capacity 4 the fourth match is stored and the
    // search goes on, and only a fifth sets the flag.
    if (count >= capacity) {
        overflow = true;
        return true;
    }
    objects[count++] = object;
    return false;
}

bool LuaBoundedCollector::Add(uint64_t value) {
    if (count >= kCapacity) {
        overflow = true;
        return true;
    }
    values[count++] = value;
    return false;
}

bool LuaMarkerMatcher::Visit(const goGameObject* elementObject, uint64_t elementId) {
    found = elementObject == object && elementId == id;
    return found;
}
