// The engine's calls into one game object's script with object arguments, as the spawn queue
// and the weapon embeds make them: only when the object's script may run and defines the hook
// (with a sub-object script, that sub-object's method), each inside its own immediate request
// scope so that what the hook posts runs when it returns. Main thread.
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class goGameObject;
struct goSpawnPool;

// The default world of the spawn queue and the prop pool: the game-object core.

/// The object's world translation.
Vec4 WorldDefault_Translation(goGameObject* object);
/// Whether the pool can give an object: a free one, or room to create one.
bool WorldDefault_PoolHasRoom(const goSpawnPool* pool);
/// Registers the object in its package's pool, places it at `position` and activates it.
void WorldDefault_Place(goGameObject* object, Vec4 position);

/// The hook with the object and then each of `arguments` (nil for null); false when no script
/// ran it.
bool WorldHooks_CallObjectHook(goGameObject* object, const char* name, goGameObject* const* arguments,
                               int32_t count);
/// The same with a number and a text after the object arguments (the spawn record's hook).
bool WorldHooks_CallObjectHookWith(goGameObject* object, const char* name, goGameObject* const* arguments,
                                   int32_t count, float number, const char* text);
