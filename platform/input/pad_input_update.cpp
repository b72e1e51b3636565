// One frame of a player's input state: focus and overlay, the sample, the aim and block
// options, the history, the held-at-resync buttons, both records, the pose and the sticks.
#include "platform/input/controller_layouts.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"
#include "platform/store/store.h"
#include "platform/time/frame_clock.h"

#include <algorithm>

namespace {

constexpr float kKeyboardLeftSmoothing = 0.7f;
constexpr float kKeyboardRightSmoothing = 0.65f;
constexpr float kKeyboardLeftClamp = 1.0f;
constexpr float kKeyboardRightClamp = 1.6f;
constexpr int32_t kReleaseGraceFrames = 2;

// The pressure pointers reach into the PadSample given to ChooseToggleControls, so this must not
// outlive that sample.
struct ToggleControls {
    uint32_t blockBit;
    float* blockPressure;
    uint32_t aimBit;
    float* aimPressure;
    uint32_t releasing; // the controls that end a held block
};

bool PadApplicationActive() {
    const PadServices& services = Pads_Services();
    return services.applicationActive == nullptr || services.applicationActive();
}

bool ScreenOrPhotoMode() {
    const PadServices& services = Pads_Services();
    return (services.openScreenCount != nullptr && services.openScreenCount() != 0) ||
           (services.photoModeActive != nullptr && services.photoModeActive());
}

/// Which controls block and aim on this pad: the combat layout 1 of player 0 swaps them on a
/// controller, layout 2 moves the block release to the top and left face buttons.
ToggleControls ChooseToggleControls(PadSample* sample) {
    // Layouts come from player 0 whichever player is being updated. With no last active pad, or
    // with keyboard and mouse, the layout ids are ignored: L1 blocks, L2 aims, and R1, R2 or the
    // right face button end a held block.
    const PadInputState& first = *PadInput_Player(0);
    const bool controller = Pads_LastActivePad() != nullptr && !Pads_LastActiveIsKeyboardAndMouse();
    const bool swapped = controller && first.layoutIds[kCC_Combat] == 1;
    ToggleControls c;
    c.blockBit = swapped ? kPadBitL2 : kPadBitL1;
    c.blockPressure = swapped ? &sample->l2 : &sample->pressures[kPressureL1];
    c.aimBit = swapped ? kPadBitL1 : kPadBitL2;
    c.aimPressure = swapped ? &sample->pressures[kPressureL1] : &sample->l2;
    c.releasing = controller && first.layoutIds[kCC_Combat] == 2 ? kPadBitFaceTop | kPadBitFaceLeft
                                                                 : kPadBitR1 | kPadBitR2;
    c.releasing |=
        controller && first.layoutIds[kCC_InteractEvade] != 0 ? kPadBitFaceBottom : kPadBitFaceRight;
    return c;
}

// Turns a long press of the block control into a held block. From toggle 1 and latched 0, holding
// for BlockHoldDelay sets latched to 1, and letting go sets toggle to 0; the next full hold clears
// latched, and its release restores toggle to 1. A shorter press changes neither, because the two
// already differ when it ends.
void ApplyBlockHold(PadInputState& state, PadSample* sample, const ToggleControls& c) {
    const bool held = (sample->buttons & c.blockBit) != 0;
    if (held) {
        if (state.blockTimer < BlockHoldDelay) state.blockTimer += FrameStep;
        if (state.blockTimer >= BlockHoldDelay) state.blockLatched = state.blockToggle;
        if (state.blockToggle == 0) state.releaseGrace = kReleaseGraceFrames;
    } else {
        state.blockTimer = 0.0f;
        if (state.blockToggle == state.blockLatched) state.blockToggle = state.blockToggle != 0 ? 0 : 1;
    }
    if (state.blockLatched == 0) return;
    // With toggle at 0, a block control that is still down cannot latch again; letting go brings
    // toggle back to 1 for the next hold.
    if ((sample->buttons & c.releasing) != 0) {
        state.blockTimer = BlockHoldDelay;
        state.blockLatched = 0;
        state.blockToggle = 0;
        return;
    }
    // A short tap during a latched block shows as a gap: on its held frames grace is set to 2 and
    // drops to 1, the release frame drops it to 0 without injecting, and the frame after that
    // injects the block again.
    if (state.releaseGrace == 0) {
        sample->buttons |= c.blockBit;
        *c.blockPressure = 1.0f;
    } else {
        --state.releaseGrace;
    }
}

void ApplyToggles(PadInputState& state, PadSample* sample) {
    // UpdatePlayerInput clears resync after this call, so the frame that ends the resync still
    // passes here and its sample gets no injected press. Toggle starts at 1 so that the first full
    // hold latches.
    if (state.resync != 0) {
        state.aimButtonDown = 0;
        state.aimLatched = 0;
        state.blockTimer = 0.0f;
        state.releaseGrace = 0;
        state.blockLatched = 0;
        state.blockToggle = 1;
        return;
    }
    // Latches and timers freeze here rather than reset, so a latched aim or block resumes once the
    // screen closes.
    if (ScreenOrPhotoMode()) return;
    const ToggleControls c = ChooseToggleControls(sample);
    if (BlockHold)
        ApplyBlockHold(state, sample, c);
    else if ((sample->buttons & c.blockBit) != 0 && AimToggle)
        state.aimLatched = 0;
    if (!AimToggle) return;
    const bool aimHeld = (sample->buttons & c.aimBit) != 0;
    if (aimHeld && state.aimButtonDown == 0) state.aimLatched = state.aimLatched != 0 ? 0 : 1;
    state.aimButtonDown = aimHeld ? 1 : 0;
    // This must follow ApplyBlockHold so that a block bit injected there counts too. With
    // BlockHold on, blocking masks a latched aim without clearing it.
    if (state.aimLatched != 0 && state.blockLatched == 0 && (sample->buttons & c.blockBit) == 0) {
        sample->buttons |= c.aimBit;
        *c.aimPressure = 1.0f;
    }
}

void UpdateSticks(PadInputState& state, const PadSample& sample, HwPad* pad, bool keyboardAndMouse) {
    PadStick* sticks = state.sticks;
    if (keyboardAndMouse) {
        sticks[kPadStickLeft].UpdateKeyboard(sample.leftX, sample.leftY, kKeyboardLeftSmoothing,
                                             kKeyboardLeftClamp);
        if (PrecisionMouseMode)
            sticks[kPadStickRight].SetRaw(sample.rightX, sample.rightY);
        else
            sticks[kPadStickRight].UpdateKeyboard(sample.rightX, sample.rightY, kKeyboardRightSmoothing,
                                                  kKeyboardRightClamp);
    } else {
        const bool generic = pad != nullptr && pad->IsGeneric();
        const float left = generic ? kPadDeadZoneGenericLeft : kPadDeadZoneConsole;
        const float right = generic ? kPadDeadZoneGenericRight : kPadDeadZoneConsole;
        sticks[kPadStickLeft].UpdateController(sample.leftX, sample.leftY, left, left);
        sticks[kPadStickRight].UpdateController(sample.rightX, sample.rightY, right, right);
    }
    sticks[kPadStickTouch0].UpdateController(sample.touch0X, sample.touch0Y, kPadDeadZoneConsole,
                                             kPadDeadZoneConsole);
    sticks[kPadStickTouch1].UpdateController(sample.touch1X, sample.touch1Y, kPadDeadZoneConsole,
                                             kPadDeadZoneConsole);
}

} // namespace

