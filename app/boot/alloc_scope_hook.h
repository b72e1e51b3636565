// The engine's allocation-scope hook: what a new or resumed scope inherits from the scope it is
// announced with. Installed by the engine's main function; the fiber layer and the worker pool
// announce their scopes through it. Any thread (it touches only the two scopes it is given).
#pragma once

struct AllocScope;

/// Kind bit 8 (a fiber resumed, kind 10): the new scope takes the frame stack of `previous`, or
/// keeps its own when there is none. Else kind bit 4 (a job fiber, kind 6) with a previous
/// scope: the new scope copies the second state block of `previous` and takes the frame stack
/// of the scope it is linked to, or of `previous` when it is linked to none. Kinds 1 and 2
/// change nothing.
void AllocScope_Hook(void* user, AllocScope* previous, AllocScope* scope, int kind);
/// Installs AllocScope_Hook with `context` (the main thread's base scope) as its user value.
void AllocScope_InstallDefaultHook(AllocScope* context);
