// The creators: creatures from creature tweaks, enemy waves, props from object templates, the
// saved records they build and the small lookups they use.
#include "script/entity/entity_creators.h"

#include "anim/anm_anim_set.h"
#include "cinematics/sli_module.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"
#include "save/save_list.h"
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"

#include <bit>
#include <cstring>
#include <strings.h>

// Turns a creator entity's script properties, or values passed directly, into a spawned creature,
// wave or prop. The path runs from the property reads to a filled save record or item and then to
// its respawn, so a spawned thing and a restored one are made the same way. Hooks installed at
// startup supply or replace parts of this, and a missing required hook is reported and makes the
// step fail. Records are written as raw little-endian bytes at fixed offsets, which is why the
// byte order is checked here. Creature lookups use the current package context, so it is switched
// around them.
static_assert(std::endian::native == std::endian::little, "the saved records are stored little-endian");

namespace {

// Empty until installed, so each use tests its hook for null and then falls back to a default or
// reports through CreatorUnbuilt.
EntityCreatorHooks g_creatorHooks = {};
uint64_t g_missingWave = 0; // the wave last logged as missing

void CreatorUnbuilt(int32_t which) {
    if (g_creatorHooks.unbuilt != nullptr) g_creatorHooks.unbuilt(which);
}

// Explicit little-endian stores at record offsets.
void PutU32(void* record, uint32_t at, uint32_t value) {
    // Copied bytewise because an offset need not be aligned: the word at 402 is not on a 4-byte
    // boundary.
    std::memcpy(static_cast<uint8_t*>(record) + at, &value, 4);
}
void PutU64(void* record, uint32_t at, uint64_t value) {
    std::memcpy(static_cast<uint8_t*>(record) + at, &value, 8);
}
void PutI16(void* record, uint32_t at, int16_t value) {
    std::memcpy(static_cast<uint8_t*>(record) + at, &value, 2);
}
void PutU8(void* record, uint32_t at, uint8_t value) {
    static_cast<uint8_t*>(record)[at] = value;
}

// Offsets shared by both records.
constexpr uint32_t kTweakIdAt = 0;
constexpr uint32_t kInitialMoveAt = 8;
constexpr uint32_t kTweakWordAt = 16;
// This is 116, which lies inside the 128 bytes copied from a template, so a copied record brings
// its flags along.
constexpr uint32_t kPlacementFlagsAt = 36 + 80;
// The enemy record.
constexpr uint32_t kEnemyTweakFoundAt = 136;
constexpr uint32_t kEnemySlotsAt = 140;
// 64 slots of 4 bytes from offset 140 end at 396, exactly where the next field begins. A larger
// count would overwrite it.
constexpr int32_t kEnemySlotCount = 64;
constexpr uint32_t kEnemyWord396At = 396;
constexpr uint32_t kEnemyInstanceAt = 400;
// Four bytes, 402 to 405, between the 2-byte instance at 400 and the half word at 406.
constexpr uint32_t kEnemyWord402At = 402;
constexpr uint32_t kEnemyHalf406At = 406;
constexpr uint32_t kEnemyTeamAt = 413;
// The reactive record.
constexpr uint32_t kReactiveInstanceAt = 140;
constexpr uint32_t kReactiveHalf144At = 144;
// Covers the tweak id, initial move, tweak word and placement flags, but stops short of the
// instance at 140, which is written separately.
constexpr uint32_t kReactiveHeadBytes = 128;
// An object template's animation-set record: server 2, kind 0, the set after a 16-byte head.
constexpr uint8_t kObjectAnimServer = 2;
constexpr uint32_t kObjectAnimSetKind = 0;
constexpr uint32_t kObjectAnimSetHead = 16;

uint16_t PlacementFlags(const void* record) {
    uint16_t flags;
    std::memcpy(&flags, static_cast<const uint8_t*>(record) + kPlacementFlagsAt, 2);
    return flags;
}
// Adds bits and keeps those already set, so the defaults and the tweak can each contribute their
// own flag.
void OrPlacementFlags(void* record, uint16_t bits) {
    const auto flags = static_cast<uint16_t>(PlacementFlags(record) | bits);
    std::memcpy(static_cast<uint8_t*>(record) + kPlacementFlagsAt, &flags, 2);
}

/// Step 1: cleared with the placement reset.
void ClearCreatureState(CreatureSaveState* state) {
    CreatureSaveState_Reset(state);
}
// Zeroes the whole record before the creature state is reset, because the reset sets values that a
// later memset would wipe out.
void ClearEnemy(EnemySaveRecord* record) {
    std::memset(record, 0, sizeof *record);
    ClearCreatureState(&record->state);
    PutI16(record, kEnemyHalf406At, -1);
}

/// Step 3 for the enemy record.
void SetEnemyDefaults(EnemySaveRecord* record) {
    OrPlacementFlags(record, kCreatedPlacementFlag);
    PutU32(record, kEnemyWord402At, 0xFFFFFFFFu);
    PutI16(record, kEnemyHalf406At, -1);
    for (int32_t i = 0; i < kEnemySlotCount; ++i)
        PutU32(record, kEnemySlotsAt + 4u * uint32_t(i), kEnemySlotEmpty);
    PutU32(record, kEnemyWord396At, 0); // bit 31 clear, the rest 0
    PutU32(record, kTweakWordAt, 0xFFFFFFFFu);
}
// The counterpart for the smaller record. It too overwrites the tweak word, including one copied
// from a template, until ApplyTweak fills it in.
void SetReactiveDefaults(CreatureSaveState* record) {
    OrPlacementFlags(record, kCreatedPlacementFlag);
    PutI16(record, kReactiveHalf144At, -1);
    PutU32(record, kTweakWordAt, 0xFFFFFFFFu);
}

// Clears the output first, so the caller never reads stale facts. A null asset fails quietly,
// while a missing hook is also reported.
bool TweakFacts(const void* asset, CreatureTweakFacts* out) {
    *out = {};
    if (asset == nullptr) return false;
    if (g_creatorHooks.tweakFacts == nullptr) {
        CreatorUnbuilt(kCreatorSeam_TweakFacts);
        return false;
    }
    return g_creatorHooks.tweakFacts(asset, out);
}

/// Step 4: the tweak asset's word, the enemy's found mark and the placement flag.
void ApplyTweak(void* record, uint64_t tweakId, bool enemy) {
    CreatureTweakFacts facts;
    // Looks in the current context, since none is passed. When the tweak isn't found the record
    // keeps its defaults, with all bits set in the tweak word.
    if (!TweakFacts(CreatureTweak_Find(tweakId, nullptr), &facts)) return;
    PutU32(record, kTweakWordAt, facts.word);
    // Only the enemy record has this mark.
    if (enemy) PutU32(record, kEnemyTweakFoundAt, 0xFFFFFFFFu);
    if ((facts.flags & kCreatureTweakFlagPlacement) != 0)
        OrPlacementFlags(record, kCreatedPlacementTweakFlag);
}

/// A string property copied into `out` (empty when absent); the script's string let go.
bool ReadCreatorName(EntityClient* entity, const char* property, char* out, size_t capacity) {
    out[0] = '\0';
    char* text = LevelScript_CallString(entity, property);
    if (text == nullptr) return false;
    // The search for the terminator stops at the capacity. With 256 bytes a text of 255 characters
    // fits with its terminator, and one of 256 does not.
    const size_t length = strnlen(text, capacity);
    const bool fits = length < capacity;
    if (fits) std::memcpy(out, text, length + 1);
    // Comes after the copy, because the text may be gone once dropped. A string the heap doesn't
    // own is left alone.
    if (sliStringHeap_Owns(text)) sliString_Drop(text);
    if (!fits) {
        tb::DebugPrintf("Entity: property \"%s\" is longer than %u characters; ignored\n", property,
                        unsigned(capacity - 1));
        // An overlong name is treated as absent and not cut, since a shortened name would hash to
        // something else.
        out[0] = '\0';
    }
    return fits && out[0] != '\0';
}
constexpr size_t kCreatorNameCapacity = 256;

// 0 stands for "no name", and CreatureTweak_Find and Entity_CreateCreature both turn it away.
uint64_t CreatorNameHash(const char* name) {
    return name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
}
bool IsWaveName(const char* name) {
    // This test is case-sensitive, unlike the name hashes: "WAV_Gate" is a wave, while "wav_Gate"
    // is taken for a creature tweak.
    return name != nullptr && std::strncmp(name, "WAV_", 4) == 0;
}

// Keeps the low 16 bits, so 65535 becomes -1.
int16_t ToInstance(int32_t value) {
    return static_cast<int16_t>(value);
}

/// The package context made current for a scope when it is not already.
class ContextScope {
public:
    // Leaves server_ null when nothing was pushed, which is how the destructor knows whether there
    // is something to pop. A null context keeps the current one.
    explicit ContextScope(wadContext* context) {
        if (context == nullptr || context == wadCurrentContext()) return;
        server_ = wadServer_Get();
        if (server_ != nullptr) server_->PushContext(context);
    }
    ~ContextScope() {
        if (server_ != nullptr) server_->PopContext();
    }
    // A copy would pop the same context a second time.
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    wadServer* server_ = nullptr;
};

uint16_t SpawnIdOf(const EntityClient* entity) {
    // 0xFFFF is the id Entity_FindById refuses, so an item made without an entity doesn't resolve
    // to one.
    return entity != nullptr ? entity->entitySubId : uint16_t(0xFFFF);
}

// Takes ownership of the item and deletes it whether or not a creature came back. The context is
// passed to the hook only when there is no entity to derive it from.
goGameObject* RespawnCreature(SaveListItem* item, EntityClient* entity, wadContext* context) {
    if (item == nullptr) return nullptr;
    goGameObject* object = nullptr;
    if (g_creatorHooks.respawnCreature != nullptr)
        object = g_creatorHooks.respawnCreature(item, entity, entity != nullptr ? nullptr : context);
    else
        CreatorUnbuilt(kCreatorSeam_CreatureRespawn);
    delete item; // the respawn keeps its own copy
    return object;
}

// Gives the owner's position and rotation without its scale: an axis of length 2 comes back with
// length 1, and row 3 is kept. Without an owner the result is the identity, so things appear at
// the origin.
Mat44 NormalisedWorld(const EntityClient* entity) {
    Mat44 world = Mat44_Identity();
    if (entity == nullptr || entity->owner == nullptr) return world;
    entity->owner->transform.GetWorldMatrix(&world);
    for (int i = 0; i < 3; ++i) world.r[i] = Vec4_Normalize3(world.r[i]);
    return world;
}

} // namespace

