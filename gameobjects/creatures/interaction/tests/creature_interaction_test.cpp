/*
 * Google Test cases drive creature interactions, throwable attachments, surface remaps and the
 * evade key's choice through free functions on a hero creature. The fixture installs a table of
 * services whose lambdas append to a static record, and a test compares that record with the hooks
 * it expects, in order. An interaction is begun, held by locks, and ended by the frame pass, a
 * direct end or an abort, so most tests step through those calls by hand. The service tables, the
 * deferred list and the arm switch are global, so whatever a test sets there has to be undone
 * before the next one runs.
 */
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/interaction/creature_attach.h"
#include "gameobjects/creatures/interaction/creature_interaction.h"

#include "gameobjects/go_pool.h"
#include "gameobjects/player/tests/player_test_support.h"
#include "gameobjects/seams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An object counts as present only while it is registered, so the tests put their objects in this
// pool and take them out again to make them leave.
constexpr int32_t kPoolId = 41;
// One hash serves as the hero's weapon id, as the exit move looked up for that weapon, and as the
// hash of a throwable.
constexpr uint64_t kAxe = StringHash64NoCase("Axe");
constexpr uint64_t kFinishMove = StringHash64NoCase("MOV_Finish");

// The service lambdas capture nothing, so they reach their record through a function-local static.
// It outlives each test, which is why SetUp assigns a fresh one.
struct Calls {
    std::vector<std::string> hooks;
    std::vector<std::string> ends; // "aborted"/"finished" and the hooks run before it
    // Filled when a move is looked up, not when it is queued; the queue service does nothing here.
    std::vector<uint64_t> movesPlayed;
    static Calls& Get() {
        static Calls c;
        return c;
    }
};
// Building a std::string from a null pointer is undefined, so a missing object gets a printable
// name.
const char* NameOf(goGameObject* object) {
    return object != nullptr ? object->GetName() : "nil";
}

// Adds to the player world one registered zone object, recording services and a hero that holds
// the axe. The hero's attachment system is only a marker address.
class Interaction : public playertest::PlayerWorld {
protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        Calls::Get() = Calls{};
        // A failed ASSERT leaves SetUp at once and Google Test then skips the test body, though
        // TearDown still runs.
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPoolId));
        shrine = Make("GO_Shrine");
        // Without the registration a start request would find no present zone and would run
        // neither start nor reject hooks.
        ASSERT_TRUE(GameObjectPool_Register(shrine, kPoolId, nullptr));
        // The braces zero the table, so a service not assigned below stays null.
        InteractionServices s{};
        // One call stands for two hooks and writes two lines, the creature's and then the zone's.
        // An interaction that finishes therefore leaves four lines: the finish pair and the done
        // pair.
        s.hookPair = [](goCreature* c, goGameObject* zone, const char* mine, const char* theirs) {
            Calls::Get().hooks.push_back(std::string(c->gameObject->GetName()) + " " + mine + " " +
                                         NameOf(zone));
            Calls::Get().hooks.push_back(std::string(NameOf(zone)) + " " + theirs + " " +
                                         c->gameObject->GetName());
        };
        s.levelInteractStart = [](goCreature*, goGameObject* zone) {
            Calls::Get().hooks.push_back(std::string("level OnInteractStart ") + NameOf(zone));
        };
        // The creature may be null: a start request without one is still rejected, and the line
        // then ends in "nil".
        s.interactReject = [](goGameObject* zone, goCreature* c) {
            Calls::Get().hooks.push_back(std::string(NameOf(zone)) + " OnInteractReject " +
                                         (c != nullptr ? c->gameObject->GetName() : "nil"));
        };
        s.weaponChanged = [](const char* name) {
            Calls::Get().hooks.push_back(std::string("weapon ") + name);
        };
        // Any non-null address will do as a found move, since the queue service below ignores it.
        s.findWeaponMove = [](goCreature*, uint64_t, uint64_t move, bool) -> const void* {
            Calls::Get().movesPlayed.push_back(move);
            return &Calls::Get();
        };
        s.queueMoveCommand = [](goCreatureController*, const void*, int32_t) {};
        // The number of hooks run so far is stored with the outcome, so "finished after 0 hooks"
        // shows that the end was told before the first end hook.
        s.interactionEnded = [](goCreature*, bool aborted) {
            Calls::Get().ends.push_back(std::string(aborted ? "aborted" : "finished") + " after " +
                                        std::to_string(Calls::Get().hooks.size()) + " hooks");
        };
        InteractionServices_Install(&s);
        // Only a creature with an attachment system remembers its weapon as the exit move.
        hero->attachmentSystem = &fakeSystem;
        // Set before any interaction begins, because the weapon held at the start becomes the exit
        // move; hence the tests expect kAxe.
        hero->currentWeaponId = kAxe;
    }
    // Undoes SetUp while the hero still exists: the marker pointer, the services, the global
    // deferred list, then the zone object before its pool, and the player world last.
    void TearDown() override {
        hero->attachmentSystem = nullptr;
        InteractionServices_Install(nullptr);
        goCreature_ClearDeferredAttachments();
        GameObjectPool_Unregister(shrine);
        GameObjectPool_ReleaseId(kPoolId, false);
        PlayerWorld::TearDown();
    }
    std::vector<std::string>& Hooks() { return Calls::Get().hooks; }

    goGameObject* shrine = nullptr;
    // Used for its address alone; its value has no meaning.
    int fakeSystem = 0;
};

