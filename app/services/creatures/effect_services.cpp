/*
 * Answers the effect scripts' questions about creatures, attachments and packages and carries out
 * their requests, through two hook tables: one for playing effects, one for the effect nodes.
 * EffectServices_Install copies each table in place, sets its own entries and installs the result,
 * so entries set elsewhere survive, and then installs the client hooks. A missing creature or
 * object is often an ordinary input, answered with null, zero or false. The effect registry and
 * the particle spawn parameters know objects by id, with 0 meaning no object.
 */
#include "app/services/creatures/effect_services.h"

#include "app/services/creatures/effect_clients.h"
#include "app/streaming/companion.h"
#include "app/streaming/wad_stream.h"
#include "core/math/vec4.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/interaction/creature_attach.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/seams.h"
#include "gameplay/weapons/fx_registry/fx_object_registry.h"
#include "gameplay/weapons/hand.h"
#include "gameplay/weapons/throwable.h"
#include "lua/api/audio/material_fx_actions.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "script/effects/effect_nodes.h"
#include "script/effects/effect_play.h"
#include "script/msg_listener.h"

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
    // A find here leaves *package null, so a result with a null package means the current chain
    // supplied it. Only a find in the permanent package names its context; if both lookups fail,
    // the result and the package are null.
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
    // Decided by the creature's brain and not by comparing it with g_player's creature, so the
    // answer does not depend on g_player being set.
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
    // If the lookup finds no emitter, the event is dropped without a sound or an error.
    if (goClient* emitter = goCreature_FindSoundEmitterByName(creature, emitterName))
        sndEmitter_PostEvent(emitter, eventHash, flag);
}

// A weapon or prop hanging from a creature plays for that creature.
goSoldier* EffectCreatureOf(goGameObject* object) {
    // The walk starts at the object itself and the nearest creature wins. For a blade parented to
    // a creature's body, the first pass tests the blade and the second finds the body; a creature
    // that is itself parented to another still resolves to itself.
    for (goGameObject* o = object; o != nullptr; o = o->Parent())
        if (goSoldier* creature = goSoldier_OfObject(o)) return creature;
    return nullptr;
}

bool EntryIsChained(const attachment::tAttachment* a) {
    // The kind has to be tested before the cast, since the entry is read as a throwable's data
    // only on the strength of that kind.
    if (a->kind != attachment::eKind::kThrowable || a->entry == nullptr) return false;
    return static_cast<const dc::tAttachments_tThrowable*>(a->entry)->SubType == attachment::kThrowChained;
}

bool PackageActive(const wadContext* package) {
    // Either flag alone rules a package out, so one that is still loading or already asked to
    // unload is not offered for lookups.
    return package != nullptr && (package->wadFlags & (kWadFlagLoading | kWadFlagUnloadRequested)) == 0;
}

void AddPackage(wadContext* package, wadContext** out, int32_t capacity, int32_t* count) {
    // Keeps the list free of nulls and duplicates and in the order of first insertion. With A and
    // B in the list, adding A again leaves the count at 2 and A in front; once the list is full,
    // further packages are ignored.
    if (package == nullptr || *count >= capacity) return;
    for (int32_t i = 0; i < *count; ++i)
        if (out[i] == package) return;
    out[(*count)++] = package;
}

bool EffectHasAttachmentSystem(goSoldier* creature) {
    return attachment::AttachmentSystem_Of(creature) != nullptr;
}

// Collected first: a throwable's let-go takes its set off the owner while the walk runs.
void EffectDetachAttachmentsOf(goSoldier* creature, goGameObject* child) {
    const attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(creature);
    if (system == nullptr || child == nullptr) return;
    // The fixed buffer avoids an allocation and bounds one call to 32 hands. Attachments that hold
    // the child but are not hands are left alone by the dynamic_cast.
    constexpr int32_t kMaxHands = 32;
    attachment::tHand* hands[kMaxHands];
    int32_t count = 0;
    system->ForEach(0, [&](attachment::tAttachment* a) {
        if (a->object == child && count < kMaxHands)
            if (auto* hand = dynamic_cast<attachment::tHand*>(a)) hands[count++] = hand;
    });
    for (int32_t i = 0; i < count; ++i) hands[i]->DetachToWorld();
}

void EffectEnableAttachmentSystem(goSoldier* creature, bool enabled) {
    if (creature != nullptr) creature->EnableAttachmentSystem(enabled);
}

