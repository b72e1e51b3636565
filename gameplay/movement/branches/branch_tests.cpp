// The input and smaller type tests of the branch selection: the pad test with its event
// modifiers, the sticks, the navigation events, locomotion thresholds, ignore flags, the camera
// orbit, phases, and the per-frame button-combination timers.
#include "gameplay/movement/branches/branch_select.h"

#include "core/memory/frame_allocator.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_controller_frame.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/movement/movement_seams.h"
#include "platform/input/pad_input_state.h"

#include <algorithm>
#include <cmath>

namespace ms {
namespace {

// Turns the pad's state into a MoveInput and tests a branch's conditions against it, one
// MoveContext method per kind of condition. Once installed through the hooks, ReadPlayerPad fills
// the input for the player's creature and steps the shared combination timers at most once per
// frame. TestPad resolves an event to a row and mask of the button table, checks that row's timer
// and the event modifier, then ends in TestJoystick. Facts about creatures, camera and difficulty
// come through the installed BranchTestHooks, with a default wherever a hook is null.
struct ButtonRow {
    uint16_t event;
    uint32_t mask;
};
// Index order: the event's index is its row.
constexpr ButtonRow kButtonRows[kButtonIndexCount] = {
    {kECross, 0x40}, {2, 0x80},    {3, 0x10},    {4, 0x20},    {5, 0x4},   {6, 0x1},
    {7, 0x200},      {8, 0x8},     {9, 0x2},     {10, 0x400},  {11, 0x44}, {12, 0x10000},
    {13, 0x8000},    {14, 0x2000}, {15, 0x1000}, {16, 0x4000}, {17, 0xC},  {18, 0x5},
    {19, 0xA},       {20, 0x3},    {21, 0x600},  {22, 0x60},
};
// Entry i is the bit number of row i's mask: row 6 has mask 0x200, so its id is 9. TestPad
// searches this table backwards to get from a remapped id to a row, so the order must follow the
// first ten rows.
constexpr int8_t kRemapIds[10] = {6, 7, 4, 5, 2, 0, 9, 3, 1, 10};

float Length2(const float v[2]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1]);
}
float StickDot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// An empty mask has to be refused explicitly, because (down & 0) == 0 would otherwise pass with
// nothing held.
bool AllHeld(const MoveInput& in, uint32_t mask) {
    return mask != 0 && (in.down & mask) == mask;
}

// Every button of the mask held longer than h.
bool HeldLongerThan(const MoveInput& in, uint32_t mask, float h) {
    if (mask == 0) return false;
    for (uint32_t bit = 0; bit < 32; ++bit)
        if ((mask & (1u << bit)) != 0 && !(in.holdTime[bit] > h)) return false;
    return true;
}

// True on the frame in which a button of the mask reaches h, provided the others were pressed at
// nearly the same time. With h = 0.5, c = 0.1 and dt = 0.016, a button at 0.51 has just crossed
// (0.494 before), and a second one passes at 0.42 but fails at 0.35.
bool JustHeldPast(const MoveInput& in, uint32_t mask, float h, float c) {
    const float dt = in.frameTime;
    int32_t crossed = -1;
    // The lowest crossing bit is taken as the reference; an empty mask finds none and fails below.
    for (uint32_t bit = 0; bit < 32 && crossed < 0; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        const float o = in.holdTime[bit];
        if (o >= h && o - dt < h) crossed = int32_t(bit);
    }
    if (crossed < 0) return false;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if ((mask & (1u << bit)) == 0 || int32_t(bit) == crossed) continue;
        const float o = in.holdTime[bit];
        // The upper bound stops a second trigger: when the later button crosses h, the earlier one
        // is already past h + dt unless both went down within about a frame.
        if ((in.down & (1u << bit)) == 0 || !(o >= h - c && o < h + dt)) return false;
    }
    return true;
}