TEST_F(Interaction, TheHooksRunInPairsCreatureFirstAndTheLevelAfterTheStart) {
    // The 7 is an arbitrary zone handle that is read back below.
    goSoldier_BeginInteraction(hero, shrine, 7, nullptr);
    EXPECT_TRUE(goCreature_IsInteracting(hero));
    EXPECT_EQ(goSoldier_GetInteractZoneHandle(hero), 7u);
    EXPECT_EQ(goCreature_GetInteractObject(hero), shrine) << "no interacted object: the zone object";
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"Hero OnInteractWithObjectStart GO_Shrine",
                                                 "GO_Shrine OnInteractStart Hero",
                                                 "level OnInteractStart GO_Shrine"}));
    Hooks().clear();
    // The lock gives the interaction its first holder, and the marked unlock removes it. With
    // nobody left and the mark set, the next frame pass ends it as finished, not aborted.
    goCreature_LockInteraction(hero);
    goCreature_UnlockInteraction(hero, true);
    goCreature_UpdateInteractionsAndDeferred();
    EXPECT_FALSE(goCreature_IsInteracting(hero));
    EXPECT_FALSE(goCreature_IsInteractionAborted(hero));
    EXPECT_EQ(Hooks(), (std::vector<std::string>{
                           "Hero OnInteractWithObjectFinish GO_Shrine", "GO_Shrine OnInteractFinish Hero",
                           "Hero OnInteractWithObjectDone GO_Shrine", "GO_Shrine OnInteractDone Hero"}));
    EXPECT_EQ(Calls::Get().movesPlayed, (std::vector<uint64_t>{kAxe})) << "the weapon held at the start";
}

TEST_F(Interaction, AnEndIsToldOnceBeforeItsHooksWithHowItEnded) {
    goSoldier_BeginInteraction(hero, shrine, 7, nullptr);
    goCreature_LockInteraction(hero);
    goCreature_UnlockInteraction(hero, true);
    Hooks().clear();
    goCreature_UpdateInteractionsAndDeferred();
    // The second pass and the direct end both find nothing running, so the record keeps one end
    // and four hooks.
    goCreature_UpdateInteractionsAndDeferred();
    goSoldier_EndInteraction(hero); // nothing left to end
    EXPECT_EQ(Calls::Get().ends, (std::vector<std::string>{"finished after 0 hooks"}));
    EXPECT_EQ(Hooks().size(), 4u);

    Calls::Get().ends.clear();
    goSoldier_BeginInteraction(hero, shrine, 7, nullptr);
    Hooks().clear();
    InteractRequest_Abort(hero);
    // The repeated abort adds no second entry, as the first one already ended the interaction.
    InteractRequest_Abort(hero);
    EXPECT_EQ(Calls::Get().ends, (std::vector<std::string>{"aborted after 0 hooks"}));
    EXPECT_EQ(Hooks().front(), "Hero OnInteractWithObjectAbort GO_Shrine");
}

