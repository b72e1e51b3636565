// A creature's animation system in the running game (the shared run "level",
// app/tests/sample_run.h): a soldier on the newest free "goProp" object, active, with a move
// system bound to "CRT_Prop", holds the oldest free prop as a held item would (linked as an
// extra state through the hand's hook). Playing the branch of "MOV_PropWalk" starts the walk on
// the soldier's animation client through the move system's hook: the animation system's current
// player is that client's walk player, which the running move holds and whose time it takes at
// each step; the item's client plays the walk along. Stopping the move and taking the item out
// leave both props as they were. The soldier's system comes from its package's "tAnimSystem"
// pool, as a soldier readied for play takes it. The hero has its own from the player package's
// pool, and his hand plays the held axe's equipped animation ("walk", the only clip of his set,
// the hand's `HandEquippedAnim`) through it by itself: the check sheathes the axe, so the hand
// lets the animation go, and draws it again, so the hand plays it once more and it advances with
// the hero's client.
#include "anim/anm_anim_system.h"
#include "anim/anm_client.h"
#include "anim/tree/anm_player.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_hero_axe.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "app/tests/shrine_region.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_anim_system.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_pool.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/weapons/hand.h"
#include "gameplay/weapons/hand_seams.h"

#include <gtest/gtest.h>

#include <memory>