void EntityCreatorHooks_Install(const EntityCreatorHooks* hooks) {
    // The hooks are copied, so the caller's struct needn't outlive the call. Null removes them
    // all.
    g_creatorHooks = hooks != nullptr ? *hooks : EntityCreatorHooks{};
    // Lets a missing wave be logged again under the new hooks.
    g_missingWave = 0;
}

// --- saved records ------------------------------------------------------------------------------

void ReactiveSaveRecord_Clear(CreatureSaveState* record) {
    ClearCreatureState(record);
}

// With a template, the id and initial move come from the template and the entity supplies the
// instance. Without one, all three are read from the entity.
void ReactiveSaveRecord_InitFromEntity(CreatureSaveState* record, EntityClient* entity,
                                       const CreatureSaveState* templateRecord) {
    ClearCreatureState(record);
    char tweak[kCreatorNameCapacity];
    // Read even when a template is given, because the tweak is applied only if the entity names
    // one.
    const bool named = entity != nullptr && ReadCreatorName(entity, "TweakName", tweak, sizeof tweak);
    if (templateRecord != nullptr) {
        std::memcpy(record, templateRecord, kReactiveHeadBytes);
    } else if (entity != nullptr) {
        char move[kCreatorNameCapacity];
        PutU64(record, kTweakIdAt, named ? CreatorNameHash(tweak) : 0);
        PutU64(record, kInitialMoveAt,
               ReadCreatorName(entity, "InitialMove", move, sizeof move) ? CreatorNameHash(move) : 0);
    }
    if (entity != nullptr)
        PutI16(record, kReactiveInstanceAt,
               ToInstance(LevelScript_CallTyped(entity, "Instance", 0, kSliInt)));
    SetReactiveDefaults(record);
    // Applies the id the record now holds, which is the template's if one was copied. A wave name
    // is no creature tweak, so it is skipped.
    if (named && !IsWaveName(tweak)) ApplyTweak(record, record->templateHash, false);
}

