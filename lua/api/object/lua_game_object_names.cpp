/*
 * Finds an object below a root by name, along one of two paths. A name holding a '*' is compared
 * as text with each visited object's name without its "go"; a plain name is hashed once and
 * compared with each object's hash. Either way the first match ends the walk.
 */
#include "lua/api/object/lua_game_object_names.h"

#include "core/text/string_hash.h"
#include "core/text/string_utils.h"
#include "gameobjects/go_records.h"
#include "lua/api/object/lua_game_object_walk.h"

#include <cstring>

namespace go_names {

// Used as the seed, this carries on from "go", so "Bell" hashes like "goBell" without building the
// joined string.
constexpr uint64_t kGoPrefixHash = StringHash64NoCase("go");
static_assert(StringHash64NoCase("Bell", kGoPrefixHash) == StringHash64NoCase("goBell"));

// The record's stored hash when it has one, else the hash of the name.
uint64_t NameHash(const goGameObject* object) {
    const goInstanceRecord* record = goRecord_AsInstance(object->parameters);
    // A stored hash of 0 counts as none.
    if (record != nullptr && record->nameHash != 0) return record->nameHash;
    return StringHash64NoCase(object->GetName());
}

} // namespace go_names

const char* LuaGameObject_ScriptName(const goGameObject* object) {
    const char* name = object->GetName();
    // On an empty name the first test fails at the terminator, so name[1] is not read.
    const bool prefixed = (name[0] == 'g' || name[0] == 'G') && (name[1] == 'o' || name[1] == 'O');
    return prefixed ? name + 2 : name;
}

bool LuaGameObject_NameMatches(const goGameObject* object, const char* pattern) {
    return WildcardMatchNoCase(LuaGameObject_ScriptName(object), pattern);
}

goGameObject* LuaGameObject_FindDescendantByName(const goGameObject* root, const char* name) {
    goGameObject* found = nullptr;
    if (std::strchr(name, '*') != nullptr) {
        LuaGameObject_WalkDescendants(root, [&](goGameObject* o) {
            if (!LuaGameObject_NameMatches(o, name)) return false;
            found = o;
            return true;
        });
        return found;
    }
    // Callers leave the prefix off: "goBell" would be hashed here as "gogoBell".
    const uint64_t hash = StringHash64NoCase(name, go_names::kGoPrefixHash);
    LuaGameObject_WalkDescendants(root, [&](goGameObject* o) {
        if (go_names::NameHash(o) != hash) return false;
        found = o;
        return true;
    });
    return found;
}