// One button of the mask inside the window is enough, unlike the held tests, which need all of
// them. A count of 255 stands for no known press or release and matches only a window that large.
bool WithinFrames(const uint8_t* frames, uint32_t mask, int32_t window) {
    for (uint32_t bit = 0; bit < 32; ++bit)
        if ((mask & (1u << bit)) != 0 && int32_t(frames[bit]) <= window) return true;
    return false;
}

} // namespace

// One instance, built on the first call and handed out by mutable reference, so a changed value
// affects every later test.
BranchTweaks& BranchTweaks_Get() {
    static BranchTweaks s_tweaks;
    return s_tweaks;
}

// The event number minus one is the row, so event 4 gives index 3 and mask 0x20. On false both
// outputs are left untouched.
bool ButtonEvent_IndexAndMask(uint32_t event, int32_t* index, uint32_t* mask) {
    // The two menu-style events are folded onto plain buttons before the range check, which they
    // might not pass by themselves.
    if (event == kEAdvance) event = kECross;
    if (event == kEBack) event = 4; // kECircle
    if (event < kECross || event > kECrossCircle) return false;
    *index = int32_t(event) - 1;
    *mask = kButtonRows[*index].mask;
    return true;
}

// Only the first ten rows have an id; the remaining rows, combinations among them, give -1.
int32_t ButtonIndex_Id(int32_t index) {
    return index >= 0 && index < 10 ? kRemapIds[index] : -1;
}

// Measures how long a combination has been only partly held. For mask 0x44, holding 0x40 alone for
// three frames of 0.016 s brings the timer to 0.048; pressing 0x4 then freezes it there, and
// letting go of both clears it. TestPad compares that value with the permitted delay between the
// keys.
void UpdateButtonTimers(ButtonTimers* timers, uint32_t held, uint32_t activeMask, float dt) {
    held &= activeMask;
    for (int32_t i = 0; i < kButtonIndexCount; ++i) {
        const uint32_t mask = kButtonRows[i].mask;
        float& t = timers->timers[i];
        const uint32_t some = held & mask;
        // A mask with one bit set becomes zero when its lowest bit is cleared. Such a button can't
        // be partly held, so its timer never grows.
        const bool single = (mask & (mask - 1)) == 0;
        if (some == 0)
            t = 0.0f;
        else if (single)
            continue;
        else if (some != mask)
            t += dt;
    }
}

// Required phases are looked at before rejected ones, so a phase named in both passes. A phase
// outside 0 to 15 has no bit and passes only when the low 16 bits of both masks are empty.
bool TestPhase(int32_t phase, uint32_t required, uint32_t rejected) {
    // Phase 2 also answers to bit 1: its bits are 0x4 | 0x2 = 0x6, so a mask that names only bit 1
    // still matches it.
    const uint32_t bit = phase >= 0 && phase < 16 ? (1u << phase) | (phase == 2 ? 2u : 0u) : 0u;
    if ((required & bit) != 0) return true;
    if ((rejected & bit) != 0) return false;
    return (required & 0xFFFFu) == 0 && (rejected & 0xFFFFu) == 0;
}

