#include "save/enemy_save_ai.h"

#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/object_seams.h"
#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_creature_hooks.h"
#include "lua/pickle/lua_pickle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

template <class T> void Put(EnemySaveRecord* record, uint32_t at, T value) {
    static_assert(sizeof(EnemySaveRecord) == 416);
    std::memcpy(reinterpret_cast<unsigned char*>(record) + at, &value, sizeof value);
}
template <class T> T Get(const EnemySaveRecord& record, uint32_t at) {
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + at, sizeof value);
    return value;
}

int32_t PickupIndexOf(uint32_t word) {
    const int32_t index = int32_t(word & kPickupSlotIndexMask);
    return index >= 0x800 ? index - 0x1000 : index; // 12 bits, sign-extended
}

int32_t RoundedHealth(float health) {
    // Clamp before the conversion: a NaN or huge value is no integer.
    if (!(health == health)) return 0;
    const float limit = 2147483520.0f;
    if (health >= limit) return std::numeric_limits<int32_t>::max();
    if (health <= -limit) return std::numeric_limits<int32_t>::min();
    return int32_t(std::lround(health));
}

// Any negative value is "none"; more than the word holds is the most it holds.
int16_t HealthWord(int32_t health) {
    return int16_t(std::clamp(health, -1, kEnemySaveHealthMost));
}

} // namespace

static_assert(kEnemySavePickupsAt + 4 * kEnemySavePickupWords == kEnemySaveProfileAt);

void EnemySaveRecord_PutAI(EnemySaveRecord* record, const EnemySaveAIFields& fields) {
    Put(record, kEnemySaveSpawnMoveAt, fields.spawnMove);
    Put(record, kEnemySaveHealthAt, HealthWord(fields.health));
    Put(record, kEnemySaveSpawnWordAt, fields.spawnWord);
    Put(record, kEnemySaveStateWordAt, fields.stateWord);
    for (int32_t i = 0; i < kEnemySavePickupWords; ++i)
        Put(record, kEnemySavePickupsAt + 4 * uint32_t(i), fields.pickupWords[i]);
    const uint32_t profile =
        fields.profileIndex >= 0 ? (uint32_t(fields.profileIndex) | kEnemySaveProfileSet) : 0u;
    Put(record, kEnemySaveProfileAt, profile);
    Put(record, kEnemySavePoseAt, fields.poseVariant);
    Put(record, kEnemySaveBankAt, fields.bankIndex);
}

void EnemySaveRecord_InitFresh(EnemySaveRecord* record) {
    EnemySaveRecord_Init(record);
    EnemySaveAIFields fields;
    fields.health = kEnemySaveHealthMost;
    for (uint32_t& word : fields.pickupWords) word = kPickupSlotEmpty;
    EnemySaveRecord_PutAI(record, fields);
}

bool EnemySave_PickupWordValid(uint32_t word, int32_t pickupCount) {
    const int32_t index = PickupIndexOf(word);
    if (index == -1) return true;
    return index >= 0 && index < pickupCount;
}

int32_t EnemySaveRecord_GetAI(const EnemySaveRecord& record, int32_t pickupCount, EnemySaveAIFields* out) {
    out->spawnMove = Get<uint64_t>(record, kEnemySaveSpawnMoveAt);
    out->health = Get<int16_t>(record, kEnemySaveHealthAt);
    out->spawnWord = Get<uint64_t>(record, kEnemySaveSpawnWordAt);
    out->stateWord = Get<uint32_t>(record, kEnemySaveStateWordAt);
    const uint32_t profile = Get<uint32_t>(record, kEnemySaveProfileAt);
    out->profileIndex = (profile & kEnemySaveProfileSet) != 0 ? int32_t(profile & ~kEnemySaveProfileSet) : -1;
    out->poseVariant = Get<int16_t>(record, kEnemySavePoseAt);
    out->bankIndex = Get<uint8_t>(record, kEnemySaveBankAt);
    int32_t emptied = 0;
    int32_t firstSlot = -1;
    int32_t firstPickup = 0;
    for (int32_t i = 0; i < kEnemySavePickupWords; ++i) {
        const uint32_t word = Get<uint32_t>(record, kEnemySavePickupsAt + 4 * uint32_t(i));
        if (EnemySave_PickupWordValid(word, pickupCount)) {
            out->pickupWords[i] = word;
            continue;
        }
        // The stage is 7 bits, so only the index can be out of range.
        if (firstSlot < 0) {
            firstSlot = i;
            firstPickup = PickupIndexOf(word);
        }
        out->pickupWords[i] = kPickupSlotEmpty;
        ++emptied;
    }
    if (emptied > 0)
        tb::DebugPrintf("EnemySave: %d slots name pickups outside the %d of the database (slot %d: %d); "
                        "they stay empty\n",
                        emptied, pickupCount, firstSlot, firstPickup);
    return emptied;
}

