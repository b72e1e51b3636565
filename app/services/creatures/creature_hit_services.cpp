#include "app/services/creatures/creature_hit_services.h"

#include "anim/anm_skeleton.h"
#include "gameobjects/creatures/combat/anim_effect_tags.h"
#include "gameobjects/creatures/combat/contact_effects.h"
#include "gameobjects/creatures/go_character_fx.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/hits/hit_neighbours.h"
#include "gameobjects/creatures/hits/hit_script_damage.h"
#include "gameobjects/creatures/hits/hit_wounds.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/object_seams.h"
#include "render/ren/materials/ren_material_swaps.h"

namespace {

// A hit's material effect as the effect system's request: the hit point and direction, the
// weapon as source and the struck surface's object as target, the surface as material.
void QueueHitMaterialEffect(const HitMaterialRequest& hit) {
    mfxRequest request{};
    request.vectors[0] = hit.position;
    request.vectors[2] = hit.direction;
    request.source = hit.weaponObjectId;
    request.target = hit.surfaceObjectId;
    request.material = hit.surfaceId;
    request.weaponMask = hit.hitTypeMask;
    request.value = hit.flags;
    request.joint = int16_t(hit.joint);
    for (uint16_t tag : hit.tags)
        if (tag != 0 && !ContactEvents_Append(&request, int16_t(tag))) break;
    ContactEffects_Queue(request);
}

} // namespace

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
    neighbours.queueMaterialEffect = &QueueHitMaterialEffect;
    HitNeighbours_Install(&neighbours);
    // The frame's dispatched contact events are the sever requests of cutting hits.
    CreatureFrameSeamHooks frame = CreatureFrameSeams_Installed();
    frame.contactEvent = &goSoldier_ApplySever;
    frame.emitFootfallEffects = &FootfallEffects_Emit;
    CreatureFrameSeams_Install(&frame);
    // The animations' swap tags go to the global swap table; a skeleton's owner takes a creature's
    // (the equipment slots' refresh is not here: the seam list's).
    static const MaterialSwapTagHooks s_swapTags{
        &goGameObject_RecordMaterialSwap,
        nullptr,
        [](anmSkeleton* skeleton) { return skeleton->owner; },
        [](anmSkeleton* skeleton) { skeleton->flags |= kAnmSkeletonMaterialSwapPending; },
    };
    MaterialSwapTag_InstallHooks(&s_swapTags);
    // A script node's health loss through the damage pipeline.
    HitScriptDamage_Install();
}
