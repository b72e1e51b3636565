// Name lookups among a game object's descendants. Object names begin with "go": a lookup
// compares against the name without it, and a plain name matches by the case-insensitive hash of
// "go" and the name, so letter case never matters. Nothing allocates. Game thread.
//
//   goGameObject* bell = LuaGameObject_FindDescendantByName(shrine, "ShrineBell");
#pragma once

class goGameObject;

/// The object's name without its "go" (the whole name when it does not begin with it).
const char* LuaGameObject_ScriptName(const goGameObject* object);
/// Whether the name without "go" matches the pattern ('*' any run, case ignored).
bool LuaGameObject_NameMatches(const goGameObject* object, const char* pattern);
/// The first descendant, depth first, that the name names: by wildcard when it holds a '*', else
/// by the name hash. Null when none does.
goGameObject* LuaGameObject_FindDescendantByName(const goGameObject* root, const char* name);
