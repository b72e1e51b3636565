#include "app/services/creatures/effect_services.h"

#include "app/services/creatures/effect_clients.h"
#include "app/streaming/companion.h"
#include "app/streaming/wad_stream.h"
#include "core/math/vec4.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/interaction/creature_attach.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"
#include "lua/api/audio/material_fx_actions.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "script/effects/effect_nodes.h"
#include "script/effects/effect_play.h"

#include <algorithm>

namespace {

goGameObject* EffectObjectOf(goSoldier* creature) {
    return creature != nullptr ? creature->gameObject : nullptr;
}

uint64_t EffectObjectIdOf(goSoldier* creature) {
    goGameObject* object = EffectObjectOf(creature);
    return object != nullptr ? GameObjectId_Of(object) : 0;
}

// The current package's chain first, then the permanent package: a node made in a level's script
// context runs with the level current, whose chain does not reach the permanent package's effects.
const svrClientParm* EffectFindResident(uint64_t hash, wadContext** package) {
    *package = nullptr;
    if (const auto* found = static_cast<const svrClientParm*>(wadLookupByHash(hash))) return found;
    wadContext* permanent = WadStream_PermContext();
    const auto* found = permanent != nullptr
                            ? static_cast<const svrClientParm*>(wadContext::LookupByHash(permanent, hash))
                            : nullptr;
    if (found != nullptr) *package = permanent;
    return found;
}

goSoldier* EffectPlayer() {
    return g_player != nullptr ? g_player->creature : nullptr;
}

bool EffectIsPlayer(goSoldier* creature) {
    return creature != nullptr && creature->brain != nullptr && creature->brain->AsPlayer() != nullptr;
}

wadContext* EffectResolveSpawnWad(int32_t code, goSoldier* creature, wadContext* given) {
    return ResolveSpawnWad(code, static_cast<const goCreature*>(creature), given);
}

const svrClientParm* EffectFindInPackage(wadContext* package, uint64_t hash) {
    return static_cast<const svrClientParm*>(wadContext::LookupByHash(package, hash));
}

// The same post as a sound on the effect's own object: the named emitter, else the default one.
void EffectPostOnCreature(goSoldier* creature, uint64_t eventHash, const char* emitterName, int32_t flag) {
    if (goClient* emitter = goCreature_FindSoundEmitterByName(creature, emitterName))
        sndEmitter_PostEvent(emitter, eventHash, flag);
}

} // namespace

void EffectServices_FireMfxTrigger(const EffectMfxTrigger& t) {
    MaterialFxTrigger trigger;
    Vec4_Store(t.start, trigger.start);
    Vec4_Store(t.end, trigger.end);
    trigger.start[3] = trigger.end[3] = 1.0f;
    trigger.collisionFilter = t.categories;
    trigger.object = t.source;
    trigger.skipOwnBodies = true;
    trigger.surfaceOverride = uint32_t(std::clamp<int32_t>(t.joint, -1, 0x7FFF));
    for (int i = 0; i < 6; ++i) trigger.switches[i] = int16_t(t.switches[i]);
    trigger.effectName = t.fxName;
    trigger.decalName = t.decalName;
    trigger.orientation = t.orientation;
    trigger.decalSizeMin = t.decalSizeMin;
    trigger.decalSizeMax = t.decalSizeMax;
    trigger.decalDuration = t.decalDuration;
    (void)trigger.Execute();
}

void EffectServices_Install() {
    EffectPlayServices play = EffectPlay();
    play.creatureOf = &goSoldier_OfObject;
    play.objectOf = &EffectObjectOf;
    play.objectIdOf = &EffectObjectIdOf;
    play.findResident = &EffectFindResident;
    play.player = &EffectPlayer;
    play.isPlayer = &EffectIsPlayer;
    play.resolveSpawnWad = &EffectResolveSpawnWad;
    play.findInPackage = &EffectFindInPackage;
    play.postOnCreature = &EffectPostOnCreature;
    EffectPlay_Install(&play);
    EffectNodeServices nodes = EffectNodes();
    nodes.executeMfxTrigger = &EffectServices_FireMfxTrigger;
    EffectNodes_Install(&nodes);
    EffectClients_InstallGame();
}
