/*
 * Turns the tags carried by animation events into visible effects: spawned effects, surface events
 * found by a ray, material clips and swaps, and parameter changes on an object or its attached
 * items. AnimEffectTags_Update drives it: it clears the ignore-IK list, hands each event client's
 * frame events to AnimEffectTags_Apply, which picks the handler by tag type, and then advances the
 * running fades. Fades and decays outlast the event that began them, so they sit in fixed arrays
 * shared by the whole file and name their objects by id. Materials and decay state are reached
 * through installed hooks, and a step whose hook is null is skipped.
 */
#include "gameobjects/creatures/combat/anim_effect_tags.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_events.h"
#include "anim/anm_server.h"
#include "anim/tree/anm_player.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_query.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/combat/contact_effects.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/go_transform.h"
#include "render/fx/mfx/mfx_tables.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"
#include "script/effects/effect_monitor.h"
#include "script/effects/effect_nodes.h"
#include "script/effects/effect_play.h"
#include "script/script_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// AnimEffectTags_Apply compares a tag's type with these hashes; a type that matches none of them
// is ignored.
constexpr uint32_t kTagIgnoreIk = StringHash32("ignoreikfxtag");
constexpr uint32_t kTagCharacterFx = StringHash32("characterfxtag");
constexpr uint32_t kTagCharacterFxDecay = StringHash32("characterfxdecaytag");
constexpr uint32_t kTagFx = StringHash32("fxtag");
constexpr uint32_t kTagMaterialSwap = StringHash32("materialswaptag");
constexpr uint32_t kTagMaterialAnimation = StringHash32("materialanimationtag");
constexpr int32_t kMaterialAnimationPlayers = 512;
constexpr int32_t kParentSteps = 16; // attachment chains are short; a loop stops here

// One running change of an object's material parameters. The values in start are taken once, when
// the fade begins, so each update interpolates from fixed ends and rounding does not build up.
struct Fade {
    uint64_t object;
    CharacterFxTagData payload; // a copy: the animation's package may go first
    float elapsed;
    float duration;
    float start[32];
};
// A decay state to put back: previous is what the getter hook reported just before the tag changed
// it.
struct Decay {
    uint64_t object;
    const CharacterFxDecayTagData* payload; // only compared: the tag's end names its entries
    uint8_t previous;
};

// The live entries are the first g_fadeCount ones. Their order is not kept, because a removal
// moves the last entry into the gap.
Fade g_fades[kCharacterFxFades];
int32_t g_fadeCount = 0;
Decay g_decays[kCharacterFxDecays];
int32_t g_decayCount = 0;
CharacterFxDecayHooks g_decayHooks{};
MaterialSwapTagHooks g_swapHooks{};

// Groups count from 1, so 0 is refused as well. Whatever sets parameters or stores a fade checks
// this before the group reaches MaterialFxGroupOffset.
bool TagGroupValid(uint8_t group) {
    return group >= 1 && group <= kCharacterFxGroups;
}
// NaN needs its own test, since std::clamp compares and would hand it back unchanged.
float TagClamp01(float v) {
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}
// Without a getter the parameter reads as 0, so a fade then starts from 0.
float TagGetParam(goGameObject* object, uint8_t group, int32_t i) {
    const auto get = EffectNodes().getFxParam;
    return get != nullptr ? get(object, MaterialFxGroupOffset(group), i) : 0.0f;
}
// Values are clamped on the way out: a target of 1.5 is written as 1.
void TagSetParam(goGameObject* object, uint8_t group, int32_t i, float value) {
    if (const auto set = EffectNodes().setFxParam)
        set(object, MaterialFxGroupOffset(group), i, TagClamp01(value));
}

void TagRemoveFade(int32_t i) {
    g_fades[i] = g_fades[--g_fadeCount];
}

} // namespace

void CharacterFxDecay_InstallHooks(const CharacterFxDecayHooks* hooks) {
    g_decayHooks = hooks != nullptr ? *hooks : CharacterFxDecayHooks{};
}

