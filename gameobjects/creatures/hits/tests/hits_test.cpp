/*
 * Sends hits through the damage pipeline by its several entrances and checks the health, the
 * result flags and the reactions that come out. The fixture installs function tables whose
 * callbacks take their answers from one static HitWorld and record there what they were asked, so
 * a test sets fields before a hit and reads them afterwards. SetUp resets that state before
 * creating an attacker with 100 health and a victim with 20, and TearDown removes the tables and
 * death records again. The two creatures are not hostile until a test calls Hostile(), and without
 * it a plain hit between them does no damage. Material tags and the faction lookup are tested on
 * their own at the end.
 */
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/hits/hit_neighbours.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameobjects/creatures/hits/hit_reactions.h"
#include "gameobjects/creatures/hits/hit_script_damage.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_game_object.h"
#include "script/combat_nodes/combat_creature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace gotest {
namespace {

// What the pipeline's neighbours saw and answer.
struct HitWorld {
    // Returned by the death permission callback that Soldier() registers. It is read when the
    // question is asked, so a test may change it after the creature exists.
    bool deathAllowed = true;
    // Handed back through the same callback; with it set, a refused death also fires the
    // disallowed hook.
    bool askLua = false;
    int32_t disallowedHooks = 0;
    bool blocks = false;
    std::vector<std::pair<goSoldier*, int32_t>> reactions; // executed requests
    std::vector<std::pair<goSoldier*, int32_t>> played;
    std::vector<goSoldier*> queued;
    // Null means no creature has a hit log, which is the default for tests that do not look at it.
    HitLog* log = nullptr;
    bool syncAsset = false;
    goSoldier* synced = nullptr;
    int32_t syncStarts = 0;
    HealthThreshold threshold{-1.0f, 0.0f, 0}; // below any health: never reached