// How the holders come and go, and what the frame pass then makes of the interaction.
TEST_F(Interaction, TheFramePassEndsAnInteractionOnlyOnceNobodyHoldsIt) {
    struct Case {
        const char* what;
        std::vector<int> steps; // +1 lock, -1 unlock, -2 unlock with mark, 0 a frame pass
        bool running, aborted;
    };
    // A count of zero ends nothing until there has been a holder, as the first case shows. In the
    // fourth the count goes 2, 1, pass, 0, pass: the first pass keeps the interaction, the second
    // ends it as finished, because the mark from the earlier unlock still counts. In the fifth the
    // count goes 1, 0 and stays 0, so the pass still sees no holder.
    const Case cases[] = {
        {"never locked: it waits for its first holder", {0, 0}, true, false},
        {"locked once, unlocked without mark", {1, -1, 0}, false, true},
        {"two locks, one marked unlock: still held", {1, 1, -2, 0}, true, false},
        {"two locks, then the second unlock without mark", {1, 1, -2, 0, -1, 0}, false, false},
        {"an unlock more than the locks does not wrap the count", {1, -1, -1, 0}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        goSoldier_BeginInteraction(hero, shrine, 0, nullptr);
        for (int step : c.steps) {
            if (step == 1) goCreature_LockInteraction(hero);
            // Both kinds of unlock come through here; -2 passes true for the mark and -1 passes
            // false.
            if (step < 0) goCreature_UnlockInteraction(hero, step == -2);
            if (step == 0) goCreature_UpdateInteractionsAndDeferred();
        }
        EXPECT_EQ(goCreature_IsInteracting(hero), c.running);
        // The outcome is compared only for an interaction that has ended.
        if (!c.running) EXPECT_EQ(goCreature_IsInteractionAborted(hero), c.aborted);
        // An abort request ends what still runs.
        InteractRequest_Abort(hero);
        EXPECT_FALSE(goCreature_IsInteracting(hero));
        // The cases share one hero, and the third ends with one lock still held (2 - 1), so the
        // count is put back to zero for the next case.
        hero->interaction.interactionLocks = 0;
    }
}

TEST_F(Interaction, TheFramePassSamplesTheUpperArmsOnlyWhileSwitchedOnAndBothJointsExist) {
    // Static so that the lambda below can count without a capture; it is zeroed on entry in case
    // the test runs more than once in a process.
    static int updates = 0;
    updates = 0;
    goSeamHooks hooks{};
    hooks.skeletonUpdateWorldMatrices = [](anmSkeleton*, int32_t, int32_t) { ++updates; };
    // The joint's index is returned as the x coordinate, so a sampled position tells which joint
    // it came from.
    hooks.skeletonGetJointWorldMatrix = [](const anmSkeleton*, int32_t joint, Mat44* out) {
        *out = Mat44_Identity();
        out->r[3] = Vec4_Set(float(joint), 2.0f, 3.0f, 1.0f);
    };
    goSeams_Install(&hooks);
    // Stands in for a skeleton by address only; the two hooks ignore the pointer they are given.
    alignas(16) char skeletonStorage[16] = {};
    anmSkeleton* const savedSkeleton = hero->gameObject->skeleton;
    hero->gameObject->skeleton = reinterpret_cast<anmSkeleton*>(skeletonStorage);
    // Two different joints, so that a swap of left and right would show: 4 must arrive in position
    // 0 and 9 in position 1.
    hero->upperArmJoints[0] = 4;
    hero->upperArmJoints[1] = 9;
    auto leftX = [&] { return Vec4_GetX(hero->upperArmPositions[0]); };
    auto rightX = [&] { return Vec4_GetX(hero->upperArmPositions[1]); };

    hero->upperArmValid = 1;
    goCreature_UpdateInteractionsAndDeferred(); // the switch starts off
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(leftX(), 0.0f);

    Creature_SetArmSampling(true);
    hero->upperArmValid = 0; // one joint missing
    goCreature_UpdateInteractionsAndDeferred();
    EXPECT_EQ(updates, 0);

    hero->upperArmValid = 1;
    // Set beforehand so that the check below can see the pass clear it.
    hero->upperArmSampled = 1;
    goCreature_UpdateInteractionsAndDeferred();
    EXPECT_EQ(updates, 1) << "the world matrices are refreshed before they are read";
    EXPECT_EQ(leftX(), 4.0f);
    EXPECT_EQ(rightX(), 9.0f);
    EXPECT_EQ(Vec4_GetW(hero->upperArmPositions[1]), 1.0f);
    EXPECT_EQ(hero->upperArmSampled, 0);

    // The switch and the hooks are global and the skeleton belongs to the hero, so all three are
    // put back for what runs next.
    Creature_SetArmSampling(false);
    hero->gameObject->skeleton = savedSkeleton;
    goSeams_Install(nullptr);
}

TEST_F(Interaction, TheExitMovePlaysOnceAndOnlyForThePlayersAndUiControllers) {
    struct Case {
        const char* what;
        uint64_t finishMove;
        bool noDefault, suppressed;
        std::vector<uint64_t> played;
    };
    // The exit move is the axe the hero holds at the start. Disabling the default or suppressing
    // the exit move each leaves nothing to play, while a finish move plays even with both set.
    const Case cases[] = {
        {"no finish move: the exit move", 0, false, false, {kAxe}},
        {"the default finish move disabled", 0, true, false, {}},
        {"the exit move suppressed", 0, false, true, {}},
        {"a finish move beats both", kFinishMove, true, true, {kFinishMove}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Calls::Get().movesPlayed.clear();
        goSoldier_BeginInteraction(hero, shrine, 0, nullptr);
        goCreature_SetFinishMove(hero, c.finishMove);
        if (c.noDefault) goCreature_DisableDefaultFinishMove(hero);
        goCreature_SetExitMoveSuppressed(hero, c.suppressed);
        // Marking it done plays the move and the end that follows marks it again, so a list with
        // one entry shows that the second mark plays nothing.
        goSoldier_MarkInteractionDone(hero);
        goSoldier_EndInteraction(hero); // marks it done again: nothing more plays
        EXPECT_EQ(Calls::Get().movesPlayed, c.played);
    }
    // An AI's creature plays no exit move.
    goSoldier* guard = Soldier("Guard");
    guard->attachmentSystem = &fakeSystem;
    Calls::Get().movesPlayed.clear();
    goSoldier_BeginInteraction(guard, shrine, 0, nullptr);
    goSoldier_EndInteraction(guard);
    EXPECT_TRUE(Calls::Get().movesPlayed.empty());
    // The marker is a member of the fixture, so the guard must not keep its address after the
    // test.
    guard->attachmentSystem = nullptr;
}

TEST_F(Interaction, StartRequestsNeedAPresentZoneAndACreatureThatIsFree) {
    goSoldier* guard = Soldier("Guard");
    // This start succeeds and makes the guard busy; its hooks are cleared so that the two
    // rejections below stand alone.
    InteractRequest_Start(guard, shrine, 0, nullptr);
    Hooks().clear();
    InteractRequest_Start(guard, shrine, 0, nullptr);
    InteractRequest_Start(nullptr, shrine, 0, nullptr);
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"GO_Shrine OnInteractReject Guard",
                                                 "GO_Shrine OnInteractReject nil"}));
    // A queued request's ids are resolved first: a sub-object's id or a stale one names nothing.
    Hooks().clear();
    const uint64_t shrineId = GameObjectId_Of(shrine);
    InteractRequest_StartByIds(0, GameObjectId_PackSub(shrineId, 11, 0), 0, 0);
    // Setting the sixteen bits from the slot shift upwards gives an id that no longer matches the
    // shrine's.
    InteractRequest_StartByIds(0, shrineId | (uint64_t{0xFFFF} << kGoIdSlotShift), 0, 0);
    EXPECT_TRUE(Hooks().empty());
    // The zone's id resolves but the creature's id is 0, so the request gets as far as the
    // rejection, with no creature to name.
    InteractRequest_StartByIds(0, shrineId, 0, 0);
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"GO_Shrine OnInteractReject nil"})) << "no creature object";
    // An unregistered zone object is not present: no start, no reject, and the running
    // interaction reads as none once its zone object is gone.
    goGameObject* loose = Make("Loose");
    Hooks().clear();
    InteractRequest_Start(hero, loose, 0, nullptr);
    EXPECT_TRUE(Hooks().empty());
    // The guard's interaction from the start of the test is still running here, and it stops
    // counting as soon as its zone object leaves the pool.
    GameObjectPool_Unregister(shrine);
    EXPECT_FALSE(goCreature_IsInteracting(guard));
    goSoldier_EndInteraction(guard);
    goCreature_UpdateInteractionsAndDeferred();
    EXPECT_TRUE(Hooks().empty()) << "no hooks for a zone object that left";
    // TearDown unregisters the shrine, so it goes back into the pool first.
    ASSERT_TRUE(GameObjectPool_Register(shrine, kPoolId, nullptr));
}