void MoveInput_FromPad(const PadInputState& pad, const ws::ControllerFrame& frame, float frameTime,
                       MoveInput* out) {
    *out = MoveInput{};
    constexpr uint32_t kButtons = 0x1FFFF; // the pad masks' buttons, touchpad included
    out->down = pad.EnabledButtonsDown() & kButtons;
    out->holdState = out->down;
    // The frame time is a divisor below and a step for the timers, so zero or a negative value is
    // replaced by a sixtieth of a second.
    out->frameTime = frameTime > 0.0f ? frameTime : 1.0f / 60.0f;
    // The 17 passes match the 17 bits of kButtons; higher entries keep the values MoveInput starts
    // with.
    for (uint32_t bit = 0; bit < 17; ++bit) {
        const uint32_t mask = 1u << bit;
        if (pad.WasJustPressed(mask)) out->pressed |= mask;
        if (pad.WasJustReleased(mask)) out->released |= mask;
        out->holdTime[bit] = frame.heldTime[bit];
        const float since = frame.sincePressTime[bit];
        // Seconds become whole frames: 0.06 s at 1/60 s per frame is 3.6, stored as 3. The cap at
        // 254 keeps a very old press apart from 255, which marks a negative time.
        out->framesSincePress[bit] =
            since < 0.0f ? 255 : uint8_t(std::min(254.0f, std::floor(since / out->frameTime)));
        out->framesSinceRelease[bit] = 255;
        // The history is searched from the shortest window up, so the first hit is the most recent
        // release. A button that is down now keeps 255.
        if ((out->down & mask) == 0)
            for (int32_t k = 0; k < kPadHistoryCapacity; ++k)
                if (pad.WasReleasedWithin(mask, k)) {
                    out->framesSinceRelease[bit] = uint8_t(k);
                    break;
                }
    }
    out->doubleTap = frame.doubleTapBits & kButtons;
    out->mashMask = frame.lastMashBits & kButtons;
    out->mashCount = int32_t(frame.mashMeter);
    out->swipe = frame.swipeCode;
    for (int32_t s = 0; s < 2; ++s) {
        const PadStick& stick = pad.sticks[s];
        out->stick[s][0] = stick.outX;
        out->stick[s][1] = stick.outUp;
        for (int32_t k = 0; k < 3; ++k)
            out->worldStick[s][k] = frame.stickDirection[s][k] * frame.stickMagnitude[s];
    }
}

namespace {

// Fails for every creature but the current player's, and when the control system or its pad is
// absent; the output is then untouched.
bool ReadPlayerPad(goSoldier* creature, MoveInput* out) {
    goPlayer* player = goPlayer_Current();
    if (player == nullptr || player->creature != creature || player->controlSystem == nullptr) return false;
    const PadInputState* pad = player->controlSystem->Pad();
    if (pad == nullptr) return false;
    static ButtonTimers s_timers; // the player's, stepped on the first read of a frame
    static uint32_t s_frame = ~0u;
    // This call resets the whole output, so comboTimers can only be set after it.
    MoveInput_FromPad(*pad, player->controlSystem->Frame(), creature->GetScaledDeltaTime(), out);
    const uint32_t frame = FrameRegion_FrameNumber();
    // Several reads can happen in one frame; without this check each would add dt again and
    // combinations would run out of time too early.
    if (frame != s_frame) {
        s_frame = frame;
        UpdateButtonTimers(&s_timers, out->down, ~0u, out->frameTime);
    }
    // Points into the static timers rather than at a copy, so the values seen through it change
    // with the next step.
    out->comboTimers = s_timers.timers;
    return true;
}

} // namespace

void BranchInput_InstallPlayerPad() {
    // Starts from the installed hooks so that replacing the reader keeps all the others.
    BranchTestHooks hooks = BranchTests_Installed();
    hooks.readInput = &ReadPlayerPad;
    BranchTests_Install(&hooks);
}

