// The player's update: the step order, damage-source ageing, the use-prompt cap, idle reasons,
// the failure announcement, the stance event, urn options and respawn.
#include "gameobjects/player/tests/player_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace playertest;
using PlayerTest = PlayerWorld;

void AddSource(goPlayer& p, float lifetime, uint64_t id, std::initializer_list<float> subs = {}) {
    // The top is the index of the last entry, -1 when empty, so it is raised before the write. The
    // sub-entries are pushed the same way.
    PlayerDamageSource& e = p.damageSources.entries[++p.damageSources.top];
    e = PlayerDamageSource{};
    e.lifetime = lifetime;
    e.identity = id;
    for (float s : subs) e.sub[++e.subTop].lifetime = s;
}

TEST_F(PlayerTest, WithoutACameraTargetTheUpdateDoesNothing) {
    // Without a camera target the update returns before it sets the updated flag, so the flags
    // stay 0 as well as the call list staying empty.
    Seen::Get().cameraTarget = false;
    player->Update();
    EXPECT_EQ(player->playerFlags, 0u);
    EXPECT_TRUE(Seen::Get().calls.empty());
}

TEST_F(PlayerTest, TheUpdateRunsItsStepsInOrder) {
    player->Update();
    EXPECT_NE(player->playerFlags & kPlayerFlagUpdated, 0u);
    EXPECT_EQ(Seen::Get().calls,
              (std::vector<std::string>{"step 6", "step 8", "step 9", "step 12", "step 16"}))
        << "painting, lock marker, target display, the enemy marks after the HUD (which sends nothing "
           "unchanged), indicators; no stance event from mode 0";
    // The mode and the state word are stored even when no event is posted, so that the next update
    // has something to compare with.
    EXPECT_EQ(player->lastCollisionMode, hero->collisionMode);
    EXPECT_EQ(player->lastStateFlags, static_cast<int32_t>(hero->stateWord));
}

TEST_F(PlayerTest, DamageSourcesAgeInPlaceKeepingTheirOrder) {
    // Entry 2 of 5 dies this frame (exactly 0 counts as gone); sub-entries age the same way.
    AddSource(*player, 1.0f, 10);
    AddSource(*player, 1.0f, 11, {0.5f, 0.1f, 0.7f});
    // 0.1 less 0.1 is exactly 0, and so is the middle sub-entry above. The entries behind a
    // removed one move down a place; filling the gap with the last entry would put 14 before 13.
    AddSource(*player, 0.1f, 12);
    AddSource(*player, 1.0f, 13);
    AddSource(*player, 1.0f, 14);
    player->AgeDamageSources(0.1f);
    const PlayerDamageSources& d = player->damageSources;
    ASSERT_EQ(d.top, 3);
    EXPECT_EQ(d.entries[0].identity, 10u);
    EXPECT_EQ(d.entries[1].identity, 11u);
    EXPECT_EQ(d.entries[2].identity, 13u);
    EXPECT_EQ(d.entries[3].identity, 14u);
    ASSERT_EQ(d.entries[1].subTop, 1);
    EXPECT_FLOAT_EQ(d.entries[1].sub[0].lifetime, 0.4f);
    EXPECT_FLOAT_EQ(d.entries[1].sub[1].lifetime, 0.6f);
    player->AgeDamageSources(5.0f);
    EXPECT_EQ(d.top, -1);
}

TEST_F(PlayerTest, TheUsePromptTimerWrapsAt800PlusTheDelayAndStopsAtZero) {
    player->playerFlags |= kPlayerFlagUsePrompt;
    player->usePromptTimer = 799.5f;
    player->UpdateUsePromptTimer(1.0f);
    // 799.5 + 1 is 800.5. Past 800 the excess of 0.5 is kept and the delay of 3 added, which gives
    // 3.5.
    EXPECT_FLOAT_EQ(player->usePromptTimer, 0.5f + 3.0f);
    // From 3.5 a round takes about 797 steps, so 2000 steps cross the wrap twice.
    for (int i = 0; i < 2000; ++i) {
        player->UpdateUsePromptTimer(1.0f);
        ASSERT_LE(player->usePromptTimer, 803.0f);
    }
    // Without the flag the timer drops to 0 in a single call, whatever it had reached.
    player->playerFlags &= ~kPlayerFlagUsePrompt;
    player->UpdateUsePromptTimer(1.0f);
    EXPECT_EQ(player->usePromptTimer, 0.0f);
}

