// The player's control input: the control frame, the move input and buttons from the pad, the
// stick flick counters, and the sequence-skip prompt with its skip-load telemetry.
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_input.h"
#include "gameobjects/player/player_seams.h"
#include "gameplay/movement/locomotion.h"
#include "platform/input/pad_input_state.h"

#include <cmath>

namespace {

// One state for the whole game, shared by the skip prompt and the skip-load timer.
// PlayerSkipPrompt_Reset clears both parts together.
constinit PlayerSkipPrompt g_skip{};

// Control bits of the control system's digital words.
constexpr int32_t kControlJump = 0;
constexpr int32_t kControlTraverseHigh = 2;
constexpr int32_t kControlTraverseLowA = 3;
constexpr int32_t kControlTraverseLowB = 4;
constexpr int32_t kControlTraverseExtra = 5;
constexpr int32_t kControlInteract = 6;
constexpr int32_t kControlSpecial = 7;
constexpr uint32_t kFaceButtons = 0xF0; // input bits 4-7
constexpr int32_t kSkipButton = 6;
constexpr int32_t kButtonMaskWidth = 32;

constexpr float kWarmup = 2.0f;
constexpr float kFadeIn = 0.5f;
constexpr float kHold = 1.0f;
constexpr float kIdle = 5.0f;
constexpr float kAfter = 0.5f;

// Removes only the bits in kMoveButtonsCleared and zeroes the three vectors. Other button bits and
// repeatCount survive.
void ClearMoveInput(goMoveInput* input) {
    input->buttons &= ~kMoveButtonsCleared;
    input->direction = input->desiredFacing = input->frameVector = Vec4_Zero();
}

bool Bit(uint64_t word, int32_t bit) {
    return (word >> bit & 1u) != 0;
}

float Deflection(const PlayerStickSample& s) {
    return s.w;
}

} // namespace

PlayerSkipPrompt& PlayerSkipPrompt_Get() {
    return g_skip;
}

void PlayerSkipPrompt_Reset() {
    g_skip = PlayerSkipPrompt{};
}

float PlayerSpeedClass(float deflection) {
    if (deflection > 0.1f && deflection <= 0.7f) return 1.5f;
    if (deflection > 0.7f && deflection <= 1.0f) return 4.0f;
    return 0.0f;
}

void goPlayer::SetStickSpeedClass() {
    if (creature == nullptr) return;
    creature->locomotionInput.speedClass = PlayerSpeedClass(stickDeflection);
    creature->locomotionInput.speedClassChanged = 0;
}

// Brings the control system up to date for this frame. UpdateControlInput calls it first, because
// the control bits and the stick frame are read from the same object afterwards.
void goPlayer::RefreshControlFrame(bool suspended) {
    ws::Controller* control = controlSystem;
    if (control == nullptr || creature == nullptr) return;
    // Only the two lowest bits change: 0b0111 becomes 0b0100 when suspended, and both bits are set
    // again otherwise.
    control->activeBits = suspended ? control->activeBits & ~3u : control->activeBits | 3u;
    creature->GetWorldMatrix(&control->creatureWorld);
    float up[3] = {0.0f, 1.0f, 0.0f};
    // In collision modes 1 and 2 the stick frame follows the ground normal, when a motion record
    // exists to supply it. Otherwise world Y is up.
    if ((creature->collisionMode == 1 || creature->collisionMode == 2) && creature->motionRecord != nullptr) {
        const Vec4 n = creature->motionRecord->motion.groundNormal;
        up[0] = Vec4_GetX(n), up[1] = Vec4_GetY(n), up[2] = Vec4_GetZ(n);
    }
    control->SetUpVector(up);
    control->attach = nullptr; // the carried-by pointer of the creature's data record (Movement)
    control->Update(PlayerSeam_Clock().frameStep);
}

// Acts only in collision modes 7 to 9 and only adds bits, so it relies on FillMoveButtons having
// cleared the old ones. High wins when high and low are held together, and the extra button counts
// in mode 9 alone.
void goPlayer::ApplyTraversalButtons() {
    if (creature == nullptr || controlSystem == nullptr) return;
    const int32_t mode = creature->collisionMode;
    if (mode < 7 || mode > 9) return;
    const uint64_t held = controlSystem->ControlBits();
    goMoveInput* input = creature->GetMoveState();
    if (Bit(held, kControlTraverseHigh))
        input->buttons |= kMoveButtonTraverseHigh;
    else if (Bit(held, kControlTraverseLowA) || Bit(held, kControlTraverseLowB))
        input->buttons |= kMoveButtonTraverseLow;
    if (mode == 9 && Bit(held, kControlTraverseExtra)) input->buttons |= kMoveButtonTraverseExtra;
}