    // One static instance, because the callbacks have no captures and need a fixed place to find
    // their data.
    static HitWorld& Current() {
        static HitWorld world;
        return world;
    }
    static HitNeighbours Neighbours() {
        HitNeighbours n{};
        // The range output is written on every call, so the caller never reads an unset byte;
        // whether the hit is blocked comes from the test.
        n.selectBlock = [](goSoldier*, goSoldier*, uint64_t, uint32_t, uint64_t, uint8_t* inRange) {
            *inRange = 0;
            return Current().blocks;
        };
        // A reaction request answers its kind's address as the started command.
        n.executeReaction = [](const HitReactionRequest& r) -> const void* {
            Current().reactions.push_back({r.actor, r.kind});
            return &kKinds[r.kind];
        };
        // Subtracting the table's start turns the command pointer back into its kind: &kKinds[3]
        // gives 3. This works only for commands that came from kKinds.
        n.playReaction = [](goSoldier* c, const void* command) {
            Current().played.push_back({c, int32_t(static_cast<const int32_t*>(command) - kKinds)});
        };
        n.queueReaction = [](goSoldier* c, const void*) { Current().queued.push_back(c); };
        n.hitLog = [](goSoldier*) { return Current().log; };
        // A sync asset on every attacker reaction when asked; a creature already synchronised.
        n.syncMoveAsset = [](const void*) -> const void* {
            // Any non-null pointer serves as the asset, since startSyncMove only counts its calls.
            return Current().syncAsset ? &kKinds[0] : nullptr;
        };
        n.inSyncMove = [](goSoldier* c) { return c == Current().synced; };
        n.startSyncMove = [](goSoldier*, goSoldier*, const void*) { ++Current().syncStarts; };
        // One threshold is reported for every creature. It lives in the static world, so the
        // pointer stays valid after the call.
        n.healthThresholds = [](goSoldier*, int32_t* count) -> const HealthThreshold* {
            *count = 1;
            return &Current().threshold;
        };
        return n;
    }
    // The values are never read; the addresses alone carry the kind. A reaction kind must stay
    // below 64 to have a slot.
    static inline int32_t kKinds[64] = {};
    // Searches from the newest request backwards, so it gives the actor's latest reaction, or -1
    // when it had none. Tests that send several hits clear the list when older requests would
    // confuse the answer.
    int32_t KindOf(goSoldier* actor) const {
        for (auto it = reactions.rbegin(); it != reactions.rend(); ++it)
            if (it->first == actor) return it->second;
        return -1;
    }
};

// Adds a health meter, a move system and a death record to soldiers from the creature world, which
// is what the tests need to send a complete hit.
class Hits : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        HitWorld::Current() = HitWorld{};
        const HitNeighbours n = HitWorld::Neighbours();
        HitNeighbours_Install(&n);
        Pools({"goSoldier", "tFlyingSystem"}, 4);
        ms::MeterHooks meters{};
        // Meter limits come straight from their base value, so health runs from 0 to 100 without
        // any modifiers.
        meters.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
        ms::MeterHooks_Install(&meters);
        CreatureDeathHooks deaths{};
        deaths.deathDisallowedByLua = [](goSoldier*) { ++HitWorld::Current().disallowedHooks; };
        CreatureDeathHooks_Install(&deaths);
        healthMeter.Max.Base = 100.0f;
        healthMeter.Min.Base = 0.0f;
        attacker = Soldier("Attacker", 100.0f);
        victim = Soldier("Victim", 20.0f);
    }
    void TearDown() override {
        HitNeighbours_Install(nullptr);
        FactionTable_Install(nullptr);
        // The death record is found by the creature's handle, so the key is read and the record
        // removed before the handle is released.
        for (goSoldier* s : {attacker, victim}) {
            TypedHandle key = 0;
            s->GetControllerHandle(&key);
            CreatureDeath_Remove(key);
            TypedHandle_Release(s->handle);
        }
        CreatureDeathHooks_Install(nullptr);
        ms::MeterHooks_Install(nullptr);
        // The soldiers outlive the move systems by a moment, so their pointers are cleared before
        // the systems are freed.
        for (auto& m : moves_) m->owner->moveSystem = nullptr;
        moves_.clear();
        CreatureWorld::TearDown();
    }
    // Health is held in meter record 0, which the tests also write directly to set up a case. The
    // handle must exist before the death record is created, as it is the record's key.
    goSoldier* Soldier(const char* name, float health) {
        goSoldier* s = MakeSoldier(name);
        moves_.emplace_back(new ms::MoveSystem(s));
        s->moveSystem = moves_.back().get();
        s->meterRecords[0].definition = &healthMeter;
        s->meterRecords[0].value = health;
        s->LoadBanterFacts(0); // the creature's handle, the death record's key
        s->InitDeathRecord([](goSoldier*, bool* askLua) {
            *askLua = HitWorld::Current().askLua;
            return HitWorld::Current().deathAllowed;
        });
        return s;
    }
    HitWorld& world() { return HitWorld::Current(); }
    // A plain hit that counts, with the default type and neutral modifiers. Tests change single
    // fields from here, so whatever differs in the result comes from that field.
    HitInfo Hit(float damage, uint32_t flags = 0) {
        HitInfo hit;
        hit.attacker = attacker;
        hit.victim = victim;
        hit.damage = damage;
        hit.hitFlags = flags;
        hit.hitTypeMask = kHitDefault;
        hit.countsAsHit = 1;
        hit.modifier = HitModifier_Default();
        return hit;
    }
    // The hit is taken by value, so processing it cannot alter the caller's copy, and tests can
    // send the same one twice.
    HitResult Process(HitInfo hit) {
        HitResult result{};
        HitInfo::Process(&hit, &result);
        return result;
    }
    // Both creatures (teams unset) on one hostile faction.
    void Hostile() {
        // The table refers to these arrays by pointer, so they are static and outlive the call.
        // The unset team lists itself as an enemy, which makes any two creatures without a team
        // hostile.
        static const uint8_t kEnemies[] = {kCreatureTeamUnset};
        static const FactionEntry kEntries[] = {{kCreatureTeamUnset, kEnemies, 1}};
        static const FactionTable kTable{kEntries, 1};
        FactionTable_Install(&kTable);
    }

    dc::tMeterBase healthMeter{};
    goSoldier* attacker = nullptr;
    goSoldier* victim = nullptr;
    std::vector<std::unique_ptr<ms::MoveSystem>> moves_;
};