// Writes the target at once to each parameter whose mask bit is set; a mask of 0x5 changes
// parameters 0 and 2 and leaves the rest alone.
void CharacterFx_SetNow(goGameObject* object, const CharacterFxTagData& payload) {
    if (object == nullptr || !TagGroupValid(payload.group)) return;
    for (int32_t i = 0; i < 32; ++i)
        if ((payload.mask >> i) & 1u) TagSetParam(object, payload.group, i, payload.target);
}

bool CharacterFx_StartFade(goGameObject* object, const CharacterFxTagData& payload, float duration) {
    // A fade finds its object again by id: one without an id could never be advanced.
    const uint64_t id = object != nullptr ? GameObjectId_Of(object) : 0;
    // With the array full the request is refused and nothing is written to the object, not even
    // the target value.
    if (id == 0 || !TagGroupValid(payload.group) || g_fadeCount >= kCharacterFxFades) return false;
    Fade& fade = g_fades[g_fadeCount++];
    fade.object = id;
    fade.payload = payload;
    fade.elapsed = 0.0f;
    fade.duration = duration;
    // Reads all 32 values whatever the mask says; the update later uses those of the masked
    // parameters.
    for (int32_t i = 0; i < 32; ++i) fade.start[i] = TagGetParam(object, payload.group, i);
    return true;
}

// Moves each fade on by dt and writes the masked parameters. With start 0.2, target 1, duration 2
// and 0.5 elapsed, t is 0.25 and the value written is 0.2 + 0.25 * 0.8 = 0.4.
void CharacterFx_UpdateFades(float dt) {
    for (int32_t i = 0; i < g_fadeCount;) {
        Fade& fade = g_fades[i];
        goGameObject* object = GameObjectId_Resolve(fade.object);
        if (object == nullptr) {
            TagRemoveFade(i); // the slot is visited again: the last entry moved into it
            continue;
        }
        fade.elapsed += dt;
        // A duration that is zero, negative or NaN gives t = 1, so such a fade ends on its first
        // update instead of dividing by it.
        const float t = fade.duration > 0.0f ? TagClamp01(fade.elapsed / fade.duration) : 1.0f;
        const CharacterFxTagData& p = fade.payload;
        for (int32_t g = 0; g < 32; ++g)
            if ((p.mask >> g) & 1u)
                TagSetParam(object, p.group, g, fade.start[g] + t * (p.target - fade.start[g]));
        // Tested after the write, so the end value reaches the object before the entry goes.
        if (t >= 1.0f)
            TagRemoveFade(i);
        else
            ++i;
    }
}

int32_t CharacterFx_FadeCount() {
    return g_fadeCount;
}

// Sets the object's decay state to the inverse of the payload's: state 0 sets 1, any other state
// sets 0. What was there before is kept for CharacterFxDecay_End.
void CharacterFxDecay_Begin(goGameObject* object, const CharacterFxDecayTagData* payload, float duration) {
    if (object == nullptr || payload == nullptr || g_decayHooks.set == nullptr) return;
    uint8_t previous = 0;
    // Must be read before the set below, or the new value would be remembered as the old one.
    const bool had = g_decayHooks.get != nullptr && g_decayHooks.get(object, &previous);
    g_decayHooks.set(object, uint8_t(payload->state == 0 ? 1 : 0));
    const uint64_t id = GameObjectId_Of(object);
    // An entry is made only if there is something to restore and a later end to restore it at.
    // Otherwise the new state simply stays.
    if (had && id != 0 && duration > 0.0f && g_decayCount < kCharacterFxDecays)
        g_decays[g_decayCount++] = Decay{id, payload, previous};
}

void CharacterFxDecay_End(const CharacterFxDecayTagData* payload) {
    for (int32_t i = 0; i < g_decayCount;) {
        if (g_decays[i].payload != payload) {
            ++i;
            continue;
        }
        // An entry whose object no longer resolves is dropped without calling the hook. The index
        // stays put after a removal, because the last entry has moved into this slot.
        goGameObject* object = GameObjectId_Resolve(g_decays[i].object);
        if (object != nullptr && g_decayHooks.set != nullptr) g_decayHooks.set(object, g_decays[i].previous);
        g_decays[i] = g_decays[--g_decayCount];
    }
}

int32_t CharacterFxDecay_Count() {
    return g_decayCount;
}

