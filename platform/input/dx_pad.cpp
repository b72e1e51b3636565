/*
 * Polls the XInput users and turns their packets into PadSamples. Update does the polling and
 * fills a cache of samples and states, which the read and query methods answer from without
 * calling XInput, so they show the pads as of the last Update. ConvertPacket does the translation,
 * while rumble goes straight out to the device. The controller model comes from the store's input
 * interface, which IsGeneric starts when the store is ready.
 */
#include "platform/input/dx_pad.h"

#include "core/system/timer.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"
#include "platform/store/store.h"
#include "shim/xinput/xinput.h"

#include <algorithm>
#include <atomic>

// The triggers have no row because XInput reports them as analogue values; ConvertPacket derives
// their bits itself.
const XInputButtonMapping kXInputButtonMap[14] = {
    {xinput::XINPUT_GAMEPAD_DPAD_UP, kPadBitDpadUp},
    {xinput::XINPUT_GAMEPAD_DPAD_DOWN, kPadBitDpadDown},
    {xinput::XINPUT_GAMEPAD_DPAD_LEFT, kPadBitDpadLeft},
    {xinput::XINPUT_GAMEPAD_DPAD_RIGHT, kPadBitDpadRight},
    {xinput::XINPUT_GAMEPAD_START, kPadBitOptions},
    {xinput::XINPUT_GAMEPAD_BACK, kPadBitShare},
    {xinput::XINPUT_GAMEPAD_LEFT_THUMB, kPadBitL3},
    {xinput::XINPUT_GAMEPAD_RIGHT_THUMB, kPadBitR3},
    {xinput::XINPUT_GAMEPAD_LEFT_SHOULDER, kPadBitL1},
    {xinput::XINPUT_GAMEPAD_RIGHT_SHOULDER, kPadBitR1},
    {xinput::XINPUT_GAMEPAD_A, kPadBitFaceBottom},
    {xinput::XINPUT_GAMEPAD_B, kPadBitFaceRight},
    {xinput::XINPUT_GAMEPAD_X, kPadBitFaceLeft},
    {xinput::XINPUT_GAMEPAD_Y, kPadBitFaceTop},
};