TEST_F(PlayerTest, IdleReasonsCalmTheControlsOnlyWhenOneIsSet) {
    player->SetIdle(3, true);
    EXPECT_TRUE(player->IsIdle());
    EXPECT_EQ(Seen::Get().Count("camera reset 2"), 1);
    Seen::Get().calls.clear();
    player->SetIdle(3, false);
    EXPECT_FALSE(player->IsIdle());
    EXPECT_TRUE(Seen::Get().calls.empty()) << "clearing the last reason touches neither controls nor camera";

    player->SetIdle(1, true);
    Seen::Get().calls.clear();
    player->SetIdle(5, true);
    EXPECT_EQ(Seen::Get().Count("camera reset 2"), 1) << "a second reason writes the reset word again";
    // Reason n is bit n of the mask: reasons 1 and 5 give 0x02 + 0x20 = 0x22.
    EXPECT_EQ(player->GetIdleMask(), 0x22);
    // The mask replaces the reasons already set instead of adding to them, so 1 and 5 are gone.
    player->SetIdleMask(0x01);
    EXPECT_EQ(player->GetIdleMask(), 0x01);
    player->ClearIdle();
    EXPECT_FALSE(player->IsIdle());
    EXPECT_EQ(player->GetIdleMask(), 0);
}

TEST_F(PlayerTest, TheFailureIsAnnouncedOnceAndOnlyWhileInPlay) {
    player->playerFlags |= kPlayerFlagAnnounceFailure;
    player->SetIdle(2, true);
    // An idle update leaves the request flag set, so the announcement is delayed and not lost.
    player->Update();
    EXPECT_EQ(Seen::Get().Count("ui 310"), 0) << "idle holds it back";
    player->ClearIdle();
    player->Update();
    // The second update finds the flag already cleared by the first, which is what limits the
    // announcement to one.
    player->Update();
    EXPECT_EQ(Seen::Get().Count("ui 310 1"), 1);
    EXPECT_EQ(player->playerFlags & kPlayerFlagAnnounceFailure, 0u);
}

TEST_F(PlayerTest, TheStanceEventNeedsANonZeroModeBefore) {
    hero->collisionMode = 3;
    player->PostStanceChangeEvent();
    EXPECT_EQ(Seen::Get().Count("level 10061"), 0) << "from mode 0: stored, not posted";
    player->PostStanceChangeEvent();
    // The mode stays 3 here. A changed bit in the state word is enough for the event once the
    // stored mode is no longer 0.
    hero->stateWord ^= 0x100;
    player->PostStanceChangeEvent();
    EXPECT_EQ(Seen::Get().Count("level 10061"), 1);
    EXPECT_EQ(player->lastStateFlags, static_cast<int32_t>(hero->stateWord));
}

TEST_F(PlayerTest, UrnOptionsCopyTheEnableBitsOfUnlockedUrns) {
    Seen& s = Seen::Get();
    // 9 is neither on nor off, so a byte that still holds it was not written.
    for (uint8_t& o : s.options) o = 9;
    // Bits 0 and 4 are unlocked too but have no option to switch, so their bytes must keep the 9.
    // Bit 5 is the opposite case: enabled below but not unlocked.
    s.urns = (1u << 1) | (1u << 3) | (1u << 8) | (1u << 0) | (1u << 4);
    const uint16_t enable = (1u << 3) | (1u << 5);
    // The saved state is an array of bytes, so the 16-bit mask is copied in, which works at any
    // alignment.
    std::memcpy(player->savedState + goPlayer::kOptionEnableByte, &enable, 2);
    player->UpdateOptionsFromSettings();
    EXPECT_EQ(s.options[1], 0) << "bit 1 clears its byte";
    EXPECT_EQ(s.options[3], 1);
    EXPECT_EQ(s.options[8], 0);
    EXPECT_EQ(s.options[5], 9) << "a locked urn leaves its byte";
    EXPECT_EQ(s.options[0], 9);
    EXPECT_EQ(s.options[4], 9);
    PlayerOptions_Reset();
    // The reset clears the options of locked urns as well: byte 5 goes from 9 to 0 here, although
    // the update above left it alone.
    for (int bit : {2, 3, 5, 6, 7, 8, 9, 10}) EXPECT_EQ(s.options[bit], 0);
    EXPECT_EQ(s.options[1], 0);
    EXPECT_EQ(s.options[11], 9);
}

TEST_F(PlayerTest, RespawnShowsTheCreatureAndStampsItsLife) {
    // The clock is set before the respawn because the life stamps take its value at that moment.
    Seen::Get().clock.playSeconds = 77;
    hero->stateWord |= kCreatureStateHidden;
    player->OnRespawn();
    EXPECT_EQ(hero->stateWord & kCreatureStateHidden, 0u);
    EXPECT_EQ(player->lifeStamps[0], 77u);
    EXPECT_EQ(player->lifeStamps[2], 77u);
}

TEST_F(PlayerTest, ResetStateLeavesAClean) {
    // Each piece of state first gets a value that differs from its reset value, or the checks
    // below would pass even if the reset did nothing.
    player->SetIdle(4, true);
    player->playerFlags = 0xFFFF;
    player->SetPromptSlot(5, 1234, 1, 0, 'A');
    player->lockActive = 1;
    player->promptState[2] = 1;
    player->equipmentFactors[0] = 2.0f;
    player->savedState[goPlayer::kControlOptionsByte] = 0;
    player->ResetState();
    EXPECT_EQ(player->playerFlags, 0u);
    EXPECT_FALSE(player->IsIdle());
    EXPECT_EQ(player->PromptSlotValue(5), 0u);
    EXPECT_EQ(player->PromptSlotButton(5), ' ');
    EXPECT_EQ(player->lockActive, 0);
    EXPECT_EQ(player->promptState[2], 0) << "the use-world request";
    // The neutral value of a factor is 1, not 0.
    EXPECT_EQ(player->equipmentFactors[0], 1.0f);
    EXPECT_TRUE(player->AreControlOptionsSet());
    // The field holds the last state word as a signed number, so -1 matches only a word with all
    // its bits set.
    EXPECT_EQ(player->lastStateFlags, -1);
    EXPECT_NE(hero->stateWord & kCreatureStateHidden, 0u) << "left disabled until the respawn";
}