bool goPlayer::CanStartInteraction() {
    if (creature == nullptr) return false;
    return PlayerSeam_InteractionAccepted(creature);
}

// Rebuilds the frame's move buttons from the control bits. CanUseNow later reads the interact bit
// set here, so this has to run before the interaction prompt acts on a press.
void goPlayer::FillMoveButtons() {
    if (creature == nullptr || controlSystem == nullptr) return;
    const PlayerFrameClock clock = PlayerSeam_Clock();
    if (!clock.inPlay || (playerFlags & kPlayerFlagControlsSuspended) != 0) return;
    goMoveInput* input = creature->GetMoveState();
    input->buttons &= ~kMoveButtonsCleared;
    const uint64_t held = controlSystem->ControlBits();
    // Held now but not in the previous frame: 0b1100 held with 0b0100 before leaves 0b1000.
    const uint64_t pressedBits = held & ~controlSystem->PreviousControlBits();
    bool press = Bit(pressedBits, kControlInteract);
    bool hold = Bit(held, kControlInteract);
    // A prompt's own button replaces the interaction bit; a character past the mask width is
    // no button and keeps it.
    for (int32_t slot = 0; slot < 8; ++slot) {
        if (PromptSlotValue(slot) == 0) continue;
        const uint8_t character = PromptSlotButton(slot);
        const PadInputState* pad = controlSystem->Pad();
        if (character != ' ' && character < kButtonMaskWidth && pad != nullptr) {
            press = pad->WasJustPressed(1u << character);
            hold = pad->IsDown(character);
        }
        break;
    }
    // While idle only a fresh interact press passes: no traversal, held, special or jump bits, and
    // no repeat countdown.
    if (IsIdle()) {
        if (press) input->buttons |= kMoveButtonInteract;
        return;
    }
    ApplyTraversalButtons();
    if (hold) input->buttons |= kMoveButtonInteractHeld;
    if (press) {
        // A press that cannot start anything yet is repeated for the next two frames, so the
        // interact bit is up for three frames in all and the interaction can still begin if it
        // becomes possible meanwhile.
        if (!CanStartInteraction()) input->repeatCount = 2;
        input->buttons |= kMoveButtonInteract;
    } else if (input->repeatCount > 0) {
        input->buttons |= kMoveButtonInteract;
        --input->repeatCount;
    }
    if (Bit(pressedBits, kControlSpecial)) input->buttons |= kMoveButtonSpecial;
    if (Bit(pressedBits, kControlJump)) input->buttons |= kMoveButtonJump;
}

// Counts quick changes of stick direction. A sample that departs from stickDirection adds 1 when
// the departure begins, and 2 more per frame once it has lasted over 0.1 s. With steps of 0.04 s
// the count goes 1, 1, 3. The count survives short pauses, so separate flicks add up until
// flickTimer runs out.
void goPlayer::UpdateStickFlick(const PlayerStickSample& v) {
    const float step = PlayerSeam_Clock().groupStep;
    const PlayerStickSample& d = stickDirection;
    const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
    // Guards the division when no direction is stored. The dot product is then 0, so any
    // deflection above 0.01 counts as a departure.
    const float scale = squared > 1e-30f ? 1.0f / std::sqrt(squared) : 1.0f;
    const float dot = (d.x * v.x + d.y * v.y + d.z * v.z) * scale;
    // For a unit-length sample, 0.93 is the cosine of about 21.6 degrees. Only stickDirection is
    // normalised here, so the sample's own length would shift that angle.
    if (v.w > 0.01f && dot < 0.93f) {
        // Adding the step leaves a window of 0.15 s after the first quiet frame has taken its own
        // step off.
        flickTimer = step + 0.15f;
        flickHoldTime += step;
        if (flickHoldTime > 0.1f) flickCount += 2;
        if (flickActive == 0) {
            flickActive = 1;
            flickCount += 1;
        }
        return;
    }
    flickHoldTime = 0.0f;
    flickActive = 0;
    flickTimer -= step;
    if (flickTimer < 0.0f) flickTimer = 0.0f, flickCount = 0;
}