// An attachment without an object takes no place: the node would skip it.
int32_t EffectAttachmentObjects(goSoldier* creature, goGameObject** out, int32_t capacity) {
    const attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(creature);
    if (system == nullptr || out == nullptr || capacity <= 0) return 0;
    int32_t count = 0;
    system->ForEach(0, [&](attachment::tAttachment* a) {
        // The walk goes on after the array is full, but the count never passes the capacity. An
        // object carried by two attachments is listed twice, as nothing here removes duplicates.
        if (a->object != nullptr && count < capacity) out[count++] = a->object;
    });
    return count;
}

// The permanent package first, then the package of the creature object's pool.
const svrClientParm* EffectFindDecayResource(goSoldier* creature, uint64_t hash, wadContext** package) {
    *package = nullptr;
    // The array order is the search order. A creature without an object gives a null second entry,
    // so only the permanent package is searched. Unlike in EffectFindResident, each find names its
    // package.
    wadContext* packages[2] = {WadStream_PermContext(),
                               EffectObjectOf(creature) != nullptr
                                   ? goGameObject_GetPackageContext(EffectObjectOf(creature))
                                   : nullptr};
    for (wadContext* p : packages) {
        if (p == nullptr) continue;
        if (const auto* found = static_cast<const svrClientParm*>(wadContext::LookupByHash(p, hash))) {
            *package = p;
            return found;
        }
    }
    return nullptr;
}

uint64_t EffectIdOf(const goGameObject* object) {
    return object != nullptr ? GameObjectId_Of(object) : 0;
}

void EffectSetSpawnReference(goGameObject* object, float reference, float range, bool raw) {
    // An object with id 0 is skipped, so the parameters are never filed under the id that means no
    // object.
    if (const uint64_t id = EffectIdOf(object)) SetParticleSpawnParameters(id, reference, range, raw);
}

bool EffectRegistryHas(const goGameObject* object) {
    const uint64_t id = EffectIdOf(object);
    // The entry only receives the lookup's output and is thrown away; the question is just whether
    // one exists.
    FxObjectEntry entry;
    return id != 0 && FxObjectRegistry_FindBudget(id, false, &entry);
}

int32_t EffectRegistryCount() {
    return FxObjectRegistry_Get(false).count;
}

void EffectRegistryAdd(goGameObject* target, goGameObject* effect) {
    const uint64_t id = EffectIdOf(target);
    // The entry is keyed by the target, and only the target's id is tested: with a null effect the
    // call still goes through, with 0 as the effect's id.
    if (id != 0) FxObjectRegistry_Add(id, EffectIdOf(effect));
}

void EffectRegistryRemove(goGameObject* target) {
    if (const uint64_t id = EffectIdOf(target)) FxObjectRegistry_Remove(id);
}

} // namespace

msg::ListenerList* EffectServices_Listeners(goSoldier* creature) {
    // The list is a member of the creature, so the pointer is good only as long as the creature
    // is.
    return creature != nullptr ? &creature->messageListeners : nullptr;
}

goGameObject* EffectServices_AttachmentObject(goSoldier* creature, uint64_t nameHash, int32_t side) {
    const attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(creature);
    if (system == nullptr) return nullptr;
    // A name takes precedence over the side, and a name that matches nothing returns null without
    // falling back to the side.
    if (nameHash != 0) {
        goGameObject* found = nullptr;
        system->ForEach(0, [&](attachment::tAttachment* a) {
            if (found != nullptr || a->object == nullptr) return;
            const goInstanceRecord* data = goRecord_AsInstance(a->object->parameters);
            // Either name will do: the one in the object's instance record or the attach name in
            // the attachment's data. Attachments without an object are skipped above, and the
            // first match in the walk's order is kept.
            if ((data != nullptr && data->nameHash == nameHash) ||
                (a->entry != nullptr && a->entry->AttachName == nameHash))
                found = a->object;
        });
        return found;
    }
    // Only sides 1 and 2 stand for a throwable kind; with no name and any other side, such as 0,
    // the answer is null.
    if (side == 1 || side == 2) {
        const attachment::tAttachment* a = system->FindThrowableByKind(uint8_t(side));
        return a != nullptr ? a->object : nullptr;
    }
    return nullptr;
}

bool EffectServices_HasChainedAttachment(goSoldier* creature) {
    const attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(creature);
    // Once true the flag stays true: the walk visits the remaining attachments, but the short
    // circuit stops testing them.
    bool chained = false;
    if (system != nullptr)
        system->ForEach(0, [&](attachment::tAttachment* a) { chained = chained || EntryIsChained(a); });
    return chained;
}