TEST_F(Interaction, TheWeaponHookFiresOnEveryChangeAndBareIsAlwaysEquipped) {
    // The hero already holds the axe from SetUp, so both calls set the id that is current, and
    // each still fires the hook.
    goCreature_SetCurrentWeapon(hero, kAxe);
    goCreature_SetCurrentWeapon(hero, kAxe);
    EXPECT_EQ(hero->previousWeaponId, kAxe) << "the same id still moves into the previous one";
    goCreature_ClearCurrentWeapon(hero);
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"weapon Axe", "weapon Axe", "weapon Bare"}));
    uint64_t bare = 0;
    goCreature_GetBareWeaponId(&bare);
    EXPECT_EQ(bare, kCreatureBareWeaponId);
    // Written straight to the field, so no hook fires and only the equipped checks depend on it.
    hero->currentWeaponId = kAxe;
    EXPECT_TRUE(goCreature_IsWeaponEquipped(hero, bare)) << "bare hands whatever is held";
    EXPECT_TRUE(goCreature_IsWeaponEquipped(hero, kAxe));
    EXPECT_FALSE(goCreature_IsWeaponEquipped(hero, StringHash64NoCase("Ridare")));
    EXPECT_FALSE(goCreature_IsWeaponEquipped(hero, StringHash64NoCase("BareOnBack")))
        << "no thrown weapon on the back";
}