// Passes when the event's buttons satisfy the modifier and the stick test agrees. Events that
// aren't buttons go to TestNavigationEvent instead.
bool MoveContext::TestPad(const dc::tBranch* b, bool* prevented) const {
    *prevented = false;
    if (b->Event == kEAgentStateSwitched || b->Event == kEAgentStateJustSwitched) return true;
    int32_t index = -1;
    uint32_t mask = 0;
    if (!ButtonEvent_IndexAndMask(b->Event, &index, &mask)) return TestNavigationEvent(b) && TestJoystick(b);
    const BranchTestHooks& h = BranchTests_Installed();
    const BranchTweaks& tweaks = BranchTweaks_Get();
    // 1: a layout that remaps buttons maps the index's button id.
    if (b->Type == kTRealButton && input != nullptr && input->remaps != 0 && index >= 0 && index < 10) {
        // The path is row, id, mapped id, then back to a row. Event 1 has row 0 and id 6; if the
        // layout maps 6 to 5, the loop finds row 3 and the mask becomes 0x20. The row must follow
        // the mask because it also selects the timer.
        const int32_t mapped = input->remap[ButtonIndex_Id(index)];
        index = -1;
        for (int32_t i = 0; i < 10; ++i)
            if (kRemapIds[i] == mapped) index = i;
        // An id outside the ten has no timer and no bit: the test fails before either is read.
        if (index < 0 || mapped < 0 || mapped > 31) return false;
        mask = 1u << mapped;
    }
    // 2
    float c = Half(b->MultiKeyDelayBetween);
    // A stored -1 asks for the global tweak; half precision holds -1 exactly, so the equality test
    // is reliable.
    if (c == -1.0f) c = tweaks.multiKeyDelay;
    const float timer = input != nullptr && input->comboTimers != nullptr ? input->comboTimers[index] : 0.0f;
    // Applies before any modifier is looked at: a combination whose keys were pressed too far
    // apart fails whatever its modifier. The comparison is strict, so a timer equal to the delay
    // fails too.
    if (!(timer < c)) return false;
    // 3
    if (mask != 0 && (b->EventMod != kEMNone || input != nullptr)) {
        // While the creature is under direct control, its button branches don't fire.
        if (LocomotionController_DirectControl(creature)) return false;
        if (creature != nullptr && creature->controlKind == 4 && h.inputTaken != nullptr &&
            h.inputTaken(creature))
            return false;
    }
    const uint8_t mod = b->EventMod;
    // These modifiers ask nothing of the buttons here, so only the stick is left to decide.
    if (mod == kEMNone || mod >= kEMStateFirst) return TestJoystick(b);
    // 4: a locked input (or none) keeps only the modifiers that need no live buttons.
    if (input == nullptr) return false;
    float hold = Half(b->HoldDownDelayedTime);
    if (hold == -1.0f) hold = tweaks.holdDownDelay;
    const MoveInput& in = *input;
    bool pass = false;
    switch (mod) {
    case kEMJustDown:
        pass = (in.pressed & mask) != 0;
        break;
    case kEMJustUp:
        pass = (in.released & mask) != 0;
        break;
    case kEMDoubleTap:
        pass = (in.doubleTap & mask) == mask;
        break;
    case kEMHoldDown:
        // While the branch's Off point is still ahead of the next progress, holdState counts as
        // well as the live buttons; from that point on only buttons really down count.
        if (snapshot != nullptr && Half(b->Off) > snapshot->nextProgress)
            pass = (in.holdState & mask) == mask || AllHeld(in, mask);
        else
            pass = AllHeld(in, mask);
        break;
    case kEMHoldDownDelayed:
        pass = HeldLongerThan(in, mask, hold);
        break;
    case kEMJustHoldDownDelayed:
        pass = JustHeldPast(in, mask, hold, c);
        break;
    case kEMDown:
        pass = AllHeld(in, mask);
        break;
    case kEMUp:
        // Passes as soon as one button of a combination is up: mask 0x44 with only 0x40 held
        // counts as up. TestPadUp is stricter and wants them all released.
        pass = (in.down & mask) != mask;
        break;
    case kEMRecentlyDown:
        pass = WithinFrames(in.framesSincePress, mask, b->RecentUpDownWindow);
        break;
    case kEMRecentlyUp:
        pass = WithinFrames(in.framesSinceRelease, mask, b->RecentUpDownWindow);
        break;
    default: { // the mash levels
        const int32_t level = mod - kEMMashLittle;
        // With mashing replaced by holding, the levels above the first need a long hold; the first
        // still counts presses.
        if (tweaks.mashByHolding && level >= 1)
            pass = HeldLongerThan(in, mask, hold);
        else
            pass = in.mashMask == mask && in.mashCount >= tweaks.mashLevels[level];
        break;
    }
    }
    // A press that failed its test still passes when the interaction prompt uses exactly this
    // button, and prevented tells the caller so. The stick test below can still return false with
    // prevented set, so read the flag together with the result.
    if (!pass && (mod == kEMJustDown || mod == kEMDown) && b->PreventInteraction != 0 &&
        h.interactionButton != nullptr && h.interactionButton() == mask && mask != 0) {
        *prevented = true;
        pass = true;
    }
    return pass && TestJoystick(b);
}

