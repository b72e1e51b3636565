/*
 * Tests how a control system owns its two working blocks and turns pad readings into game
 * controls. A test fills sysControlTables, hands them over with SetControlTables and then calls
 * UpdateControls once per frame with a reading made of an active mask, a pressed mask and raw
 * values. Analog mappings add up to floats and digital ones set bits in a 64-bit word, and each
 * update keeps the former result as the previous one. The last test covers the lookup of the
 * button mapped to C_UseWorld.
 */
#include "core/system/control_system.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ControlSystem, ConstructionGivesTwoZeroedBlocks) {
    int data = 0;
    // Both a real and a null argument must be handed back unchanged by Data, and neither may
    // affect the blocks.
    for (void* argument : {static_cast<void*>(&data), static_cast<void*>(nullptr)}) {
        sysControlSystem control(argument);
        EXPECT_EQ(control.Data(), argument);
        ASSERT_NE(control.WorkingBlock(0), nullptr);
        ASSERT_NE(control.WorkingBlock(1), nullptr);
        EXPECT_NE(control.WorkingBlock(0), control.WorkingBlock(1));
        for (int b = 0; b < 2; ++b) {
            for (uint32_t i = 0; i < sysControlSystem::kWorkingBlockBytes; ++i) {
                EXPECT_EQ(control.WorkingBlock(b)[i], 0) << b << ":" << i;
            }
        }
    }
}

// A controller that takes one block over; the base must skip it and still free the other.
class TakingController final : public sysControlSystem {
public:
    TakingController() : sysControlSystem(nullptr) {}
    ~TakingController() override {
        delete[] blocks_[0];
        // The derived destructor runs before the base one, so without this null the base would
        // free the same block a second time.
        blocks_[0] = nullptr;
    }
};

TEST(ControlSystem, ANullBlockIsSkippedAtDestruction) {
    sysControlSystem* control = new TakingController;
    delete control; // the sanitizers catch a double or missing free
}

constexpr uint8_t kLeftStickX = 20;
constexpr uint8_t kCross = 6;
constexpr uint8_t kTiltX = 28;

// One entry per control, each limiting its sum to the range from -1 to 1.
std::vector<sysControlRange> DefaultRanges() {
    return std::vector<sysControlRange>(C_NB_CONTROLS, sysControlRange{-1.0f, 1.0f});
}

struct AnalogCase {
    const char* name;
    std::vector<sysControlAnalog> mappings;
    uint8_t pad;    // the pad control whose value is set
    uint32_t value; // its raw value
    bool active;    // whether it is in the active mask
    float expected; // C_CameraPan afterwards
};

TEST(ControlSystem, UpdateControlsEvaluatesAnalogMappings) {
    // A mapping lists From, To, InBase, InRange, OutBase and the span added to OutBase. A raw 255
    // with base 128 and range 127 gives (255 - 128) / 127 = 1, so outputs 0.25 and 0.5 make 0.75.
    // Adding the -0.5 of a second mapping gives the 0.25 expected below. Rows with an invalid From
    // or To must add nothing.
    const AnalogCase cases[] = {
        {"stick at rest", {{kLeftStickX, C_CameraPan, 128, 127, 0.0f, 1.0f}}, kLeftStickX, 128, true, 0.0f},
        {"stick pushed fully",
         {{kLeftStickX, C_CameraPan, 128, 127, 0.0f, 1.0f}},
         kLeftStickX,
         255,
         true,
         1.0f},
        {"stick below InBase",
         {{kLeftStickX, C_CameraPan, 128, 127, 0.0f, 1.0f}},
         kLeftStickX,
         0,
         true,
         0.0f},
        {"inactive stick rests at 128",
         {{kLeftStickX, C_CameraPan, 0, 255, 0.0f, 1.0f}},
         kLeftStickX,
         255,
         false,
         128.0f / 255.0f},
        {"inactive button reads 0", {{kCross, C_CameraPan, 0, 255, 0.5f, 1.0f}}, kCross, 255, false, 0.5f},
        {"inactive tilt reads 0", {{kTiltX, C_CameraPan, 0, 255, 0.0f, 1.0f}}, kTiltX, 255, false, 0.0f},
        {"two mappings add, then clamp",
         {{kLeftStickX, C_CameraPan, 128, 127, 0.0f, 1.0f}, {kCross, C_CameraPan, 0, 255, 0.0f, 1.0f}},
         kLeftStickX,
         255,
         true,
         1.0f},
        {"mappings that add below the clamp",
         {{kLeftStickX, C_CameraPan, 128, 127, 0.25f, 0.5f},
          {kLeftStickX, C_CameraPan, 128, 127, -0.5f, 0.0f}},
         kLeftStickX,
         255,
         true,
         0.25f},
        {"InRange 0 gives OutBase only",
         {{kLeftStickX, C_CameraPan, 128, 0, 0.75f, 9.0f}},
         kLeftStickX,
         255,
         true,
         0.75f},
        {"bad From, analog To and a good one",
         {{32, C_CameraPan, 0, 255, 1.0f, 1.0f},
          {kLeftStickX, 22, 0, 255, 1.0f, 1.0f},
          {kLeftStickX, 255, 0, 255, 1.0f, 1.0f},
          {kLeftStickX, C_CameraPan, 128, 127, 0.0f, -0.5f}},
         kLeftStickX,
         255,
         true,
         -0.5f},
        {"a tilt value past 255 still spans InRange",
         {{kTiltX, C_CameraPan, 200, 255, 0.0f, 1.0f}},
         kTiltX,
         1024,
         true,
         1.0f},
        {"a huge value cannot overflow",
         {{kLeftStickX, C_CameraPan, 0, 255, 0.0f, 1.0f}},
         kLeftStickX,
         0xFFFFFFFFu,
         true,
         1.0f},
    };
    const std::vector<sysControlRange> ranges = DefaultRanges();
    for (const AnalogCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t values[kSysPadControlCount] = {};
        values[c.pad] = c.value;
        sysControlSystem control(nullptr);
        sysControlTables tables;
        tables.analog = c.mappings.data();
        tables.analogCount = static_cast<uint32_t>(c.mappings.size());
        tables.ranges = ranges.data();
        tables.controlCount = C_NB_CONTROLS;
        control.SetControlTables(tables);
        // An inactive control keeps its raw value here but has its mask bit cleared, so the
        // resting value must win: 128 for a stick, 0 for a button or tilt.
        const sysPadReading pad = {c.active ? 1u << c.pad : 0u, 0, values};
        control.UpdateControls(pad);
        EXPECT_FLOAT_EQ(control.Control(C_CameraPan), c.expected);
        // The same reading again: the first result has to move to the previous slot and the sum
        // must start from zero, or 0.25 would grow to 0.5.
        control.UpdateControls(pad);
        EXPECT_FLOAT_EQ(control.PreviousControl(C_CameraPan), c.expected);
        EXPECT_FLOAT_EQ(control.Control(C_CameraPan), c.expected) << "a second frame adds nothing";
    }
}

