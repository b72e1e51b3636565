/*
 * Plays effects into a fixed array of handles, where the cursor is both the number used and the
 * next free index; a refused play leaves it unchanged and ends the loop over a list.
 */
#include "gameobjects/go_effect_list.h"

#include "core/system/debug_output.h"
#include "gameobjects/seams.h"

bool fxEffectList_PlayNext(fxEffectList* handles, goGameObject* object, const void* effect,
                           wadContext* owner) {
    if (handles->cursor < 0 || handles->cursor >= fxEffectList::kCapacity) {
        tb::DebugPrintf("fxEffectList: all %d handles are used; the effect is not played\n",
                        fxEffectList::kCapacity);
        return false;
    }
    fxPlayHandle_PlayOnGameObject(&handles->handles[handles->cursor], object, effect, owner);
    ++handles->cursor;
    return true;
}

void fxEffectList_PlayRemaining(fxEffectList* handles, goGameObject* object, const fxEffectDefinitions& list,
                                wadContext* owner) {
    if (handles->cursor < 0) return;
    // The cursor also indexes the list: at cursor 3 with five effects, effects 3 and 4 go into
    // handles 3 and 4.
    for (int32_t i = handles->cursor; i < list.count; ++i)
        if (!fxEffectList_PlayNext(handles, object, list.effects[i], owner)) return;
}