void ReactiveSaveRecord_InitFromValues(CreatureSaveState* record, uint64_t tweakId, int16_t instance,
                                       uint64_t initialMove) {
    ClearCreatureState(record);
    PutU64(record, kTweakIdAt, tweakId);
    PutU64(record, kInitialMoveAt, initialMove);
    PutI16(record, kReactiveInstanceAt, instance);
    SetReactiveDefaults(record);
    // Comes last, because the defaults would otherwise overwrite the tweak word.
    ApplyTweak(record, tweakId, false);
}

void EnemySaveRecord_InitFromEntity(EnemySaveRecord* record, EntityClient* entity) {
    ClearEnemy(record);
    char tweak[kCreatorNameCapacity];
    char move[kCreatorNameCapacity];
    const bool named = entity != nullptr && ReadCreatorName(entity, "TweakName", tweak, sizeof tweak);
    // Without an entity the ids stay 0 from the clear, and the record gets just the defaults.
    if (entity != nullptr) {
        PutU64(record, kTweakIdAt, named ? CreatorNameHash(tweak) : 0);
        PutU64(record, kInitialMoveAt,
               ReadCreatorName(entity, "InitialMove", move, sizeof move) ? CreatorNameHash(move) : 0);
        PutI16(record, kEnemyInstanceAt, ToInstance(LevelScript_CallTyped(entity, "Instance", 0, kSliInt)));
        // Stored in one byte, so a team outside 0 to 255 keeps only its low 8 bits.
        PutU8(record, kEnemyTeamAt, static_cast<uint8_t>(LevelScript_CallTyped(entity, "Team", 0, kSliInt)));
    }
    SetEnemyDefaults(record);
    // The last argument also sets the found mark, which tells a record with an existing tweak from
    // one without.
    if (named && !IsWaveName(tweak)) ApplyTweak(record, record->state.templateHash, true);
}

