// HitInfo::Process for 10,000 scripted MeterAdjust hits (a hit definition with an attack id, no
// attacker creature, a script object as the source) spread over 40 creatures, each with eight
// hit-modifier slots and a full attack-id memory, against a floor: a plain loop doing the work the
// pipeline must do on the same data (the scan of the 8 remembered attack ids, the best of 8 modifier slots,
// the damage chain's multiplications, the clamp and the meter store, the attack-id append). Hooks, neighbours
// and telemetry are off.
#include "core/memory/mem_startup.h"
#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/health/hit_modifiers.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameobjects/creatures/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kCreatures = 40;
constexpr int kHits = 10000;
constexpr float kHealth = 1.0e9f;

struct HitWorld {
    struct Creature {
        goInstanceRecord record{};
        std::unique_ptr<goGameObject> object;
        alignas(goSoldier) unsigned char body[sizeof(goSoldier)];
        goSoldier* soldier = nullptr;
        std::unique_ptr<ms::MoveSystem> moves;
    };
    dc::tMeterBase health{};
    // The scripted hits' source: an object without a creature, so that no hit is its victim's own.
    goInstanceRecord scriptRecord{};
    std::unique_ptr<goGameObject> script;
    dc::tHitModifier modifiers[8]{};
    std::vector<std::unique_ptr<Creature>> creatures;
    HitAttackId ids[kHits];
    HitDefinition definitions[kHits];

    HitWorld() {
        Mem_Startup();
        ms::MeterHooks hooks{};
        hooks.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
        ms::MeterHooks_Install(&hooks);
        health.Max.Base = kHealth;
        scriptRecord.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        script.reset(
            new goGameObject(reinterpret_cast<const svrClientParm*>(&scriptRecord), nullptr, nullptr));
        for (int m = 0; m < 8; ++m) {
            modifiers[m].DamageScale = 1.0f;
            modifiers[m].AllowHit = modifiers[m].AllowReaction = modifiers[m].AllowStun = 1;
        }
        for (int i = 0; i < kCreatures; ++i) {
            creatures.push_back(std::make_unique<Creature>());
            Creature& c = *creatures.back();
            c.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            c.object.reset(
                new goGameObject(reinterpret_cast<const svrClientParm*>(&c.record), nullptr, nullptr));
            c.soldier = new (c.body) goSoldier(c.object.get(), nullptr);
            c.moves = std::make_unique<ms::MoveSystem>(c.soldier);
            c.soldier->moveSystem = c.moves.get();
            c.soldier->meterRecords[0].definition = &health;
            // Eight slots, the type mask of each a different bit: the hit's type matches the last.
            for (int m = 0; m < 8; ++m)
                HitModifiers_Add(&c.moves->hitModifiers, 1ull << m, false, ~0u, false, nullptr, 0, false,
                                 nullptr, 0, false, &modifiers[m]);
        }
        for (int h = 0; h < kHits; ++h) {
            ids[h] = HitAttackId{uint64_t(1000 + h), 1.0f};
            HitDefinition& d = definitions[h];
            d = HitDefinition{};
            d.damage = HalfFromFloat(1.0f);
            d.attackId = &ids[h];
            d.hitTypeMask = 1ull << 7;
            d.allowsReaction = 0;
        }
    }
    void Refill() {
        for (auto& c : creatures) {
            c->soldier->meterRecords[0].value = kHealth;
            // A full memory of ids no hit repeats: every hit scans eight.
            c->moves->rememberedAttackCount = ms::kMaxRememberedAttacks;
            for (int k = 0; k < ms::kMaxRememberedAttacks; ++k)
                c->moves->rememberedAttackIds[k] = uint64_t(k + 1);
        }
    }
};

HitWorld& World() {
    static HitWorld world;
    return world;
}

void HitProcess_Ours(benchmark::State& state) {
    HitWorld& w = World();
    for (auto _ : state) {
        w.Refill();
        float taken = 0.0f;
        for (int h = 0; h < kHits; ++h) {
            MeterAdjust request;
            request.definition = &w.definitions[h];
            request.source = w.script.get();
            request.target = w.creatures[h % kCreatures]->soldier;
            taken += request.Apply();
        }
        benchmark::DoNotOptimize(taken);
        // Every hit lands for 1, as in the floor.
        if (taken != float(kHits)) {
            state.SkipWithError("a scripted hit did not take its damage");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kHits);
}
BENCHMARK(HitProcess_Ours)->Name("HitProcess/ours:MeterAdjust");

// The floor: the same required work on plain records.
struct PlainVictim {
    uint64_t ids[8];
    float strengths[8];
    int32_t count;
    float health;
    HitModifierBlock block;
};

void HitProcess_Floor(benchmark::State& state) {
    HitWorld& w = World();
    std::vector<PlainVictim> victims(kCreatures);
    for (int i = 0; i < kCreatures; ++i) victims[i].block = w.creatures[i]->moves->hitModifiers;
    for (auto _ : state) {
        for (PlainVictim& v : victims) {
            v.health = kHealth;
            v.count = 8;
            for (int k = 0; k < 8; ++k) v.ids[k] = uint64_t(k + 1);
        }
        float taken = 0.0f;
        for (int h = 0; h < kHits; ++h) {
            PlainVictim& v = victims[h % kCreatures];
            const HitDefinition& d = w.definitions[h];
            bool remembered = false;
            for (int k = 0; k < v.count; ++k) remembered |= v.ids[k] == d.attackId->id;
            if (remembered) continue;
            const dc::tHitModifier* m =
                HitModifiers_FindBestOrDefault(&v.block, d.hitTypeMask, 0, d.sourceHandle, 0);
            const float damage = HalfToFloatFast(d.damage) * m->DamageScale * 1.0f * 1.0f * 1.0f;
            v.health = std::clamp(v.health - damage, 0.0f, kHealth);
            taken += damage;
            if (v.count < 8) {
                v.ids[v.count] = d.attackId->id;
                v.strengths[v.count++] = d.attackId->strength;
            }
        }
        benchmark::DoNotOptimize(taken);
        benchmark::DoNotOptimize(victims.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kHits);
}
BENCHMARK(HitProcess_Floor)->Name("HitProcess/floor:plain-loop");

} // namespace
