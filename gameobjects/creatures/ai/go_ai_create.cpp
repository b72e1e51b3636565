// The AI controller's creature: made on the spawn object from the creature data the spawn names,
// bound, placed upright, scaled and given its team, spawn navigation point and optional work
// blocks. The Enemy machine's start makes it and applies the spawn record; its initial move
// runs the spawn hooks.
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/machines/machine_seams.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kCreatureDataAssetType = 850;
constexpr uint32_t kSpawnDataHashAt = 0;
constexpr uint32_t kSpawnTeamAt = 413;
constexpr uint32_t kSpawnVariantAt = 400;
constexpr uint32_t kSpawnBankAt = 412;
constexpr uint32_t kObjectStateSpawned = 1u << 1;
constexpr int32_t kDataPickupPriority = 100;
constexpr float kSpawnNavExtent = 10.0f;

// The optional work blocks come from two small pools; an empty pool leaves the feature off.
constexpr int32_t kWorkBlockPoolSize = 16;
struct WorkBlockPool {
    goAIWorkBlock blocks[kWorkBlockPoolSize];
    bool used[kWorkBlockPoolSize];
};
struct TransformBlockPool {
    goAITransformBlock blocks[kWorkBlockPoolSize];
    bool used[kWorkBlockPoolSize];
};
WorkBlockPool& WorkBlocks() {
    static WorkBlockPool pool{};
    return pool;
}
TransformBlockPool& TransformBlocks() {
    static TransformBlockPool pool{};
    return pool;
}
template <class Pool, class Block> Block* Take(Pool& pool) {
    for (int32_t i = 0; i < kWorkBlockPoolSize; ++i) {
        if (pool.used[i]) continue;
        pool.used[i] = true;
        return &pool.blocks[i];
    }
    return nullptr;
}
template <class Pool, class Block> void Give(Pool& pool, Block* block) {
    for (int32_t i = 0; i < kWorkBlockPoolSize; ++i)
        if (&pool.blocks[i] == block) pool.used[i] = false;
}

// The spawn record's fields by their place in the 416-byte record (its type is the save code's).
template <class T> T RecordAt(const EnemySaveRecord& record, uint32_t at) {
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + at, sizeof value);
    return value;
}

// The object's world matrix stood upright: its forward axis flattened and normalised, up +y,
// the position kept. A forward axis that points straight up or down gives +z.
Mat44 UprightSpawnTransform(goGameObject* object) {
    Mat44 world = Mat44_Identity();
    object->transform.GetWorldMatrix(&world);
    float fx = Vec4_GetX(world.r[2]);
    float fz = Vec4_GetZ(world.r[2]);
    const float length = std::sqrt(fx * fx + fz * fz);
    if (!(length > 1e-6f)) {
        fx = 0.0f;
        fz = 1.0f;
    } else {
        fx /= length;
        fz /= length;
    }
    Mat44 upright = Mat44_Identity();
    upright.r[0] = Vec4_Set(fz, 0.0f, -fx, 0.0f);
    upright.r[1] = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    upright.r[2] = Vec4_Set(fx, 0.0f, fz, 0.0f);
    upright.r[3] = Vec4_Set(Vec4_GetX(world.r[3]), Vec4_GetY(world.r[3]), Vec4_GetZ(world.r[3]), 1.0f);
    return upright;
}

} // namespace

const dc::tCreature* goAI_FindCreatureData(goGameObject* object, uint64_t dataHash) {
    if (dataHash == 0) return nullptr;
    wadContext* package = object != nullptr ? goGameObject_GetPackageContext(object) : nullptr;
    const void* found = Wad_FindAsset(dataHash, package, kCreatureDataAssetType);
    // Any package: the current one (and its dependencies) when the object's has none.
    if (found == nullptr && package != nullptr)
        found = Wad_FindAsset(dataHash, nullptr, kCreatureDataAssetType);
    return static_cast<const dc::tCreature*>(found);
}

