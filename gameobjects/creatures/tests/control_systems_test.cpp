/*
 * Checks how a controller takes its mapping tables from a packed control-system record and how pad
 * input then passes through them. A set is found by key in the record's tree-ordered map, its
 * analog, digital and range rows are copied into the controller, and ReadInput turns pad values
 * into controls with those copies. The registered record, the seam hooks and the tuning are state
 * shared between tests, so a test that installs hooks or changes the tuning puts them back before
 * it ends.
 */
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/tests/control_systems_fixture.h"
#include "platform/input/pad_input_state.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using namespace ctltest;

// The map is a binary search tree stored in an array, with the children of position i at 2i + 1
// and 2i + 2. Key 5 goes from 4 at 0 to 6 at 2 and then to position 5.
TEST(ControlSystems, FindKeyWalksTheTreeAndStopsAtTheEndKey) {
    // Tree order of 1..7: 4 at the root, 2 and 6 below, then 1 3 5 7.
    ctrlMapEntry entries[7] = {};
    const uint8_t keys[7] = {4, 2, 6, 1, 3, 5, 7};
    for (int i = 0; i < 7; ++i) entries[i].key = keys[i];
    for (int i = 0; i < 7; ++i) EXPECT_EQ(FindKey(entries, keys[i], 7), i);
    struct Miss {
        uint8_t key;
        uint32_t count;
        const char* why;
    } misses[] = {{0, 7, "below every key"},
                  {8, 7, "above every key"},
                  {7, 6, "past the count"},
                  {4, 0, "empty map"},
                  {255, 7, "the end key itself"}};
    // Key 7 sits at position 6, so a count of 6 ends the descent just before it. The end key is
    // refused even though it is larger than every key here.
    for (const Miss& m : misses) EXPECT_EQ(FindKey(entries, m.key, m.count), -1) << m.why;
    // The entries at positions 5 and 6 are still there, but the only way to them leads through
    // position 2, and an end key stops the descent.
    entries[2].key = kCtrlMapEndKey; // 6's position empty: 5 and 7 are out of reach
    EXPECT_EQ(FindKey(entries, 5, 7), -1);
    EXPECT_EQ(FindKey(entries, 7, 7), -1);
    EXPECT_EQ(FindKey(nullptr, 4, 7), -1);
}

TEST(ControlSystems, ApplyingASystemCopiesItsTablesAndFillsRanges) {
    Fixture f;
    ws::Controller controller(nullptr);
    ASSERT_TRUE(controller.ApplyControlSystem(f.Record(), ws::CS_Follow));
    const sysControlTables& tables = controller.ControlTables();
    ASSERT_EQ(tables.analogCount, 2u);
    EXPECT_EQ(tables.analog[1].From, 6);
    EXPECT_FLOAT_EQ(tables.analog[0].OutRange, 1.0f);
    ASSERT_EQ(tables.digitalCount, 2u);
    EXPECT_EQ(tables.digital[1].Type, 1u);
    // Every control gets a range although the map holds only two: the others are filled with -1 to
    // 1.
    ASSERT_EQ(tables.controlCount, 22u);
    EXPECT_FLOAT_EQ(tables.ranges[C_CameraPan].Max, 0.5f);
    EXPECT_FLOAT_EQ(tables.ranges[C_Jump].Max, 2.0f);
    EXPECT_FLOAT_EQ(tables.ranges[C_CameraTilt].Min, -1.0f) << "a control without an entry";
    EXPECT_FLOAT_EQ(tables.ranges[C_CameraTilt].Max, 1.0f);
    // The digital row from 5 maps to C_UseWorld. Asking now also fills the cache that the next
    // system has to drop.
    EXPECT_EQ(controller.GetUseWorldButton(), 5);

    // The vehicle system: no range map, no analog map, an empty digital map.
    ASSERT_TRUE(controller.ApplyControlSystem(f.Record(), ws::CS_Vehicle));
    EXPECT_EQ(controller.ControlTables().controlCount, 0u);
    EXPECT_EQ(controller.ControlTables().analogCount, 0u);
    EXPECT_EQ(controller.ControlTables().digitalCount, 0u);
    EXPECT_EQ(controller.GetUseWorldButton(), kSysPadNone) << "the cache goes with the old system";

    EXPECT_FALSE(controller.ApplyControlSystem(f.Record(), ws::CS_ModelViewer)) << "an empty position";
    EXPECT_FALSE(controller.ApplyControlSystem({}, ws::CS_Follow)) << "no record";
    EXPECT_EQ(controller.ControlTables().analogCount, 0u);

    // A system the record lacks keeps the one in use.
    ASSERT_TRUE(controller.ApplyControlSystem(f.Record(), ws::CS_Follow));
    // The count is checked to be above zero first, or the comparison after the refused change
    // would also hold for an emptied table.
    const uint32_t analog = controller.ControlTables().analogCount;
    ASSERT_GT(analog, 0u);
    EXPECT_FALSE(controller.ApplyControlSystem(f.Record(), ws::CS_ModelViewer));
    EXPECT_EQ(controller.ControlTables().analogCount, analog);
}

