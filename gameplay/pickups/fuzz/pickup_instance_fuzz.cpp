// Pickup instances built from a fuzzed global tuning record (laid out and fixed up as
// pickup_db_fuzz does): for every pickup of the database and each of its first four stages an
// instance is made, acquired (its stage's features through the factory), activated, updated for
// 120 frames with every event of the trigger table sent on the way, deactivated, left to cool
// down, relinquished and destroyed. Their controller has a fixture soldier (health meter, move
// system) for the features to act on, and no slot table: the slot-table calls meet none. The
// soldier list holds the holder alone, and the rune, branch and marker hooks answer nothing.
// The explosive and fire classes come from their pools in a heap of the target's own, current
// while an instance is made; an explosive is armed with a blast from its holder and set off.
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/text/string_hash.h"
#include "framework/pools/named_pool_registry.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/ai_helpers.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/hit_modifiers.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameplay/pickups/concussion.h"
#include "gameplay/pickups/features/character_fx.h"
#include "gameplay/pickups/features/hud_features.h"
#include "gameplay/pickups/fuzz/global_image.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickups_host.h"
#include "save/profile.h"

#include <cstdint>
#include <cstring>

namespace {

using pickupfuzz::FixPointers;
using pickupfuzz::g_block;
using pickupfuzz::g_size;
using pickupfuzz::kBlockBytes;
using pickupfuzz::ViewOf;

constexpr int32_t kFrames = 120;
constexpr int32_t kStagesTried = 4;
constexpr int32_t kInstancesTried = 64;

goCreatureController* g_controller = nullptr;
goSoldier* g_soldier = nullptr;
dc::tMeterBase g_health{};
goInstanceRecord g_record{};
HeapZone* g_poolHeap = nullptr;
dc::tConcussion g_blast{};

void Setup() {
    GoFuzz_Start();
    NamedPool_Register(&pickup::tExplosive::s_kind, "tExplosive", 16, sizeof(pickup::tExplosive));
    NamedPool_Register(&pickup::tFire::s_kind, "tFire", 16, sizeof(pickup::tFire));
    NamedPoolRegistry_Build();
    constexpr uint32_t kPoolHeapBytes = 1u << 18;
    alignas(16) static unsigned char poolHeap[kPoolHeapBytes];
    g_poolHeap = Mem_CreateHeap(poolHeap, kPoolHeapBytes, "PickupInstanceFuzz", nullptr);
    NamedPoolRegistry_Find(StringHash64NoCase("tExplosive"))->AddCount(g_poolHeap, 2);
    NamedPoolRegistry_Find(StringHash64NoCase("tFire"))->AddCount(g_poolHeap, 2);
    if (!NamedPoolRegistry_CreatePools(g_poolHeap)) __builtin_trap();
    g_record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
    std::strncpy(g_record.name, "Holder", sizeof g_record.name - 1);
    g_record.placement[0] = g_record.placement[4] = g_record.placement[8] = 1.0f;
    g_record.joint = -1;
    auto* object = new goGameObject(reinterpret_cast<const svrClientParm*>(&g_record), nullptr, nullptr);
    alignas(goSoldier) static unsigned char body[sizeof(goSoldier)];
    g_soldier = new (body) goSoldier(object, nullptr);
    g_soldier->moveSystem = new ms::MoveSystem(g_soldier);
    g_controller = new goCreatureController;
    g_controller->creature = g_soldier;
    g_health.Name = StringHash64NoCase("Health");
}

/// The soldier as the last input left it, back at rest.
void ResetHolder() {
    CreatureMeterList_Clear(g_soldier);
    (void)CreatureMeterList_Add(g_soldier, &g_health);
    for (float& v : g_soldier->attributeBase) v = 0.0f;
    for (HitModifierSource& source : g_soldier->hitModifierSources) source = HitModifierSource{};
    g_soldier->hitModifierSourcesInUse = 0;
    HitModifiers_Init(&g_soldier->moveSystem->hitModifiers);
    g_soldier->deathState = 0;
    BlockRegistry_Clear();
}

// The aim-assist flag the control features hold off and put back, and a shake that reaches
// every threshold up to 100.
bool g_aimAssist = true;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (Setup(), true);
    (void)started;
    ResetHolder();
    const size_t minimum = sizeof(dc::tGlobal);
    g_size = size + minimum < kBlockBytes ? size + minimum : kBlockBytes;
    std::memset(g_block, 0, g_size);
    std::memcpy(g_block, data, size < g_size ? size : g_size);
    FixPointers();

    pickup::InstanceHost instances{};
    instances.frameStep = [] { return 1.0f / 60.0f; };
    pickup::Instance_SetHost(instances);
    pickup::HudFeatureHost hud{};
    hud.aimAssist = [] { return &g_aimAssist; };
    hud.stickShake = [](goPlayer*) { return 100.0f; };
    pickup::HudFeatureHost_Install(hud);
    g_aimAssist = true;
    if (!pickupfuzz::BindDatabase()) return 0;
    PickupsHost host = PickupsHost_Get();
    host.forEachSoldier = [](void (*fn)(goSoldier*, void*), void* user) { fn(g_soldier, user); };
    host.activateSocketRune = [](uint64_t, uint64_t, uint64_t, int32_t) { return false; };
    host.deactivateSocketRune = [](uint64_t, uint64_t, int32_t) {};
    host.playBranch = [](goSoldier*, uint64_t) {};
    host.hasMarker = [](goSoldier*, uint64_t) { return false; };
    PickupsHost_Install(host);
    int32_t made = 0;
    for (int32_t id = 0; id < PickupDb_GetPickupCount() && made < kInstancesTried; ++id) {
        if (!PickupDb_IsValidId(id)) continue;
        for (int32_t stage = -1; stage < kStagesTried; ++stage) {
            pickup::Base* instance = nullptr;
            {
                ScopedHeap scoped(g_poolHeap);
                instance = pickup::Instance_Create(g_controller, 0, id, stage);
            }
            if (instance == nullptr) continue;
            ++made;
            pickup::ConcussionBlast blast(g_soldier);
            auto* explosive = dynamic_cast<pickup::tExplosive*>(instance);
            if (explosive != nullptr) explosive->Arm(&blast);
            instance->HandleEvent(pickup::kPEAcquire, 0, 0);
            instance->HandleEvent(pickup::kPEActivate, 0, 0);
            for (int32_t frame = 0; frame < kFrames; ++frame) {
                if (frame == kFrames / 2) g_soldier->deathState = (id & 1) != 0 ? 1 : 0;
                instance->Update();
                pickup::CharacterFXFeature::ComposeLayers();
                if (frame % 8 == 0) instance->HandleEvent(uint8_t(frame / 8), frame, id);
            }
            (void)instance->CanActivate();
            (void)instance->IsUsable();
            if (explosive != nullptr) explosive->Detonate(&g_blast, id);
            instance->RestartTimers();
            instance->HandleEvent(pickup::kPEDeactivate, 0, 0);
            for (int32_t frame = 0; frame < 4; ++frame) {
                instance->Update();
                pickup::CharacterFXFeature::ComposeLayers();
            }
            instance->HandleEvent(pickup::kPERelinquish, 0, 0);
            pickup::Instance_Destroy(instance);
            g_soldier->deathState = 0;
        }
    }
    PickupDb_Release();
    // Every control feature that held the assist off has let it go.
    if (!g_aimAssist) __builtin_trap();
    pickup::HudFeatureHost_Install(pickup::HudFeatureHost{});
    pickup::Instance_SetHost(pickup::InstanceHost{});
    return 0;
}