// The first hit takes 20 to 15. The second carries the same id, so it must report itself as a
// repeat, leave health at 15 and ask for no reaction.
TEST_F(Hits, ARememberedAttackIdEndsTheSecondHit) {
    Hostile();
    const HitAttackId id{77, 1.0f};
    HitInfo hit = Hit(5.0f);
    hit.attackId = &id;
    const HitResult first = Process(hit);
    EXPECT_FLOAT_EQ(first.damage, 5.0f);
    world().reactions.clear();
    const HitResult second = Process(hit);
    EXPECT_TRUE(second.alreadyHit);
    EXPECT_FLOAT_EQ(second.damage, 0.0f);
    EXPECT_FLOAT_EQ(victim->GetHealth(), 15.0f);
    EXPECT_TRUE(world().reactions.empty());
}

// Nine different ids go into a memory of eight. The count stops at 8 and the last slot still holds
// id 8, so the ninth neither grows the list nor overwrites its end. Zero damage keeps the victim
// alive throughout.
TEST_F(Hits, TheAttackIdMemoryKeepsEightAndTheLargerStrength) {
    Hostile();
    for (uint64_t i = 1; i <= 9; ++i) {
        const HitAttackId id{i, float(i)};
        HitInfo hit = Hit(0.0f);
        hit.attackId = &id;
        Process(hit);
    }
    EXPECT_EQ(victim->moveSystem->rememberedAttackCount, 8);
    EXPECT_EQ(victim->moveSystem->rememberedAttackIds[7], 8u);
}

struct ResolveCase {
    const char* name;
    bool hostile;
    uint32_t flags;
    float health;
    float damage;
    // 1 allows the death, 0 refuses it, and a negative value removes the death record before the
    // hit.
    int32_t deathAnswer;
    bool blocks;
    float shield; // < 0: none
    float wantDamage;
    float wantHealth;
    uint8_t wantReact;
    uint8_t wantKilled;
    uint8_t wantBlocked;
};

TEST_F(Hits, ResolveDamageTable) {
    // A refused death stops at 1 health, so 5 health and 10 damage report only 4. An allowed death
    // reports the full 10 although only 5 was left. A shield with 3 left still absorbs a whole hit
    // of 5. Reacting is separate from damage: the friendly flag gives a reaction with no loss.
    const ResolveCase cases[] = {
        {"refused death keeps 1", true, 0, 5, 10, 0, false, -1, 4, 1, 1, 0, 0},
        {"allowed death", true, 0, 5, 10, 1, false, -1, 10, 0, 1, 1, 0},
        {"no death record refuses", true, 0, 5, 10, -1, false, -1, 4, 1, 1, 0, 0},
        {"shield absorbs", true, 0, 20, 5, 1, false, 3, 0, 20, 1, 0, 0},
        {"friendly, no flags", false, 0, 20, 5, 1, false, -1, 0, 20, 0, 0, 0},
        {"friendly, forced", false, kFHitFriendlyForceDamage, 20, 5, 1, false, -1, 5, 15, 1, 0, 0},
        {"friendly reacts only", false, kFHitFriendly, 20, 5, 1, false, -1, 0, 20, 1, 0, 0},
        {"hostile ignored", true, kFIgnoreHostile, 20, 5, 1, false, -1, 0, 20, 0, 0, 0},
        {"blocked", true, 0, 20, 5, 1, true, -1, 0, 20, 1, 0, 1},
        {"unblockable", true, kFUnblockable, 20, 5, 1, true, -1, 5, 15, 1, 0, 0},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One victim passes through all rows, so faction, health and death state are put back
        // first. The state is held both on the creature and in its record, and the allowed death
        // changes it, so both are reset.
        FactionTable_Install(nullptr);
        if (c.hostile) Hostile();
        victim->meterRecords[0].value = c.health;
        victim->deathState = kDeathAlive;
        if (CreatureDeath* record = CreatureDeath_Of(victim)) record->state = kDeathAlive;
        world().deathAllowed = c.deathAnswer > 0;
        TypedHandle key = 0;
        victim->GetControllerHandle(&key);
        if (c.deathAnswer < 0) CreatureDeath_Remove(key);
        world().blocks = c.blocks;
        HitModifierSource shield;
        shield.inUse = 1;
        shield.value = c.shield;
        HitInfo hit = Hit(c.damage, c.flags);
        if (c.shield >= 0) {
            hit.shield = &shield;
            hit.shieldResponse = HitModifier_Default();
        }
        const HitResult r = Process(hit);
        EXPECT_FLOAT_EQ(r.damage, c.wantDamage);
        EXPECT_FLOAT_EQ(victim->GetHealth(), c.wantHealth);
        EXPECT_EQ(r.allowReaction, c.wantReact);
        EXPECT_EQ(r.killed, c.wantKilled);
        EXPECT_EQ(r.blocked, c.wantBlocked);
        if (c.shield >= 0) {
            // The shield reports the whole incoming 5, not the 3 it had left, and ends empty and
            // broken.
            EXPECT_FLOAT_EQ(r.shieldDamage, 5.0f);
            EXPECT_TRUE(r.shieldBroken);
            EXPECT_FLOAT_EQ(shield.value, 0.0f);
        }
        // The row that removed the record creates it again, because later rows need a permission
        // callback to ask.
        if (c.deathAnswer < 0)
            victim->InitDeathRecord([](goSoldier*, bool*) { return HitWorld::Current().deathAllowed; });
    }
}