void EnemySaveRecord_InitFromValues(EnemySaveRecord* record, uint64_t tweakId, int16_t instance,
                                    uint64_t initialMove, int32_t team) {
    ClearEnemy(record);
    PutU64(record, kTweakIdAt, tweakId);
    PutU64(record, kInitialMoveAt, initialMove);
    PutI16(record, kEnemyInstanceAt, instance);
    PutU8(record, kEnemyTeamAt, static_cast<uint8_t>(team));
    SetEnemyDefaults(record);
    ApplyTweak(record, tweakId, true);
}

// --- lookups --------------------------------------------------------------------------------

const void* CreatureTweak_Find(uint64_t tweakId, wadContext* context) {
    if (tweakId == 0) return nullptr;
    // An installed hook replaces the package search completely; its null is not followed by a
    // second try.
    if (g_creatorHooks.findTweak != nullptr) return g_creatorHooks.findTweak(tweakId, context);
    return Wad_FindAsset(tweakId, context, kCreatureTweakAssetType);
}

const anmAnimSet* ObjectPackage_FindAnimTable(const char* objectName) {
    if (objectName == nullptr || objectName[0] == '\0') return nullptr;
    if (g_creatorHooks.objectAnimTable != nullptr) return g_creatorHooks.objectAnimTable(objectName);
    // The template's first component record of the animation server that holds a set: the
    // animation context keeps it bound, after its 16-byte head.
    const goTemplateRecord* templateRecord =
        goRecord_TemplateOf(static_cast<const svrClientParm*>(wadLookupByName(objectName)));
    // Stays null when the template has no matching component, and the caller then can't resolve
    // animations by name.
    const anmAnimSet* set = nullptr;
    goTemplate_ForEachComponent(templateRecord, [&](const svrClientParm* component) {
        // True moves on to the next component, and false below ends the walk.
        if (component->ServerId() != kObjectAnimServer || component->Kind() != kObjectAnimSetKind)
            return true;
        // Points into the component record itself, so the set is borrowed and lives as long as
        // that record.
        set = reinterpret_cast<const anmAnimSet*>(reinterpret_cast<const uint8_t*>(component) +
                                                  kObjectAnimSetHead);
        return false;
    });
    return set;
}

