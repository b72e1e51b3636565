/*
 * Runs one hit through two routes, ApplyGeneral and ApplySimple, and demands that they leave the
 * same bytes behind. A table of cases prepares a victim, its meter, its hooks and the request; the
 * fixture then snapshots the creature and its move system, applies the general route, rewinds and
 * applies the simple one. Results, object bytes, the order of hook calls and the count of sequence
 * numbers taken must agree. Where a case expects the simple route to decline, it must have changed
 * nothing in these. Hooks and the controller write to one shared log, which has to be cleared
 * before each run.
 */
#include "core/reflection/half_float.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/health/hit_modifiers.h"
#include "gameobjects/creatures/health/tests/health_test_support.h"
#include "gameobjects/creatures/hits/hit_neighbours.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameobjects/creatures/moves/ms_meter_system.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gotest {
namespace {

// What the installed hooks were asked, in order: both paths must ask the same.
std::vector<std::string>& Calls() {
    // A function-local static, because the hook lambdas capture nothing and still need a place to
    // write that the test body can read.
    static std::vector<std::string> calls;
    return calls;
}

// Hooks not set here stay empty from the value initialisation, so a case that installs this table
// logs just these four kinds of call.
CreatureHealthHooks RecordingHealthHooks() {
    CreatureHealthHooks h{};
    // std::to_string keeps six decimals of a float, so the log shows the order and rough value of
    // calls; exact values are left to the byte comparisons.
    h.showMarkerFor = [](goSoldier*, float s) { Calls().push_back("marker " + std::to_string(s)); };
    h.soldierOf = [](uint64_t id) -> goSoldier* {
        Calls().push_back("soldierOf " + std::to_string(id));
        return nullptr;
    };
    // The stamp is constant so that two runs of the same hit receive the same value; a counter
    // would make the second run differ for a reason that has nothing to do with the hit.
    h.eventStamp = [] {
        Calls().push_back("stamp");
        return uint32_t(77);
    };
    h.notifyAttacked = [](uint64_t a, uint64_t) { Calls().push_back("attacked " + std::to_string(a)); };
    return h;
}

// A controller whose calls join the hooks' log.
class Brain : public healthtest::RecordingController {
public:
    // Logs the health before the change, in the same log as the hooks, so that the order between
    // controller and hooks is compared as well.
    void OnHealthChanged(float old) override { Calls().push_back("told " + std::to_string(old)); }
    // The answer is the inherited immune field, which each controller case sets for itself. The
    // question is logged with its damage, so both routes must ask it equally often, at the same
    // point and with the same amount.
    bool IsDamageImmune(float damage) override {
        Calls().push_back("immune? " + std::to_string(damage));
        return immune;
    }
};

// A victim and its state before each hit, and everything a hit may write.
class HitSimple : public CreatureWorld {
protected:
    // Leaves the process-wide hooks in a known state and builds one victim with one health meter.
    // The log is cleared last, so nothing from the construction counts as part of a hit.
    void SetUp() override {
        CreatureWorld::SetUp();
        HitNeighbours_Install(nullptr);
        Pools({"goSoldier", "tFlyingSystem"}, 2);
        ms::MeterHooks meters{};
        // Evaluates a limit to its plain Base, so the meter's range is exactly the numbers set
        // below and does not depend on the creature.
        meters.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
        ms::MeterHooks_Install(&meters);
        healthMeter.Max.Base = 100.0f;
        // A minimum above zero lets a large hit clamp without emptying the meter: 10 health less
        // 30 damage stops at 2. The lethal case lowers this to 0.
        healthMeter.Min.Base = 2.0f;
        // Only the damage is meant to change: in a zeroed modifier the four permissions below
        // would be 0, so they are set explicitly.
        half.DamageScale = 0.5f;
        half.AllowHit = half.AllowReaction = half.AllowStun = half.AllowHitPause = 1;
        victim = MakeSoldier("Victim");
        moves = std::make_unique<ms::MoveSystem>(victim);
        victim->moveSystem = moves.get();
        victim->meterRecords[0].definition = &healthMeter;
        source = Make("Script");
        Calls().clear();
    }
    // The victim holds a plain pointer to the move system that the fixture owns, so it is detached
    // before the system is destroyed, and both go before the base class tears down its world.
    void TearDown() override {
        CreatureHealthHooks_Install(nullptr);
        ms::MeterHooks_Install(nullptr);
        victim->moveSystem = nullptr;
        moves.reset();
        CreatureWorld::TearDown();
    }