// With 3 health against 10 damage the victim dies. The listener sees one landed hit but two kills,
// and the reactions are the kill and death kinds in place of the ordinary ones.
TEST_F(Hits, AKillCountsTwiceAndPicksKillAndDeath) {
    Hostile();
    ms::HitListener listener;
    ASSERT_TRUE(HitListeners_Add(attacker, &listener));
    victim->meterRecords[0].value = 3.0f;
    const HitResult r = Process(Hit(10.0f));
    EXPECT_TRUE(r.killed);
    EXPECT_EQ(listener.counts[ms::kHitCountKills], 2); // kept as AI thresholds read it
    EXPECT_EQ(listener.counts[ms::kHitCountLanded], 1);
    EXPECT_EQ(world().KindOf(attacker), kEKill);
    EXPECT_EQ(world().KindOf(victim), kEDeath);
    EXPECT_TRUE(victim->IsDeadOrDying());
}

// A block changes the reaction on both sides, and the victim keeps its 20 health.
TEST_F(Hits, ABlockedHitPlaysBlockReactions) {
    Hostile();
    world().blocks = true;
    HitInfo hit = Hit(5.0f);
    hit.blockedPauseTime = 0.25f;
    const HitResult r = Process(hit);
    EXPECT_TRUE(r.blocked);
    EXPECT_EQ(world().KindOf(attacker), kEBlocked);
    EXPECT_EQ(world().KindOf(victim), kEBlockReaction);
    EXPECT_FLOAT_EQ(victim->GetHealth(), 20.0f);
}

TEST_F(Hits, AQueuedReactionIsDroppedOnAFullQueue) {
    Hostile();
    HitInfo hit = Hit(1.0f);
    hit.queueReaction = 1;
    Process(hit);
    EXPECT_EQ(world().queued.size(), 1u);
    // The queue is made to look full without filling it. The second hit must then drop its
    // reaction, so the number of queued calls stays at 1.
    victim->moveSystem->queueCount = ms::kMoveRequestCount;
    Process(hit);
    EXPECT_EQ(world().queued.size(), 1u);
}

TEST_F(Hits, TheAIHitLogKeepsSevenOfEight) {
    Hostile();
    HitLog log{};
    world().log = &log;
    // Eight hits of 1 leave the victim at 12 health, so none of them is lethal. The eighth finds
    // the log full, and index 6 is the last record kept.
    for (int i = 0; i < 8; ++i) Process(Hit(1.0f));
    EXPECT_EQ(log.counts[0], kHitLogCapacity);
    EXPECT_FLOAT_EQ(log.records[0][6].damage, 1.0f);
}

// 2 health minus 5 would kill, but the refusal leaves 1. The hook fires because the callback also
// set askLua.
TEST_F(Hits, ARefusedDeathFiresTheDisallowedHook) {
    Hostile();
    victim->meterRecords[0].value = 2.0f;
    world().deathAllowed = false;
    world().askLua = true;
    Process(Hit(5.0f));
    EXPECT_EQ(world().disallowedHooks, 1);
    EXPECT_FLOAT_EQ(victim->GetHealth(), 1.0f);
}

