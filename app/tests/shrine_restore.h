// How the level-script natives' checks leave the sample's shrine as the run found it.
#pragma once

#include "cinematics/alpha_fades.h"
#include "cinematics/script_timers.h"
#include "cinematics/visibility.h"
#include "gameobjects/go_game_object.h"

namespace apptest {

/// Drops the shrine's alpha fades and pending shows or hides and shows it at alpha 1; whether it
/// is shown at alpha 1 then.
inline bool RestoreShrine(goGameObject* shrine) {
    for (AlphaFade* f = AlphaFade_First(); f != nullptr;)
        f = f->object == shrine ? AlphaFade_Remove(f) : AlphaFade_Next(f);
    for (DelayedShowEntry* e = DelayedShow_First(); e != nullptr;)
        e = e->key == shrine ? DelayedShow_Remove(e) : DelayedShow_Next(e);
    Go_SetAlpha(shrine, 1.0f);
    Go_SetShown(shrine, true);
    bool shown = false;
    return Go_IsShown(shrine, &shown) && shown && Go_GetAlpha(shrine) == 1.0f;
}

} // namespace apptest
