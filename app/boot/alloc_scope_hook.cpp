/*
 * Chooses a source scope from the kind bits and shares its frame stack through one assignment at
 * the end, so the branches differ only in which scope they name.
 */
#include "app/boot/alloc_scope_hook.h"

#include "core/memory/alloc_scope.h"

void AllocScope_Hook(void*, AllocScope* previous, AllocScope* scope, int kind) {
    if (scope == nullptr) return;
    const AllocScope* source = nullptr;
    // Tested before bit 4, so a kind with both bits resumes. Kind 10 (8 + 2) without a previous
    // scope names itself as source, and the last line then changes nothing.
    if ((kind & 8) != 0) {
        source = previous != nullptr ? previous : scope;
    } else if ((kind & 4) != 0 && previous != nullptr) {
        scope->states[1] = previous->states[1];
        source = scope->previous != nullptr ? scope->previous : previous;
    }
    if (source != nullptr && source != scope) scope->frameStack = source->frameStack;
}

void AllocScope_InstallDefaultHook(AllocScope* context) {
    AllocScope_SetHook(&AllocScope_Hook, context);
}