bool EffectServices_MatchesVisibility(goSoldier* creature, uint8_t visibility) {
    // Three tests must all pass: the local bit, the bit for hostile or friendly, and the bit for
    // last hit by the player or not. A mask of kVLocal, kVHostile and kVLastAttacker accepts a
    // hostile creature whose last attacker is the player and refuses the same creature before the
    // player has hit it. Setting both bits of a pair makes that test pass for everyone.
    if ((visibility & kVLocal) == 0) return false;
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    // The player's own creature, a null creature and the case without a player all count as
    // friendly.
    const bool hostile = creature != nullptr && hero != nullptr && creature != hero &&
                         Faction_IsHostile(Creature_Team(creature), Creature_Team(hero));
    if ((visibility & (hostile ? kVHostile : kVFriendly)) == 0) return false;
    // A null creature or a missing player counts as not hit by the player, so such a case needs
    // the kVNonLastAttacker bit.
    const bool byPlayer = creature != nullptr && hero != nullptr && creature->GetLastAttacker() == hero;
    return (visibility & (byPlayer ? kVLastAttacker : kVNonLastAttacker)) != 0;
}

int32_t EffectServices_CreaturePackages(goSoldier* creature, goGameObject* parent, wadContext** out,
                                        int32_t capacity) {
    if (creature == nullptr || out == nullptr || capacity <= 0) return 0;
    int32_t count = 0;
    // The order of the calls below is the order of the list: the parent's package, the creature's
    // data package, the active levels, then the package of the creature's object. With a capacity
    // of 2 and two different packages at the front, no level gets a place.
    wadContext* parentPool = parent != nullptr ? goGameObject_GetPackageContext(parent) : nullptr;
    wadContext* own = creature->GetDataContext();
    AddPackage(parentPool, out, capacity, &count);
    AddPackage(own, out, capacity, &count);
    for (WadLevelSlot* slot = WadStream_FirstSlot(); slot != nullptr; slot = WadStream_NextSlot(slot))
        if (PackageActive(slot->context)) AddPackage(slot->context, out, capacity, &count);
    AddPackage(goGameObject_GetPackageContext(creature->gameObject), out, capacity, &count);
    return count;
}

void EffectServices_FireMfxTrigger(const EffectMfxTrigger& t) {
    MaterialFxTrigger trigger;
    Vec4_Store(t.start, trigger.start);
    Vec4_Store(t.end, trigger.end);
    // The fourth component is set to 1 to mark both ends as points, whatever the incoming vectors
    // carried there.
    trigger.start[3] = trigger.end[3] = 1.0f;
    trigger.collisionFilter = t.categories;
    trigger.object = t.source;
    trigger.skipOwnBodies = true;
    // The clamp comes before the conversion to unsigned. A joint of 40000 becomes 32767, while -1
    // and anything below it become 0xFFFFFFFF.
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

void EffectServices_FillRegistry(EffectNodeServices* nodes) {
    // Writes only these five entries into the caller's table and installs nothing, so they take
    // effect once the caller installs that table.
    nodes->setParticleSpawnReference = &EffectSetSpawnReference;
    nodes->registryHas = &EffectRegistryHas;
    nodes->registryCount = &EffectRegistryCount;
    nodes->registryAdd = &EffectRegistryAdd;
    nodes->registryRemove = &EffectRegistryRemove;
}

void EffectServices_Install() {
    EffectPlayServices play = EffectPlay();
    play.creatureOf = &EffectCreatureOf;
    play.objectOf = &EffectObjectOf;
    play.objectIdOf = &EffectObjectIdOf;
    play.findResident = &EffectFindResident;
    play.player = &EffectPlayer;
    play.isPlayer = &EffectIsPlayer;
    play.resolveSpawnWad = &EffectResolveSpawnWad;
    play.findInPackage = &EffectFindInPackage;
    play.postOnCreature = &EffectPostOnCreature;
    play.listeners = &EffectServices_Listeners;
    play.attachmentObject = &EffectServices_AttachmentObject;
    play.hasChainedAttachment = &EffectServices_HasChainedAttachment;
    play.matchesEffectFilter = &EffectServices_MatchesVisibility;
    play.creaturePackages = &EffectServices_CreaturePackages;
    EffectPlay_Install(&play);
    EffectNodeServices nodes = EffectNodes();
    nodes.executeMfxTrigger = &EffectServices_FireMfxTrigger;
    nodes.hasAttachmentSystem = &EffectHasAttachmentSystem;
    nodes.detachAttachmentsOf = &EffectDetachAttachmentsOf;
    nodes.enableAttachmentSystem = &EffectEnableAttachmentSystem;
    nodes.attachmentObjects = &EffectAttachmentObjects;
    nodes.findDecayResource = &EffectFindDecayResource;
    // Has to come before the install below, because it fills the local table that is handed over
    // there.
    EffectServices_FillRegistry(&nodes);
    EffectNodes_Install(&nodes);
    EffectClients_InstallGame();
}
