// The player's control input: speed classes, move buttons with a refused press and a prompt's
// own button, the stick flick, the skip prompt and the skip-load telemetry.
#include "gameobjects/player/tests/player_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace playertest;
using PlayerInputTest = PlayerWorld;

constexpr uint64_t kInteract = 1u << 6;

// The ranges are closed at the top: 0.1 still gives 0, 0.7 still gives 1.5 and 1.0 still gives 4.
// A value above 1 drops to 0 and is not clamped to 4.
TEST(PlayerSpeedClass, DeflectionBoundariesBelongToTheLowerClass) {
    const struct {
        float deflection, speed;
    } cases[] = {{0.0f, 0.0f}, {0.1f, 0.0f}, {0.11f, 1.5f}, {0.7f, 1.5f},
                 {0.71f, 4.0f}, {1.0f, 4.0f}, {1.2f, 0.0f}, {-0.5f, 0.0f}};
    for (const auto& c : cases) EXPECT_EQ(PlayerSpeedClass(c.deflection), c.speed) << c.deflection;
}

TEST_F(PlayerInputTest, ARefusedPressIsRepeatedForTwoMoreFrames) {
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "accepted" : "refused");
        Seen::Get().interactionAccepted = accepted;
        int frames = 0;
        control->SetBits(kInteract, 0);
        // A refused press shows in frames 0, 1 and 2. The fourth frame proves that the repeat
        // ends, since three frames could not tell it from an endless one.
        for (int frame = 0; frame < 4; ++frame) {
            player->FillMoveButtons();
            frames += (hero->moveInput.buttons & kMoveButtonInteract) != 0 ? 1 : 0;
            // The press is in the first argument for one frame, in the second for the next, then
            // gone, so the later interact bits can only come from the repeat.
            control->SetBits(0, frame == 0 ? kInteract : 0);
        }
        EXPECT_EQ(frames, accepted ? 1 : 3);
    }
}

TEST_F(PlayerInputTest, APromptsButtonReplacesTheInteractionBitOnlyBelowTheMaskWidth) {
    const struct {
        uint8_t character;
        bool interactionBitCounts;
    } cases[] = {{' ', true}, {40, true}, {200, true}, {5, false}};
    // Bit 6 is pressed in all four cases. With 5 the prompt's own button is asked for in its
    // place, so the press has no effect; 32, 40 and 200 leave the interaction bit in force.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.character));
        player->SetPromptSlot(2, 99, 1, 0, c.character);
        control->SetBits(kInteract, 0);
        // Clears a repeat left by the case before, which could otherwise set the bit in the case
        // that expects none.
        hero->moveInput.repeatCount = 0;
        player->FillMoveButtons();
        EXPECT_EQ((hero->moveInput.buttons & kMoveButtonInteract) != 0, c.interactionBitCounts);
        EXPECT_EQ((hero->moveInput.buttons & kMoveButtonInteractHeld) != 0, c.interactionBitCounts);
    }
}

TEST_F(PlayerInputTest, TraversalModesAndThePlainButtons) {
    hero->collisionMode = 9;
    control->SetBits((1u << 3) | (1u << 5) | (1u << 7) | 1u, 0);
    player->FillMoveButtons();
    const uint32_t b = hero->moveInput.buttons;
    EXPECT_NE(b & kMoveButtonTraverseLow, 0u);
    EXPECT_EQ(b & kMoveButtonTraverseHigh, 0u);
    EXPECT_NE(b & kMoveButtonTraverseExtra, 0u);
    EXPECT_NE(b & kMoveButtonSpecial, 0u);
    EXPECT_NE(b & kMoveButtonJump, 0u);
    // The control bits are unchanged, so the collision mode alone takes the traversal buttons
    // away.
    hero->collisionMode = 1;
    player->FillMoveButtons();
    EXPECT_EQ(hero->moveInput.buttons & (kMoveButtonTraverseLow | kMoveButtonTraverseExtra), 0u);
    Seen::Get().clock.inPlay = false;
    hero->moveInput.buttons = 0xFFFFFFFF;
    player->FillMoveButtons();
    EXPECT_EQ(hero->moveInput.buttons, 0xFFFFFFFFu) << "outside play the word is left alone";
}