TEST(ControlSystem, DigitalMappingsSetBitsOfActivePressedControls) {
    // Only the first two rows may set a bit. The others fail because pad control 7 is not active,
    // type 2 is not accepted, target 64 lies beyond the 64-bit word, and source 40 lies beyond the
    // 32-bit masks.
    const sysControlDigital digital[] = {
        {kCross, C_Jump, T_Normal}, {kCross, 63, T_Debug},  {7, C_Grapple, T_Normal},
        {kCross, C_UseWorld, 2},    {kCross, 64, T_Normal}, {40, C_SwimDown, T_Normal},
    };
    sysControlTables tables;
    tables.digital = digital;
    tables.digitalCount = 6;
    sysControlSystem control(nullptr);
    control.SetControlTables(tables);
    const uint32_t pressed = 1u << kCross | 1u << 7;
    control.UpdateControls({1u << kCross, pressed, nullptr}); // 7 pressed but not active
    EXPECT_EQ(control.ControlBits(), uint64_t{1} << C_Jump | uint64_t{1} << 63);
    // Everything is active but nothing is pressed, so the current bits clear while the previous
    // word still shows the last frame.
    control.UpdateControls({~0u, 0, nullptr});
    EXPECT_EQ(control.ControlBits(), 0u);
    EXPECT_EQ(control.PreviousControlBits(), uint64_t{1} << C_Jump | uint64_t{1} << 63);
}

TEST(ControlSystem, WithoutRangesControlsStayUnclamped) {
    // The empty reading leaves the button at 0, so each frame yields the bare OutBase of 3. It is
    // above the usual limit of 1, and would reach 9 by the third frame if sums carried over.
    const sysControlAnalog analog[] = {{kCross, C_Jump, 0, 1, 3.0f, 0.0f}};
    sysControlTables tables;
    tables.analog = analog;
    tables.analogCount = 1;
    sysControlSystem control(nullptr);
    control.SetControlTables(tables);
    for (int frame = 0; frame < 3; ++frame) control.UpdateControls({});
    EXPECT_FLOAT_EQ(control.Control(C_Jump), 3.0f);
}

TEST(ControlSystem, UseWorldButtonIsTheFirstMappingToUseWorldAndCached) {
    sysControlSystem control(nullptr);
    EXPECT_EQ(control.GetUseWorldButton(), kSysPadNone);
    // The first row serves another control and 33 is no valid pad control, so 9 is the first
    // usable match and wins over the later 4.
    sysControlDigital digital[] = {{5, C_Jump, T_Normal},
                                   {33, C_UseWorld, T_Normal},
                                   {9, C_UseWorld, T_Normal},
                                   {4, C_UseWorld, T_Normal}};
    sysControlTables tables;
    tables.digital = digital;
    // Only the first row is visible for now, so the lookup finds nothing; the later call with all
    // four rows shows that this miss was not remembered.
    tables.digitalCount = 1;
    control.SetControlTables(tables);
    EXPECT_EQ(control.GetUseWorldButton(), kSysPadNone);
    EXPECT_EQ(control.GetUseWorldButton(), kSysPadNone) << "none is never cached";
    tables.digitalCount = 4;
    control.SetControlTables(tables);
    EXPECT_EQ(control.GetUseWorldButton(), 9);
    // A fresh scan of this array would now give 1, so an answer of 9 proves that the stored result
    // was used.
    digital[2].From = 1;
    EXPECT_EQ(control.GetUseWorldButton(), 9) << "cached";
}

} // namespace