// Forgets the entries without finishing them: parameters stay where their fades had brought them,
// and decay states are not put back.
void CharacterFx_ResetAll() {
    g_fadeCount = g_decayCount = 0;
}

// Climbs from the object through its transform parents to the first one with a creature
// controller, so a tag played on a held item finds its holder. At most 16 objects are looked at,
// the given one included; null when none qualifies.
goSoldier* AnimEffectTags_CreatureOf(goGameObject* object) {
    for (int32_t step = 0; object != nullptr && step < kParentSteps; ++step) {
        // The kind check is what makes the downcast valid.
        if (object->controller != nullptr && object->controller->kind == kGoControllerCreature)
            return static_cast<goSoldier*>(object->controller);
        const goTransformNode& node = object->transform.node;
        object = node.kind == kTransformParentObject ? node.parent : nullptr;
    }
    return nullptr;
}

namespace {

// The creature's attached items a payload selects: mode 1 every one, mode 2 those held in the
// hand (0x2000), mode 3 the one whose object name hash or weapon id is the item id.
int32_t SelectedItems(goGameObject* object, uint8_t mode, uint64_t itemId, goGameObject** out,
                      int32_t capacity) {
    // Mode 0 and unknown modes select nothing, which leaves a tag with just the object itself if
    // its payload asks for that.
    if (mode < 1 || mode > 3) return 0;
    goSoldier* creature = AnimEffectTags_CreatureOf(object);
    attachment::AttachmentSystem* system =
        creature != nullptr ? attachment::AttachmentSystem_Of(creature) : nullptr;
    int32_t n = 0;
    for (attachment::AttachmentIter it = attachment::AttachmentIter_Begin(system, 0);
         !it.AtEnd() && n < capacity; it.Next()) {
        const attachment::tAttachment* item = it.Current();
        if (item->object == nullptr) continue;
        bool selected = mode == 1;
        if (mode == 2) selected = (item->modeFlags & attachment::kAttachmentModeInHand) != 0;
        if (mode == 3) {
            // The instance record can be null, so the name test is skipped then and the weapon id
            // alone may still match.
            const goInstanceRecord* record = goRecord_AsInstance(item->object->parameters);
            selected = (record != nullptr && record->nameHash == itemId) ||
                       (item->entry != nullptr && item->entry->WeaponName == itemId);
        }
        if (selected) out[n++] = item->object;
    }
    return n;
}
// Callers that also add the object itself size their arrays one larger than this, so a full
// selection of 16 still leaves room for it.
constexpr int32_t kSelectedItems = 16;

/// The creature's item of the id (its object's name hash or its weapon id), else the object.
goGameObject* TagTarget(goGameObject* object, uint64_t itemId) {
    // Id 0 stands for the object itself. A nonzero id that matches no attached item yields null,
    // and the tag handlers then do nothing rather than fall back to the object.
    if (itemId == 0) return object;
    goGameObject* item = nullptr;
    return SelectedItems(object, 3, itemId, &item, 1) == 1 ? item : nullptr;
}

// Carries the search through the ForEachContext callback: hash and skip go in, found and package
// come out. The package given in skip has been searched already.
struct TemplateSearch {
    uint64_t hash;
    const wadContext* skip;
    const void* found;
    wadContext* package;
};

// The trigger parameters an effect tag's events carry (those of a material-effect trigger's
// decal: duration 20, size 1 to 1).
constexpr float kFxTagTrigger[3] = {20.0f, 1.0f, 1.0f};
// While this is null, FxTag_Events uses mfx_FindSwitchIndex.
FxTagEventLookupFn g_eventLookup = nullptr;

} // namespace

