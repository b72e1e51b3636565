// Names in scripts: objects by their names (registered as "go" + name), the hero as "Hero" or
// "*Hero", joints as "object|joint", and text references to values and localised messages.
// Resolution tries, in order:
//
//   name[2], name[idx]      element 2, or the element an integer reference gives
//   MSG:1203, MSG:1203b     message 1203, its second line; MSG:-1 the empty text
//   ui:name, ui:state:name  a named value of an interface machine
//   :name                   a named value of the first behaviour context that has it
//   a.b                     not resolved (8)
//   name                    a game variable, else a level-data variable
//
// Main thread; the name buffer and the reference being resolved are not reentrant beyond the
// nested resolution of brackets.
#pragma once

#include "cinematics/cine_neighbours.h"

#include <cstdint>

class goGameObject;
class wadContext;
struct lua_State;

/// The game object a level or interface script names: the running interface script searches
/// the interface objects; the running entity's own name gives its object; otherwise "go" +
/// name in the entity's registry and the first object made from that template. Null without
/// a running script or when nothing is found.
goGameObject* LevelScript_FindGameObject(const char* name);
/// The first object of the Lua state's package whose name without its "go" prefix is `name`
/// (ignoring case), or null.
goGameObject* LuaFindGameObjectByName(const char* name, lua_State* L);
/// The same for a package: its game-object contexts, active ones first.
goGameObject* Go_FindObjectNamedInPackage(const char* name, const wadContext* package);
/// The first object made from the template in the package's game-object context, or null.
goGameObject* Go_FindOwnerObjectInContext(const void* templateRecord, wadContext* package);

/// Sends a script event by target name: "Entity" posts it (under the script-event gate);
/// "*Hero" and "*" + name queue it to that object; any other name goes to the interface.
void LevelScript_SendEvent(const char* target, uint16_t id, uint64_t a, uint64_t b, uint64_t c,
                           uint64_t extra);

/// Parents the child to "parent" or "parent|joint" (null: unparents; a "Hero" that names no
/// object is the hero, at its authored offset). Without the authored offset the child keeps
/// its world placement. Nothing changes, and nothing is recorded, when the child already hangs
/// there, or when a name or the joint is not found.
void LevelScript_Parent(const char* parent, const char* child, bool useAuthoredOffset);
/// The same for found objects: `jointWord` a joint of the parent's skeleton, or
/// kParentNoJoint for the object itself. False when nothing changed.
bool Go_ParentObject(goGameObject* child, goGameObject* parent, uint16_t jointWord, bool useAuthoredOffset);
constexpr uint16_t kParentNoJoint = 0xFFFF;
/// Save-state change kinds of a parenting: while a level-script entity runs, and otherwise.
constexpr int32_t kSaveChangeParentByEntity = 18;
constexpr int32_t kSaveChangeParent = 17;

/// A sphere search over the entity anchors: the callback gets each enabled anchor's owner
/// (active owners only) strictly inside the radius, until it answers 1.
struct EntityAnchorQuery {
    float centre[3];
    float radius;
    uint8_t (*callback)(goGameObject* owner, void* user);
    void* user;
};
void EntityAnchor_ForEachInRadius(const EntityAnchorQuery& query);
/// The callback's answer for one anchor inside the sphere, else 0.
uint8_t EntityAnchor_TestInRadius(const EntityAnchorView& anchor, const EntityAnchorQuery& query);

/// The value of a text reference: its type code (0 float, 1 int, 2 bool, 3 string, 8 none).
int32_t LevelScript_ResolveText(const char* text, uint64_t* out);
/// A name without brackets, at an element index (-1: none).
int32_t LevelScript_ResolveName(const char* name, uint64_t* out, int32_t index);
/// The reference LevelScript_ResolveText is resolving now, or null.
const char* LevelScript_ResolvingText();

/// "go" + name in a static buffer (at most 61 characters of the name); null for an empty name.
const char* LevelScript_MakeObjectName(const char* name);
/// The object's name text, or "<null>".
const char* Go_GetNameOrNull(const goGameObject* object);
/// 32-bit FNV-1: offset basis 0x811c9dc5, each byte multiplied by 16777619 then exclusive-ored.
uint32_t Fnv1Hash32(const char* text);
/// 31 - the index of the highest set bit; 32 for 0.
int32_t CountLeadingZeros32(uint32_t value);