    // A raw image of both objects, pointers included. It is meaningful only for the same objects
    // at the same addresses, and it does not cover what they point to, such as healthMeter or
    // brain.
    struct Bytes {
        std::vector<unsigned char> soldier, system;
    };
    Bytes Take() const {
        Bytes b{std::vector<unsigned char>(sizeof(goSoldier)),
                std::vector<unsigned char>(sizeof(ms::MoveSystem))};
        std::memcpy(b.soldier.data(), static_cast<const void*>(victim), sizeof(goSoldier));
        std::memcpy(b.system.data(), static_cast<const void*>(moves.get()), sizeof(ms::MoveSystem));
        return b;
    }
    // Rewinds both objects in place without running constructors or destructors. State outside
    // them, such as installed hooks, has to be reset separately.
    void Put(const Bytes& b) {
        std::memcpy(static_cast<void*>(victim), b.soldier.data(), sizeof(goSoldier));
        std::memcpy(static_cast<void*>(moves.get()), b.system.data(), sizeof(ms::MoveSystem));
    }
    // Every byte of the two objects alike, but the hit records' tail padding (a record copied
    // whole carries its source's padding).
    void ExpectSame(const Bytes& general, const Bytes& simple, const char* name) const {
        // The end of the record's healthAfter field; the bytes from here up to the record's size
        // are the padding to skip.
        constexpr size_t kEnd = offsetof(CreatureHitRecord, healthAfter) + sizeof(float);
        const size_t records = size_t(reinterpret_cast<const unsigned char*>(&victim->lastHit[0]) -
                                      reinterpret_cast<const unsigned char*>(victim));
        for (size_t i = 0; i < general.soldier.size(); ++i) {
            // Wraps to a huge value for bytes before the records, which is why the condition below
            // tests i >= records before relying on it.
            const size_t inRecords = i - records;
            if (i >= records && inRecords < sizeof(CreatureHitRecord) * kCreatureHitRecords &&
                inRecords % sizeof(CreatureHitRecord) >= kEnd)
                continue;
            if (general.soldier[i] != simple.soldier[i]) {
                ADD_FAILURE() << name << ": the creature differs at byte " << i;
                // Stops at the first differing byte, as one wrong field could otherwise report
                // several failures.
                return;
            }
        }
        EXPECT_TRUE(general.system == simple.system) << name << ": the move system differs";
    }
    static void ExpectSame(const HitResult& a, const HitResult& b, const char* name) {
        // Floats are compared by bits: a NaN equals an identical NaN, and 0 differs from -0,
        // neither of which holds for ==.
        EXPECT_EQ(std::memcmp(&a.damage, &b.damage, sizeof(float)), 0) << name;
        EXPECT_EQ(std::memcmp(&a.shieldDamage, &b.shieldDamage, sizeof(float)), 0) << name;
        EXPECT_EQ(std::memcmp(&a.newHealth, &b.newHealth, sizeof(float)), 0) << name;
        // Walks the flags as consecutive bytes from allowReaction through blockInRange. This
        // relies on their order in HitResult: a flag declared outside that span is not compared.
        const uint8_t* x = &a.allowReaction;
        const uint8_t* y = &b.allowReaction;
        for (const uint8_t* end = &a.blockInRange; x <= end; ++x, ++y)
            EXPECT_EQ(*x, *y) << name << ": result byte " << (x - &a.allowReaction);
    }

public:
    // These members are public because the case lambdas reach them through a HitSimple pointer,
    // and a derived test class may not use protected members that way.
    Brain brain;
    dc::tMeterBase healthMeter{};
    dc::tHitModifier half{};
    goSoldier* victim = nullptr;
    std::unique_ptr<ms::MoveSystem> moves;
    goGameObject* source = nullptr;
};

TEST_F(HitSimple, TheSimplePathWritesWhatTheWholePipelineWrites) {
    // Static, so the lambdas can use it without a capture and its address stays valid in the
    // definitions. Each definition carries the first entry, id 500.
    static HitAttackId ids[] = {{500, 1.0f}, {501, 2.5f}};
    static dc::tMeterShadow oneHit{};
    oneHit.Flags = ms::kDecrementMode | ms::kOneHitMode;
    struct Case {
        const char* name;
        float damage; // half of the definition; NaN: none
        std::function<void(HitSimple*, HitDefinition*, MeterAdjust*)> setUp;
        bool simple; // ApplySimple takes it
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"plain", 7.0f, nullptr, true},
        {"no definition", nan, [](HitSimple*, HitDefinition*, MeterAdjust* r) { r->damage = 4.5f; }, true},
        {"friendly flags inline", nan,
         [](HitSimple*, HitDefinition*, MeterAdjust* r) {
             r->damage = 1.0f;
             r->friendly[0] = r->friendly[1] = 1;
         },
         true},
        {"remembered attack id", 7.0f,
         [](HitSimple* t, HitDefinition*, MeterAdjust*) {
             // The same id as ids[0], so the victim has already met this attack when the hit
             // arrives.
             t->moves->rememberedAttackIds[0] = 500;
             t->moves->rememberedAttackCount = 1;
         },
         true},
        {"a full attack-id memory", 7.0f,
         [](HitSimple* t, HitDefinition*, MeterAdjust*) {
             t->moves->rememberedAttackCount = ms::kMaxRememberedAttacks;
             // Fills the memory with 9, 10, 11 and so on. The hit's id 500 is not among them as
             // long as the memory holds at most 491 entries.
             for (int i = 0; i < ms::kMaxRememberedAttacks; ++i) t->moves->rememberedAttackIds[i] = 9 + i;
         },
         true},
        {"a last hostile attacker kept", 7.0f,
         [](HitSimple* t, HitDefinition*, MeterAdjust*) {
             t->victim->lastHit[kHitRecordHostile].attacker = 1234;
         },
         true},
        {"no damage", 0.0f, nullptr, true},
        {"a NaN damage", nan, [](HitSimple*, HitDefinition* d, MeterAdjust*) { d->damage = 0x7E00; }, true},
        {"the modifier halves it", 7.0f,
         [](HitSimple* t, HitDefinition*, MeterAdjust*) {
             // With a scale of 0.5, the 7 damage becomes 3.5. The entry goes into the move system
             // before the snapshot, so both runs start with it.
             HitModifiers_Add(&t->moves->hitModifiers, kHitDefault, false, ~0u, false, nullptr, 0, false,
                              nullptr, 0, false, &t->half);
         },
         true},
        {"clamped at the minimum", 30.0f,
         [](HitSimple* t, HitDefinition*, MeterAdjust*) { t->victim->meterRecords[0].value = 10.0f; }, true},
        {"held at the minimum", 3.0f,
         [](HitSimple* t, HitDefinition*, MeterAdjust*) { t->victim->meterRecords[0].value = 2.0f; }, true},
        {"above the maximum before", 1.0f,
         [](HitSimple* t, HitDefinition*, MeterAdjust*) { t->victim->meterRecords[0].value = 150.0f; }, true},
        {"skips thresholds, ignores invulnerability", 5.0f,
         [](HitSimple*, HitDefinition* d, MeterAdjust*) {
             d->hitFlags = kFNoHealthThreshold | kFIgnoreInvulnerable;
         },
         true},
        {"no-damage combat flag", 5.0f,
         [](HitSimple* t, HitDefinition*, MeterAdjust*) { t->moves->activeList.stanceFlags = 0x4; }, true},
        {"a reaction with a hit pause", 5.0f,
         [](HitSimple*, HitDefinition* d, MeterAdjust*) {
             // A hit that may react still takes the simple route here, because no neighbour is
             // installed to choose a reaction; the last case installs them and expects a decline.
             d->allowsReaction = 1;
             d->pauseTime = HalfFromFloat(0.25f);
         },
         true},
        {"the shadow of one hit", 5.0f,
         [](HitSimple* t, HitDefinition*, MeterAdjust*) { t->healthMeter.Shadow = &oneHit; }, true},
        {"health hooks installed", 5.0f,
         [](HitSimple* t, HitDefinition*, MeterAdjust*) {
             t->victim->lastHit[kHitRecordHostile].attacker = 1234;
             const CreatureHealthHooks h = RecordingHealthHooks();
             CreatureHealthHooks_Install(&h);
         },
         true},
        {"a meter hook installed", 5.0f,
         [](HitSimple*, HitDefinition*, MeterAdjust*) {
             // Starts from the installed hooks to keep evaluate, which the meter's limits depend
             // on, and adds only the change callback.
             ms::MeterHooks meters = ms::MeterHooks_Installed();
             meters.meterChanged = [](goCreature*, ms::CreatureMeter* m, bool up) {
                 Calls().push_back("meter " + std::to_string(m->value) + (up ? " up" : " down"));
             };
             ms::MeterHooks_Install(&meters);
         },
         true},
        // What the quiet victim's own path leaves to the stores' fallbacks.
        {"a paused health meter", 5.0f,
         [](HitSimple* t, HitDefinition*, MeterAdjust*) { t->victim->meterRecords[0].paused = 1; }, true},
        {"a meter system granting", 5.0f,
         [](HitSimple* t, HitDefinition*, MeterAdjust*) { t->victim->meterSystem.grantCount = 1; }, true},
        {"a hurt sound emitter and its hook", 5.0f,
         [](HitSimple* t, HitDefinition*, MeterAdjust*) {
             t->victim->defaultSoundEmitter = t->source;
             CreatureHealthHooks h{};
             h.soundHealthChanged = [](goCreature*, float old, float now, float) {
                 Calls().push_back("sound " + std::to_string(old) + " " + std::to_string(now));
             };
             CreatureHealthHooks_Install(&h);
         },
         true},
        {"a controller", 5.0f,
         [](HitSimple* t, HitDefinition* d, MeterAdjust*) {
             // The controller lies outside the snapshot, so its answer is set explicitly and not
             // inherited from an earlier case.
             t->brain.immune = false;
             t->victim->SetController(&t->brain);
             d->allowsReaction = 1;
         },
         true},
        {"a controller that takes no damage", 5.0f,
         [](HitSimple* t, HitDefinition* d, MeterAdjust*) {
             t->brain.immune = true;
             t->victim->SetController(&t->brain);
             d->hitFlags = kFNoHealthThreshold;
         },
         true},
        {"no move system", 5.0f,
         [](HitSimple* t, HitDefinition* d, MeterAdjust*) {
             // Only the victim's pointer is cleared. The system itself stays alive and is still
             // compared, so a stray write to it would show. The stun does not cause a decline
             // here, unlike in the case with a move system.
             t->victim->moveSystem = nullptr;
             d->stunAmount = HalfFromFloat(1.0f);
         },
         true},
        {"a stun", 5.0f,
         [](HitSimple*, HitDefinition* d, MeterAdjust*) { d->stunAmount = HalfFromFloat(1.0f); }, false},
        {"a lethal hit", 500.0f,
         [](HitSimple* t, HitDefinition*, MeterAdjust*) { t->healthMeter.Min.Base = 0.0f; }, false},
        {"a shield", 5.0f,
         [](HitSimple* t, HitDefinition*, MeterAdjust*) {
             t->victim->AddHitModifierSource(HitModifierSourceRequest{nullptr, 3.0f, nullptr, 0});
         },
         false},
        {"a neighbour installed", 5.0f,
         [](HitSimple*, HitDefinition*, MeterAdjust*) {
             HitNeighbours n{};
             // The hook's answer is harmless; having it installed is enough for the simple route
             // to decline.
             n.isBoat = [](goGameObject*) { return false; };
             HitNeighbours_Install(&n);
         },
         false},
        // The reactions over the move system: a quiet hit asks none of them on either path; one
        // that may react selects its reaction in the whole pipeline.
        {"the reaction moves installed, a quiet hit", 5.0f,
         [](HitSimple*, HitDefinition*, MeterAdjust*) {
             HitNeighbours n{};
             HitNeighbours_FillReactionMoves(&n);
             HitNeighbours_Install(&n);
         },
         true},
        {"the reaction moves installed, a hit that may react", 5.0f,
         [](HitSimple*, HitDefinition* d, MeterAdjust*) {
             d->allowsReaction = 1;
             HitNeighbours n{};
             HitNeighbours_FillReactionMoves(&n);
             HitNeighbours_Install(&n);
         },
         false},
    };
    victim->meterRecords[0].value = 50.0f;
    // Taken after the health is set to 50, so each case starts from that value unless its own
    // setup changes it.
    const Bytes pristine = Take();
    const dc::tMeterBase meter = healthMeter;
    const ms::MeterHooks meters = ms::MeterHooks_Installed();
    for (const Case& c : cases) {
        // Undoes the previous case in full: the object bytes first, then the meter definition and
        // the three hook tables, which the bytes do not contain.
        Put(pristine);
        healthMeter = meter;
        ms::MeterHooks_Install(&meters);
        CreatureHealthHooks_Install(nullptr);
        HitNeighbours_Install(nullptr);
        HitDefinition definition{};
        // A NaN in the table means the request has no definition; the 0 only keeps NaN out of the
        // conversion.
        definition.damage = HalfFromFloat(std::isnan(c.damage) ? 0.0f : c.damage);
        definition.attackId = &ids[0];
        definition.hitTypeMask = kHitDefault;
        MeterAdjust request;
        request.definition = std::isnan(c.damage) ? nullptr : &definition;
        request.source = source;
        request.target = victim;
        // Runs after the defaults so that a case can override any of them, and before the snapshot
        // so that its changes belong to the starting state of both runs.
        if (c.setUp) c.setUp(this, &definition, &request);

        const Bytes before = Take();
        Calls().clear();
        HitResult general{};
        // Drawing a number before and after a run reveals how many the run took: the difference is
        // one more than its own draws.
        const uint16_t first = Hit_NextSequence();
        const float generalDamage = request.ApplyGeneral(&general);
        const uint16_t second = Hit_NextSequence();
        const Bytes afterGeneral = Take();
        const std::vector<std::string> generalCalls = Calls();

        // Gives the simple route the same starting bytes; without this it would hit an already
        // damaged victim.
        Put(before);
        Calls().clear();
        HitResult simple{};
        const bool took = request.ApplySimple(&simple);
        const uint16_t third = Hit_NextSequence();
        EXPECT_EQ(took, c.simple) << c.name;
        if (!took) {
            // Declined: nothing written, nothing asked of the hooks.
            EXPECT_EQ(third, uint16_t(second + 1)) << c.name;
            ExpectSame(before, Take(), c.name);
            EXPECT_TRUE(Calls().empty()) << c.name;
            Put(before);
            // With no simple run to compare, what remains to check is that the general route
            // returns the same damage it writes in its result.
            EXPECT_EQ(std::memcmp(&generalDamage, &general.damage, sizeof(float)), 0) << c.name;
            continue;
        }
        // The casts keep the difference right when the 16-bit counter wraps: from 65535 to 1
        // counts as 2.
        EXPECT_EQ(uint16_t(second - first), uint16_t(third - second)) << c.name;
        ExpectSame(general, simple, c.name);
        ExpectSame(afterGeneral, Take(), c.name);
        EXPECT_EQ(generalCalls, Calls()) << c.name;
        // Apply takes the same road.
        Put(before);
        // Apply is checked by its returned damage alone; what it writes to the victim is discarded
        // by the next case's rewind.
        const float applied = request.Apply();
        EXPECT_EQ(std::memcmp(&applied, &general.damage, sizeof(float)), 0) << c.name;
    }
}

} // namespace
} // namespace gotest
