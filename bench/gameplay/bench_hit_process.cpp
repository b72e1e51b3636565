// HitInfo::Process for 10,000 scripted MeterAdjust hits (a hit definition with an attack id, no
// attacker creature, a script object as the source) spread over 40 creatures, each with eight
// hit-modifier slots and a full attack-id memory, against a floor: a plain loop doing the work the
// pipeline must do on the same data (the scan of the 8 remembered attack ids, the best of 8 modifier slots,
// the damage chain's multiplications, the clamp and the meter store, the attack-id append). Hooks, neighbours
// and telemetry are off. A second floor does on plain records every read and write the pipeline
// must do for such a hit with those off: the hit's fields from the definition, the duplicate
// scan, the best modifier, the shield lookup over the eight sources, the combat-flag and freeze
// tests, the damage chain, the health limits from the meter definition and the clamp, the
// threshold index, the last hostile attacker kept, the meter store, the last-hit record, the
// damage total and the attack-id append. Ours takes the simple hit's path (MeterAdjust::ApplySimple);
// a second row sends the same hits through the whole pipeline.
#include "core/memory/mem_startup.h"
#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/health/hit_modifiers.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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
    float (*evaluate)(const dc::tModFloat*, goCreature*, goCreature*) = nullptr;
    // The scripted hits' source: an object without a creature, so that no hit is its victim's own.
    goInstanceRecord scriptRecord{};
    std::unique_ptr<goGameObject> script;
    dc::tHitModifier modifiers[8]{};
    std::vector<std::unique_ptr<Creature>> creatures;
    HitAttackId ids[kHits];
    HitDefinition definitions[kHits];
    // The scripted requests, made once as the floors' definitions are.
    MeterAdjust requests[kHits];

    HitWorld() {
        Mem_Startup();
        ms::MeterHooks hooks{};
        hooks.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
        ms::MeterHooks_Install(&hooks);
        evaluate = hooks.evaluate;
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
            requests[h].definition = &d;
            requests[h].source = script.get();
            requests[h].target = creatures[h % kCreatures]->soldier;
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

// Whole: the same hits through the whole pipeline, never the simple hit's path (what that path
// saves).
template <bool kWhole> void HitProcess_Ours(benchmark::State& state) {
    HitWorld& w = World();
    for (auto _ : state) {
        w.Refill();
        float taken = 0.0f;
        for (const MeterAdjust& request : w.requests)
            taken += kWhole ? request.ApplyGeneral() : request.Apply();
        benchmark::DoNotOptimize(taken);
        // Every hit lands for 1, as in the floor.
        if (taken != float(kHits)) {
            state.SkipWithError("a scripted hit did not take its damage");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kHits);
}
BENCHMARK(HitProcess_Ours<false>)->Name("HitProcess/ours:MeterAdjust");
BENCHMARK(HitProcess_Ours<true>)->Name("HitProcess/ours:whole-pipeline");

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

// The second floor: what the pipeline must read and write for a scripted hit, on plain records.
struct RequiredVictim {
    uint64_t ids[8];
    float strengths[8];
    int32_t count;
    uint32_t hitStateFlags;
    float totalDamageTaken;
    uint32_t stanceFlags;
    int32_t activeMoves;
    HitModifierBlock block;
    HitModifierSource sources[kHitModifierSources];
    const void* activeFreeze;
    const dc::tMeterBase* definition;
    float health;
    int16_t thresholdIndex;
    const void* lastHostileAttacker;
    CreatureHitRecord lastHit;
};

struct RequiredHit {
    float pauseTime, blockedPauseTime, damage, stunAmount;
    const HitAttackId* attackId;
    uint32_t effectKind, hitFlags;
    uint64_t hitTypeMask, sourceHandle;
    uint32_t meterAdjustmentCount;
    uint8_t noReaction;
};

void HitProcess_RequiredFloor(benchmark::State& state) {
    HitWorld& w = World();
    std::vector<RequiredVictim> victims(kCreatures);
    for (int i = 0; i < kCreatures; ++i) {
        RequiredVictim& v = victims[i];
        v = RequiredVictim{};
        v.block = w.creatures[i]->moves->hitModifiers;
        std::copy(std::begin(w.creatures[i]->soldier->hitModifierSources),
                  std::end(w.creatures[i]->soldier->hitModifierSources), v.sources);
        v.definition = &w.health;
        v.thresholdIndex = -1;
    }
    const uint64_t sourceId = GameObjectId_Of(w.script.get());
    uint16_t sequence = 0;
    for (auto _ : state) {
        for (RequiredVictim& v : victims) {
            v.health = kHealth;
            v.count = 8;
            for (int k = 0; k < 8; ++k) v.ids[k] = uint64_t(k + 1);
        }
        float taken = 0.0f;
        for (int h = 0; h < kHits; ++h) {
            RequiredVictim& v = victims[h % kCreatures];
            const HitDefinition& d = w.definitions[h];
            // The hit's own fields, from the definition.
            ++sequence;
            RequiredHit hit;
            hit.pauseTime = HalfToFloatFast(d.pauseTime);
            hit.blockedPauseTime = HalfToFloatFast(d.blockedPauseTime);
            hit.damage = HalfToFloatFast(d.damage);
            hit.stunAmount = HalfToFloatFast(d.stunAmount);
            hit.attackId = d.attackId;
            hit.effectKind = d.effectKind;
            hit.hitFlags = d.hitFlags;
            hit.hitTypeMask = d.hitTypeMask;
            hit.sourceHandle = d.sourceHandle;
            hit.meterAdjustmentCount = d.meterAdjustments != nullptr ? d.meterAdjustmentCount : 0;
            hit.noReaction = d.allowsReaction == 0;
            // The duplicate scan.
            bool remembered = false;
            for (int k = 0; k < v.count; ++k) remembered |= v.ids[k] == hit.attackId->id;
            if (remembered) continue;
            // The best modifier, then the shield of the key (no key: the first default source).
            const dc::tHitModifier* modifier =
                HitModifiers_FindBestOrDefault(&v.block, hit.hitTypeMask, 0, hit.sourceHandle, 0);
            const HitModifierSource* shield = nullptr;
            if ((hit.hitFlags & kHitFlagNoShield) == 0)
                for (const HitModifierSource& source : v.sources)
                    if (source.inUse != 0 && source.key == nullptr && source.value > 0.0f) {
                        shield = &source;
                        break;
                    }
            const dc::tHitModifier* response = shield != nullptr ? HitModifier_Default() : modifier;
            // The damage chain: combat flags and the freeze hold, the response's scale.
            float damage = std::isnan(hit.damage) ? 0.0f : hit.damage;
            if ((v.stanceFlags & 0x4) != 0 || v.activeMoves != 0 || v.activeFreeze != nullptr) damage = 0.0f;
            damage *= response->DamageScale;
            if (shield != nullptr || !(damage > 0.0f)) continue;
            // The health limits from the meter definition, the clamp, the threshold index.
            const float minimum = w.evaluate(&v.definition->Min, nullptr, nullptr);
            const float maximum = w.evaluate(&v.definition->Max, nullptr, nullptr);
            const float before = v.health;
            const float after = std::min(std::max(before - damage, minimum), maximum);
            const uint32_t savedFlags = v.hitStateFlags;
            if (v.thresholdIndex >= 0) v.hitStateFlags &= ~0x20u;
            const uint8_t react = response->AllowReaction && !hit.noReaction;
            // The last hostile attacker for the reaction, put back after it.
            const void* previous = v.lastHostileAttacker;
            v.lastHostileAttacker = nullptr;
            if (previous != nullptr) v.lastHostileAttacker = previous;
            // The meter store, the last-hit record, the damage total, the attack id.
            v.health = after;
            CreatureHitRecord& record = v.lastHit;
            record.attacker = sourceId;
            record.surfaceSource = 0;
            record.effectKind = hit.effectKind;
            record.joint = 0;
            record.hitTypeMask = hit.hitTypeMask;
            record.hitFlags = hit.hitFlags;
            record.directionalData = 0;
            record.sourceHandle = hit.sourceHandle;
            record.healthBefore = before;
            record.healthAfter = after;
            record.frame = record.stamp = sequence;
            record.attackerPosition = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
            v.totalDamageTaken += damage;
            v.hitStateFlags = savedFlags;
            taken += damage + float(react) * 0.0f;
            if (v.count < 8) {
                v.ids[v.count] = hit.attackId->id;
                v.strengths[v.count++] = hit.attackId->strength;
            }
        }
        benchmark::DoNotOptimize(taken);
        benchmark::DoNotOptimize(victims.data());
        if (taken != float(kHits)) {
            state.SkipWithError("a hit did not take its damage");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kHits);
}
BENCHMARK(HitProcess_RequiredFloor)->Name("HitProcess/floor:required-work");

} // namespace