// Searches the object's own package first, then the current lookup, then the other loaded
// packages, so a name found in several resolves to the nearest. The package that held the record
// is returned too, because the spawn has to run with it current.
const void* FindEffectTemplate(const goGameObject* object, uint64_t hash, wadContext** package) {
    *package = nullptr;
    if (hash == 0) return nullptr;
    wadContext* own = object != nullptr ? goGameObject_GetPackageContext(object) : nullptr;
    if (own != nullptr)
        if (const void* found = wadContext::LookupByHash(own, hash)) {
            *package = own;
            return found;
        }
    if (const void* found = wadLookupByHash(hash)) {
        *package = wadCurrentContext();
        return found;
    }
    wadServer* server = wadServer_Get();
    if (server == nullptr) return nullptr;
    TemplateSearch search{hash, own, nullptr, nullptr};
    server->ForEachContext(
        [](wadContext* wad, void* user) {
            auto* s = static_cast<TemplateSearch*>(user);
            // Returning true goes on to the next package; false, once a record is found, ends the
            // walk.
            if (wad == s->skip || (wad->wadFlags & kWadFlagKeepHeap) != 0) return true;
            s->found = wadContext::LookupByHash(wad, s->hash);
            if (s->found == nullptr) return true;
            s->package = wad;
            return false;
        },
        &search);
    *package = search.package;
    return search.found;
}

namespace {

// Starts the tag's effect on the target, either following the joint or left where the joint is
// now. Returns null when no package has the template or the spawn fails.
EffectMonitor* SpawnTagEffect(goGameObject* target, const FxTagData& payload, const Mat44& at,
                              int32_t joint) {
    wadContext* holder = nullptr;
    const auto* templateRecord =
        static_cast<const svrClientParm*>(FindEffectTemplate(target, payload.effect, &holder));
    if (templateRecord == nullptr) return nullptr;
    // The template may come from a package other than the target's, so its holder is made current
    // for the spawn, inside the scope that FxTag_Execute opened.
    ScriptContextScope effectPackage(svrGetServer(kSvrWadServerId), holder);
    EffectSpawnDesc desc;
    desc.templateRecord = templateRecord;
    // When attached, the parent supplies the position, so the local matrix is identity; using the
    // joint's matrix here would apply it twice. A negative joint index becomes 0xFFFF.
    if (payload.attachToJoint != 0) {
        desc.transform.node.AttachToObject(target, joint >= 0 ? uint16_t(joint) : uint16_t(0xFFFF));
        desc.transform.local = Mat44_Identity();
        desc.transform.node.Touch();
    } else {
        desc.transform.local = at;
    }
    EffectMonitor* monitor = SpawnEffectMonitor(&desc, /*forced=*/true);
    if (monitor == nullptr) return nullptr;
    // Registered with the target, which is the attached item when the payload names one, not the
    // object that played the animation.
    if (payload.keepWithObject != 0 && monitor->Object() != nullptr)
        if (const auto add = EffectNodes().registryAdd) add(target, monitor->Object());
    return monitor;
}

} // namespace

void FxTag_InstallEventLookup(FxTagEventLookupFn lookup) {
    g_eventLookup = lookup;
}

// Translates the payload's material-effect references into event numbers, packed at the front of
// out; empty or unresolved references leave no gap. Without either of the two low flag bits there
// are none, as the ray would have no filter.
int32_t FxTag_Events(const FxTagData& payload, int16_t out[3]) {
    if ((payload.flags & 0x3) == 0) return 0;
    const FxTagEventLookupFn lookup = g_eventLookup != nullptr ? g_eventLookup : &mfx_FindSwitchIndex;
    int32_t n = 0;
    for (uint64_t reference : payload.materialEffects) {
        if (reference == 0) continue;
        const int32_t event = lookup(reference);
        // 0 ends a request's list, so it can name no event either.
        if (event > 0 && event <= INT16_MAX) out[n++] = int16_t(event);
    }
    return n;
}

// Bit 0 adds 0x10002 and bit 1 adds 0x200, so both give 0x10202. Higher bits are masked off first:
// flags 0x5 act like 0x1.
uint32_t FxTag_EventFilter(uint8_t flags) {
    switch (flags & 0x3) {
    case 0x1:
        return 0x10002;
    case 0x3:
        return 0x10202;
    case 0x2:
        return 0x200;
    default:
        return 0;
    }
}