TEST(ControlSystems, ActivatingASetCopiesItFromTheRegisteredRecordOnly) {
    Fixture f;
    ws::Controller controller(nullptr);
    // Registering an empty record removes whatever an earlier test may have left registered.
    ControlSystems_Register({});
    EXPECT_FALSE(ControlSystems_Activate(&controller, ws::CS_Follow)) << "nothing registered";
    EXPECT_EQ(controller.ControlTables().analogCount, 0u);

    ControlSystems_Register(f.Record());
    EXPECT_FALSE(ControlSystems_Activate(nullptr, ws::CS_Follow));
    ASSERT_TRUE(ControlSystems_Activate(&controller, ws::CS_Follow));
    EXPECT_EQ(controller.ControlTables().analogCount, 2u);
    EXPECT_FALSE(ControlSystems_Activate(&controller, ws::CS_ModelViewer));
    EXPECT_EQ(controller.ControlTables().analogCount, 2u) << "a missing set keeps the mapping";
    ASSERT_TRUE(ControlSystems_Activate(&controller, ws::CS_Vehicle));
    EXPECT_EQ(controller.ControlTables().analogCount, 0u);

    // The pads' destruction takes the registration with it: the record may go with its package.
    VehicleControl_DestroySystems();
    EXPECT_FALSE(ControlSystems_Activate(&controller, ws::CS_Follow));
}

// References in package data are raw pointers, so each map, row block and range has to lie inside
// the view before it is read.
TEST(ControlSystems, ReferencesOutsideThePackageAreRefused) {
    Fixture f;
    sysControlRange ranges[C_NB_CONTROLS];
    std::vector<sysControlAnalog> analog;
    const WadDataView view = f.package.View();
    // A view that ends before the tables: every map and record of them lies outside.
    const WadDataView cut = {view.begin, view.begin + 8};
    EXPECT_EQ(FillRanges(ranges, f.ranges, cut), 0u);
    EXPECT_EQ(CopyAnalogMappings(&analog, f.follow->Analog, cut), 0u);
    ws::Controller controller(nullptr);
    EXPECT_FALSE(controller.ApplyControlSystem({f.systems, cut}, ws::CS_Follow));

    // A count past the package's end, and a range reference that points outside.
    f.follow->Analog->Map.Set(f.follow->Analog->Map.Data(), 1u << 30);
    // The package is 512 words of 8 bytes, so 2^30 rows can't fit; the copy gives no rows at all
    // rather than those that would fit.
    EXPECT_EQ(CopyAnalogMappings(&analog, f.follow->Analog, view), 0u);
    auto* entries = static_cast<ctrlMapEntry*>(f.ranges->Map.Slots());
    float outside[2] = {5.0f, 6.0f};
    // Entry 0 is C_CameraPan. Its reference now names a stack array, so that control falls back to
    // the default maximum of 1, not 6, while C_Jump keeps its own 2.
    entries[0].reference = outside;
    ASSERT_EQ(FillRanges(ranges, f.ranges, view), 22u);
    EXPECT_FLOAT_EQ(ranges[C_CameraPan].Max, 1.0f);
    EXPECT_FLOAT_EQ(ranges[C_Jump].Max, 2.0f);
}

TEST(ControlSystems, InputReadUsesThePadsActiveControls) {
    Fixture f;
    PadInputState pad{};
    pad.Construct();
    PadControlRecord& bank = pad.recordB;
    bank.SetControl(20, 255);
    bank.SetControl(6, 255);
    int reads = 0;
    // The hook is a plain function pointer, so its lambda can't capture the local counter and
    // reaches it through this static pointer.
    static int* s_reads;
    s_reads = &reads;
    goCreatureSeamHooks hooks{};
    hooks.readPadState = [](ws::Controller*) { ++*s_reads; };
    goCreatureSeams_Install(&hooks);

    ws::Controller controller(&pad);
    ASSERT_TRUE(controller.ApplyControlSystem(f.Record(), ws::CS_Follow));
    controller.ReadInput();
    EXPECT_FLOAT_EQ(controller.Control(C_CameraPan), 0.5f) << "1 + 1, clamped to the range";
    EXPECT_TRUE(controller.ControlBit(C_Jump));
    EXPECT_EQ(reads, 1);

    // All input disabled at level 0: the stick rests, the button reads released.
    pad.SetDisableReason(true, 0);
    controller.ReadInput();
    // Disabled, axis 20 reads its rest value 128 and button 6 reads 0, so both rows add nothing to
    // the pan.
    EXPECT_FLOAT_EQ(controller.Control(C_CameraPan), 0.0f);
    EXPECT_FALSE(controller.ControlBit(C_Jump));
    // The hook writes through a pointer to this function's counter, so it must be gone before the
    // function returns.
    goCreatureSeams_Install(nullptr);
    pad.Destroy();
}

