// The engine's calls into one game object's script with object arguments, as the spawn queue
// and the weapon embeds make them: only when the object's script may run and defines the hook
// (with a sub-object script, that sub-object's method), each inside its own immediate request
// scope so that what the hook posts runs when it returns. Main thread.
#pragma once

#include <cstdint>

class goGameObject;

/// The hook with the object and then each of `arguments` (nil for null); false when no script
/// ran it.
bool WorldHooks_CallObjectHook(goGameObject* object, const char* name, goGameObject* const* arguments,
                               int32_t count);
/// The same with a number and a text after the object arguments (the spawn record's hook).
bool WorldHooks_CallObjectHookWith(goGameObject* object, const char* name, goGameObject* const* arguments,
                                   int32_t count, float number, const char* text);
