// The effect players' and the effect nodes' part in the running game: a target object's creature
// (its own, its holder's, else up its attachment parents) and a creature's object, message lists,
// attachment objects, chained test, visibility filter and packages for the players
// (script/effects/effect_play.h), and the effect nodes' material-effect trigger, fired through the
// material-effect module's queues, attachment objects, decay resource and particle-spawn registry. The rest
// of both tables is left as the effect modules answer it (app/seams.cpp); the effect objects' clients are
// handed to the monitor (effect_clients.h). Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

class goGameObject;
class goSoldier;
class wadContext;
struct EffectMfxTrigger;
struct EffectNodeServices;
namespace msg {
struct ListenerList;
}

/// Puts the entries in, keeping whatever else is installed; the gameplay start-up calls it.
void EffectServices_Install();
/// What "SCR_MFXTrigger" fires: its ray cast past its own object's bodies; at a hit its switches,
/// effect and decal are filed with the material-effect module.
void EffectServices_FireMfxTrigger(const EffectMfxTrigger& trigger);

/// The nodes' particle-spawn registry entries: membership, count, add and remove over the real
/// registry by the objects' ids (an object without one is never a member), and the spawn
/// reference through SetParticleSpawnParameters.
void EffectServices_FillRegistry(EffectNodeServices* nodes);

/// The creature's own message list (goSoldier::messageListeners); null for no creature.
msg::ListenerList* EffectServices_Listeners(goSoldier* creature);
/// The object of the creature's first attachment whose object's record name or definition
/// AttachName is the hash; without a hash, its attachment on the side (1 left, 2 right); null.
goGameObject* EffectServices_AttachmentObject(goSoldier* creature, uint64_t nameHash, int32_t side);
/// Whether one of its attachments is a throwable (type 1) of the chained kind.
bool EffectServices_HasChainedAttachment(goSoldier* creature);
/// The effect nodes' eVisibility rule: kVLocal, then kVHostile for a creature hostile to the
/// player's team (kVFriendly for any other), then kVLastAttacker when the player hit it last
/// (kVNonLastAttacker otherwise). Not the AI's filter of the same name, whose bits differ.
bool EffectServices_MatchesVisibility(goSoldier* creature, uint8_t visibility);
/// The creature's packages in effect lookup order, each once: the parent object's pool's, its
/// own, the active streamed ones, its object's pool's. Answers how many it wrote.
int32_t EffectServices_CreaturePackages(goSoldier* creature, goGameObject* parent, wadContext** out,
                                        int32_t capacity);