// The attachment system answers through these: which thrown objects it holds.
struct Slots {
    // The hashes whose slots count as taken; a test fills or clears this to block or free an
    // attachment.
    std::vector<uint64_t> held;
    std::vector<std::string> attached;
    static Slots& Get() {
        static Slots s;
        return s;
    }
};

TEST_F(Interaction, DeferredAttachmentsWaitForTheirSlotAndAFullListRefuses) {
    Slots::Get() = Slots{};
    AttachServices a{};
    a.holdsThrowable = [](goCreature*, uint64_t hash) {
        for (uint64_t h : Slots::Get().held)
            if (h == hash) return true;
        return false;
    };
    a.freeSlot = [](goCreature*, uint64_t, uint64_t) {};
    a.attach = [](goCreature*, goGameObject* object, const ThrowableAttachRecord&) {
        Slots::Get().attached.push_back(object->GetName());
    };
    AttachServices_Install(&a);
    ASSERT_TRUE(GameObjectPool_Register(hero->gameObject, kPoolId, nullptr));
    goGameObject* axe = Make("Axe");
    goGameObject* knife = Make("Knife");
    // The pass drops an entry whose object has left the pool, so both objects are registered
    // before they are queued.
    ASSERT_TRUE(GameObjectPool_Register(axe, kPoolId, nullptr));
    ASSERT_TRUE(GameObjectPool_Register(knife, kPoolId, nullptr));
    // The hash in each record is what the slot check looks for. The knife's is never put in the
    // held list, so a knife can attach at any time.
    const ThrowableAttachRecord axeRecord{0, 1, kAxe, {}};
    const ThrowableAttachRecord knifeRecord{0, 1, StringHash64NoCase("Knife"), {}};

    goCreature_AttachThrowableOrDefer(hero, knife, knifeRecord);
    EXPECT_EQ(Slots::Get().attached, (std::vector<std::string>{"Knife"})) << "a free slot: at once";
    Slots::Get().held = {kAxe};
    // Queuing does not look at the slot: the knife waits although its slot is free, and the same
    // record may be queued twice.
    goCreature_QueueDeferredAttachment(hero, knife, knifeRecord);
    goCreature_QueueDeferredAttachment(hero, knife, knifeRecord);
    goCreature_AttachThrowableOrDefer(hero, axe, axeRecord);
    EXPECT_EQ(goCreature_DeferredAttachmentCount(), 3);
    // The list is knife, knife, axe. The first knife attaches and the axe moves into place 0,
    // where it has to wait; then the knife in place 1, now the last entry, attaches too.
    goCreature_UpdateInteractionsAndDeferred();
    // Each removal moves the last entry into the freed place, which is examined again: both
    // knives attach, the axe's slot is still taken and it waits.
    EXPECT_EQ(goCreature_DeferredAttachmentCount(), 1);
    EXPECT_EQ(Slots::Get().attached, (std::vector<std::string>{"Knife", "Knife", "Knife"}));
    // With the slot free, the next pass attaches the axe without any further request.
    Slots::Get().held.clear();
    goCreature_UpdateInteractionsAndDeferred();
    EXPECT_EQ(goCreature_DeferredAttachmentCount(), 0);
    EXPECT_EQ(Slots::Get().attached.back(), "Axe");

    // The axe's slot is free by now, yet each call only queues, so the list does fill up.
    for (int32_t i = 0; i < kDeferredAttachmentCapacity; ++i)
        EXPECT_TRUE(goCreature_QueueDeferredAttachment(hero, axe, axeRecord));
    EXPECT_FALSE(goCreature_QueueDeferredAttachment(hero, axe, axeRecord))
        << "full: refused, nothing dropped";
    EXPECT_EQ(goCreature_DeferredAttachmentCount(), kDeferredAttachmentCapacity);
    // Entries whose object left are dropped.
    GameObjectPool_Unregister(axe);
    goCreature_ProcessDeferredAttachments();
    EXPECT_EQ(goCreature_DeferredAttachmentCount(), 0);
    GameObjectPool_Unregister(knife);
    GameObjectPool_Unregister(hero->gameObject);
    AttachServices_Install(nullptr);
}