namespace {

constexpr int32_t kDxPadSlots = 4;
constexpr float kDxTriggerScale = 0.003921569f; // 1/255
constexpr float kDxStickScale = 3.0518509e-05f; // 1/32767
constexpr int32_t kDxHudTouchPad = 3;
// The store's controller types of the console-brand pads.
constexpr steam::ESteamInputType kDxConsoleBrandOlder = steam::k_ESteamInputType_PS4Controller;
constexpr steam::ESteamInputType kDxConsoleBrandNewer = steam::k_ESteamInputType_PS5Controller;

// Lives in the zeroed block that HwPad allocates and is never constructed, so all-zero bytes must
// be a valid start: each slot disconnected, no packet seen and the store input not started.
struct DxPadData {
    // Rewritten only by a new packet, so an idle slot goes on showing the buttons it last
    // reported.
    PadSample samples[kDxPadSlots];
    PadConnectionState states[kDxPadSlots];
    xinput::XINPUT_STATE xstates[kDxPadSlots];
    // The packet number each slot had before the current poll; an equal number afterwards means
    // nothing changed.
    xinput::DWORD previousPackets[kDxPadSlots];
    int64_t lastProbe;
    int32_t probeSlot;
    uint8_t inputSeen;
    uint8_t storeInputReady; // written and read from the job and the main thread
    DxPadCounter counter;
    uint64_t ticksPerSecond;
};

bool DxSlotInRange(int32_t index) {
    return index >= 0 && index < kDxPadSlots;
}

/// The store client's input interface while the store integration runs; null otherwise.
steam::ISteamInput* GetStoreInput() {
    return Store_GetState() != 0 ? steam::SteamInput() : nullptr;
}

// Unknown stands for a store that is not running as well as for an index without a controller
// handle, so callers cannot tell the two apart.
steam::ESteamInputType ControllerTypeAt(int32_t index) {
    steam::ISteamInput* input = GetStoreInput();
    if (input == nullptr) return steam::k_ESteamInputType_Unknown;
    const steam::InputHandle_t handle = input->GetControllerForGamepadIndex(index);
    return handle != 0 ? input->GetInputTypeForHandle(handle) : steam::k_ESteamInputType_Unknown;
}

/// One stick axis: at most 1 above, unclamped below (-32768 reads just under -1).
float DxAxis(int16_t value) {
    return std::min(static_cast<float>(value) * kDxStickScale, 1.0f);
}

/// The sample of a new packet; `*input` when a mapped button is down or a stick is off centre.
void ConvertPacket(const xinput::XINPUT_GAMEPAD& pad, PadSample* sample, bool* input) {
    *sample = {};
    // The Back button gets its share bit here like any other row; the block after the loop adds
    // its touch-pad meaning on top.
    for (const XInputButtonMapping& row : kXInputButtonMap) {
        if ((pad.wButtons & row.mask) == 0) continue;
        sample->buttons |= row.sampleBit;
        *input = true;
    }
    // Back also stands in for the touch pad. It counts as a touch when the HUD setting is the
    // touch-pad one and no screen is open, otherwise as a touch-pad click. Without a HUD service
    // it is a click; without a screen counter, no screen is taken to be open.
    if (pad.wButtons & xinput::XINPUT_GAMEPAD_BACK) {
        const PadServices& services = Pads_Services();
        const bool hudTouch = services.hudDisplaySetting != nullptr &&
                              services.hudDisplaySetting() == kDxHudTouchPad &&
                              (services.openScreenCount == nullptr || services.openScreenCount() == 0);
        if (hudTouch)
            sample->touchActive = 1;
        else
            sample->buttons |= kPadBitTouchClick;
    }
    // Must follow the order of ePadPressure, since the index is used for both arrays.
    static constexpr uint32_t kPressureBits[kPressureCount] = {
        kPadBitDpadRight, kPadBitDpadLeft,   kPadBitDpadUp,   kPadBitDpadDown, kPadBitFaceTop,
        kPadBitFaceRight, kPadBitFaceBottom, kPadBitFaceLeft, kPadBitL1,       kPadBitR1};
    // These buttons are digital in XInput, so a pressure is either 0 or 1.
    for (int32_t i = 0; i < kPressureCount; ++i)
        sample->pressures[i] = (sample->buttons & kPressureBits[i]) != 0 ? 1.0f : 0.0f;
    sample->l2 = static_cast<float>(pad.bLeftTrigger) * kDxTriggerScale;
    sample->r2 = static_cast<float>(pad.bRightTrigger) * kDxTriggerScale;
    // There is no threshold: a pull of 1 out of 255, about 0.004, already sets the button bit.
    if (sample->l2 > 0.0f) sample->buttons |= kPadBitL2;
    if (sample->r2 > 0.0f) sample->buttons |= kPadBitR2;
    // XInput's y grows upwards, the sample's downwards.
    sample->leftX = DxAxis(pad.sThumbLX);
    // After the sign change the unclamped end lies on the positive side: -32768 reads just over 1.
    sample->leftY = -DxAxis(pad.sThumbLY);
    sample->rightX = DxAxis(pad.sThumbRX);
    // A centred stick gives -0.0 here, which compares equal to 0.0f and so does not count as
    // input.
    sample->rightY = -DxAxis(pad.sThumbRY);
    // Triggers alone are not input.
    if (sample->leftX != 0.0f || sample->leftY != 0.0f || sample->rightX != 0.0f || sample->rightY != 0.0f)
        *input = true;
}

/// Motor speed from 0-255, truncated; out-of-range values are held to XInput's range.
xinput::WORD DxMotor(float value) {
    // 128 gives 32768 and 255 gives 65280; 256 would give 65536, which no longer fits a WORD and
    // is held to 65535.
    const float speed = std::clamp(value * 256.0f, 0.0f, 65535.0f);
    return static_cast<xinput::WORD>(speed);
}

} // namespace

// The counter and its rate fall back to the engine's separately, so a caller with its own counter
// should pass the matching rate too.
DxPad::DxPad(DxPadCounter counter, uint64_t ticksPerSecond) : HwPad(sizeof(DxPadData)) {
    if (auto* data = static_cast<DxPadData*>(Data())) {
        data->counter = counter != nullptr ? counter : &Timer_GetTicks;
        data->ticksPerSecond = ticksPerSecond != 0 ? ticksPerSecond : Timer_GetFrequency();
    }
}

bool DxPad::Init() {
    return true;
}

// Returns the state stored by the last Update and does not poll. An index outside 0-3 reads as
// disconnected.
PadConnectionState DxPad::GetConnectionState(int32_t index) {
    return DxSlotInRange(index) ? static_cast<DxPadData*>(Data())->states[index] : kPadDisconnected;
}