void UpdatePlayerInput(int32_t player) {
    PadInputState* found = PadInput_Player(player);
    if (found == nullptr) return;
    PadInputState& state = *found;
    if (!PadApplicationActive() || StoreOverlayActive) {
        state.ResetInput();
        state.resync = 1;
        return;
    }
    HwPad* pad = Pads_CurrentPad();
    if (pad == nullptr) {
        state.connected = 0;
        return;
    }
    // Must start zeroed: a back end may answer idle without writing to it, and a negative padIndex
    // reads no pad at all, which gives a connected player with neutral input.
    PadSample sample = {};
    const PadConnectionState connection =
        state.padIndex >= 0 ? pad->ReadState(&sample, state.padIndex) : kPadConnected;

    ApplyToggles(state, &sample);
    state.recordA.PushHistory(state.recordA.buttons);
    state.recordB.PushHistory(state.recordB.buttons);

    if (connection == kPadDisconnected || connection == kPadIntercepted) {
        state.ResetInput();
        state.connected = connection == kPadIntercepted ? 1 : 0;
        return;
    }
    state.connected = 1;

    const bool keyboardAndMouse = pad->IsKeyboardAndMouse();
    // On a controller the resync waits out idle answers, which bring no fresh buttons; otherwise a
    // button held throughout would be missing from the mask and look like a new press.
    if (state.resync != 0 && (connection != kPadIdle || keyboardAndMouse)) {
        state.heldAtResync = sample.buttons;
        state.resync = 0;
    }
    // The mask can only shrink, so a button held at resync stays hidden until it is let go once.
    // With a mask of 0x5, buttons 0x5 give 0; buttons 0x1 shrink the mask to 0x1 and give 0;
    // buttons 0x5 then give 0x4.
    state.heldAtResync &= sample.buttons;
    sample.buttons &= ~state.heldAtResync;

    state.recordA.FromSample(sample, Pads_List().defaultOrder);
    state.recordB.FromSample(sample, keyboardAndMouse ? Pads_List().defaultOrder : state.order);

    std::copy(sample.orientation, sample.orientation + 4, state.orientation);
    for (int32_t i = 0; i < 4; ++i) state.position[i] = sample.position[i] * 0.001f;
    if (sample.trackingValid != 0) {
        std::copy(state.orientation, state.orientation + 4, state.lastValidOrientation);
        std::copy(state.position, state.position + 4, state.lastValidPosition);
    }
    UpdateSticks(state, sample, pad, keyboardAndMouse);
}
