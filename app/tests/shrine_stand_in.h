// The creature the sample's script-graph checks make for "GO_Shrine" while the move system cannot
// play a move's graph itself: a move system and a controller that the nodes reach through the
// script access; every other creature is answered by the game's own access.
#pragma once

#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "script/effects/effect_play.h"
#include "script/script_node.h"

#include <cstdint>

/// What every check's creature holds; a check adds fields by deriving (the base stays at offset 0,
/// so its token is the derived creature's address).
struct ShrineCreature {
    ShrineCreature() : system(Token()) {}
    goSoldier* Token() { return reinterpret_cast<goSoldier*>(this); }
    uint64_t objectId = 0;
    ms::MoveSystem system;
    goCreatureController controller;
};

/// The access a check installs while its creature lives. `Tag` is a type of the check's own file,
/// so the checks sharing one run keep their own creature, saved access and context.
template <class Tag, class Creature = ShrineCreature> struct ShrineStandIn {
    static inline Creature* creature = nullptr;
    static inline ScriptCreatureAccess engine{}; // the access installed before, put back after
    static inline svrContextBase* context = nullptr;

    static bool Ours(goSoldier* s) { return creature != nullptr && s == creature->Token(); }

    static ScriptCreatureAccess Access() {
        ScriptCreatureAccess a{};
        a.resolve = [](uint64_t id) {
            return creature != nullptr && id == creature->objectId ? creature->Token() : engine.resolve(id);
        };
        a.controller = [](goSoldier* s) { return Ours(s) ? &creature->controller : engine.controller(s); };
        a.moveSystem = [](goSoldier* s) { return Ours(s) ? &creature->system : engine.moveSystem(s); };
        a.scriptContext = [](goSoldier* s) { return Ours(s) ? context : engine.scriptContext(s); };
        a.objectIdOfSystem = [](ms::MoveSystem* system) {
            return creature != nullptr && system == &creature->system ? creature->objectId
                                                                      : engine.objectIdOfSystem(system);
        };
        return a;
    }

    /// The effect player's creature questions the game answers of real creatures only: the
    /// stand-in is not the player, names no package of its own and has no emitter or attachment.
    static inline EffectPlayServices enginePlay{};
    /// For a check that makes its creature without effect-play answers of its own: installs them
    /// over the game's while the stand-in lives; PutBackPlay restores the game's.
    static inline EffectPlayServices savedPlay{};
    static void AnswerPlay() {
        savedPlay = EffectPlay();
        EffectPlayServices p = savedPlay;
        AnswerForTheCreature(&p);
        EffectPlay_Install(&p);
    }
    static void PutBackPlay() { EffectPlay_Install(&savedPlay); }
    static void AnswerForTheCreature(EffectPlayServices* p) {
        enginePlay = *p;
        p->isPlayer = [](goSoldier* s) {
            return !Ours(s) && enginePlay.isPlayer != nullptr && enginePlay.isPlayer(s);
        };
        p->resolveSpawnWad = [](int32_t code, goSoldier* s, wadContext* given) {
            if (Ours(s) || enginePlay.resolveSpawnWad == nullptr) return given;
            return enginePlay.resolveSpawnWad(code, s, given);
        };
        p->postOnCreature = [](goSoldier* s, uint64_t event, const char* emitter, int32_t flag) {
            if (!Ours(s) && enginePlay.postOnCreature != nullptr)
                enginePlay.postOnCreature(s, event, emitter, flag);
        };
        // No attachments, packages or foes: it passes the visibility bits as every creature did.
        p->attachmentObject = [](goSoldier* s, uint64_t name, int32_t side) -> goGameObject* {
            return Ours(s) || enginePlay.attachmentObject == nullptr
                       ? nullptr
                       : enginePlay.attachmentObject(s, name, side);
        };
        p->hasChainedAttachment = [](goSoldier* s) {
            return !Ours(s) && enginePlay.hasChainedAttachment != nullptr &&
                   enginePlay.hasChainedAttachment(s);
        };
        p->matchesEffectFilter = [](goSoldier* s, uint8_t bits) {
            return Ours(s) || enginePlay.matchesEffectFilter == nullptr ||
                   enginePlay.matchesEffectFilter(s, bits);
        };
        p->creaturePackages = [](goSoldier* s, goGameObject* parent, wadContext** out, int32_t capacity) {
            return Ours(s) || enginePlay.creaturePackages == nullptr
                       ? 0
                       : enginePlay.creaturePackages(s, parent, out, capacity);
        };
    }
};