TEST_F(PlayerInputTest, TheFlickCountsASwingAndForgetsItAfterItsTimer) {
    // The direction of the frame before, for the first update to swing away from: +x to +z is a
    // quarter turn and counts 1, holding it adds 2 to make 3, and the way back to +x adds nothing.
    player->stickDirection = {1.0f, 0.0f, 0.0f, 1.0f};
    player->UpdateStickFlick({0.0f, 0.0f, 1.0f, 1.0f});
    EXPECT_EQ(player->flickCount, 1);
    player->UpdateStickFlick({0.0f, 0.0f, 1.0f, 1.0f});
    EXPECT_EQ(player->flickCount, 3) << "held past 0.1 s adds 2";
    player->UpdateStickFlick({1.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(player->flickCount, 3) << "kept while its timer runs";
    player->UpdateStickFlick({1.0f, 0.0f, 0.0f, 1.0f});
    player->UpdateStickFlick({1.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(player->flickCount, 0);
    EXPECT_EQ(player->flickActive, 0);
}

class SkipPromptTest : public PlayerWorld {
protected:
    void Frames(int n, bool face, bool skip) {
        for (int i = 0; i < n; ++i) {
            // The old buttons go into the history before they are replaced; the other way round,
            // the history would hold the current frame instead of the one before.
            pad.recordB.PushHistory(pad.recordB.buttons);
            pad.recordB.buttons = (face ? 1u << 4 : 0u) | (skip ? 1u << 6 : 0u);
            PlayerSkipPrompt_Update(player.get());
        }
    }
    // At 0.1 s a frame this is 2.5 s of waiting, one press of the face button, then 0.6 s. A
    // failed ASSERT here leaves Show but not the test that called it.
    void Show() {
        Frames(25, false, false); // past the warm-up of 2 s
        Frames(1, true, false);
        ASSERT_EQ(PlayerSkipPrompt_Get().shown, 1);
        Frames(6, false, false); // past the fade-in of 0.5 s
    }
};

TEST_F(SkipPromptTest, HoldingExactlyOneSecondDoesNotSkipAndAReleaseResetsTheMeter) {
    // 0.125 has an exact binary form, so eight steps sum to exactly 1.0; steps of 0.1 would round
    // and blur the boundary.
    Seen::Get().clock.frameStep = 0.125f;
    Frames(16, false, false);
    Frames(1, true, false);
    Frames(4, false, false);
    ASSERT_EQ(PlayerSkipPrompt_Get().shown, 1);
    Frames(8, false, true); // 8 × 0.125 = 1.0 s exactly
    EXPECT_EQ(PlayerSkipPrompt_Get().done, 0) << "the hold must exceed 1 s";
    Frames(1, false, true);
    EXPECT_EQ(PlayerSkipPrompt_Get().done, 1);
    EXPECT_EQ(Seen::Get().Count("play SkipPromptFlourishAnim 20"), 1);
    Frames(3, false, false); // 0.5 s after the skip: still waiting
    EXPECT_EQ(Seen::Get().Count("OnSequenceSkipped"), 0);
    Frames(1, false, false);
    EXPECT_EQ(Seen::Get().Count("OnSequenceSkipped"), 1);
}

TEST_F(SkipPromptTest, ReleasingEarlyPlaysTheMeterAtZeroAndFiveIdleSecondsHideIt) {
    Show();
    Frames(8, false, true); // 0.8 s
    EXPECT_NEAR(PlayerSkipPrompt_Get().hold, 0.8f, 1e-5f);
    Seen::Get().calls.clear();
    Frames(1, false, false);
    EXPECT_EQ(PlayerSkipPrompt_Get().hold, 0.0f);
    EXPECT_EQ(Seen::Get().Count("play SkipPromptMeterFill 0 0"), 1);
    EXPECT_EQ(Seen::Get().Count("play SkipPromptMeterFillSquare"), 1) << "the other pad kind's meter is reset";
    // Together with the release frame, 51 idle frames of 0.1 s make 5.1 s, just past the limit.
    Frames(50, false, false);
    EXPECT_EQ(PlayerSkipPrompt_Get().shown, 0);
    EXPECT_EQ(Seen::Get().Count("prompt remove"), 1);
}

TEST_F(SkipPromptTest, TheKeyboardPlaysTheSquareAnimationsAndTheConditionsEndingHidesThePrompt) {
    Seen::Get().keyboard = true;
    Show();
    // One frame of 0.1 s is a tenth of the 1 s hold, and the call ends in 10.
    Frames(1, false, true);
    EXPECT_EQ(Seen::Get().Count("play SkipPromptMeterFillSquare 0 10"), 1);
    Seen::Get().skippable = false;
    Frames(1, false, false);
    EXPECT_EQ(PlayerSkipPrompt_Get().shown, 0);
    EXPECT_EQ(Seen::Get().Count("prompt remove"), 1);
}

TEST_F(SkipPromptTest, ASkipLoadSendsOneEventPerLoad) {
    Seen::Get().loadThreshold = 0.25f;
    auto run = [](int frames) {
        for (int i = 0; i < frames; ++i) PlayerSkipLoad_Update();
    };
    Seen::Get().skipLoading = true;
    run(10);
    EXPECT_EQ(Seen::Get().Count("InfiniteSkipLoading"), 1);
    run(10);
    EXPECT_EQ(Seen::Get().Count("InfiniteSkipLoading"), 1) << "a long load crosses once";
    Seen::Get().skipLoading = false;
    // One update without loading is enough to let the event be sent again.
    run(1);
    Seen::Get().skipLoading = true;
    run(10);
    EXPECT_EQ(Seen::Get().Count("InfiniteSkipLoading"), 2) << "a new load may send again";
}

TEST_F(PlayerInputTest, SuspendedInputClearsTheMoveAndTheStick) {
    player->stickDirection = {1.0f, 0.0f, 0.0f, 1.0f};
    // Non-zero start values, so the zeros below must be written by the update.
    player->stickDeflection = 1.0f;
    hero->moveInput.direction = Vec4_Set(1, 0, 0, 1);
    player->playerFlags |= kPlayerFlagControlsSuspended;
    player->UpdateControlInput();
    EXPECT_EQ(player->stickDeflection, 0.0f);
    EXPECT_EQ(Vec4_GetW(hero->moveInput.direction), 0.0f);
    EXPECT_EQ(control->activeBits & 3u, 0u);
    player->playerFlags = 0;
    player->UpdateControlInput();
    EXPECT_EQ(control->activeBits & 3u, 3u);
    EXPECT_EQ(hero->locomotionInput.speedClass, 0.0f) << "a stick at rest";
}

} // namespace
