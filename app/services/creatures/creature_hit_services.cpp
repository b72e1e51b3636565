#include "app/services/creatures/creature_hit_services.h"

#include "gameobjects/creatures/go_character_fx.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/hits/hit_neighbours.h"
#include "gameobjects/creatures/hits/hit_wounds.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/object_seams.h"

void CreatureHitServices_Install() {
    goObjectSeamHooks hooks = goObjectSeams_Installed();
    hooks.lastAttacker = [](goSoldier* creature) {
        return creature != nullptr ? creature->GetLastAttacker() : nullptr;
    };
    goObjectSeams_Install(&hooks);
    CharacterFx_InstallSeverReset(&goSoldier_ResetSeveredParts);
    // The reactions go through the branch selection and the move system; the rest of the
    // neighbours are the seam list's.
    HitNeighbours neighbours{};
    HitNeighbours_FillReactionMoves(&neighbours);
    HitNeighbours_Install(&neighbours);
    // The frame's dispatched contact events are the sever requests of cutting hits.
    CreatureFrameSeamHooks frame = CreatureFrameSeams_Installed();
    frame.contactEvent = &goSoldier_ApplySever;
    CreatureFrameSeams_Install(&frame);
}