bool MoveContext::TestJoystick(const dc::tBranch* b) const {
    uint32_t kind = b->Joystick;
    if (kind == kJIgnore) return true;
    // Without input the stick counts as centred, so only the two centre kinds pass.
    if (input == nullptr) return kind == kJCenter || kind == kJRCenter;
    const BranchTweaks& tweaks = BranchTweaks_Get();
    int32_t stick = 0;
    // Right-stick kinds are moved down by 14 onto the left-stick ones, so one switch serves both
    // sticks.
    if (kind >= kJRCenter && kind <= kJRightStickLast) stick = 1, kind -= 14;
    const float t = Half(b->JoystickIntent);
    const float m = Length2(input->stick[stick]);
    const float* world = input->worldStick[stick];
    float d = 0.0f;
    if (kind >= kJCharLeft && kind <= kJCharBackwardHS) {
        const bool cone = kind <= kJCharBackward;
        const float z = Half(b->JoystickDeadZone);
        // The dead zone widens the dot-product limit: z = 30 turns the 45 degree cone into 45 - 15
        // = 30 degrees, d = 0.866, and the half-space into 75 degrees, d = 0.259. The clamp at
        // zero keeps a large z from turning the angle negative, where the cosine would fall again.
        if (z != 0.0f && std::isfinite(z))
            d = std::cos(std::max(0.0f, (cone ? 45.0f : 90.0f) - z * 0.5f) * 0.017453292f);
        else
            d = cone ? 0.70710677f : 0.0f;
    }
    const float x = input->stick[stick][0];
    const float y = input->stick[stick][1];
    // An exact diagonal isn't sideways, so it counts as forward or backward and never as both
    // axes.
    const bool sideways = std::fabs(x) > std::fabs(y);
    switch (kind) {
    case kJCenter:
        return m < t;
    case kJExtreme:
        return m >= t;
    case kJLeft:
        return m >= t && sideways && x < 0.0f;
    case kJRight:
        return m >= t && sideways && x > 0.0f;
    case kJForward:
        return m >= t && !sideways && y > 0.0f;
    case kJBackward:
        return m >= t && !sideways && y < 0.0f;
    // Left is against the right axis (forward -Z, up +Y: X points right).
    case kJCharLeft:
    case kJCharLeftHS:
        return m >= t && StickDot3(world, rightAxis) <= -d;
    case kJCharRight:
    case kJCharRightHS:
        return m >= t && StickDot3(world, rightAxis) >= d;
    case kJCharForward:
    case kJCharForwardHS:
        return m >= t && StickDot3(world, forwardAxis) >= d;
    case kJCharBackward:
    case kJCharBackwardHS:
        return m >= t && StickDot3(world, forwardAxis) <= -d;
    default:
        break;
    }
    if (kind >= kJWiggleFirst && kind < kJRubFirst)
        return input->wiggle > tweaks.wiggleLevels[kind - kJWiggleFirst];
    if (kind >= kJRubFirst && kind < kJSwipeFirst) return input->rub > tweaks.rubLevels[kind - kJRubFirst];
    if (kind >= kJSwipeFirst && kind <= kJSwipeLast) return input->swipe == kind;
    return false;
}