int32_t Entity_FindAnimIndex(const anmAnimSet* table, const char* name, wadContext* context) {
    (void)context; // the sets keep no per-package block: their groups are searched alike
    // -1 means "no animation" throughout, and the saved item accepts it as such.
    if (name == nullptr || name[0] == '\0') return -1;
    // "!12" gives 12 without looking at the table, so it works even when no set was found. The
    // number isn't checked against the set's size.
    if (name[0] == '!') {
        // A designer's index; the saved item keeps it in 16 bits.
        int32_t value = 0;
        const char* p = name + 1;
        if (*p == '\0') return -1;
        for (; *p != '\0'; ++p) {
            if (*p < '0' || *p > '9') return -1;
            value = value * 10 + (*p - '0');
            // Tested after every digit, so the value can't overflow: from 32767 at most, one more
            // step reaches 327679. "!40000" gives -1.
            if (value > INT16_MAX) return -1;
        }
        return value;
    }
    if (table == nullptr) return -1;
    const uint32_t index = table->FindAnimIndex(StringHash64NoCase(name));
    // An index beyond 32767 is treated as not found, because the caller narrows the result to 16
    // bits.
    return index == kAnmNone || index > uint32_t(INT16_MAX) ? -1 : int32_t(index);
}

// --- creation -------------------------------------------------------------------------------

bool EntityClient_TakeCreationSlot(EntityClient* entity) {
    const int32_t maximum = LevelScript_CallTyped(entity, "MaximumCount", 0, kSliInt);
    // A maximum of 0 or less means no limit. With 3, the calls made at counts 0, 1 and 2 pass and
    // the next one is refused.
    if (maximum > 0 && entity->fireCount >= uint32_t(maximum)) return false;
    // Counted before anything is built, so the count is of attempts that passed the limit. It is
    // the same fireCount that the fire state saves and restores.
    ++entity->fireCount;
    return true;
}

// Chooses between the two record types by the tweak's kind. The team and restoreFlag reach only
// the enemy record and item.
goGameObject* Entity_CreateCreature(EntityClient* entity, const Mat44& transform, uint64_t tweakId,
                                    uint64_t markerId, int16_t instance, uint64_t initialMove, int32_t team,
                                    int32_t restoreFlag) {
    if (tweakId == 0) return nullptr;
    wadContext* context = wadCurrentContext();
    if (entity != nullptr) {
        if (!EntityClient_TakeCreationSlot(entity)) return nullptr;
        // An entity's own package takes the place of the current one, so a creator finds its
        // tweaks wherever it is fired from.
        context = Entity_GetWadContext(entity);
    }
    // Must stay open to the end of the function: the lookup below and the ones inside the record
    // initialisers pass no context and rely on the current one.
    ContextScope scope(context);
    CreatureTweakFacts facts;
    // Comes after the slot was taken, so an unknown tweak still uses up one of the entity's
    // creations.
    if (!TweakFacts(CreatureTweak_Find(tweakId, nullptr), &facts) || facts.kind == 0) return nullptr;
    const uint16_t spawnId = SpawnIdOf(entity);
    // Kinds 5 to 7 become reactive creatures, and any other kind except 0 becomes an enemy.
    if (facts.kind >= 5 && facts.kind <= 7) {
        CreatureSaveState record;
        ReactiveSaveRecord_InitFromValues(&record, tweakId, instance, initialMove);
        return RespawnCreature(new Reactive_SaveListItem(spawnId, transform, record, markerId, 1), entity,
                               context);
    }
    EnemySaveRecord record;
    EnemySaveRecord_InitFromValues(&record, tweakId, instance, initialMove, team);
    return RespawnCreature(new Enemy_SaveListItem(restoreFlag, spawnId, transform, record, markerId, -1),
                           entity, context);
}