goSoldier* goAI::CreateCreature(goGameObject* spawnObject, const EnemySaveRecord& spawn) {
    if (spawnObject == nullptr || creature != nullptr) return creature;
    const goAIHooks& hooks = goAIHooks_Installed();
    // 1. The object is spawned; a pose variant it had chosen goes back to none.
    spawnObject->state |= kObjectStateSpawned;
    if (hooks.resetPoseVariant != nullptr) hooks.resetPoseVariant(spawnObject);

    // 2. The creature data and its AI settings.
    const uint64_t dataHash = RecordAt<uint64_t>(spawn, kSpawnDataHashAt);
    const dc::tCreature* type = goAI_FindCreatureData(spawnObject, dataHash);
    if (type == nullptr) {
        tb::DebugPrintf("goAI: no creature data %016llx for '%s'\n",
                        static_cast<unsigned long long>(dataHash), spawnObject->GetName());
        return nullptr;
    }
    const WadDataView view = Creature_DataView(type);
    // The settings are read whole: a record the data view cannot hold is none.
    data = type->AI != nullptr ? view.Record<dc::tAI>(type->AI) : nullptr;
    spawnHash = dataHash;

    // 3. The soldier from the object's package, bound, set up and listed.
    goSoldier* body = nullptr;
    {
        goPackageScope scope(goGameObject_GetPackageContext(spawnObject));
        body = new goSoldier(spawnObject, type, true);
    }
    if (body == nullptr) {
        tb::DebugPrintf("goAI: no soldier for '%s' (the package's pool is empty)\n", spawnObject->GetName());
        return nullptr;
    }
    Possess(body);
    const int16_t variant = RecordAt<int16_t>(spawn, kSpawnVariantAt);
    body->InitForPlay(static_cast<uint16_t>(variant > 0 ? variant : 0));
    Register();

    // 4. Upright at the object's place.
    const Mat44 upright = UprightSpawnTransform(spawnObject);
    body->SetSpawnTransform(upright, true);
    body->PlaceAt(upright);

    // 5-6. Hover; the spawn's navigation point under the spawn filter.
    hoverGoal = data != nullptr ? data->FlightHeight : 0.0f;
    hoverHeight = 0.0f;
    if (hooks.nearestNavPoint != nullptr) {
        goAINavFilter spawnFilter{};
        for (float& cost : spawnFilter.areaCost) cost = 1.0f;
        spawnFilter.includeFlags = 0x8057;
        spawnFilter.identityMask = 0xfe;
        goAINavPoint point{};
        if (hooks.nearestNavPoint(spawnFilter, GetNavQueryPoint(),
                                  Vec4_Set(kSpawnNavExtent, kSpawnNavExtent, kSpawnNavExtent, 0.0f), &point))
            spawnNavPoint = point;
    }

    // 7. Scale and capsule; the bank stack from the spawn's bank.
    body->scale = SoldierScale(body->SoldierRecord());
    body->UpdateCapsuleAndFlight();
    bankIndex = RecordAt<uint8_t>(spawn, kSpawnBankAt);
    body->bankStack.Reset(bankIndex == 255 ? -1 : int32_t{bankIndex});

    // 8. Nothing decided yet.
    std::memset(decisionScratch, 0, sizeof decisionScratch);
    resultA.counts[0] = resultA.counts[1] = 0;
    resultB.counts[0] = resultB.counts[1] = 0;
    attackSlotOwner = 0;

    // 9. The data's pickups on the attachment system.
    if (body->GetAttachmentSystem() != nullptr && hooks.addDataPickups != nullptr)
        hooks.addDataPickups(body, kDataPickupPriority);

    // 10. Driven by an AI; the object's model flag off.
    body->controlKind = kCreatureControlAI;
    goGameObject_ClearModelFlag(spawnObject);

    // 11. The spawn's team.
    const uint8_t team = RecordAt<uint8_t>(spawn, kSpawnTeamAt);
    if (team != 0) SetBaseTeam(team);

    // 12. The work blocks the settings ask for.
    const uint8_t memory = data != nullptr ? data->MemoryRequired : 0;
    if ((memory & kAISettingsTransformBlock) != 0 && transformBlock == nullptr) {
        transformBlock = Take<TransformBlockPool, goAITransformBlock>(TransformBlocks());
        if (transformBlock != nullptr)
            for (goAITransformBlock::Entry& entry : transformBlock->entries)
                entry = {{0.0f, 0.0f, 0.0f, 1.0f}, {}};
    }
    if ((memory & kAISettingsWorkBlock) != 0 && workBlock == nullptr) {
        workBlock = Take<WorkBlockPool, goAIWorkBlock>(WorkBlocks());
        if (workBlock != nullptr) std::memset(workBlock, 0, sizeof *workBlock);
    }

    // 13.
    ResetNavigation();
    return body;
}

float goAI::GetDamageDealtScale(bool raw) {
    (void)raw;
    return ScaleDataDamage(creature != nullptr ? creature->spawnRecord : nullptr);
}

bool goAI::IsSpawnPointClear() const {
    if (creature == nullptr || data == nullptr) return true;
    const float r = data->SpawnClearRadius;
    if (!(r > 0.0f)) return true;
    Vec4 centre;
    creature->GetWorldPosition(&centre);
    const goGameObject* own = creature->gameObject;
    const goGameObject* owner = own != nullptr ? own->Parent() : nullptr;
    for (goSoldier* other = SoldierList_First(); other != nullptr; other = SoldierList_Next(other)) {
        const goGameObject* object = other->gameObject;
        if (other == creature || object == nullptr || object == own) continue;
        if (owner != nullptr && object->Parent() == owner) continue; // carried by the same owner
        // Its vertical line, from its position up by its capsule's height, against the sphere.
        Vec4 base;
        other->GetWorldPosition(&base);
        const float bottom = Vec4_GetY(base);
        const float top = bottom + std::max(Vec4_GetY(other->capsule.extents), 0.0f);
        const float y = std::clamp(Vec4_GetY(centre), bottom, top);
        const float dx = Vec4_GetX(centre) - Vec4_GetX(base);
        const float dy = Vec4_GetY(centre) - y;
        const float dz = Vec4_GetZ(centre) - Vec4_GetZ(base);
        if (dx * dx + dy * dy + dz * dz < r * r) return false;
    }
    return true;
}

void goAI::OnSpawned(bool keepState) {
    if (keepState) return;
    stanceIndex = -1;
    if (creature == nullptr) return;
    goCreature::ResetMeters(creature->meters);
    creature->UpdateCapsuleAndFlight();
}

void goAI::ReleaseWorkBlocks() {
    if (workBlock != nullptr) Give(WorkBlocks(), workBlock);
    if (transformBlock != nullptr) Give(TransformBlocks(), transformBlock);
    workBlock = nullptr;
    transformBlock = nullptr;
}

int32_t goAI_WorkBlocksInUse() {
    int32_t used = 0;
    for (int32_t i = 0; i < kWorkBlockPoolSize; ++i) used += WorkBlocks().used[i] ? 1 : 0;
    for (int32_t i = 0; i < kWorkBlockPoolSize; ++i) used += TransformBlocks().used[i] ? 1 : 0;
    return used;
}