int32_t EnemySave_TakePickle(Enemy_SaveListItem* item, const LuaPickleOutput& out) {
    item->blobSize = 0;
    if (out.bytes == nullptr || out.written == 0) return 0;
    if (out.needed > kEnemyBlobCapacity || out.written > kEnemyBlobCapacity) {
        tb::DebugPrintf("EnemySave: the script state needs %llu bytes, more than %u; not kept\n",
                        static_cast<unsigned long long>(out.needed > out.written ? out.needed : out.written),
                        kEnemyBlobCapacity);
        return 0;
    }
    if (out.bytes != item->blob) std::memmove(item->blob, out.bytes, out.written);
    item->blobSize = int32_t(out.written);
    return item->blobSize;
}

Enemy_SaveListItem* goAI::CreateSaveItem(goGameObject* object, int32_t spawnIndex, uint64_t saveId,
                                         int32_t objectSlot, bool objectActive) {
    goSoldier* soldier = creature;
    if (soldier == nullptr) return nullptr;

    EnemySaveRecord record;
    EnemySaveRecord_Init(&record);
    record.state.templateHash = spawnHash;
    static_assert(sizeof(record.state.placement) == sizeof(soldier->savedState));
    std::memcpy(&record.state.placement, &soldier->savedState, sizeof soldier->savedState);
    soldier->FillAISaveState(&record.state);

    EnemySaveAIFields fields;
    // A saved creature always has a health: a negative one would read back as none.
    fields.health = std::max(0, RoundedHealth(soldier->GetHealth()));
    fields.stateWord = soldier->stateWord;
    fields.bankIndex = bankIndex;
    fields.spawnWord = spawnWord;
    // Only a creature shown at once keeps its spawn move: the restore shows it the same way.
    fields.spawnMove = (aiFlags & kAIFlagAlwaysUpdate) != 0 ? spawnMoveHash : 0;
    fields.poseVariant = poseVariant;
    fields.profileIndex = stanceIndex;
    for (int32_t i = 0; i < kEnemySavePickupWords; ++i)
        fields.pickupWords[i] = inventory != nullptr ? inventory->slotWords[i] : kPickupSlotEmpty;
    EnemySaveRecord_PutAI(&record, fields);

    Mat44 world = Mat44_Identity();
    soldier->GetWorldMatrix(&world);
    auto* item = new Enemy_SaveListItem(objectActive ? 0 : 1, spawnIndex, world, record, saveId, objectSlot);
    if (item == nullptr) {
        tb::DebugPrintf("goAI::CreateSaveItem: the enemy item pool is empty\n");
        return nullptr;
    }

    LuaSubObjectClient* sub = nullptr;
    LuaClientBase* client = object != nullptr ? GetLuaClient(object, &sub) : nullptr;
    if (client != nullptr && client->state != nullptr) {
        LuaPickleOutput out;
        out.buffer = item->blob;
        out.capacity = kEnemyBlobCapacity;
        client->Pickle(&out);
        EnemySave_TakePickle(item, out);
    }
    return item;
}

Enemy_SaveListItem* goVehicleController::CreateSaveItem(goGameObject* object, int32_t spawnIndex,
                                                        uint64_t saveId, int32_t objectSlot,
                                                        bool objectActive) {
    goSoldier* soldier = object != nullptr ? object->GetLinkedCreature() : nullptr;
    if (soldier == nullptr) soldier = creature;
    if (soldier == nullptr) return nullptr;

    EnemySaveRecord record;
    EnemySaveRecord_Init(&record);
    static_assert(sizeof(record.state.placement) == sizeof(soldier->savedState));
    std::memcpy(&record.state.placement, &soldier->savedState, sizeof soldier->savedState);
    soldier->FillAISaveState(&record.state);

    EnemySaveAIFields fields;
    fields.health = std::max(0, RoundedHealth(soldier->GetHealth()));
    fields.stateWord = soldier->stateWord;
    fields.bankIndex = spawnBank >= 0 && spawnBank < 255 ? uint8_t(spawnBank) : uint8_t(255);
    fields.poseVariant = poseVariant;
    for (uint32_t& word : fields.pickupWords) word = kPickupSlotEmpty;
    EnemySaveRecord_PutAI(&record, fields);
    if (const int32_t boat = goVehicle_BoatState(soldier->gameObject); boat >= 0)
        record.boatState = uint8_t(boat);

    Mat44 world = Mat44_Identity();
    soldier->GetWorldMatrix(&world);
    auto* item = new Enemy_SaveListItem(objectActive ? 0 : 1, spawnIndex, world, record, saveId, objectSlot);
    if (item == nullptr)
        tb::DebugPrintf("goVehicleController::CreateSaveItem: the enemy item pool is empty\n");
    return item;
}

