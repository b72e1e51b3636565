// The death record: delays, forced deaths, refusals and requests, the dead timeline (despawn,
// persistent corpses, effects), removals, the finished count and the release sweep, the player's
// path with its photo-mode deferral, and the kill and death reports.
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/health/tests/health_test_support.h"
#include "gameobjects/player/player_controller.h"

namespace {

using namespace healthtest;

using DeathTest = HealthWorld;

// The expected delay runs on the frame step from Seen, so the test first fixes that step and then
// counts updates. The later parts use separate soldiers because a dead one cannot return to the
// dying state.
TEST_F(DeathTest, DelaysKeepTheShorterAndOnlyDieForcesPastARefusal) {
    goSoldier* s = Soldier("Guard");
    ASSERT_NE(CreatureDeath_Of(s), nullptr);
    EXPECT_TRUE(s->StartDyingWithDelay(3.0f, false));
    EXPECT_TRUE(s->IsDying());
    EXPECT_EQ(s->GetHealth(), 0.0f);
    EXPECT_EQ(s->hitCounter, 10000);
    // The second call returns true although its longer delay is dropped. Its forced flag is still
    // taken over, which is why the death later reaches the hook as forced.
    EXPECT_TRUE(s->StartDyingWithDelay(5.0f, true));
    EXPECT_EQ(CreatureDeath_Of(s)->dyingDelay, 3.0f) << "the shorter delay stays";
    EXPECT_TRUE(s->IsDeathForced());
    // With one second per update the delay of 3 runs 3, 2, 1, 0: two updates leave the soldier
    // dying and the third one kills it.
    Seen::Get().creatureStep = 1.0f;
    s->UpdateDeath();
    s->UpdateDeath();
    EXPECT_TRUE(s->IsDying());
    s->UpdateDeath();
    EXPECT_TRUE(s->IsDead());
    EXPECT_EQ(Seen::Get().Count("OnDeath forced"), 1);

    // Dying without a delay, then a delay armed without entering dying again.
    goSoldier* t = Soldier("Second");
    EXPECT_TRUE(t->StartDying());
    // Entering the dying state writes 10000 to this counter, as seen above, so 3 serves as a
    // marker. If it survives the next call, the entry steps did not run a second time.
    t->hitCounter = 3;
    EXPECT_TRUE(t->StartDyingWithDelay(2.0f, false));
    EXPECT_EQ(t->hitCounter, 3) << "not entered again";
    EXPECT_NE(CreatureDeath_Of(t)->flags & kDeathFlagDelayArmed, 0);

    goSoldier* stubborn = Soldier("Stubborn");
    stubborn->statusFlags |= kSoldierStatusDeathPrevented;
    EXPECT_FALSE(stubborn->StartDyingWithDelay(1.0f, true)) << "forced does not pass the permission";
    EXPECT_FALSE(stubborn->Die(false, 4));
    EXPECT_TRUE(stubborn->IsDeadOrDying() == false);
    // The same soldier still carries the prevention bit here. Only the first argument differs from
    // the refused call, so it alone decides whether the bit holds.
    EXPECT_TRUE(stubborn->Die(true, 4));
    EXPECT_TRUE(stubborn->IsDead());
}

// Two paths wait for UpdateDeath: a health that has reached zero and a filed request. SetHealth
// and SetDeathRequest change state only, so each check of a result follows an update.
TEST_F(DeathTest, RequestsRunOnTheNextUpdateAndARefusedZeroHealthGoesBackToOne) {
    goSoldier* s = Soldier("Guard");
    s->statusFlags |= kSoldierStatusDeathPrevented;
    s->SetHealth(0.0f, false);
    s->UpdateDeath();
    EXPECT_EQ(s->GetHealth(), 1.0f);
    EXPECT_FALSE(s->IsDeadOrDying());

    // The bit has to go before the request is filed and run, or the update would refuse this death
    // as it refused the one from zero health.
    s->statusFlags &= ~kSoldierStatusDeathPrevented;
    DeathRequest request;
    request.kind = kDeathRequestDie;
    s->SetDeathRequest(request);
    EXPECT_FALSE(s->IsDead()) << "filed, not run";
    s->UpdateDeath();
    EXPECT_TRUE(s->IsDead());
    s->SetDeathRequest(request);
    s->UpdateDeath();
    EXPECT_EQ(CreatureDeath_Of(s)->request.kind, kDeathRequestNone)
        << "a request on a dead creature is cleared";
    // Count matches by prefix, so a second death would be counted here even if it were noted as
    // silent or forced.
    EXPECT_EQ(Seen::Get().Count("OnDeath"), 1);
}

// The default step of 0.5 seconds drives this timeline. The body finishes on the second dead
// update, the next five updates are counted without a release, and the sweep after the sixth hands
// the object over.
TEST_F(DeathTest, TheDeadBodyDecaysFinishesCountsFiveUpdatesAndIsReleasedOnTheSixth) {
    goSoldier* s = Soldier("Guard");
    // These writes go to the parameters held by the death record, so the record must exist first.
    // Soldier has already made it.
    Parameters(s).TimeAfterDeathToDespawnSec = 1.0f;
    // As a signed byte 200 is stored as -56. The row has to be read back as an unsigned byte, -56
    // + 256 = 200, for the effects hook to receive the right number.
    Parameters(s).DeathEffectIndex = static_cast<int8_t>(200); // a row above 127 stays a row
    Parameters(s).DeathEffectStartPercent = 0.5f;
    EXPECT_TRUE(s->Die(false, 4));
    s->UpdateDeath();
    EXPECT_EQ(Seen::Get().Count("effects"), 0) << "without an active move the effects wait";
    // The death move past the effects' start: they play, and the main one starts the fade.
    ms::MoveSystem moves(s);
    // Progress 0.6 lies past the start of 0.5 set above, so the effects are due on the next
    // update.
    moves.snapshots[0].progress = 0.6f;
    moves.activeList.items[0] = &moves.snapshots[0];
    moves.activeList.count = 1;
    s->moveSystem = &moves;
    s->UpdateDeath();
    // The move system is a local of this test while the soldier lives on in the fixture, so the
    // pointer is taken back before it could dangle. The fade has already ended by then.
    s->moveSystem = nullptr;
    EXPECT_EQ(Seen::Get().Count("effects 200"), 1);
    EXPECT_EQ(Seen::Get().Count("decay 100"), 1) << "two half-second steps of a one-second decay";
    EXPECT_TRUE(s->IsDeathFinished());
    // Asking a second time shows that the query leaves the finished state as it is.
    EXPECT_TRUE(s->IsDeathFinished());
    // The sweep runs after each update, so a count that ended too early would show up as a release
    // in one of these rounds.
    for (int i = 0; i < 5; ++i) {
        s->UpdateDeath();
        CreatureDeath_ReleaseFinished();
    }
    EXPECT_EQ(Seen::Get().Count("release"), 0) << "five counted updates";
    s->UpdateDeath();
    CreatureDeath_ReleaseFinished();
    EXPECT_EQ(Seen::Get().Count("release Guard"), 1);

    // Despawn time 0: finished on the first dead update, before any fade.
    goSoldier* quick = Soldier("Quick");
    EXPECT_TRUE(quick->Die(false, 4));
    // The first soldier left a decay note in the shared log. Without clearing it the check for no
    // decay below would count that one.
    Seen::Get().calls.clear();
    quick->UpdateDeath();
    EXPECT_TRUE(quick->IsDeathFinished());
    EXPECT_EQ(Seen::Get().Count("decay"), 0);

    goSoldier* corpse = Soldier("Corpse");
    Parameters(corpse).PersistentCorpse = 1;
    EXPECT_TRUE(corpse->Die(false, 4));
    // Twenty half-second steps make ten seconds. The soldier before it, with the same despawn time
    // of 0, was finished after one update, so the persistent flag is what keeps this body.
    for (int i = 0; i < 20; ++i) corpse->UpdateDeath();
    EXPECT_FALSE(corpse->IsDeathFinished());
    EXPECT_EQ(Seen::Get().Count("effects"), 0) << "a persistent corpse plays no death effects";
}

// Both removals start from a living soldier, so each has to pass through death, with its hooks,
// before the record is finished.
TEST_F(DeathTest, RemovingALivingCreatureKillsItFirstAndSaysWhetherSilently) {
    goSoldier* plain = Soldier("Plain");
    goSoldier* silent = Soldier("Silent");
    plain->RemoveDead(false);
    silent->RemoveDeadSilently(false);
    EXPECT_TRUE(plain->IsDeathFinished());
    EXPECT_TRUE(silent->IsDeathFinished());
    EXPECT_EQ(Seen::Get().Count("OnDeath silent"), 1);
    // The prefix also matches the silent note, so 2 means one death for each soldier and not two
    // for one of them.
    EXPECT_EQ(Seen::Get().Count("OnDeath"), 2);
    EXPECT_EQ(Seen::Get().Count("OnAIDestroyed"), 2);
    CreatureDeath* record = nullptr;
    // The record is handed out even though the answer is false, so a caller can look at the state
    // behind a refusal.
    EXPECT_FALSE(plain->CanDieNow(&record)) << "a finished death cannot die again";
    EXPECT_EQ(record, CreatureDeath_Of(plain));
}

TEST_F(DeathTest, APackageThatGoesFinishesTheDeathsOfItsCreaturesThatMayDieAndHandsOnTheirObjects) {
    goSoldier* living = Soldier("Living");
    goSoldier* finished = Soldier("Finished");
    finished->RemoveDead(false);
    // Both soldiers must share the package context. Otherwise the finished one would be passed
    // over for belonging elsewhere, and the count below would prove nothing.
    ASSERT_EQ(goGameObject_GetPackageContext(living->gameObject),
              goGameObject_GetPackageContext(finished->gameObject));
    // The callback is a lambda without captures, which can still reach static locals. They keep
    // their values between runs in one process, hence the reset of the count.
    static goGameObject* handed[4];
    static int count;
    count = 0;
    CreatureDeath_FinishCreaturesOf(goGameObject_GetPackageContext(living->gameObject),
                                    [](goGameObject* object) {
                                        // The bound protects the array only. The count goes on
                                        // past four, so surplus calls still make the check fail.
                                        if (count < 4) handed[count] = object;
                                        ++count;
                                    });
    EXPECT_TRUE(living->IsDeathFinished());
    ASSERT_EQ(count, 1) << "a finished death is not finished again";
    EXPECT_EQ(handed[0], living->gameObject);
}

// With 41 finished bodies, one more than forty, a sweep that stopped at forty would leave one
// behind. The living soldier shows that unfinished records are passed over.
TEST_F(DeathTest, TheSweepReleasesEveryFlaggedRecordBeyondForty) {
    std::vector<goSoldier*> soldiers;
    for (int i = 0; i < 41; ++i) soldiers.push_back(Soldier(("S" + std::to_string(i)).c_str()));
    goSoldier* alive = Soldier("Alive");
    for (goSoldier* s : soldiers) {
        s->RemoveDead(false);
        // RemoveDead finishes the record at once, and six updates then carry it past the five
        // counted ones, so all 41 are due in the same sweep.
        for (int i = 0; i < 6; ++i) s->UpdateDeath();
    }
    Seen::Get().calls.clear();
    CreatureDeath_ReleaseFinished();
    EXPECT_EQ(Seen::Get().Count("release"), 41);
    // The release hook of the fixture only notes the name and destroys nothing, so the 41 released
    // soldiers and the living one still have their records.
    EXPECT_EQ(CreatureDeath_Count(), 42) << "records leave only with their creature";
    TypedHandle key = 0;
    alive->GetControllerHandle(&key);
    CreatureDeath_Remove(key);
    EXPECT_EQ(CreatureDeath_Of(alive), nullptr);
}

TEST_F(DeathTest, ThePoolTakesRecordsPastAChunkAndItsDestructionEmptiesTheRegistry) {
    // The pool must exist before the first soldier, because a soldier's record is made during its
    // set-up.
    CreatureDeath_CreatePool();
    std::vector<goSoldier*> soldiers;
    // The bound is inclusive, so one record more than a chunk holds is made and the pool has to
    // grow.
    for (int i = 0; i <= kCreatureDeathPoolChunk; ++i)
        soldiers.push_back(Soldier(("P" + std::to_string(i)).c_str()));
    for (goSoldier* s : soldiers) ASSERT_NE(CreatureDeath_Of(s), nullptr);
    // One record is brought to the finished state, so the destruction below meets both living and
    // finished ones.
    soldiers.front()->RemoveDead(false);
    EXPECT_EQ(CreatureDeath_Of(soldiers.front())->state, kDeathFinished);
    CreatureDeath_DestroyPool();
    EXPECT_EQ(CreatureDeath_Count(), 0) << "no record outlives the pool";
    for (goSoldier* s : soldiers) EXPECT_EQ(CreatureDeath_Of(s), nullptr);
    // Without the pool a record comes from the general heap again.
    goSoldier* later = Soldier("Later");
    EXPECT_NE(CreatureDeath_Of(later), nullptr);
}

// The player as controller sends the soldier down its own death path. The test walks it through a
// script refusal, a death put off by photo mode, and the death that follows once the mode ends.
TEST_F(DeathTest, ThePlayerDiesWithoutDyingOrOnDeathAndWaitsOutPhotoMode) {
    goPlayer player;
    goSoldier* hero = Soldier("Hero", &player);
    Seen::Get().luaAllows = false;
    EXPECT_FALSE(hero->StartDying());
    EXPECT_EQ(Seen::Get().Count("DeathDisallowedByLua"), 1);
    // No update lies between the two calls, so this one is answered from the record and the script
    // hook is not called again.
    EXPECT_FALSE(hero->StartDying());
    EXPECT_EQ(Seen::Get().Count("IsDeathAllowed"), 1) << "Lua is asked once an update";
    hero->SetHealth(0.0f, false);
    hero->UpdateDeath();
    EXPECT_EQ(hero->GetHealth(), 1.0f) << "refused: health 1";

    Seen::Get().luaAllows = true;
    Seen::Get().photoMode = true;
    hero->UpdateDeath(); // the cached answer goes stale
    // The script now allows the death, yet photo mode still makes the call return false. The
    // difference from a refusal is that the death is remembered and tried again by later updates.
    EXPECT_FALSE(hero->StartDying());
    EXPECT_TRUE(Death_DeferredPlayerDeath());
    hero->UpdateDeath();
    EXPECT_FALSE(hero->IsDead()) << "still in photo mode";
    Seen::Get().photoMode = false;
    hero->UpdateDeath();
    EXPECT_FALSE(Death_DeferredPlayerDeath());
    EXPECT_TRUE(hero->IsDead());
    EXPECT_EQ(CreatureDeath_Of(hero)->state, kDeathDead);
    EXPECT_EQ(Seen::Get().Count("player died 4"), 1);
    EXPECT_EQ(Seen::Get().Count("OnDeath"), 0);
    // With the default despawn time of 0 an ordinary soldier would be finished on the first of
    // these updates.
    for (int i = 0; i < 10; ++i) hero->UpdateDeath();
    EXPECT_EQ(CreatureDeath_Of(hero)->state, kDeathDead) << "the player's record stays dead";
}

TEST_F(DeathTest, ThePlayersScriptAnswerDoesNotLiftItsDeathBlock) {
    goPlayer player;
    goSoldier* hero = Soldier("Hero", &player);
    Seen::Get().luaAllows = true;
    // The script's answer and this bit are separate conditions, and both must permit the death.
    hero->statusFlags |= kSoldierStatusDeathPrevented;
    EXPECT_FALSE(hero->StartDying());
    EXPECT_EQ(Seen::Get().Count("DeathDisallowedByLua"), 0) << "the script allowed it";
    EXPECT_FALSE(hero->IsDeadOrDying());
    hero->statusFlags &= ~kSoldierStatusDeathPrevented;
    // The cached answer covers the script alone. The bit is read afresh, so clearing it takes
    // effect without an update in between.
    EXPECT_TRUE(hero->StartDying());
    EXPECT_EQ(Seen::Get().Count("IsDeathAllowed"), 1) << "the record's cached answer";
}

// A death-menu pause and the no-death switch refuse before the script is asked: no refusal by
// Lua is reported and no answer is cached, so the script is asked once the hold ends.
TEST_F(DeathTest, TheDeathMenuPauseAndTheNoDeathSwitchHoldThePlayerBeforeItsScript) {
    static bool immortal = false;
    // The installed hooks are copied and just one is replaced, so the others keep working. The
    // saved set goes back at the end, or later tests would run with this override.
    const goCreatureSeamHooks saved = goCreatureSeams_Installed();
    goCreatureSeamHooks seams = saved;
    seams.playerImmortal = [] { return immortal; };
    goCreatureSeams_Install(&seams);
    goPlayer player;
    goSoldier* hero = Soldier("Hero", &player);
    Seen::Get().luaAllows = true;
    struct Hold {
        uint32_t playerFlags;
        bool immortal;
    };
    // Each hold is tried with the other one off, so either must be enough by itself.
    for (const Hold hold : {Hold{kPlayerFlagDeathMenuPauses, false}, Hold{0, true}}) {
        player.playerFlags = hold.playerFlags;
        immortal = hold.immortal;
        // It starts as true, so the false expected below must have been written by the call.
        bool askLua = true;
        EXPECT_FALSE(Death_PlayerCanDie(hero, &askLua));
        EXPECT_FALSE(askLua) << "not a refusal by the script";
        EXPECT_FALSE(hero->StartDying());
        EXPECT_EQ(Seen::Get().Count("IsDeathAllowed"), 0);
        EXPECT_EQ(Seen::Get().Count("DeathDisallowedByLua"), 0);
        EXPECT_EQ(CreatureDeath_Of(hero)->flags & kDeathFlagLuaAnswerValid, 0);
    }
    player.playerFlags = kPlayerFlagDeathMenuPauses << 1; // another bit holds nothing
    immortal = false;
    EXPECT_TRUE(hero->StartDying());
    EXPECT_EQ(Seen::Get().Count("IsDeathAllowed"), 1);
    goCreatureSeams_Install(&saved);
}

// ReportKill is called directly and the victim need not die: the report depends on the recorded
// hit and the clock. The second half feeds the player's report with and without a creature state,
// then with a hit.
TEST_F(DeathTest, KillsAreCreditedOnlyWithinSixSecondsAndThePlayersCauseIsClassified) {
    goSoldier* victim = Soldier("Victim");
    goSoldier* attacker = Soldier("Attacker");
    CreatureHitRecord hit{};
    hit.attacker = IdOf(attacker);
    Seen::Get().seconds = 100;
    victim->RecordHit(hit);
    // The hit was stamped at second 100. At 105 it is 5 seconds old and credits the attacker; at
    // 106 it is 6 seconds old and no longer does, so the limit itself is excluded.
    Seen::Get().seconds = 105;
    victim->ReportKill(CreatureDeath_Of(victim));
    Seen::Get().seconds = 106;
    victim->ReportKill(CreatureDeath_Of(victim));
    EXPECT_EQ(Seen::Get().calls, (std::vector<std::string>{"kill victim killer", "kill victim"}));

    goPlayer player;
    goSoldier* hero = Soldier("Hero", &player);
    PlayerDeathReportHooks report{};
    report.creatureState = [](goSoldier*) { return kCreatureStateFalling; };
    PlayerDeathReportHooks_Install(&report);
    PlayerDeathReport out;
    PlayerDeath_BuildReport(hero, &out);
    EXPECT_STREQ(out.hitType, "None");
    EXPECT_STREQ(out.encounterId, "Fell Through World");
    EXPECT_EQ(out.wave, -1);
    EXPECT_STREQ(out.killerName, "");
    // Without hooks there is no creature state to report a fall, and a hero without a recorded hit
    // gets the weaker guess.
    PlayerDeathReportHooks_Install(nullptr);
    PlayerDeath_BuildReport(hero, &out);
    EXPECT_STREQ(out.encounterId, "Likely Death Plane");
    // Once the last hit has a kind, the death has a cause, so the encounter field no longer
    // carries a guess about a fall.
    hero->lastHit[kHitRecordLast].effectKind = 1;
    PlayerDeath_BuildReport(hero, &out);
    EXPECT_STREQ(out.hitType, "Collision");
    EXPECT_STREQ(out.encounterId, "No_Encounter_Found");
}

} // namespace

namespace {

using namespace healthtest;

TEST_F(HealthWorld, ASoldiersDestructionTakesItsRecordOutOfTheRegistry) {
    goSoldier* s = Soldier("Guard");
    TypedHandle key = 0;
    // The key is fetched while the soldier exists, since it cannot be asked after its destruction.
    s->GetControllerHandle(&key);
    ASSERT_NE(CreatureDeath_Find(key), nullptr);
    const int32_t before = CreatureDeath_Count();
    // The id lookup of the fixture reads this list, so it is emptied first and cannot hand out the
    // destroyed soldier.
    Seen::Get().soldiers.clear();
    // The soldier was built by placement new in a buffer that the fixture owns, so it is destroyed
    // in place and its memory is not freed here.
    goBody_Destroy(s, kGoDestroyInPlace);
    EXPECT_EQ(CreatureDeath_Find(key), nullptr);
    EXPECT_EQ(CreatureDeath_Count(), before - 1);
}

} // namespace