// A reset must clean the records themselves and not just the count, or a later entry could meet an
// old throwable description.
TEST_F(Interaction, AResetEmptiesTheDeferredListAndDefaultsEveryRecordsThrowable) {
    goGameObject* axe = Make("Axe");
    const ThrowableAttachRecord record{0, 1, kAxe, {}};
    attachment::ThrowableDesc custom;
    // Defaults come first, so the custom description differs in just the two fields set below.
    attachment::ThrowableDesc_InitDefaults(&custom);
    custom.range = 99.0f;
    custom.standardName = kAxe;
    // The axe is not registered in the pool here; queuing accepts it all the same.
    ASSERT_TRUE(goCreature_QueueDeferredAttachment(hero, axe, record, &custom));
    ASSERT_TRUE(goCreature_QueueDeferredAttachment(hero, axe, record, &custom));

    goCreature_ResetDeferredAttachments();
    EXPECT_EQ(goCreature_DeferredAttachmentCount(), 0);
    // Runs over the full capacity, past the count of 0. Records 0 and 1 held a range of 99 before
    // the reset and must read 15 again.
    for (int32_t i = 0; i < kDeferredAttachmentCapacity; ++i) {
        EXPECT_EQ(goCreature_DeferredAttachmentThrowable(i)->range, 15.0f) << i;
        EXPECT_EQ(goCreature_DeferredAttachmentThrowable(i)->standardName, StringHash64NoCase("Throwable"))
            << i;
    }
    // The list takes entries again from its first record; the records behind keep the defaults.
    ASSERT_TRUE(goCreature_QueueDeferredAttachment(hero, axe, record, &custom));
    EXPECT_EQ(goCreature_DeferredAttachmentCount(), 1);
    EXPECT_EQ(goCreature_DeferredAttachmentThrowable(0)->range, 99.0f);
    EXPECT_EQ(goCreature_DeferredAttachmentThrowable(1)->range, 15.0f);
}

TEST_F(Interaction, SurfaceRemapsApplyInOrderAndEmittersFallBackToTheDefault) {
    // Surfaces are compared by address, so four local integers are enough to name them.
    int a = 0, b = 0, c = 0, d = 0;
    goCreature_SetSurfaceRemap(hero, &a, &d);
    goCreature_SetSurfaceRemap(hero, &a, &b); // the same from: one pair, the latest to
    goCreature_SetSurfaceRemap(hero, &b, &c);
    EXPECT_EQ(hero->surfaceRemaps.count, 2);
    const void* surface = &a;
    // The pointer is rewritten in place. The pairs are a to b and b to c, and one walk in that
    // order takes a through b to c.
    goCreature_ApplySurfaceRemap(hero, &surface);
    EXPECT_EQ(surface, &c) << "A to B, then B to C";
    goCreature_SetSurfaceRemap(hero, &c, &a);
    goCreature_SetSurfaceRemap(hero, &d, &a);
    EXPECT_EQ(hero->surfaceRemaps.count, 3) << "a fourth from is not stored";
    // The pairs were a to b, b to c, c to a. Removing the first moves the last into its place,
    // leaving c to a before b to c, so a removal can change the order in which remaps apply.
    goCreature_RemoveSurfaceRemap(hero, &a, &b);
    EXPECT_EQ(hero->surfaceRemaps.count, 2);
    EXPECT_EQ(hero->surfaceRemaps.pairs[0].from, &c) << "the last pair fills the gap";

    goClient* fallback = reinterpret_cast<goClient*>(&d);
    hero->defaultSoundEmitter = fallback;
    // An empty, a null and an unknown name all give the default emitter, whereas the lookup by
    // hash returns null when nothing matches.
    EXPECT_EQ(goCreature_FindSoundEmitterByName(hero, ""), fallback);
    EXPECT_EQ(goCreature_FindSoundEmitterByName(hero, nullptr), fallback);
    EXPECT_EQ(goCreature_FindSoundEmitterByName(hero, "NoSuchEmitter"), fallback);
    EXPECT_EQ(goCreature_FindSoundEmitterByHash(hero, StringHash64NoCase("NoSuchEmitter")), nullptr);
    // With the default gone an unknown name finds no emitter, so the post has nowhere to go and
    // returns null.
    hero->defaultSoundEmitter = nullptr;
    EXPECT_EQ(goCreature_PostSoundEvent(hero, {1, "NoSuchEmitter"}), nullptr) << "no emitter: nothing posted";
}