// Builds the segment to cast: the start lies offset along the chosen axis from the origin, and the
// end lies length further on. False means a degenerate axis or a result that is not finite; start
// and end may have been written by then and must not be used.
bool FxTag_EventRay(const FxTagData& payload, const Mat44& joint, Vec4 origin, Vec4* start, Vec4* end) {
    Vec4 axis;
    switch (payload.axisMask) {
    case 1:
    case 2:
    case 4:
        // The shift turns the single bit into a row index: 1, 2 and 4 give rows 0, 1 and 2.
        axis = joint.r[payload.axisMask >> 1];
        break;
    case 8:
    case 16:
    case 32:
        // The same three rows negated: 8, 16 and 32 shifted by 4 give 0, 1 and 2.
        axis = Vec4_Neg(joint.r[payload.axisMask >> 4]);
        break;
    case 64:
        axis = Vec4_Set(0, 1, 0, 0);
        break;
    default:
        // Taken for 0 and for combined bits as well, such as 3: the ray then points along world
        // -Y.
        axis = Vec4_Set(0, -1, 0, 0);
        break;
    }
    axis = Vec4_WithW(axis, 0.0f);
    // A scaled joint keeps its distances in world units.
    const float length = Vec4_GetX(Vec4_Length3(axis));
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(length > 1e-12f) || !std::isfinite(length)) return false;
    axis = Vec4_Scale(axis, 1.0f / length);
    *start = Vec4_Add(Vec4_WithW(origin, 1.0f), Vec4_Scale(axis, payload.offset));
    *end = Vec4_Add(*start, Vec4_Scale(axis, payload.length));
    float v[8];
    std::memcpy(v, start, 16);
    std::memcpy(v + 4, end, 16);
    // The payload's offset and length and the origin come in unchecked; this stops a NaN or
    // infinity from reaching the ray cast.
    for (float f : v)
        if (!std::isfinite(f)) return false;
    return true;
}

// Casts the tag's ray and, on a hit, queues one request holding the events for the surface struck.
// Returns false, with nothing queued, when the ray cannot be built or meets nothing.
bool FxTag_FireEvents(goGameObject* object, const FxTagData& payload, const Mat44& joint, int32_t jointIndex,
                      const int16_t* events, int32_t count) {
    if (object == nullptr || events == nullptr || count <= 0) return false;
    Vec4 origin = joint.r[3];
    // The origin joint replaces only the starting point; the axis still comes from the tag's own
    // joint. If it is missing the events are dropped, not fired from the wrong place.
    if (payload.originJoint != 0) {
        Mat44 at;
        int32_t index = -1;
        if (!Go_GetJointTransform(object, payload.originJoint, &at, &index)) return false;
        origin = at.r[3];
    }
    Vec4 start, end;
    if (!FxTag_EventRay(payload, joint, origin, &start, &end)) return false;

    // The ray of a material-effect trigger: its filter plus bit 15, radius 0. The object's own
    // bodies are left out: a foot's ray would otherwise meet its own leg.
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.CollidesWith = FxTag_EventFilter(payload.flags) | (1u << 15);
    filter.ExcludeGameObject = object;
    filter.excludeDescendants = 1;
    collision::QueryHit hit;
    if (!collision::RayCastBetween(start, end, &filter, &hit)) return false;

    mfxRequest request{};
    request.vectors[0] = Vec4_Set(hit.position[0], hit.position[1], hit.position[2], 1.0f);
    // Taken from the finished segment rather than the axis, so a negative payload length gives the
    // direction the ray really ran.
    const Vec4 along = Vec4_Sub(end, start);
    const float length = Vec4_GetX(Vec4_Length3(along));
    request.vectors[1] = length > 0.0f ? Vec4_WithW(Vec4_Scale(along, 1.0f / length), 0.0f) : Vec4_Zero();
    request.vectors[2] = Vec4_Set(kFxTagTrigger[0], kFxTagTrigger[1], kFxTagTrigger[2], 0.0f);
    request.source = GameObjectId_Of(object);
    // A hit on a body without an owner still counts; its target id is then 0.
    request.target = hit.client->owner != nullptr ? GameObjectId_Of(hit.client->owner) : 0;
    // The surface's id byte names its material, as a hit's and a blade's do.
    request.material = hit.attributes != nullptr ? uint64_t(hit.attributes[0]) : 0;
    request.joint = int16_t(jointIndex);
    for (int32_t i = 0; i < count && i < 3; ++i) (void)ContactEvents_Append(&request, events[i]);
    ContactEffects_Queue(request);
    return true;
}