// The player's own permission: its script's "IsDeathAllowed", asked once an update.
TEST_F(Hits, ThePlayersScriptRefusingItsDeathKeepsALethalMeterAdjustAt1) {
    // The counter is static so that the hook can reach it without captures, and it is zeroed at
    // the start because a static keeps its value between runs.
    static int asked = 0;
    asked = 0;
    CreatureDeathHooks deaths{};
    deaths.deathDisallowedByLua = [](goSoldier*) { ++HitWorld::Current().disallowedHooks; };
    deaths.isDeathAllowed = [](goSoldier*) {
        ++asked;
        return false;
    };
    CreatureDeathHooks_Install(&deaths);
    goPlayer player;
    goCreatureController* brain = victim->brain;
    // The player is a local, so the original brain must be put back before this function ends;
    // otherwise the victim would keep a pointer to a destroyed object.
    victim->brain = &player;
    // Passing no callback replaces the fixture's own permission, which leaves the decision to the
    // isDeathAllowed hook installed above.
    victim->InitDeathRecord(nullptr);
    MeterAdjust request;
    request.damage = 40.0f;
    request.hitTypeMask = kHitDefault;
    request.target = victim;
    HitResult simple{};
    EXPECT_FALSE(request.ApplySimple(&simple)) << "the player takes the whole pipeline";
    // 20 health minus 40 is held at 1, so 19 is what was really taken. The next call finds nothing
    // more to take and returns 0.
    EXPECT_FLOAT_EQ(request.Apply(), 19.0f) << "all but the last point";
    EXPECT_FLOAT_EQ(request.Apply(), 0.0f);
    EXPECT_FLOAT_EQ(victim->GetHealth(), 1.0f);
    EXPECT_EQ(asked, 1) << "the cached answer serves the second hit";
    // The answer is cached but the notice is not: one question, yet the disallowed hook fires for
    // both lethal hits.
    EXPECT_EQ(world().disallowedHooks, 2);
    EXPECT_EQ(CreatureDeath_Of(victim)->state, kDeathAlive);
    EXPECT_FALSE(victim->IsDeadOrDying());
    victim->UpdateDeath(); // the next update asks again
    EXPECT_FLOAT_EQ(request.Apply(), 0.0f);
    EXPECT_EQ(asked, 2);
    victim->brain = brain;
}

// No definition is set, so the amount and type come from the request's own fields: 20 - 6 = 14.
TEST_F(Hits, MeterAdjustWithoutDefinitionUsesItsInlineValues) {
    Hostile();
    MeterAdjust request;
    request.damage = 6.0f;
    request.hitTypeMask = kHitDefault;
    request.attacker = attacker;
    request.target = victim;
    EXPECT_FLOAT_EQ(request.Apply(), 6.0f);
    EXPECT_FLOAT_EQ(victim->GetHealth(), 14.0f);
}