TEST(ControlSystems, AnUpdateReadsThePadAsThePadStateReaderLeftIt) {
    const ws::ControllerTuning saved = ws::ControllerTuning_Get();
    ws::ControllerTuning tuning;
    tuning.analogPressThreshold = 100;
    ws::ControllerTuning_Set(tuning);
    PadInputState pad{};
    pad.Construct();
    pad.recordB.SetControl(6, 255);
    pad.recordB.SetControl(8, 200); // past the press threshold
    pad.recordB.SetControl(21, 250);
    const float dt = 0.5f;
    // Update calls the reader before it works out buttons and press times, so what the reader
    // masks already counts in the same frame.
    for (const bool suppressing : {false, true}) {
        SCOPED_TRACE(suppressing ? "the reader suppresses" : "no reader");
        pad.ClearSuppression();
        goCreatureSeamHooks hooks{};
        // A reader that masks the button, the trigger and a stick axis after the controls' read.
        if (suppressing)
            hooks.readPadState = [](ws::Controller* c) {
                for (const int32_t control : {6, 8, 21}) c->Pad()->Suppress(control);
            };
        goCreatureSeams_Install(&hooks);
        ws::Controller controller(&pad);
        controller.Update(dt);
        // 0x140 is bit 6 plus bit 8, the button and the trigger.
        EXPECT_EQ(controller.Frame().downBits & 0x140u, suppressing ? 0u : 0x140u);
        EXPECT_EQ(controller.Frame().pressureTime[8], suppressing ? 0.0f : dt);
        // The rest value 128 is above the threshold of 100, so a masked axis still gathers press
        // time, while a masked trigger reads 0 and gathers none.
        EXPECT_EQ(controller.Frame().pressureTime[21], dt) << "a masked axis reads 128";
        goCreatureSeams_Install(nullptr);
    }
    ws::ControllerTuning_Set(saved);
    pad.Destroy();
}

TEST(ControlSystems, CopyStateTakesTheSixLowFlagBitsAndTheAccessorsTheirRanges) {
    ws::ControllerState source{};
    source.orientation[3] = 1.0f;
    source.stick[0] = 0.25f;
    source.buttons = 7;
    source.sampleTime = 1ull << 40;
    source.flags = 0xffffff2a;
    ws::ControllerState destination{};
    // 0x1c5 keeps 0x1c0 above its six low bits and takes 0x2a from the source, which gives 0x1ea.
    destination.flags = 0x1c5;
    ws::CopyState(&destination, source);
    EXPECT_EQ(destination.flags, 0x1eau) << "bits 6 and up stay the destination's";
    EXPECT_FLOAT_EQ(destination.orientation[3], 1.0f);
    EXPECT_FLOAT_EQ(destination.stick[0], 0.25f);
    EXPECT_EQ(destination.buttons, 7u);
    EXPECT_EQ(destination.sampleTime, 1ull << 40);

    // Degrees are divided by 180 and limited to 1 at the top only: 360 gives 1 instead of 2, while
    // -270 keeps its -1.5.
    EXPECT_FLOAT_EQ(ws::DegreesToHalfTurns(90.0f), 0.5f);
    EXPECT_FLOAT_EQ(ws::DegreesToHalfTurns(360.0f), 1.0f);
    EXPECT_FLOAT_EQ(ws::DegreesToHalfTurns(-270.0f), -1.5f);

    ws::Controller controller(nullptr);
    controller.SetTarget(2, 3.0f);
    EXPECT_FLOAT_EQ(controller.Target(2), 3.0f);
    EXPECT_FLOAT_EQ(controller.Rate(2), 0.0f);
    // Targets run from 0 to 3, so setting index 4 changes nothing and reading it gives 0.
    controller.SetTarget(4, 1.0f);
    EXPECT_FLOAT_EQ(controller.Target(4), 0.0f);
    controller.SetTarget(3, 0.5f);
    // Pair 1 is targets 2 and 3: 3 + 0.5 is the sum and 3 - 0.5 the difference, first minus
    // second.
    EXPECT_FLOAT_EQ(controller.PairSum(1), 3.5f);
    EXPECT_FLOAT_EQ(controller.PairDifference(1), 2.5f);
    controller.SetTarget(1, 2.0f);
    EXPECT_FLOAT_EQ(controller.PairDifference(0), -2.0f);
    EXPECT_FLOAT_EQ(controller.PairSum(2), 0.0f) << "no third pair";
}

} // namespace