// Starts a wave or creates one creature, depending on the name's prefix. Null is returned for a
// wave even when it started, so null alone doesn't mean failure.
goGameObject* EntityClient_CreateEnemy(EntityClient* entity, const Mat44& transform, const char* tweakName,
                                       uint64_t markerId, int16_t instance, uint64_t initialMove,
                                       int32_t team) {
    if (tweakName == nullptr || tweakName[0] == '\0' || std::strncmp(tweakName, "GEN_", 4) == 0)
        return nullptr;
    if (IsWaveName(tweakName)) {
        const uint64_t waveId = StringHash64NoCase(tweakName);
        bool started = false;
        if (g_creatorHooks.startWave != nullptr)
            started = g_creatorHooks.startWave(waveId, entity);
        else
            CreatorUnbuilt(kCreatorSeam_Wave);
        // Logged once per run of misses on the same wave, so a creator fired over and over doesn't
        // flood the log. A different missing wave in between makes the first one log again.
        if (!started && g_missingWave != waveId) {
            tb::DebugPrintf("Entity: no enemy wave \"%s\" to start\n", tweakName);
            g_missingWave = waveId;
        }
        return nullptr;
    }
    return Entity_CreateCreature(entity, transform, StringHash64NoCase(tweakName), markerId, instance,
                                 initialMove, team, 0);
}

goGameObject* EntityClient_CreateObject(EntityClient* entity, const Mat44& transform, const char* tweakName,
                                        uint64_t markerId, int16_t instance, const char* objectName,
                                        const char* animName, float animRate, float startTime,
                                        bool destroyAfterAnim, float scale) {
    if (objectName == nullptr || objectName[0] == '\0') return nullptr;
    // Bounded by the buffer size, so an overlong name isn't scanned to its end.
    const size_t length = strnlen(objectName, kObjectNameBufferBytes);
    if (length > size_t(kObjectNameMaxLength)) {
        // Cut short it could name another object.
        tb::DebugPrintf("Entity: object name \"%.*s...\" is longer than %d characters; nothing created\n", 32,
                        objectName, kObjectNameMaxLength);
        return nullptr;
    }
    char buffer[kObjectNameBufferBytes] = "go";
    // "Barrel" becomes "goBarrel", with the terminator included in the copy. The buffer therefore
    // has to hold at least kObjectNameMaxLength + 3 bytes.
    std::memcpy(buffer + 2, objectName, length + 1);
    // Taken after the name checks, so a rejected name doesn't count towards the maximum.
    if (entity != nullptr && !EntityClient_TakeCreationSlot(entity)) return nullptr;

    Mat44 placement = transform;
    // Scales the three axes and leaves row 3, the position, as it is.
    for (int i = 0; i < 3; ++i) placement.r[i] = Vec4_Scale(placement.r[i], scale);

    wadContext* context = entity != nullptr ? Entity_GetWadContext(entity) : wadCurrentContext();
    const anmAnimSet* table = nullptr;
    {
        // The template is found through the current package, so the scope covers just that lookup;
        // the steps below are given the context directly.
        ContextScope scope(context);
        table = ObjectPackage_FindAnimTable(buffer);
    }
    const int32_t animIndex = Entity_FindAnimIndex(table, animName, context);
    const uint64_t tweakId = CreatorNameHash(tweakName);
    const auto kind = static_cast<uint8_t>(SaveItem_NameClass(tweakName));

    auto* item = new Object_SaveListItem(SpawnIdOf(entity), placement, buffer,
                                         static_cast<int16_t>(animIndex), startTime, animRate, -1,
                                         destroyAfterAnim, markerId, tweakId, kind, instance, -1);
    if (item == nullptr) return nullptr;
    if (g_creatorHooks.respawnObject != nullptr) {
        goGameObject* object = g_creatorHooks.respawnObject(item, entity, context);
        // The hook only borrows the item, so it is deleted here, whatever the hook returned.
        delete item;
        return object;
    }
    // From here the item lives on if the object has a marker element to hold it, and is deleted
    // otherwise.
    goGameObject* object = item->Respawn(context, nullptr);
    UIMarkerElement* element = object != nullptr ? Go_LevelEntityMarker(object) : nullptr;
    if (element == nullptr) {
        delete item;
        return object;
    }
    element->creator = entity;
    // The element keeps the item that made the prop: the level's save writes it among its respawn
    // items, and the element's release gives it back to its pool.
    if (element->saveItem != nullptr) delete element->saveItem;
    // Ownership passes to the element, so the item must not be deleted on this path.
    element->saveItem = item;
    return object;
}