// Runs the two independent halves of the tag, the spawned effect and the ray's events. The result
// speaks for the effect alone: null is also returned when events were queued but the payload names
// no effect.
EffectMonitor* FxTag_Execute(goGameObject* object, const FxTagData& payload) {
    if (object == nullptr) return nullptr;
    int16_t events[3];
    const int32_t eventCount = FxTag_Events(payload, events);
    if (payload.effect == 0 && eventCount == 0) return nullptr;
    // The object's own package answers its names while the tag runs.
    wadContext* package = goGameObject_GetPackageContext(object);
    ScriptContextScope current(svrGetServer(kSvrWadServerId), package);
    goGameObject* target = TagTarget(object, payload.itemId);
    Mat44 at;
    int32_t joint = -1;
    // Both halves need the joint, so a missing target or joint stops the whole tag.
    if (target == nullptr || !Go_GetJointTransform(target, payload.joint, &at, &joint)) return nullptr;
    EffectMonitor* monitor = payload.effect != 0 ? SpawnTagEffect(target, payload, at, joint) : nullptr;
    if (eventCount > 0) (void)FxTag_FireEvents(target, payload, at, joint, events, eventCount);
    return monitor;
}

// Plays the named animation on the target's animation client and returns how many players it
// started; 0 when the target, its client, its set or the animation is missing.
uint32_t MaterialAnimationTag_Execute(goGameObject* object, const MaterialAnimationTagData& payload) {
    goGameObject* target = nullptr;
    if (payload.targetKind == 1 || payload.targetKind == 2) {
        // Kinds 1 and 2 are passed on as the selection mode, any attached item or one held in the
        // hand. With a capacity of 1 the first match is used.
        if (SelectedItems(object, payload.targetKind, 0, &target, 1) != 1) target = nullptr;
    } else {
        target = TagTarget(object, payload.itemId);
    }
    anmClient* client = target != nullptr ? anmClient_OfObject(target) : nullptr;
    if (client == nullptr || client->set == nullptr) return 0;
    anmAnimLocation where{};
    if (!client->set->FindAnimLocation(&where, payload.animation)) return 0;
    anmPlayer* players[kMaterialAnimationPlayers];
    const uint32_t count = client->PlayAnim(int32_t(where.Packed()), players, kMaterialAnimationPlayers, true,
                                            true, -1.0f, kAnmCurveLinear);
    for (uint32_t i = 0; i < count; ++i) {
        anmPlayer* player = players[i];
        // A bad rate from the package would stall or run the clip away: the entry's rate stays.
        if (std::isfinite(payload.rate)) player->rate = payload.rate;
        // A held clip would sit on its last frame: it goes when it reaches it.
        if ((player->flags & kAnmPlayerHold) != 0) player->RemoveAfter(player->Duration() - player->time);
    }
    return count;
}

void MaterialSwapTag_InstallHooks(const MaterialSwapTagHooks* hooks) {
    g_swapHooks = hooks != nullptr ? *hooks : MaterialSwapTagHooks{};
}

// Records the payload's material on the target. A target without a creature controller gets it
// directly at level 1; for a creature it goes at level 0 to the skeleton's owner, or to the target
// when no owner is known.
void MaterialSwapTag_Execute(goGameObject* object, const MaterialSwapTagData& payload) {
    goGameObject* target = TagTarget(object, payload.itemId);
    if (target == nullptr || anmClient_OfObject(target) == nullptr) return;
    const auto record = [&](goGameObject* on, int32_t level) {
        if (g_swapHooks.record != nullptr) g_swapHooks.record(on, payload.materialHash, level);
    };
    goGameObjectController* controller = target->controller;
    if (controller == nullptr || controller->kind != kGoControllerCreature) {
        record(target, 1);
        return;
    }
    // The equipment's swaps first: the tag's own is recorded after them and so wins.
    if (g_swapHooks.refreshEquipment != nullptr)
        g_swapHooks.refreshEquipment(static_cast<goSoldier*>(controller));
    // A creature without a skeleton gets the equipment refresh above but no swap of its own.
    if (anmSkeleton* skeleton = target->skeleton) {
        goGameObject* owner =
            g_swapHooks.skeletonOwner != nullptr ? g_swapHooks.skeletonOwner(skeleton) : nullptr;
        record(owner != nullptr ? owner : target, 0);
        // Marked after the record is made, so whoever reacts to the mark finds the new swap in
        // place.
        if (g_swapHooks.markSkeleton != nullptr) g_swapHooks.markSkeleton(skeleton);
    }
}