// Handles the events that have no row in the button table. Hit and blocked events pass at once
// with the immediate flag, and otherwise need their bit in the snapshot.
bool MoveContext::TestNavigationEvent(const dc::tBranch* b) const {
    constexpr uint32_t kActionButtons = 0xF0; // triangle, circle, cross, square
    const uint32_t down = input != nullptr ? input->down : 0u;
    const float m = input != nullptr ? Length2(input->stick[0]) : 0.0f;
    switch (b->Event) {
    case kEAuto:
        return true;
    case kEHit:
    case kEHitTarget:
        if ((b->Flags & kFImmediate) != 0) return true;
        return snapshot != nullptr && (snapshot->frameBits & 0x2) != 0;
    case kEBlocked:
        if ((b->Flags & kFImmediate) != 0) return true;
        return snapshot != nullptr && (snapshot->frameBits & 0x8) != 0;
    case kENavigateAll:
        // Any one of the three sources is enough: an action button, the moveInput value, or the
        // left stick tilted to at least 0.8.
        return (down & kActionButtons) != 0 || (input != nullptr && input->moveInput != 0) || m >= 0.8f;
    case kENavigateJoystick:
        return input != nullptr && m >= 0.8f;
    case kENavigateButtons:
        return (down & kActionButtons) != 0;
    case kENavigateJump:
        return input != nullptr && input->jump != 0;
    default:
        return true; // ledges, tethers and the use-world prompts answer through their owners
    }
}

bool MoveContext::TestLocomotion(const dc::tBranch* b) const {
    LocomotionMeasures measures{};
    measures.strafeDirection = kLSDAny;
    const BranchTestHooks& h = BranchTests_Installed();
    // The hook's result is ignored, so if it fills nothing the limits are tested against zeros and
    // a strafe direction of any.
    if (h.locomotionMeasures != nullptr) (void)h.locomotionMeasures(creature, &measures);
    // The cast reads the start of the branch as a tBranchLocomotion, so tBranch must keep those
    // fields first and in that layout.
    return BranchLocomotion_Passes(*reinterpret_cast<const dc::tBranchLocomotion*>(b), measures);
}

// A set mask bit means that status doesn't matter. With status 0x5 and value 0x1 the difference is
// 0x4, which fails unless the mask contains 0x4.
bool MoveContext::TestIgnoreFlags(const dc::tBranch* b) const {
    const BranchTestHooks& h = BranchTests_Installed();
    const uint32_t mask = b->IgnoreFlags.IgnoreFlags;
    const uint32_t value = b->IgnoreFlags.ActiveFlags;
    const uint32_t status = h.statusBits != nullptr ? h.statusBits(creature) : 0u;
    // Each of the 12 status bits outside the mask must equal the value's.
    if (((status ^ value) & ~mask & 0xFFFu) != 0) return false;
    // Bit 12 isn't part of the status word; it is compared with the guarding hook's answer.
    if ((mask & (1u << 12)) == 0) {
        goSoldier* who = creature;
        // For control kind 4 with an enemy, the enemy's guard is tested instead. If that creature
        // isn't a goSoldier, the cast gives null and it counts as not guarding.
        if (creature != nullptr && creature->controlKind == 4 && enemy != nullptr)
            who = enemy->creature != nullptr ? dynamic_cast<goSoldier*>(enemy->creature) : nullptr;
        const bool guarding = who != nullptr && h.guarding != nullptr && h.guarding(who);
        if (((value >> 12) & 1u) != (guarding ? 1u : 0u)) return false;
    }
    return true;
}

bool MoveContext::TestCameraOrbit(const dc::tBranch* b) const {
    // The field is read as an unsigned byte, so a stored -1 becomes 255 and turns the test off.
    const int32_t constraint = uint8_t(b->CameraAtOrbitConstraint);
    if (constraint == 255) return true;
    float a = 0.0f, r = 0.0f;
    const BranchTestHooks& h = BranchTests_Installed();
    if (h.cameraOrbit == nullptr || !h.cameraOrbit(&a, &r)) return true;
    // Gives the shortest angle between the two headings: 350 and 10 give 340 + 180 = 520, wrapped
    // to 160, and |160 - 180| = 20 degrees.
    float wrapped = std::fmod(a - r + 180.0f, 360.0f);
    // fmod keeps the sign of its first argument, so a negative remainder has to be brought back
    // into 0 to 360.
    if (wrapped < 0.0f) wrapped += 360.0f;
    const float d = std::fabs(wrapped - 180.0f);
    const bool away = std::fabs(float(constraint) - d) >= 0.1f;
    // A nonzero constraint needs the angle within 0.1 degree of it; zero reverses the test and
    // needs an angle at least 0.1 away from zero.
    return away == (constraint == 0);
}