// The combat nodes' health loss, as SCR_MeterAdjust hands it over: friendly and forced, so it
// lands on any creature; its own source is no attacker.
TEST_F(Hits, AScriptNodesHealthLossGoesThroughThePipelineAndWritesTheHitRecord) {
    // The node table is shared by the whole process, so a copy is kept for comparing now and for
    // putting back at the end.
    const CombatCreatureFields saved = CombatCreature();
    HitScriptDamage_Install();
    EXPECT_NE(CombatCreature().applyDamage, saved.applyDamage);
    EXPECT_EQ(CombatCreature().findMeter, saved.findMeter) << "the rest of the table kept";
    const uint64_t attackerId = GameObjectId_Of(attacker->gameObject);
    struct Case {
        const char* what;
        goSoldier* source;
        float amount;
        float health;      // after
        uint64_t credited; // the last hit's attacker
        bool recorded;     // the last hit written
    };
    // The rows run in order on one victim and build on each other: 20 - 6 = 14, then 14 - 4 = 10,
    // then two that take nothing, then 25 from 10, which ends at 0. Reordering them would change
    // the expected health.
    const Case cases[] = {
        {"its own loss", victim, 6.0f, 14.0f, 0, true},
        {"from another, not hostile", attacker, 4.0f, 10.0f, attackerId, true},
        {"nothing to lose", victim, 0.0f, 10.0f, 0, false},
        {"NaN", victim, std::nanf(""), 10.0f, 0, false},
        {"lethal", victim, 25.0f, 0.0f, 0, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        // Cleared before each row, so a hit that writes nothing is seen as zeros and not as the
        // previous row's record.
        victim->lastHit[kHitRecordLast] = CreatureHitRecord{};
        CombatCreature().applyDamage(
            CombatDamage{victim, t.source, t.amount, nullptr, kHitDefault, kScriptDamageHitKindBits, 0xF});
        EXPECT_FLOAT_EQ(victim->GetHealth(), t.health);
        EXPECT_EQ(victim->lastHit[kHitRecordLast].attacker, t.credited);
        EXPECT_EQ(victim->lastHit[kHitRecordLast].effectKind, t.recorded ? 3u : 0u) << "a meter adjustment";
        EXPECT_EQ(victim->lastHit[kHitRecordLast].hitTypeMask, t.recorded ? kHitDefault : 0u);
    }
    EXPECT_EQ(CreatureDeath_Of(victim)->state, kDeathDying) << "the lethal loss starts the dying";
    EXPECT_EQ(victim->GetLastAttacker(), nullptr) << "no one credited with the kill";
    CombatCreature_Install(&saved);
}

// The first hit starts a synchronised move. Once the victim counts as being in one, the second hit
// must not start another: the allowed reaction is withdrawn and the group-denied kind is requested
// instead.
TEST_F(Hits, ASynchronisedReactionIsDeniedWhileTheVictimIsInOne) {
    Hostile();
    world().syncAsset = true;
    Process(Hit(1.0f));
    EXPECT_EQ(world().syncStarts, 1);
    world().synced = victim;
    // Both lists are emptied so that the final checks see only the second hit.
    world().reactions.clear();
    world().played.clear();
    const HitResult r = Process(Hit(1.0f));
    EXPECT_EQ(world().syncStarts, 1);
    EXPECT_FALSE(r.allowReaction);
    EXPECT_EQ(world().KindOf(victim), kEGroupDeniedReaction);
    for (const auto& [who, kind] : world().played) EXPECT_NE(who, victim) << "no ordinary victim reaction";
}

// 20 - 10 would give 10, below the threshold of 12, so health is set to 12. With the skipping flag
// the same hit goes down to 10. The flag is also held on the move system during the hit and must
// be gone afterwards, or later hits would skip thresholds too.
TEST_F(Hits, AHealthThresholdClampsUnlessTheHitSkipsThresholds) {
    Hostile();
    world().threshold = HealthThreshold{12.0f, 0.0f, kHealthThresholdSetHealth};
    Process(Hit(10.0f));
    EXPECT_FLOAT_EQ(victim->GetHealth(), 12.0f) << "20 - 10 stops at the threshold";
    victim->meterRecords[0].value = 20.0f;
    const HitResult r = Process(Hit(10.0f, kFNoHealthThreshold));
    EXPECT_FALSE(r.healthThresholdReached);
    EXPECT_FLOAT_EQ(victim->GetHealth(), 10.0f);
    EXPECT_EQ(victim->moveSystem->hitStateFlags & kHitStateNoHealthThreshold, 0u) << "restored after the hit";
}

// The same contact is sent three times. Local-only gives the attacker its reaction but takes no
// health, the victim's ignore flag stops the second, and with both cleared the third takes 20 to
// 15.
TEST_F(Hits, ContactsOnlyReactOrAreIgnored) {
    Hostile();
    HitDefinition definition{};
    // Damage is stored as a 16-bit half float: the exponent gives 4 and the fraction 1.25, so 4 *
    // 1.25 = 5.
    definition.damage = 0x4500; // 5.0
    definition.hitFlags = kFLocalOnly;
    definition.allowsReaction = 1;
    CombatContact contact;
    contact.definition = &definition;
    HitResult r{};
    CombatContact_ApplyHit({attacker, attacker->gameObject, nullptr, 0},
                           {victim, victim->gameObject, nullptr, 0}, contact, &r);
    EXPECT_EQ(world().KindOf(attacker), kEHit);
    EXPECT_FLOAT_EQ(victim->GetHealth(), 20.0f);
    definition.hitFlags = 0;
    victim->hitContactFlags = kHitContactIgnore;
    CombatContact_ApplyHit({attacker, attacker->gameObject, nullptr, 0},
                           {victim, victim->gameObject, nullptr, 0}, contact, &r);
    EXPECT_FLOAT_EQ(victim->GetHealth(), 20.0f);
    victim->hitContactFlags = 0;
    CombatContact_ApplyHit({attacker, attacker->gameObject, nullptr, 0},
                           {victim, victim->gameObject, nullptr, 0}, contact, &r);
    EXPECT_FLOAT_EQ(victim->GetHealth(), 15.0f);
}

TEST_F(Hits, HostilityByFactionThenByTheVictimsMoveFlags) {
    // Both start at 9 so that a call which forgot to write them would show; a sum of 0 then proves
    // that both were cleared.
    uint8_t hostile = 9, decided = 9;
    EXPECT_FALSE(Creature_CheckHostility(attacker, victim, false, false, true, &hostile, &decided));
    EXPECT_EQ(hostile + decided, 0);
    EXPECT_TRUE(Creature_CheckHostility(attacker, victim, false, true, true, &hostile, &decided)) << "always";
    // This flag alone lets the victim's move decide and the answer is no; adding the hostile flag
    // turns it to yes. Clearing the flags afterwards hands the decision back to the factions.
    victim->moveSystem->activeList.stanceFlags = kMoveFlagHostilityDecides;
    EXPECT_FALSE(Creature_CheckHostility(attacker, victim, false, false, true, &hostile, &decided));
    EXPECT_EQ(decided, 1);
    victim->moveSystem->activeList.stanceFlags = kMoveFlagHostilityDecides | kMoveFlagHostile;
    EXPECT_TRUE(Creature_CheckHostility(attacker, victim, false, false, true, &hostile, &decided));
    victim->moveSystem->activeList.stanceFlags = 0;
    Hostile();
    EXPECT_TRUE(Creature_CheckHostility(attacker, victim, false, false, false, &hostile, &decided));
    EXPECT_EQ(hostile, 0) << "reported only when asked";
    // The unset team is its own enemy at this point, so this shows that a creature is excluded
    // from itself before its faction is looked up.
    EXPECT_FALSE(Creature_IsHostileTo(victim, victim));
}

// Added tags start at the first zero in the hit's own six. With two tags used, they land in slots
// 2 and 3; with all six used, in slots 6 and 7, and the remainder up to slot 10 is zero.
TEST(HitMaterialTags, BlockedThenEndAfterTheHitsOwnTags) {
    const uint16_t own[6] = {10, 11, 0, 0, 0, 0};
    uint16_t tags[11];
    HitMaterial_FillTags(own, true, false, tags);
    EXPECT_EQ(tags[2], 527);
    EXPECT_EQ(tags[3], 551);
    const uint16_t full[6] = {1, 2, 3, 4, 5, 6};
    HitMaterial_FillTags(full, false, true, tags);
    EXPECT_EQ(tags[6], 526);
    EXPECT_EQ(tags[7], 551);
    EXPECT_EQ(tags[10], 0);
}

TEST(Hostility, TheFactionTreeAndTheSameCreature) {
    // Sorted as an implicit tree: 5 at the root, 2 left, 8 right.
    static const uint8_t kOfFive[] = {8};
    // Hostility is read from the first faction's list only, so it has a direction: 2 lists 5, but
    // 8 has no list and is not hostile to 5.
    static const uint8_t kOfTwo[] = {5, 8};
    static const FactionEntry kEntries[] = {{5, kOfFive, 1}, {2, kOfTwo, 2}, {8, nullptr, 0}};
    static const FactionTable kTable{kEntries, 3};
    FactionTable_Install(&kTable);
    EXPECT_TRUE(Faction_IsHostile(5, 8));
    EXPECT_TRUE(Faction_IsHostile(2, 5));
    EXPECT_FALSE(Faction_IsHostile(8, 5));
    // The search for 3 goes left from 5 to 2, then right to a child past the three entries, and
    // ends as not found.
    EXPECT_FALSE(Faction_IsHostile(3, 5)); // absent
    EXPECT_FALSE(Faction_IsHostile(5, 5));
    EXPECT_FALSE(Creature_IsHostileTo(nullptr, nullptr));
    // With no table installed nothing is hostile, so a pair that just matched now fails.
    FactionTable_Install(nullptr);
    EXPECT_FALSE(Faction_IsHostile(2, 5));
}

} // namespace
} // namespace gotest