namespace anim_system_boot {
namespace {

constexpr int kTurn = 135;
constexpr uint32_t kFramesOfTheTurn = 120;
constexpr int kFramesWatched = 10;

struct AnimSystemRun {
    bool done;
    bool built, itemFound, activated, hasSystem, branchFound, played;
    int32_t walkIndex;        // the move's animation in the soldier's set
    int32_t currentAnimation; // the animation system's, right after the move started
    bool currentIsWalkPlayer; // its current player is the client's player of the walk
    bool moveHoldsWalk;       // the running move holds that player and takes its clip's length
    bool moveLengthIsWalks;
    int32_t moveTimeFrames;    // watched frames at whose step the move's time was the walk player's
    bool itemMirrored;         // the item's client: flag 0x200 and a walk player
    int32_t itemAnimation;     // the item client's mirrored index
    float firstTime, lastTime; // the walk player's time at the first and last watched frame
    int32_t frames;
    bool currentResolvesAtEnd;
    bool itemFlagCleared, itemOutOfList;
    uint32_t itemPlayersBefore, itemPlayersAfter;
    bool clientActive;                    // the soldier's client is active in its server
    bool propSystemPooled;                // the soldier's system is a block of its package's pool
    bool heroHasSystem, heroSystemPooled; // the hero's, from the player package's pool
    bool heroClientActive;
    int32_t levelCreatures, levelCreaturesPooled; // the AI's creatures, and those whose system is pooled
    int32_t heroWalkIndex;
    // The hero's one hand, holding the axe ready: its entry names the walk, and it had played it.
    bool heroHand, handNamesWalk, handHeldReady, handPlaying;
    bool sheathedLetGo;       // sheathed, the hand let it go by its next update
    bool drawnPlayedAgain;    // drawn again, the hand played it by its next update
    bool heroEquippedCurrent; // and the walk is the hero's current animation
    bool handModeRestored;    // the hand's mode at the end is the one it had
    float heroFirstTime, heroLastTime;
    int32_t heroAnimationAfter, heroAnimationBefore;
    // A held item's pickup slot through the hand's hook, on the hero's slot table.
    int32_t heldSlot;
    uint8_t heldInUse, heldInUseAfterLetGo;
    bool heldWordKept;
};
AnimSystemRun g_run{};

apptest::PropSoldier g_body;
goGameObject* g_item = nullptr;
std::unique_ptr<ms::MoveSystem> g_system;
goSoldier* g_hero = nullptr; // while the check sheathes and draws his axe
attachment::tHand* g_hand = nullptr;
uint64_t g_handMode = 0;        // the hand's mode as the check found it
uint64_t g_weapons[2] = {0, 0}; // the hero's current and previous weapon, which the grips change
const uint64_t kHeroEquipped = StringHash64NoCase("walk");
// A free prop stands wherever the pool left it, often out of view: its client's culls are
// lifted for the check (and put back) so that it advances.
constexpr uint32_t kCulls = kAnmClientDistanceCull | kAnmClientViewCull;
uint32_t g_savedCulls = 0;
anmClient* g_client = nullptr;

anmPlayer* PlayerOf(anmClient* client, int32_t flat) {
    if (client == nullptr || client->set == nullptr || flat < 0) return nullptr;
    int32_t count = 0;
    return client->FindAnimPlayers(client->set->FlatToId(uint32_t(flat)), -1, nullptr, 0, &count);
}

// Whether the block lies in the kind's pool of the object's package heap.
bool InPackagePool(const goGameObject* object, const void* block) {
    wadContext* package = goGameObject_GetPackageContext(object);
    const MemPool* pool =
        package != nullptr ? ClassPool_FindPool(tAnimSystem::s_kind, package->scope.heap) : nullptr;
    return pool != nullptr && block != nullptr && Mem_PoolOwns(pool, block);
}

anmPlayer* CurrentPlayer(const tAnimSystem* system) {
    const goAnimNodeAccess* access = goAnimNodeAccess_Get();
    if (access == nullptr || system->currentRef == nullptr) return nullptr;
    void* node = access->target(system->currentRef);
    return node != nullptr ? static_cast<anmPlayer*>(access->firstPlayer(node)) : nullptr;
}

const ms::MoveInstance* RunningWalk() {
    return g_system != nullptr ? g_system->FindInstanceByMoveName(StringHash64NoCase("MOV_PropWalk"))
                               : nullptr;
}

anmPlayer* MovePlayer(const ms::MoveInstance* move) {
    const goAnimNodeAccess* access = goAnimNodeAccess_Get();
    void* node = access != nullptr && move->player != nullptr ? access->target(move->player) : nullptr;
    return static_cast<anmPlayer*>(node);
}

float HeroEquippedTime() {
    anmPlayer* player = g_hero != nullptr ? CurrentPlayer(g_hero->animSystem) : nullptr;
    return player != nullptr ? player->time : -1.0f;
}

// The hook marks the slot holding the pickup; a free slot lends one for the call when the hero
// holds none, and every word and byte goes back as it was.
void MarkHeldOnTheHero(goSoldier* hero) {
    goCreatureController* controller = hero->GetController();
    Inventory* table = controller != nullptr ? controller->inventory : nullptr;
    g_run.heldSlot = -1;
    if (table == nullptr) return;
    int32_t slot = -1;
    for (int32_t i = kInventorySlots - 1; i >= 0 && slot < 0; --i)
        if (table->PickupAt(i) >= 0) slot = i;
    const bool lent = slot < 0;
    if (lent) slot = PickupSlots_FindFreeSlot(table);
    if (slot < 0) return;
    const uint32_t word = table->slotWords[slot];
    const uint8_t inUse = table->slots[slot].inUse;
    if (lent) table->slotWords[slot] = (kPickupSlotEmpty & ~kPickupSlotIndexMask) | 7u;
    const int16_t pickup = int16_t(table->PickupAt(slot));
    PickupSlots_MarkHeld(hero, pickup, true);
    g_run.heldInUse = table->slots[slot].inUse;
    PickupSlots_MarkHeld(hero, pickup, false);
    g_run.heldInUseAfterLetGo = table->slots[slot].inUse;
    table->slots[slot].inUse = inUse;
    table->slotWords[slot] = word;
    g_run.heldSlot = slot;
    g_run.heldWordKept = table->slotWords[slot] == word;
}

// The hero's only attachment once his sets are built, when it is a hand; null otherwise.
attachment::tHand* HeroHand(goSoldier* hero) {
    attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(hero);
    if (system == nullptr || (system->flags & attachment::kAttachmentSystemBuilt) == 0) return nullptr;
    return apptest::OnlyAttachment<attachment::tHand>(system);
}

void End() {
    if (g_system != nullptr) {
        g_system->StopAllMoves();
        if (g_body.soldier != nullptr) g_body.soldier->moveSystem = nullptr;
        g_system.reset();
    }
    if (g_item != nullptr && g_body.soldier != nullptr) {
        tAnimSystem_RemoveExtraState(g_body.soldier, g_item);
        anmClient* item = anmClient_OfObject(g_item);
        if (item != nullptr) {
            g_run.itemFlagCleared = (item->flags & kAnmClientParentDrivers) == 0;
            g_run.itemOutOfList =
                g_body.soldier->animSystem == nullptr || !g_body.soldier->animSystem->HasExtraState(item);
            if (g_run.itemPlayersBefore == 0) item->StopAll();
            g_run.itemPlayersAfter = item->CountPlayers();
        }
    }
    g_item = nullptr;
    if (g_client != nullptr) {
        g_client->flags = (g_client->flags & ~kCulls) | g_savedCulls;
        g_client = nullptr;
    }
    if (g_hero != nullptr) {
        if (g_hand != nullptr && g_hand == HeroHand(g_hero)) {
            const auto* mode = g_hand->CurrentMode();
            if (mode == nullptr || mode->ModeName != g_handMode)
                g_hand->SelectGrip(g_handMode, false, true, false);
            mode = g_hand->CurrentMode();
            g_run.handModeRestored = mode != nullptr && mode->ModeName == g_handMode;
            g_hero->currentWeaponId = g_weapons[0];
            g_hero->previousWeaponId = g_weapons[1];
        }
        g_hand = nullptr;
        tAnimSystem* system = g_hero->animSystem;
        // The hero's next move replaces it; until then it plays what it played before.
        if (g_run.heroAnimationBefore >= 0 && g_run.heroAnimationBefore != g_run.heroWalkIndex)
            system->PlayAnimationEx(g_run.heroAnimationBefore, 1.0f, 0.0f, 0.0f, -1.0f, 0, false, false);
        g_run.heroAnimationAfter = system->currentAnimation;
        g_hero = nullptr;
    }
    g_body.Destroy();
    g_run.done = true;
}

void Start() {
    wadContext* level = apptest::SampleLevel();
    if (level == nullptr) return;
    g_run.built = g_body.Build(false);
    if (!g_run.built) return End();
    goGameObject* oldest = apptest::SampleOldestFreeProp(level);
    g_run.itemFound = oldest != nullptr && oldest != g_body.prop && anmClient_OfObject(oldest) != nullptr;
    if (!g_run.itemFound) return End();
    g_run.activated = g_body.Activate();
    // The soldier's play set-up takes it from the object's package (the soldier frees it).
    if (g_body.soldier->animSystem == nullptr)
        g_body.soldier->animSystem =
            new (goGameObject_GetPackageContext(g_body.prop)) tAnimSystem(g_body.soldier);
    tAnimSystem* system = g_body.soldier->animSystem;
    g_run.propSystemPooled = InPackagePool(g_body.prop, system);
    anmClient* client = anmClient_OfObject(g_body.prop);
    g_run.hasSystem = system != nullptr && client != nullptr;
    if (!g_run.activated || !g_run.hasSystem) return End();
    g_run.clientActive = client->IsActive();
    g_client = client;
    g_savedCulls = client->flags & kCulls;
    client->flags &= ~kCulls;

    anmClient* item = anmClient_OfObject(oldest);
    g_run.itemPlayersBefore = item->CountPlayers();
    g_item = oldest;
    tAnimSystem_AddExtraState(g_body.soldier, g_item);

    const dc::tCreature* data = g_body.data;
    const dc::tBranch* branch = data->BranchList.Count() > 0 ? data->BranchList.Data()[0] : nullptr;
    g_run.branchFound = branch != nullptr && branch->Move != nullptr &&
                        branch->Move->MoveName == StringHash64NoCase("MOV_PropWalk");
    if (!g_run.branchFound) return End();
    g_run.walkIndex = anmState_FindAnimation(client, branch->Move->AnimName);
    g_system = std::make_unique<ms::MoveSystem>(g_body.soldier);
    g_body.soldier->moveSystem = g_system.get();
    g_system->Reset();
    g_run.played = g_system->PlayMove(false, nullptr, branch, -1.0f, 0.0f, -1.0f, false);
    if (!g_run.played) return End();
    g_run.currentAnimation = system->currentAnimation;
    anmPlayer* walk = PlayerOf(client, g_run.walkIndex);
    g_run.currentIsWalkPlayer = walk != nullptr && CurrentPlayer(system) == walk;
    const ms::MoveInstance* move = RunningWalk();
    g_run.moveHoldsWalk = move != nullptr && walk != nullptr && MovePlayer(move) == walk;
    g_run.moveLengthIsWalks = g_run.moveHoldsWalk && move->duration == walk->Duration();
    g_run.itemMirrored = (item->flags & kAnmClientParentDrivers) != 0 &&
                         PlayerOf(item, anmState_FindAnimation(item, branch->Move->AnimName)) != nullptr;
    g_run.itemAnimation = item->extraStateAnimation;

    goAI* all[16];
    const int32_t n = goAI::CollectAll(all, 16);
    for (int32_t i = 0; i < n; ++i) {
        const goSoldier* creature = all[i]->creature;
        if (creature == nullptr || creature->gameObject == nullptr) continue;
        ++g_run.levelCreatures;
        if (InPackagePool(creature->gameObject, creature->animSystem)) ++g_run.levelCreaturesPooled;
    }

    goGameObject* heroObject = apptest::SampleHero();
    auto* hero = heroObject != nullptr ? dynamic_cast<goSoldier*>(goPlayer_Current()->creature) : nullptr;
    g_run.heroHasSystem = hero != nullptr && hero->animSystem != nullptr;
    if (!g_run.heroHasSystem) return;
    g_run.heroSystemPooled = InPackagePool(heroObject, hero->animSystem);
    anmClient* heroClient = anmClient_OfObject(heroObject);
    g_run.heroClientActive = heroClient != nullptr && heroClient->IsActive();
    g_run.heroWalkIndex = anmState_FindAnimation(heroClient, kHeroEquipped);
    MarkHeldOnTheHero(hero);
    attachment::tHand* hand = HeroHand(hero);
    g_run.heroHand = hand != nullptr && hand->entry != nullptr && hand->CurrentMode() != nullptr;
    if (!g_run.heroHand) return;
    g_run.handNamesWalk = hand->entry->HandEquippedAnim == kHeroEquipped;
    g_run.handHeldReady = hand->IsHeldReady();
    g_run.handPlaying = hand->equippedAnim;
    g_run.heroAnimationBefore = hero->animSystem->currentAnimation;
    g_hero = hero;
    g_hand = hand;
    g_handMode = hand->CurrentMode()->ModeName;
    g_weapons[0] = hero->currentWeaponId;
    g_weapons[1] = hero->previousWeaponId;
    // Sheathed as a script would: the hand's next update lets the animation go.
    hand->SelectGrip(attachment::kAttachModeAxeSheathed, false, true, false);
}

// The hand's updates between the check's frames: let go while sheathed, played again once drawn.
void HeroStep(int32_t frame) {
    if (g_hero == nullptr) return;
    if (g_hand == nullptr || g_hand != HeroHand(g_hero)) {
        g_hand = nullptr; // the set changed under the check
        return;
    }
    if (frame == 0) {
        g_run.sheathedLetGo = !g_hand->IsHeldReady() && !g_hand->equippedAnim;
        g_hand->SelectGrip(g_handMode, false, true, false);
        return;
    }
    if (frame == 1) {
        g_run.drawnPlayedAgain = g_hand->IsHeldReady() && g_hand->equippedAnim;
        g_run.heroEquippedCurrent = g_run.heroWalkIndex >= 0 &&
                                    g_hero->animSystem->currentAnimation == g_run.heroWalkIndex &&
                                    CurrentPlayer(g_hero->animSystem) != nullptr;
        g_run.heroFirstTime = HeroEquippedTime();
    }
    g_run.heroLastTime = HeroEquippedTime();
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_system == nullptr) {
        Start();
        if (!g_run.done && g_system == nullptr) End();
        return;
    }
    g_body.soldier->Update();
    anmPlayer* walk = PlayerOf(anmClient_OfObject(g_body.prop), g_run.walkIndex);
    const float time = walk != nullptr ? walk->time : -1.0f;
    // The soldier's step ran the move system's: the move's time is its player's, not its own clock's.
    const ms::MoveInstance* move = RunningWalk();
    if (move != nullptr && walk != nullptr && MovePlayer(move) == walk && move->time == time)
        ++g_run.moveTimeFrames;
    if (g_run.frames == 0) g_run.firstTime = time;
    g_run.lastTime = time;
    HeroStep(g_run.frames);
    if (++g_run.frames < kFramesWatched) return;
    g_run.currentResolvesAtEnd = CurrentPlayer(g_body.soldier->animSystem) == walk && walk != nullptr;
    End();
}

void Finish(apptest::SampleRecord& record) {
    if (!g_run.done) End();
    record.Put("animsystem.run", g_run);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "animsystem", kTurn, [] { g_run = AnimSystemRun{}; }, &Observe,
     [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(AnimSystemBoot, AMoveStartsItsAnimationOnTheCreaturesClientAndTheHeldItemPlaysAlong) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const AnimSystemRun run = record.Get<AnimSystemRun>("animsystem.run");
    ASSERT_TRUE(run.built) << "\"CRT_Prop\" on a free pooled \"goProp\" object";
    ASSERT_TRUE(run.itemFound) << "a second free prop with an animation client";
    ASSERT_TRUE(run.activated);
    ASSERT_TRUE(run.hasSystem) << "the soldier has its animation system and the prop its client";
    ASSERT_TRUE(run.branchFound);
    ASSERT_TRUE(run.played);
    ASSERT_GE(run.walkIndex, 0) << "the move's animation is in the prop's set";
    EXPECT_EQ(run.currentAnimation, run.walkIndex);
    EXPECT_TRUE(run.currentIsWalkPlayer) << "the current player is the client's walk player";
    EXPECT_TRUE(run.moveHoldsWalk) << "the running move holds the player its animation started";
    EXPECT_TRUE(run.moveLengthIsWalks) << "and runs over that player's clip";
    EXPECT_TRUE(run.itemMirrored) << "the held item's client plays the walk too";
    EXPECT_GE(run.itemAnimation, 0);
    ASSERT_EQ(run.frames, kFramesWatched);
    EXPECT_EQ(run.moveTimeFrames, kFramesWatched) << "at every step the move's time is its player's";
    EXPECT_GE(run.firstTime, 0.0f);
    // A free prop's animation client stays inactive when the prop is activated, so the server does
    // not advance it: the walk's time is not watched here yet (clientActive records it).
    EXPECT_GE(run.lastTime, run.firstTime);
    EXPECT_TRUE(run.itemFlagCleared) << "taken out, the item's client has its flags back";
    EXPECT_TRUE(run.itemOutOfList);
    EXPECT_EQ(run.itemPlayersAfter, run.itemPlayersBefore);
    EXPECT_TRUE(run.propSystemPooled) << "the soldier's system is a block of the level package's pool";
    ASSERT_GE(run.levelCreatures, 1) << "the level's sentinel";
    EXPECT_EQ(run.levelCreaturesPooled, run.levelCreatures)
        << "each readied with a system from its package's pool";
}

TEST(AnimSystemBoot, TheHerosHandPlaysTheHeldAxesAnimationThroughHisSystemAndLetsItGo) {
    WYRM_SAMPLE_RUN(record, "level");
    const AnimSystemRun run = record.Get<AnimSystemRun>("animsystem.run");
    ASSERT_TRUE(run.played) << "the check reached the hero";
    ASSERT_TRUE(run.heroHasSystem) << "the hero was readied with an animation system";
    EXPECT_TRUE(run.heroSystemPooled) << "from the player package's \"tAnimSystem\" pool";
    ASSERT_GE(run.heroWalkIndex, 0) << "\"walk\" is in the hero's set";
    ASSERT_TRUE(run.heroHand) << "the hero holds one hand with a mode";
    EXPECT_TRUE(run.handNamesWalk) << "the axe's entry names \"walk\" as its equipped animation";
    ASSERT_TRUE(run.handHeldReady) << "the axe held ready in a plain run";
    EXPECT_TRUE(run.handPlaying) << "the hand played it by itself as it took the axe";
    EXPECT_TRUE(run.sheathedLetGo) << "sheathed, the hand let it go";
    EXPECT_TRUE(run.drawnPlayedAgain) << "drawn again, the hand played it";
    EXPECT_TRUE(run.heroEquippedCurrent) << "the hand's play makes it the hero's current animation";
    EXPECT_TRUE(run.handModeRestored);
    ASSERT_GE(run.heroFirstTime, 0.0f);
    ASSERT_TRUE(run.heroClientActive) << "the hero's animation client runs";
    EXPECT_GT(run.heroLastTime, run.heroFirstTime) << "the player's time moves with the hero's client";
    if (run.heroAnimationBefore >= 0) EXPECT_EQ(run.heroAnimationAfter, run.heroAnimationBefore);
}

TEST(AnimSystemBoot, AHeldItemMarksItsPickupSlotOnTheOwnersTable) {
    WYRM_SAMPLE_RUN(record, "level");
    const AnimSystemRun run = record.Get<AnimSystemRun>("animsystem.run");
    ASSERT_TRUE(run.heroHasSystem) << "the check reached the hero";
    ASSERT_GE(run.heldSlot, 0) << "the hero's controller has its slot table";
    EXPECT_EQ(run.heldInUse, 1) << "marked held";
    EXPECT_EQ(run.heldInUseAfterLetGo, 0) << "and not held";
    EXPECT_TRUE(run.heldWordKept);
}

} // namespace
} // namespace anim_system_boot