bool MoveContext::TestDifficulty(const dc::tBranch* b) const {
    constexpr uint8_t kDFNewGamePlus = 0x10;
    constexpr uint8_t kDFNotNewGamePlus = 0x20;
    const BranchTestHooks& h = BranchTests_Installed();
    const uint8_t bit = h.difficultyBit != nullptr ? h.difficultyBit() : 2u;
    const bool plus = h.newGamePlus != nullptr && h.newGamePlus();
    // The refusing flag goes first, so it wins when both are set. The accepting flag then passes
    // at any difficulty, and outside this mode neither flag is consulted.
    if (plus && (b->Difficulty & kDFNotNewGamePlus) != 0) return false;
    if (plus && (b->Difficulty & kDFNewGamePlus) != 0) return true;
    return (b->Difficulty & bit) != 0;
}

// Asks for every listed button to be down, in addition to whatever the event itself needs; an
// empty list passes even without input.
bool MoveContext::TestPadDown(const dc::tBranch* b) const {
    if (b->PadDown == 0) return true;
    if (input == nullptr || LocomotionController_DirectControl(creature)) return false;
    return (input->down & b->PadDown) == b->PadDown;
}

bool MoveContext::TestPadUp(const dc::tBranch* b) const {
    if (b->PadUp == 0) return true;
    if (input == nullptr) return false; // locked or absent input
    return (input->down & b->PadUp) == 0;
}

bool MoveContext::TestStatusFlags(const dc::tBranch* b) const {
    const uint32_t f = b->Flags;
    // Leaves early so that branches without any of these flags don't pay for the hook calls.
    if ((f & (kFWeaponEmbedded | kFNoEmbeddedWeapons | kFPathing | kFNotPathing)) == 0) return true;
    const BranchTestHooks& h = BranchTests_Installed();
    const bool embedded = h.embeddedWeapon != nullptr && h.embeddedWeapon(creature);
    LocomotionMeasures measures{};
    // Without the hook the measures stay zero, which reads as not pathing.
    if (h.locomotionMeasures != nullptr) (void)h.locomotionMeasures(creature, &measures);
    const bool pathing = measures.isPathingEnabled != 0;
    if ((f & kFWeaponEmbedded) != 0 && !embedded) return false;
    if ((f & kFNoEmbeddedWeapons) != 0 && embedded) return false;
    if ((f & kFPathing) != 0 && !pathing) return false;
    if ((f & kFNotPathing) != 0 && pathing) return false;
    return true;
}

// An override on the context decides alone. Otherwise the side is tested on the enemy's creature,
// and an absent hook lets the branch pass.
bool MoveContext::TestExposedSide(const dc::tBranch* b) const {
    if (b->ExposedSideName == 0) return true;
    if (exposedSideOverride != 0) return exposedSideOverride == b->ExposedSideName;
    const BranchTestHooks& h = BranchTests_Installed();
    goCreature* on = enemy != nullptr ? enemy->creature : nullptr;
    const bool reaction =
        event == kEDeath || (event >= kEReaction && event <= kEHealthReaction) || event == kEThrowReaction;
    // Death and reaction events may have no enemy, so the side is then tested on the context's own
    // creature; other events fail without a target.
    if (on == nullptr && reaction) on = creature;
    if (on == nullptr) return false;
    return h.exposedSide == nullptr || h.exposedSide(on, b->ExposedSideName);
}

} // namespace ms