// The decision depends only on the state passed in, so this is a plain test without the player
// world.
TEST(EvadeInteract, TheEvadeKeyInteractsInTheTakingStatesUnlessLocked) {
    struct Case {
        const char* name;
        EvadeInteractState state;
        bool holds;
    };
    // Starts from a default state and applies one change, so each case differs from "nothing" only
    // in what its lambda sets.
    auto with = [](auto set) {
        EvadeInteractState s;
        set(s);
        return s;
    };
    // Interacting, a traversal state of 1 or 3, or either global switch is enough on its own,
    // while 4 and -1 are not. Either lock turns a holding state off, and a lock by itself holds
    // nothing.
    const Case cases[] = {
        {"nothing", {}, false},
        {"interacting", with([](auto& s) { s.interacting = true; }), true},
        {"traversal 1", with([](auto& s) { s.traversalState = 1; }), true},
        {"traversal 3", with([](auto& s) { s.traversalState = 3; }), true},
        {"traversal 4", with([](auto& s) { s.traversalState = 4; }), false},
        {"traversal -1", with([](auto& s) { s.traversalState = -1; }), false},
        {"first switch", with([](auto& s) { s.globalSwitches[0] = true; }), true},
        {"second switch", with([](auto& s) { s.globalSwitches[1] = true; }), true},
        {"interacting, lock byte", with([](auto& s) {
             s.interacting = true;
             s.evadeLock = 1;
         }),
         false},
        {"traversal 2, lock switch", with([](auto& s) {
             s.traversalState = 2;
             s.lockSwitch = true;
         }),
         false},
        {"lock byte alone", with([](auto& s) { s.evadeLock = 1; }), false},
    };
    for (const Case& c : cases) EXPECT_EQ(EvadeInteract_Holds(c.state), c.holds) << c.name;
}

TEST_F(Interaction, TheEvadeKeyInteractsWhileThePlayersCreatureInteracts) {
    EXPECT_FALSE(Player_InteractUsesEvadeSlot());
    goSoldier_BeginInteraction(hero, shrine, 7, nullptr);
    EXPECT_TRUE(Player_InteractUsesEvadeSlot());
    // Another creature's interaction is not the player's.
    goSoldier* guard = Soldier("Guard");
    // The hero's own interaction has to end first, or the answer would stay true whatever the
    // guard does.
    goSoldier_ForceAbortInteraction(hero);
    goSoldier_BeginInteraction(guard, shrine, 7, nullptr);
    EXPECT_FALSE(Player_InteractUsesEvadeSlot());
    goSoldier_ForceAbortInteraction(guard);
    // The hero interacts again, so the two false answers below come from the missing creature and
    // the missing player, not from an idle hero.
    goSoldier_BeginInteraction(hero, shrine, 7, nullptr);
    goSoldier* body = g_player->creature;
    g_player->creature = nullptr;
    EXPECT_FALSE(Player_InteractUsesEvadeSlot()) << "no creature";
    // Put back before the player pointer is cleared, so that each check has one thing missing.
    g_player->creature = body;
    goPlayer* player = g_player;
    g_player = nullptr;
    EXPECT_FALSE(Player_InteractUsesEvadeSlot()) << "no player";
    g_player = player;
    goSoldier_ForceAbortInteraction(hero);
    EXPECT_FALSE(Player_InteractUsesEvadeSlot());
}

} // namespace
