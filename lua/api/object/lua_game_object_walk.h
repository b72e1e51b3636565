// Walks of a game object's child objects (the objects in its list of client type 1), without
// allocating and without recursion: the walk climbs back through each child's owner. Game thread.
//
//   LuaGameObject_WalkDescendants(root, [&](goGameObject* o) { return found(o); }); // true: stop
#pragma once

#include "gameobjects/go_game_object.h"

/// The first child object of the object, or null.
inline goGameObject* LuaGameObject_FirstChild(const goGameObject* object) {
    for (goClient* c = object->clientLists[0]; c != nullptr; c = c->objectLink)
        if (c->IsGameObject()) return static_cast<goGameObject*>(c);
    return nullptr;
}

/// The next child object in the owner's list after this one, or null.
inline goGameObject* LuaGameObject_NextSibling(const goGameObject* object) {
    for (goClient* c = object->objectLink; c != nullptr; c = c->objectLink)
        if (c->IsGameObject()) return static_cast<goGameObject*>(c);
    return nullptr;
}

/// Calls fn for each direct child in list order until it answers true; answers whether it did.
template <class Fn> bool LuaGameObject_WalkChildren(const goGameObject* object, Fn&& fn) {
    for (goGameObject* c = LuaGameObject_FirstChild(object); c != nullptr; c = LuaGameObject_NextSibling(c))
        if (fn(c)) return true;
    return false;
}

/// Calls fn for each descendant depth first (a child, then its descendants, then the next child)
/// until it answers true; answers whether it did. fn must not change the tree.
template <class Fn> bool LuaGameObject_WalkDescendants(const goGameObject* root, Fn&& fn) {
    goGameObject* at = LuaGameObject_FirstChild(root);
    while (at != nullptr) {
        if (fn(at)) return true;
        if (goGameObject* down = LuaGameObject_FirstChild(at)) {
            at = down;
            continue;
        }
        // Up until an object with a next sibling, never past the root.
        while (at != nullptr && at != root) {
            if (goGameObject* next = LuaGameObject_NextSibling(at)) {
                at = next;
                break;
            }
            at = at->owner;
        }
        if (at == root) break;
    }
    return false;
}