TEST_F(PlayerTest, IdleMasksSetTheReasonsAtOnceAndTheUsePromptFollowsReasonOne) {
    // 0x05 sets reasons 0 and 2 in one call. Setting them one by one would reset the camera twice.
    player->SetIdleMask(0x05);
    EXPECT_EQ(player->GetIdleMask(), 0x05);
    EXPECT_EQ(Seen::Get().Count("camera reset 2"), 1) << "calmed once for the whole mask";
    Seen::Get().calls.clear();
    player->SetIdleMask(0);
    EXPECT_FALSE(player->IsIdle());
    EXPECT_TRUE(Seen::Get().calls.empty()) << "mask 0 asks nothing of the camera";
    player->SetUsePromptMode(true);
    EXPECT_EQ(player->GetIdleMask(), 0x02);
    player->SetUsePromptMode(true);
    // The mode is not counted: one switch off clears reason 1 after two switches on.
    player->SetUsePromptMode(false);
    EXPECT_EQ(player->GetIdleMask(), 0);
}

TEST_F(PlayerTest, UrnsAreAcquiredOnceAndTheAchievementNeedsAllElevenAndTheStore) {
    // The hooks are plain function pointers, so their lambdas cannot capture and reach the test's
    // state through statics. Statics keep their values when the test is run again in the same
    // process, hence the assignments below.
    static uint32_t s_urns;
    static std::vector<std::string>* s_calls;
    s_urns = 0;
    s_calls = &Seen::Get().calls;
    // Starting from the installed hooks keeps the fixture's other doubles working, among them the
    // one that records the ui calls.
    PlayerSeamHooks h = PlayerSeams_Installed();
    h.urnsAcquired = [] { return s_urns; };
    h.setUrnsAcquired = [](uint32_t m) { s_urns = m; };
    h.allUrnsAchievementOn = [] { return true; };
    h.unlockAchievement = [](const char* name) {
        s_calls->push_back(name);
        return true;
    };
    PlayerSeams_Install(&h);
    Player_ResetUrnAchievement();
    Player_AcquireUrn(3);
    Player_AcquireUrn(3);
    EXPECT_EQ(Seen::Get().Count("ui 352"), 1) << "an urn already acquired posts nothing";
    // Numbers 0 to 10 are the eleven urns, and their bits together make 0x7FF. Urn 3 is already in
    // the mask and is passed over.
    for (int n = 0; n <= 10; ++n) Player_AcquireUrn(n);
    EXPECT_EQ(s_urns, 0x7FFu);
    EXPECT_EQ(Seen::Get().Count("ACHIEVEMENT_31"), 1);
    Player_AcquireUrn(20);
    EXPECT_EQ(Seen::Get().Count("ACHIEVEMENT_31"), 1) << "awarded once";
}

TEST_F(PlayerTest, SmallQueries) {
    EXPECT_EQ(goSoldier_FindControllingPlayer(hero), player.get());
    goSoldier* guard = Soldier("Guard");
    EXPECT_EQ(goSoldier_FindControllingPlayer(guard), nullptr);
    EXPECT_EQ(goSoldier_FindControllingPlayer(nullptr), nullptr);
    // With the override unset the team falls back to the base team. Without a player the answer is
    // 9.
    player->teamOverride = kCreatureTeamUnset;
    player->baseTeam = 2;
    EXPECT_EQ(Player_GetTeam(), 2);
    g_player = nullptr;
    EXPECT_EQ(Player_GetTeam(), 9);
    // The pointer is put back before the calls below and the fixture's teardown run.
    g_player = player.get();
    uint8_t buffer[8] = {};
    // The total starts at 3 to show that it is added to and not set: 3 + 3 + 2 = 8. The returned
    // position depends only on the bytes written, 5 past the start.
    uint32_t total = 3;
    uint8_t* at = ByteCursor_Append(buffer, "abc", 3, &total);
    at = ByteCursor_Append(at, "de", 2, &total);
    EXPECT_EQ(at, buffer + 5);
    EXPECT_EQ(total, 8u);
    EXPECT_EQ(std::memcmp(buffer, "abcde", 5), 0);
    player->QueueMove(77);
    player->PlayQueuedMove();
    EXPECT_EQ(player->useWorldState, 0u);
    player->HideCreatureForDeath();
    EXPECT_NE(hero->stateWord & kCreatureStateHidden, 0u);
    EXPECT_EQ(PlayerTuning_GetFixedHalf(), 0.5f);
}

} // namespace