// Dispatches one object's events by tag type. Effects, material clips, swaps and parameter changes
// act on the event that starts the tag, so a tag lasting many frames fires once.
void AnimEffectTags_Apply(goGameObject* object, const anmEvent* events, uint32_t count) {
    for (uint32_t i = 0; object != nullptr && events != nullptr && i < count; ++i) {
        const anmTag* tag = events[i].tag;
        if (tag == nullptr) continue;
        const bool starts = (events[i].flags & kAnmEventStarted) != 0;
        if (tag->type == kTagIgnoreIk) {
            (void)IgnoreIkEffects_Add(AnimEffectTags_CreatureOf(object));
        } else if (tag->type == kTagFx && starts && tag->data != nullptr) {
            (void)FxTag_Execute(object, *static_cast<const FxTagData*>(tag->data));
        } else if (tag->type == kTagMaterialAnimation && starts && tag->data != nullptr) {
            (void)MaterialAnimationTag_Execute(object,
                                               *static_cast<const MaterialAnimationTagData*>(tag->data));
        } else if (tag->type == kTagMaterialSwap && starts && tag->data != nullptr) {
            MaterialSwapTag_Execute(object, *static_cast<const MaterialSwapTagData*>(tag->data));
        } else if (tag->type == kTagCharacterFx && starts && tag->data != nullptr) {
            const auto* payload = static_cast<const CharacterFxTagData*>(tag->data);
            goGameObject* targets[kSelectedItems + 1];
            int32_t n =
                SelectedItems(object, payload->attachmentMode, payload->itemId, targets, kSelectedItems);
            // Cannot overrun: SelectedItems returns at most 16, so the index is at most 16 in an
            // array of 17.
            if (payload->applyToObject != 0) targets[n++] = object;
            for (int32_t k = 0; k < n; ++k) {
                if (tag->duration > 0.0f)
                    (void)CharacterFx_StartFade(targets[k], *payload, tag->duration);
                else
                    CharacterFx_SetNow(targets[k], *payload);
            }
        } else if (tag->type == kTagCharacterFxDecay && tag->data != nullptr) {
            const auto* payload = static_cast<const CharacterFxDecayTagData*>(tag->data);
            if (starts) {
                goGameObject* targets[kSelectedItems + 1];
                int32_t n =
                    SelectedItems(object, payload->attachmentMode, payload->itemId, targets, kSelectedItems);
                if (payload->applyToObject != 0) targets[n++] = object;
                for (int32_t k = 0; k < n; ++k) CharacterFxDecay_Begin(targets[k], payload, tag->duration);
            }
            // Checked apart from the start, so a tag that starts and finishes within one event is
            // begun and then restored in the same pass.
            if ((events[i].flags & kAnmEventFinished) != 0) CharacterFxDecay_End(payload);
        }
    }
}

void AnimEffectTags_Update(float dt) {
    // Must come before the events are applied: ignore-IK tags add their creature again on each
    // event, started or not, so the list reflects this frame alone.
    IgnoreIkEffects_Clear();
    if (const anmServer* server = anmServer_Get()) {
        const uint32_t clients = server->EventClientCount();
        for (uint32_t c = 0; c < clients; ++c) {
            const anmClient* client = server->EventClient(c);
            if (client == nullptr || client->gameObject == nullptr) continue;
            AnimEffectTags_Apply(client->gameObject, client->GetFrameEvents(), client->GetFrameEventCount());
        }
    }
    // Runs after the tags, so a fade begun this frame already moves by dt, and runs even without
    // an animation server.
    CharacterFx_UpdateFades(dt);
}