// Returns true when the creature belonged to a wave, not when the wave is finished; that is
// recorded in done.
bool Wave_CountDeath(const void* creature) {
    if (creature == nullptr) return false;
    if (g_creatorHooks.waveEntryOf == nullptr) {
        CreatorUnbuilt(kCreatorSeam_WaveTables);
        return false;
    }
    EnemyWaveEntry* wave = g_creatorHooks.waveEntryOf(creature);
    if (wave == nullptr) return false;
    if (g_creatorHooks.forgetWaveCreature != nullptr) g_creatorHooks.forgetWaveCreature(creature);
    // Stops at 0, so a surplus death can't make the count negative.
    if (wave->alive > 0) --wave->alive;
    // Deaths are those created minus those alive. With 10 created, a threshold of 6 and 4 left
    // alive after this death, 10 - 4 reaches 6 and the wave is done. A threshold of 0 would be met
    // at once, so it is excluded.
    if (wave->type == kEnemyWaveCountsDeaths && !wave->done && wave->deathThreshold > 0 &&
        wave->created - wave->alive >= wave->deathThreshold)
        wave->done = true;
    return true;
}

// Reads the properties of a creator and passes them on by kind; entities of other kinds do
// nothing. The entity must not be null.
void EntityClient_ApplyCreatorAction(EntityClient* entity) {
    const Mat44 world = NormalisedWorld(entity);
    char tweak[kCreatorNameCapacity];
    const bool named = ReadCreatorName(entity, "TweakName", tweak, sizeof tweak);
    const auto markerId = LevelScript_CallRef(entity, "MarkerID");
    const int16_t instance = ToInstance(LevelScript_CallTyped(entity, "Instance", 0, kSliInt));
    if (entity->EntityKind() == kEntity_EnemyCreator) {
        // An enemy creator can do nothing without a tweak, while an object creator may leave it
        // out and passes null.
        if (!named) return;
        char move[kCreatorNameCapacity];
        const uint64_t initialMove =
            ReadCreatorName(entity, "InitialMove", move, sizeof move) ? CreatorNameHash(move) : 0;
        const int32_t team = LevelScript_CallTyped(entity, "Team", 0, kSliInt);
        (void)EntityClient_CreateEnemy(entity, world, tweak, markerId, instance, initialMove, team);
        return;
    }
    if (entity->EntityKind() != kEntity_ObjectCreator) return;
    // The reads below leave an empty string when a property is absent. An empty object name then
    // creates nothing, and an empty animation name selects none.
    char objectName[kCreatorNameCapacity];
    char anim[kCreatorNameCapacity];
    (void)ReadCreatorName(entity, "GOName", objectName, sizeof objectName);
    (void)ReadCreatorName(entity, "AnimName", anim, sizeof anim);
    // The defaults give normal speed, a start at 0, no removal after the animation and unchanged
    // size.
    const float rate = LevelScript_CallFloat(entity, "AnimRate", 1.0f);
    const float start = LevelScript_CallFloat(entity, "StartTime", 0.0f);
    const bool destroy = LevelScript_CallBool(entity, "DestroyAfterAnim", false);
    const float scale = LevelScript_CallFloat(entity, "Scale", 1.0f);
    (void)EntityClient_CreateObject(entity, world, named ? tweak : nullptr, markerId, instance, objectName,
                                    anim, rate, start, destroy, scale);
}
