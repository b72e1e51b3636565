/*
 * Turns sound definitions into calls on the sound kit or on one of the creature's emitters. Each
 * Activate resolves its names against the definition's package, finds an emitter where the call
 * needs one, and makes the call. No emitter is kept between calls, so a Deactivate that needs one
 * looks it up again. The switch and the event can go to a named emitter, the game parameter goes
 * to the default one, and the global state uses none.
 */
#include "gameplay/pickups/features/sound_features.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/interaction/creature_attach.h"
#include "gameplay/pickups/pickups_host.h"
#include "shim/soundkit/soundkit.h"
#include "sound/emitter.h"

namespace pickup {

namespace {

/// A name of the definition's package: null unless it ends inside that package, or when empty.
const char* SoundNameOf(const void* definition, const char* name) {
    if (name == nullptr) return nullptr;
    // Empty text becomes null here, so callers have a single test for "no usable name".
    const char* text = Pickups_ViewOf(definition).Text(name);
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

// The cast is unchecked: it relies on the clients that SoundFeature_Emitter returns being
// WwiseEmitter objects.
sound::wwise::WwiseEmitter* AsEmitter(goClient* client) {
    return static_cast<sound::wwise::WwiseEmitter*>(client);
}

/// The definition's emitter: a name that does not read as package text gives none rather than
/// the default emitter.
sound::wwise::WwiseEmitter* EmitterOf(goSoldier* creature, const void* definition, const char* emitterName) {
    // A null emitterName stays null and so selects the default emitter. Text that resolves but is
    // empty does the same, because SoundFeature_Emitter tests the first character.
    const char* name = emitterName != nullptr ? Pickups_ViewOf(definition).Text(emitterName) : nullptr;
    if (emitterName != nullptr && name == nullptr) return nullptr;
    goClient* client = SoundFeature_Emitter(creature, name);
    return client != nullptr ? AsEmitter(client) : nullptr;
}

} // namespace

goClient* SoundFeature_Emitter(goSoldier* creature, const char* emitterName) {
    if (creature == nullptr) return nullptr;
    if (emitterName == nullptr || emitterName[0] == '\0') return creature->defaultSoundEmitter;
    // The match is made on a hash of the name, not on the text itself.
    return goCreature_FindSoundEmitterByHash(creature, StringHash64NoCase(emitterName));
}

PlaySoundFeature::PlaySoundFeature(goSoldier* creature_, const dc::tPlaySoundFeature* definition_)
    : creature(creature_), definition(definition_) {}

bool PlaySoundFeature::Activate() {
    sound::wwise::WwiseEmitter* emitter = EmitterOf(creature, definition, definition->EmitterName);
    if (emitter == nullptr) return true;
    // With Name 0 no event is posted, yet the gain below is still set. RingOut is reduced to a
    // flag, so 5 is passed as 1.
    if (definition->Name != 0) emitter->PostEventByHash(definition->Name, 1, definition->RingOut != 0 ? 1 : 0);
    soundkit::SetRTPCValue("gain", definition->Gain, emitter->objectId);
    return true;
}

bool PlaySoundFeature::Deactivate() {
    // The emitter is looked up anew, so if the creature no longer has it there is nothing to stop
    // and the removal still succeeds.
    if (auto* emitter = EmitterOf(creature, definition, definition->EmitterName))
        emitter->StopEventByHash(definition->Name);
    return true;
}

SoundSetRTPCFeature::SoundSetRTPCFeature(goSoldier* creature_, const dc::tSoundSetRTPCFeature* definition_)
    : creature(creature_), definition(definition_) {}

namespace {

// Shared by Activate and Deactivate, which differ only in the value they pass. The null emitter
// name selects the default emitter.
void SetOnDefault(goSoldier* creature, const dc::tSoundSetRTPCFeature* definition, float value) {
    const char* name = SoundNameOf(definition, definition->RTPCName);
    auto* emitter = EmitterOf(creature, definition, nullptr);
    // Without the default emitter the value would reach every object: skipped instead.
    if (name != nullptr && emitter != nullptr) soundkit::SetRTPCValue(name, value, emitter->objectId);
}

} // namespace

bool SoundSetRTPCFeature::Activate() {
    SetOnDefault(creature, definition, definition->RTPCValue);
    return true;
}

bool SoundSetRTPCFeature::Deactivate() {
    SetOnDefault(creature, definition, 0.0f);
    return true;
}

SoundSetSwitchFeature::SoundSetSwitchFeature(goSoldier* creature_, const dc::tSoundSetSwitchFeature* definition_)
    : creature(creature_), definition(definition_) {}

bool SoundSetSwitchFeature::Activate() {
    const char* group = SoundNameOf(definition, definition->GroupName);
    const char* state = SoundNameOf(definition, definition->State);
    auto* emitter = EmitterOf(creature, definition, definition->EmitterName);
    // A missing state does not cancel the call: the group is set to an empty string. Only a
    // missing group or emitter skips it.
    if (emitter != nullptr && group != nullptr) emitter->SetSwitch(group, state != nullptr ? state : "");
    return true;
}

SoundSetStateFeature::SoundSetStateFeature(const dc::tSoundSetStateFeature* definition_) : definition(definition_) {}

bool SoundSetStateFeature::Activate() {
    const char* group = SoundNameOf(definition, definition->GroupName);
    const char* state = SoundNameOf(definition, definition->State);
    // Unlike the switch above, both names are required. The call carries no object, so the state
    // holds for the whole kit.
    if (group != nullptr && state != nullptr) soundkit::SetState(group, state);
    return true;
}

} // namespace pickup