int32_t goVehicleController::SpawnAttachments() {
    goGameObject* body = creature != nullptr ? creature->gameObject : nullptr;
    if (body == nullptr || settings == nullptr || settings->AttachmentList.Data() == nullptr) return 0;
    wadContext* level = goGameObject_GetPackageContext(body);
    int32_t attached = 0;
    for (uint32_t i = 0; i < settings->AttachmentList.Count(); ++i) {
        const dc::tAIVehicle::tAttachment* entry = settings->AttachmentList.Data()[i];
        if (entry == nullptr) continue;
        const int32_t joint = anmSkeleton_FindJointByHash(body->skeleton, entry->Joint);
        if (joint < 0) {
            tb::DebugPrintf("goVehicleController: '%s' has no joint %016llx for attachment %u\n",
                            body->GetName(), static_cast<unsigned long long>(entry->Joint), i);
            continue;
        }
        goTransformNode node;
        node.Init();
        node.AttachToObject(body, uint16_t(joint));
        Mat44 at = Mat44_Identity();
        node.GetWorldMatrix(&at);
        CreatureSaveState state;
        CreatureSaveState_Reset(&state);
        state.templateHash = entry->Creature;
        const Reactive_SaveListItem item(-1, at, state, 0, 0);
        if (goGameObject* spawned = item.Respawn(level, nullptr)) {
            spawned->ReattachTo(node);
            spawned->transform.local = Mat44_Identity();
            spawned->transform.node.Touch();
            ++attached;
        }
        node.Destroy(); // the spawned object follows its own copy
    }
    return attached;
}

int32_t& EnemySave_NegativeHealthCount() {
    static int32_t count = 0;
    return count;
}

void goAI::ApplySpawnRecord(const EnemySaveRecord& record, int32_t pickupCount) {
    EnemySaveAIFields fields;
    EnemySaveRecord_GetAI(record, pickupCount, &fields);
    spawnWord = fields.spawnWord;
    spawnHash = record.state.templateHash;
    spawnMoveHash = fields.spawnMove;
    if (creature != nullptr) {
        if (fields.health < 0) {
            ++EnemySave_NegativeHealthCount();
        } else {
            float health = float(fields.health);
            const auto markerKind = goAIHooks_Installed().markerKind;
            if (fields.health == 0 && markerKind != nullptr &&
                markerKind(creature) == kEnemySaveFullHealthMarker)
                health = 100.0f;
            creature->SetHealth(health, false);
        }
    }
    if (fields.poseVariant != -1) poseVariant = fields.poseVariant;
    if (fields.profileIndex >= 0) {
        // An index that names no profile of the creature's package is the default.
        stanceIndex = fields.profileIndex;
        if (GetStance() == nullptr) stanceIndex = -1;
    }
    if (inventory != nullptr) {
        for (int32_t i = 0; i < kEnemySavePickupWords; ++i) {
            inventory->slotWords[i] = fields.pickupWords[i];
            inventory->givers[i] = 0;
        }
        // The checked words reach the slot objects: instances made for what the record holds.
        const auto apply = goAIHooks_Installed().applyPickupSlots;
        if (apply != nullptr) apply(inventory);
    }
}

void goAI::InitFromSpawn(const EnemySaveRecord& record, int32_t pickupCount) {
    const goAIHooks& hooks = goAIHooks_Installed();
    if (creature != nullptr) {
        goSoldier* soldier = creature;
        // A flyer keeps flying when it flew before the snapshot, or while a save is restored,
        // when the snapshot says it flew.
        const bool wasFlying = (soldier->savedStateFlags & kSoldierSavedFlying) != 0;
        SoldierSavedState snapshot;
        static_assert(sizeof snapshot == sizeof record.state.placement);
        std::memcpy(&snapshot, &record.state.placement, sizeof snapshot);
        soldier->ReadSavedState(snapshot);
        const bool flyingNow = (snapshot.flagsAndMode & kSoldierSavedFlying) != 0;
        const CreatureGameFlow& flow = CreatureGameFlow_Get();
        const bool loading = flow.restoreFlags[0] != 0 || flow.restoreFlags[1] != 0;
        if (hooks.mayFly != nullptr && hooks.mayFly(soldier) && (wasFlying || (flyingNow && loading))) {
            soldier->savedStateFlags |= kSoldierSavedFlying;
            if (hooks.enterFlying != nullptr) hooks.enterFlying(soldier);
        }
        // The word the save took from the move system goes back to it.
        if (soldier->moveSystem != nullptr) soldier->moveSystem->stateFlags = record.state.moveWord;
        const bool shownAtOnce = Get<uint64_t>(record, kEnemySaveSpawnMoveAt) != 0 ||
                                 (snapshot.flagsAndMode & kAISpawnShownAtOnce) != 0;
        if (shownAtOnce) {
            soldier->Show();
            if (hooks.setModelFlags != nullptr) hooks.setModelFlags(soldier, false);
            aiFlags |= kAIFlagNeverReshow | kAIFlagAlwaysUpdate;
        } else if (hooks.setModelFlags != nullptr) {
            hooks.setModelFlags(soldier, true);
        }
    }
    ApplySpawnRecord(record, pickupCount);
    if (creature != nullptr && hooks.setCameraTargetJoint != nullptr) hooks.setCameraTargetJoint(creature);
}