bool DxPad::Update() {
    auto* data = static_cast<DxPadData*>(Data());
    const int64_t now = data->counter();
    // One disconnected slot is looked for a second, the slots in turn.
    int32_t probe = -1;
    // The counter must pass a full second, not just reach it. From the zeroed start the slots are
    // probed in the order 1, 2, 3, 0.
    if (static_cast<uint64_t>(now - data->lastProbe) > data->ticksPerSecond) {
        data->probeSlot = (data->probeSlot + 1) % kDxPadSlots;
        data->lastProbe = now;
        probe = data->probeSlot;
    }
    bool input = false;
    for (int32_t slot = 0; slot < kDxPadSlots; ++slot) {
        // Has to be saved before the poll below overwrites the stored state.
        data->previousPackets[slot] = data->xstates[slot].dwPacketNumber;
        // Asking XInput about empty users is slow, so a disconnected slot is skipped unless it is
        // this frame's probe.
        if (data->states[slot] == kPadDisconnected && slot != probe) continue;
        xinput::XINPUT_STATE state = {};
        if (xinput::XInputGetState(static_cast<xinput::DWORD>(slot), &state) != xinput::ERROR_SUCCESS) {
            data->states[slot] = kPadDisconnected;
            continue;
        }
        data->xstates[slot] = state;
        // Also holds for a slot that was just found if its packet number equals the stored one; it
        // then goes from disconnected straight to idle.
        if (state.dwPacketNumber == data->previousPackets[slot]) {
            data->states[slot] = kPadIdle;
            continue;
        }
        data->states[slot] = kPadConnected;
        ConvertPacket(state.Gamepad, &data->samples[slot], &input);
    }
    // Covers only packets that arrived in this Update, so a button held still does not keep the
    // flag set.
    data->inputSeen = input ? 1 : 0;
    return true;
}

// `out` is left alone for a bad index. For a disconnected slot it receives the last sample
// converted, so callers should check the returned state before using it.
PadConnectionState DxPad::ReadState(PadSample* out, int32_t index) {
    if (!DxSlotInRange(index)) return kPadDisconnected;
    const auto* data = static_cast<DxPadData*>(Data());
    *out = data->samples[index];
    return data->states[index];
}

void DxPad::SetVibration(int32_t index, float first, float second) {
    // Idle pads pass, as they are connected and merely have nothing new to report.
    if (!DxSlotInRange(index) || GetConnectionState(index) == kPadDisconnected) return;
    xinput::XINPUT_VIBRATION vibration{DxMotor(first), DxMotor(second)};
    xinput::XInputSetState(static_cast<xinput::DWORD>(index), &vibration);
}

bool DxPad::IsConnected(int32_t index) {
    return GetConnectionState(index) != kPadDisconnected;
}

// The flag comes from the Back button in ConvertPacket and lasts until the slot's next packet.
bool DxPad::IsTouchActive(int32_t index) {
    return DxSlotInRange(index) && static_cast<DxPadData*>(Data())->samples[index].touchActive != 0;
}

bool DxPad::IsMiravelPad(int32_t index) {
    return DxSlotInRange(index) && ControllerTypeAt(index) == kDxConsoleBrandNewer;
}

// Answers for the pad of player 0. It is true until the store input has been started, including
// the call that starts it, and afterwards for any type but the two console-brand ones, Unknown
// among them.
bool DxPad::IsGeneric() {
    auto* data = static_cast<DxPadData*>(Data());
    // The release store pairs with the acquire load, so a thread that sees 1 also sees the effects
    // of Init.
    std::atomic_ref<uint8_t> ready(data->storeInputReady);
    if (ready.load(std::memory_order_acquire) == 0) {
        // The input interface is started once the store has sent the user's statistics.
        if (Store_GetState() == 2) {
            if (steam::ISteamInput* input = GetStoreInput()) input->Init(true);
            ready.store(1, std::memory_order_release);
        }
        return true;
    }
    const PadInputState* player = PadInput_Player(0);
    const steam::ESteamInputType type = ControllerTypeAt(player != nullptr ? player->padIndex : -1);
    return type != kDxConsoleBrandOlder && type != kDxConsoleBrandNewer;
}

bool DxPad::HadInput() {
    return static_cast<DxPadData*>(Data())->inputSeen != 0;
}