// Runs the frame's input in order: control frame, buttons, stick, then the skip prompt and the
// skip-load timer. Without a control system, or with a dead creature that is not driven, it clears
// the move input and returns before the skip steps.
void goPlayer::UpdateControlInput() {
    if (creature == nullptr) return;
    goMoveInput* input = creature->GetMoveState();
    if (controlSystem == nullptr) {
        ClearMoveInput(input);
        return;
    }
    const PlayerFrameClock clock = PlayerSeam_Clock();
    const bool suspended = IsIdle() || (playerFlags & kPlayerFlagControlsSuspended) != 0 || !clock.inPlay;
    RefreshControlFrame(suspended);
    // When locomotion is driven, the move input and buttons are left untouched, but the skip steps
    // below still run.
    if ((creature->locomotionInput.controlByte & kLocomotionDriven) == 0) {
        if (creature->IsDeadOrDying()) {
            ClearMoveInput(input);
            return;
        }
        FillMoveButtons();
        // Comes after FillMoveButtons because an idle player gets past that method's own checks,
        // and bits it has set are still subject to this clear.
        if (suspended) {
            ClearMoveInput(input);
            stickDirection = {0.0f, 0.0f, 0.0f, 0.0f};
            stickSpeed = stickDeflection = 0.0f;
            creature->analogStickWord = 0;
        } else {
            const ws::ControllerFrame& frame = controlSystem->Frame();
            // With the stick at rest the sample keeps the last move direction at zero strength, so
            // the filter still receives a direction while the flick test sees no deflection.
            const float magnitude = frame.stickMagnitude[0];
            PlayerStickSample raw{};
            if (magnitude > 0.0f)
                raw = {frame.stickDirection[0][0], frame.stickDirection[0][1], frame.stickDirection[0][2], magnitude};
            else
                raw = {Vec4_GetX(input->direction), Vec4_GetY(input->direction), Vec4_GetZ(input->direction), 0.0f};
            // Must come before FilterStickDirection: the flick test compares the raw sample with
            // stickDirection as it stood before this frame's filtering.
            UpdateStickFlick(raw);
            const PlayerStickSample move = ComputeMoveVector(FilterStickDirection(raw));
            creature->locomotionInput.desiredMove = Vec4_Set(move.x, move.y, move.z, Deflection(move));
            // Reads the stickDeflection member, not the w of the vector just computed.
            SetStickSpeedClass();
            goPlayer_ComputeMoveFacing(input, controlSystem, creature);
        }
    }
    PlayerSkipPrompt_Update(this);
    PlayerSkipLoad_Update();
}

void goPlayer_ComputeMoveFacing(goMoveInput* input, ws::Controller* control, goSoldier* creature) {
    const ws::ControllerFrame& frame = control->Frame();
    const bool alternative = creature->motionRecord != nullptr && creature->motionRecord->header.mode == 1;
    const int32_t stick = alternative ? 1 : 0;
    if (frame.stickMagnitude[stick] > 0.0f) {
        input->desiredFacing = Vec4_Set(frame.stickDirection[stick][0], frame.stickDirection[stick][1],
                                        frame.stickDirection[stick][2], 0.0f);
    } else {
        creature->GetFacing(&input->desiredFacing);
    }
    // Set on both paths, so the frame vector follows the control frame even when the facing comes
    // from the creature.
    input->frameVector = frame.referenceMatrix.r[2];
}

// Steps the prompt through warm-up, waiting for a face button, fade-in, hold and a short delay
// before the skip. With steps of 0.25 s, a button held from the start takes two frames to fade in
// and five to fill, as hold must exceed 1.0. The delay starts in that fifth frame and the skip
// fires two frames later.
void PlayerSkipPrompt_Update(goPlayer* player) {
    PlayerSkipPrompt& s = g_skip;
    goSoldier* creature = player != nullptr ? player->creature : nullptr;
    const PlayerFrameClock clock = PlayerSeam_Clock();
    const float step = clock.frameStep;
    const bool may = PlayerSeam_SkipAllowed() && PlayerSeam_SequenceSkippable() && !clock.pausedInMenu &&
                     !PlayerSeam_PhotoModeBlocks();
    // Losing permission takes the prompt down and cancels a completed hold whose skip has not
    // fired yet. The warm-up time is kept, so it continues from there when permission returns.
    if (!may) {
        if (s.shown != 0) {
            PlayerSeam_SkipPromptRemove(creature);
            s.shown = 0;
            s.done = 0;
            s.fadeIn = 0.0f;
        }
        return;
    }
    const PadInputState* pad =
        player != nullptr && player->controlSystem != nullptr ? player->controlSystem->Pad() : nullptr;
    bool facePress = false;
    bool skipHeld = false;
    if (pad != nullptr) {
        const uint32_t now = pad->EnabledButtonsDown() & kFaceButtons;
        // The bits in both are a subset of those in now, so now is greater exactly when a face
        // button is down that the newest history entry lacks. For 0x50 now and 0x40 in history,
        // 0x50 > 0x40 reports a press; a button merely kept down does not.
        const uint32_t both = now & pad->NewestHistoryEnabled();
        facePress = now != 0 && now > both;
        skipHeld = (pad->EnabledButtonsDown() >> kSkipButton & 1u) != 0;
    }
    const bool keyboard = PlayerSeam_KeyboardAndMouse();
    const char* fill = keyboard ? "SkipPromptMeterFillSquare" : "SkipPromptMeterFill";
    const char* otherFill = keyboard ? "SkipPromptMeterFill" : "SkipPromptMeterFillSquare";
    const char* flourish = keyboard ? "SkipPromptFlourishAnimSquare" : "SkipPromptFlourishAnim";
    // Face presses during the warm-up are ignored, not remembered.
    if (s.warmup < kWarmup) {
        s.warmup += step;
    } else if (s.shown == 0) {
        if (facePress) {
            PlayerSeam_SkipPromptAdd(creature);
            s.shown = 1;
            s.fadeIn = s.idle = s.after = s.hold = 0.0f;
        }
    } else {
        if (s.fadeIn < kFadeIn) {
            s.fadeIn += step;
        } else {
            // Keeps the other device's meter empty, so that a switch between pad and keyboard
            // while the prompt is up leaves no stale fill behind.
            PlayerSeam_SkipPromptPlay(creature, otherFill, 0.0f, 0.0f, -1.0f, 0.0f);
            if (skipHeld && s.done == 0) {
                s.hold += step;
                if (s.hold > kHold) {
                    s.done = 1;
                    PlayerSeam_SkipPromptPlay(creature, fill, 0.0f, 0.0f, -1.0f, 0.0f);
                    PlayerSeam_SkipPromptPlay(creature, flourish, 2.0f, 0.0f, -1.0f, 0.0f);
                } else {
                    PlayerSeam_SkipPromptPlay(creature, fill, 0.0f, s.hold, -1.0f, 0.0f);
                }
            } else {
                // Reached on release and also once done is set, so the hold has to be continuous
                // and the meter empties after completion even if the button stays down.
                s.hold = 0.0f;
                PlayerSeam_SkipPromptPlay(creature, fill, 0.0f, 0.0f, -1.0f, 0.0f);
            }
        }
        // Only the skip button resets the idle time; other face buttons do not. After removal the
        // warm-up is still complete, so the next face press brings the prompt straight back.
        if (skipHeld) {
            s.idle = 0.0f;
        } else {
            s.idle += step;
            if (s.idle > kIdle) {
                PlayerSeam_SkipPromptRemove(creature);
                s.shown = 0;
            }
        }
    }
    // Stands outside the prompt branches and does not look at the button: once the hold is
    // complete, releasing it no longer stops the skip.
    if (s.done != 0) {
        s.after += step;
        if (s.after > kAfter) {
            PlayerSeam_SequenceSkipped();
            s.fadeIn = s.idle = 0.0f;
            s.done = 0;
        }
    }
    if (PlayerSeam_SkipLoading()) {
        // Prefers the global player's creature to the one passed in, which serves only when there
        // is no global player.
        PlayerSeam_SkipPromptRemove(g_player != nullptr ? g_player->creature : creature);
        s.fadeIn = 0.0f;
        s.done = 0;
        s.shown = 0;
    }
}

// Times a skip load and reports it when the elapsed time crosses the threshold. The first loading
// frame only zeroes the times; later frames add their step.
void PlayerSkipLoad_Update() {
    PlayerSkipPrompt& s = g_skip;
    const bool loading = PlayerSeam_SkipLoading();
    if (loading) {
        if (s.loadWasActive == 0) {
            s.loadElapsed = s.loadPrevElapsed = 0.0f;
        } else {
            s.loadElapsed += PlayerSeam_Clock().frameStep;
            const float threshold = PlayerSeam_SkipLoadThreshold();
            // Fires on the crossing frame alone: with a threshold of 1.0 and steps of 0.25, that
            // is when elapsed reaches 1.25 and the previous value is 1.0. Afterwards the previous
            // value is above the threshold too. The sample test comes last, so it is asked only at
            // the crossing.
            if (s.loadElapsed > threshold && !(s.loadPrevElapsed > threshold) && PlayerSeam_SkipLoadSample())
                PlayerSeam_SkipLoadEvent();
            s.loadPrevElapsed = s.loadElapsed;
        }
    }
    s.loadWasActive = loading ? 1 : 0;
}

// A prompt already showing stays up, but its fade, hold and idle steps pause until the warm-up is
// complete again.
void PlayerSkipPrompt_SetSkippable() {
    g_skip.warmup = 0.0f;
}
