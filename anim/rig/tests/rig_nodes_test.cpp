// Rig-node kinds: their slot table, each kind's outputs from built records, hostile records.
#include "anim/rig/tests/rig_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace rigtest;

// Name that tests give output 0 through SetOutputName and then pass to rig.Output to read the
// result back after Evaluate.
constexpr uint32_t kOut = 0x0A000000;

TEST(RigNodes, KindTableGivesSlotsAndSchemaIndices) {
    // The rows 99 and 109 lie just outside the kinds 100 to 108 and pin the answer for an unknown
    // kind: no inputs, no outputs and schema index -1.
    struct Row {
        int kind, inputs, outputs, schema;
    } rows[] = {{100, 8, 1, 19},   {101, 8, 1, 20}, {102, 32, 32, 14}, {103, 1, 4, 21},
                {104, 1, 9, 22},   {105, 0, 1, 18}, {106, 32, 32, 17}, {107, 27, 9, 23},
                {108, 32, 32, 15}, {109, 0, 0, -1}, {99, 0, 0, -1}};
    for (const Row& r : rows) {
        EXPECT_EQ(anmRigKind_InputCount(r.kind), r.inputs) << r.kind;
        EXPECT_EQ(anmRigKind_OutputCount(r.kind), r.outputs) << r.kind;
        EXPECT_EQ(anmRigKind_SchemaIndex(r.kind), r.schema) << r.kind;
        // The reverse lookup is checked only for rows with a schema, because -1 is shared by two
        // kinds and cannot lead back to one of them.
        if (r.schema >= 0) EXPECT_EQ(anmRigKind_FromSchemaIndex(r.schema), r.kind);
    }
}

// A pose reader over joint 1 rotated about z; output named kOut.
float PoseRead(float degrees, float minAngle, float maxAngle, uint32_t interp, uint8_t axis = 0) {
    Rig rig;
    // The joint matrix is built from rows, so row 0 is the x axis turned by a. At 90 degrees it
    // reads (0, 1, 0), a right angle from the unturned axis.
    const float a = degrees * 3.14159265f / 180.0f;
    rig.Local(1) = Mat44_FromRows(Vec4_Set(std::cos(a), std::sin(a), 0, 0),
                                  Vec4_Set(-std::sin(a), std::cos(a), 0, 0), Vec4_UnitZ(), Vec4_UnitW());
    NodeRecord& r = rig.Record(kAnmRigPoseReader);
    // Fields are written by byte offset into the raw record, so these numbers must follow the
    // record layout. Offset 280 holds the joint index as an int16 here and in the distance and
    // transform attribute nodes.
    Put<int16_t>(r.bytes, 280, 1);
    Put<uint8_t>(r.bytes, 288, axis);
    Put<uint32_t>(r.bytes, 292, interp);
    Put<float>(r.bytes, 300, minAngle);
    Put<float>(r.bytes, 304, maxAngle);
    Put<float>(r.bytes, 308, 1.0f); // twist and translation terms off
    Put<float>(r.bytes, 320, 1.0f);
    SetOutputName(r.bytes, r.kind, 0, kOut);
    rig.Make(r);
    rig.Build()->Evaluate();
    return rig.Output(kOut);
}

TEST(RigNodes, PoseReaderMapsTheAxisAngleThroughItsRangeAndCurve) {
    // The linear curve expects 1 - (angle - min) / (max - min + 0.0001). For 45 degrees in 30 to
    // 60 that is 1 - 15 / 30.0001, about 0.5, and the small term explains why the far end of a
    // range is not exactly 0.
    struct Case {
        float degrees, minAngle, maxAngle;
        uint32_t interp;
        float expected;
    } cases[] = {
        {0, 0, 90, 0, 1.0f},                         // coinciding axis: angle 0, top of the range
        {0, 0, 90, 1, 1.0f},                         // SmoothStep keeps 1
        {0, 0, 90, 2, 1.0f - std::exp(-5.0f)},       // Gaussian
        {0, 0, 90, 3, 1.0f},                         // AnimCurve above 0.5
        {45, 30, 60, 0, 1.0f - 15.0f / 30.0001f},    // about 0.5
        {45, 60, 30, 0, 0},                          // reversed bounds swapped, scale kept
        {180, 0, 180, 0, 1.0f - 180.0f / 180.0001f}, // opposite axis reads 180
        {45, 30, 60, 3, 1.0f},                       // AnimCurve 2e at e ≈ 0.5
        {90, 0, 90, 0, 1.0f - 90.0f / 90.0001f},
    };
    for (const Case& c : cases) {
        const float got = PoseRead(c.degrees, c.minAngle, c.maxAngle, c.interp);
        if (c.minAngle > c.maxAngle) {
            // The scale comes from the authored order: −1/(30 − 60 + 0.0001) is positive.
            const float scale = -1.0f / (c.maxAngle - c.minAngle + 0.0001f);
            // With bounds 60 and 30 the scale is 1 / 29.9999, so the expected value is 15 /
            // 29.9999 + 1, about 1.5. A clamp to 1 would therefore fail this case.
            EXPECT_NEAR(got, (45.0f - 30.0f) * scale + 1.0f, 1e-3f);
        } else {
            EXPECT_NEAR(got, c.expected, 2e-3f) << c.degrees << " " << c.interp;
        }
    }
}

// A multi-trigger over channels 1.., by mode.
float Trigger(uint8_t mode, std::vector<float> inputs) {
    Rig rig;
    NodeRecord& r = rig.Record(kAnmRigMultiTrigger);
    // Input slot k is bound to channel 1 + k, so the order of the vector is the order of the
    // slots.
    for (size_t k = 0; k < inputs.size(); ++k) {
        rig.Channel(uint32_t(1 + k), inputs[k]);
        SetPlug(r.bytes, int(k), uint32_t(1 + k));
    }
    SetCounts(r.bytes, int32_t(inputs.size()), 1);
    Put<uint8_t>(r.bytes, 276, mode);
    SetOutputName(r.bytes, r.kind, 0, kOut);
    rig.Make(r);
    rig.Build()->Evaluate();
    return rig.Output(kOut);
}

TEST(RigNodes, MultiTriggerCombinesItsInputsByMode) {
    // Modes 0 to 3 expect the minimum, maximum, mean and product. Mode 4 takes a root of the
    // product: 4 and 9 give √36 = 6, a negative product of two inputs gives 0, and a single -8
    // stays -8. Mode 9 has no rule of its own among the cases and must still give 7, and an empty
    // input list must give 0.
    struct Case {
        uint8_t mode;
        std::vector<float> inputs;
        float expected;
    } cases[] = {
        {0, {3, 1, 2}, 1}, {1, {3, 1, 2}, 3}, {2, {5}, 5},   {2, {2, 4}, 3}, {3, {2, 3, 4}, 24},
        {4, {4, 9}, 6},    {4, {4, -9}, 0},   {4, {-8}, -8}, {9, {7, 1}, 7}, {0, {}, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(Trigger(c.mode, c.inputs), c.expected, 1e-4f) << int(c.mode);
}

TEST(RigNodes, DriverBankCopiesItsFirstOutputsAndKeepsTheRest) {
    Rig rig;
    NodeRecord& r = rig.Record(kAnmRigDriverBank);
    for (int k = 0; k < 8; ++k) {
        rig.Channel(uint32_t(1 + k), float(10 + k));
        SetPlug(r.bytes, k, uint32_t(1 + k));
    }
    // Eight inputs are bound but only four outputs are declared, so the output count has to be
    // what limits the copy.
    SetCounts(r.bytes, 8, 4);
    rig.Make(r);
    rig.Build();
    // Every output slot is filled with -1 after Build and before Evaluate, so a slot that the node
    // leaves alone can be told from one it wrote.
    for (int k = 0; k < 32; ++k) rig.graph->WriteOutput(0, k, -1.0f);
    rig.graph->Evaluate();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rig.OutputOf(0, k), float(10 + k));
    for (int k = 4; k < 32; ++k) EXPECT_EQ(rig.OutputOf(0, k), -1.0f) << k;
}

TEST(RigNodes, DistanceNodeMeasuresFromItsFrameToTheJoint) {
    for (float y : {0.0f, 4.0f}) {
        Rig rig;
        rig.Local(1).r[3] = Vec4_Set(3, y, 0, 1);
        NodeRecord& r = rig.Record(kAnmRigDistance);
        Put<int16_t>(r.bytes, 280, 1);
        rig.Make(r);
        rig.Build()->Evaluate();
        // The outputs are the length followed by the x, y and z offsets. For y = 4 that is 5, 3,
        // 4, 0, and for y = 0 it is 3, 3, 0, 0.
        const float expected[4] = {std::sqrt(9.0f + y * y), 3, y, 0};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(rig.OutputOf(0, k), expected[k], 1e-4f);
    }
    Rig rig; // the joint at the node's frame
    NodeRecord& r = rig.Record(kAnmRigDistance);
    Put<int16_t>(r.bytes, 280, 0);
    rig.Make(r);
    rig.Build()->Evaluate();
    // The comparison is exact, so a NaN from dividing by the zero length would fail as well.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rig.OutputOf(0, k), 0.0f);
}

TEST(RigNodes, TransformAttributesRoundTripTheirMatrix) {
    // Rows are read as they are, so only a uniform scale comes back with its angles.
    const float v[9] = {1, 2, 3, 10, 20, 30, 2, 2, 2};
    // The nine values are translation, rotation in degrees and scale, three of each, as the
    // neutral values and the rotation-only case below confirm.
    const Mat44 m = anmTransformAttrs_BuildMatrix(v, true, true, true);
    anmTransformAttrs attrs;
    attrs.scale = attrs.rotate = attrs.translate = 1;
    attrs.FromMatrix(m);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(attrs.values[k], v[k], 2e-3f) << k;
    // A default-constructed object has its three flags off, so FromMatrix must yield neutral
    // values whatever the matrix holds.
    anmTransformAttrs off;
    off.FromMatrix(m);
    const float neutral[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(off.values[k], neutral[k]) << k;
    // The constants are the stored data's, not 180/π.
    const float one[9] = {0, 0, 0, 0, 0, 1, 1, 1, 1};
    anmTransformAttrs turn;
    turn.rotate = 1;
    turn.FromMatrix(anmTransformAttrs_BuildMatrix(one, true, false, false));
    // One constant lies slightly below π/180 and the other slightly above 180/π, so their product
    // is still about 1. Replacing just one of them would spoil the round trip by about one part in
    // 100,000.
    EXPECT_NEAR(turn.values[5], 0.017453111f * 57.296375f, 1e-6f);
}

TEST(RigNodes, TransformAttributeNodeReadsLocalOrModelSpace) {
    // Joint 1 is moved by x = 1 and joint 2 by y = 2. Model space (1) adds the parent's move and
    // reads x = 1, local space (0) reads x = 0, and y is 2 in both.
    for (uint8_t space : {0, 1}) {
        Rig rig;
        rig.Local(1).r[3] = Vec4_Set(1, 0, 0, 1);
        rig.Local(2).r[3] = Vec4_Set(0, 2, 0, 1);
        NodeRecord& r = rig.Record(kAnmRigTransformAttr);
        Put<int16_t>(r.bytes, 280, 2);
        // Offset 320 turns translation on. The scale flag is left unset, so output 6 must show the
        // neutral 1 and not a value taken from the matrix.
        Put<uint8_t>(r.bytes, 320, 1);
        Put<uint8_t>(r.bytes, 323, space);
        rig.Make(r);
        rig.Build()->Evaluate();
        EXPECT_EQ(rig.OutputOf(0, 0), space == 1 ? 1.0f : 0.0f);
        EXPECT_EQ(rig.OutputOf(0, 1), 2.0f);
        EXPECT_EQ(rig.OutputOf(0, 6), 1.0f) << "scale flag off";
    }
}

// A transform driver of joint 2 over nine channels per transform.
struct DriverRig {
    explicit DriverRig(int32_t transforms, int16_t joint = 2, bool bindFirst = true) {
        // Channels 1 to 27 hold three transforms of nine values each. The last three of every nine
        // are scales and start at 1, so each transform begins as the identity and a test only sets
        // what it wants to move.
        for (int k = 0; k < 27; ++k) rig.Channel(uint32_t(1 + k), k % 9 >= 6 ? 1.0f : 0.0f);
        NodeRecord& r = rig.Record(kAnmRigTransformDriver);
        // Without bindFirst, slot 0 names 0xDEAD, which no channel here has, so that input stays
        // unresolved while the other 26 are bound.
        for (int k = 0; k < 27; ++k) SetPlug(r.bytes, k, bindFirst || k != 0 ? uint32_t(1 + k) : 0xDEADu);
        Put<int32_t>(r.bytes, 880, 1);
        Put<int32_t>(r.bytes, 884, 1);
        Put<int32_t>(r.bytes, 888, 1);
        Put<int32_t>(r.bytes, 892, transforms);
        Put<int16_t>(r.bytes, 904, joint);
        rig.Make(r);
        rig.Build();
        // The stamp is set after Build, so a later change from UINT64_MAX can only come from what
        // the test does next.
        rig.skeleton.worldStamp = UINT64_MAX;
    }
    Rig rig;
};

TEST(RigNodes, TransformDriverWritesTheJointAndMarksTheSkeleton) {
    DriverRig d(0); // a count of 0 applies one transform
    d.rig.SetChannel(1, 5.0f);
    d.rig.SetChannel(10, 7.0f); // the second transform's x: not applied
    d.rig.graph->Evaluate();
    EXPECT_EQ(Vec4_GetX(d.rig.Local(2).r[3]), 5.0f);
    EXPECT_NE(d.rig.skeleton.worldStamp.load(), UINT64_MAX);

    DriverRig two(2); // M1 × M0: both translations add
    two.rig.SetChannel(1, 5.0f);
    two.rig.SetChannel(10, 7.0f);
    two.rig.graph->Evaluate();
    EXPECT_EQ(Vec4_GetX(two.rig.Local(2).r[3]), 12.0f);
}

TEST(RigNodes, TransformDriverWithoutItsJointOrFirstInputWritesNothing) {
    // Joint 40 is past the skeleton's end, -3 is negative, and the last case has a valid joint but
    // an unresolved first input.
    for (auto [joint, bindFirst] : {std::pair<int16_t, bool>{40, true}, {-3, true}, {2, false}}) {
        DriverRig d(1, joint, bindFirst);
        d.rig.SetVisibility(1, 0);
        d.rig.SetVisibility(2, 0);
        d.rig.SetVisibility(3, 0);
        d.rig.skeleton.flags = 0;
        // Channel 2 is the y translation, which is bound in all three cases, so a driver that
        // wrote anyway would show up in the joint's y.
        d.rig.SetChannel(2, 5.0f);
        d.rig.graph->Evaluate();
        EXPECT_EQ(Vec4_GetY(d.rig.Local(2).r[3]), 0.0f) << joint;
        EXPECT_EQ(d.rig.skeleton.worldStamp.load(), UINT64_MAX)
            << "nothing changed: the cache is untouched " << joint;
    }
}

TEST(RigNodes, RigNodesOwnTheirRecordsFirstByte) {
    Rig rig;
    NodeRecord& r = rig.Record(kAnmRigDriverBank);
    dc::ClientBase* n = rig.Make(r);
    // CreateData comes first because the address checks below need the start of the node's own
    // data. The owned range is half open: 1168 bytes, with offset 1167 inside and 1168 outside.
    ASSERT_TRUE(n->CreateData(dc::ValueRecordOf("num_inputs", 3)));
    const auto* start = static_cast<const uint8_t*>(n->GetData());
    EXPECT_EQ(anmRigNode_Common(n)->num_inputs, 3);
    EXPECT_TRUE(n->OwnsAddress(start));
    EXPECT_TRUE(n->OwnsAddress(start + 1167));
    EXPECT_FALSE(n->OwnsAddress(start + 1168));
    EXPECT_FALSE(n->OwnsAddress(start - 1));
}

TEST(RigNodes, HostileCountsJointsAndModesStayInsideTheirRecords) {
    Rig rig;
    const int kinds[] = {100, 101, 102, 103, 104, 105, 106, 107, 108};
    for (int kind : kinds) {
        NodeRecord& r = rig.Record(kind);
        // The input count is far above the 32 slots that the largest kind has, and the output
        // count is negative, so both ends of the clamping are exercised.
        SetCounts(r.bytes, 100000, -7);
        Put<int16_t>(r.bytes, 280, 30000); // joint refs of the 272-based kinds
        Put<uint8_t>(r.bytes, 288, 9);     // pose reader axis
        Put<uint32_t>(r.bytes, 292, 77);   // its curve
        Put<uint8_t>(r.bytes, 276, 200);   // trigger mode
        // The transform driver keeps its joint and transform count at offsets of its own, so it
        // needs separate bad values.
        if (kind == kAnmRigTransformDriver) {
            Put<int32_t>(r.bytes, 892, 1 << 30);
            Put<int16_t>(r.bytes, 904, -200);
        }
        if (kind == kAnmRigRbf) Put<int32_t>(r.bytes, 1164, 1 << 30);
        ASSERT_NE(rig.Make(r), nullptr) << kind;
    }
    NodeRecord& shortRecord = rig.Record(kAnmRigRbf);
    dc::InitTypeParm(&shortRecord.parm, 2, "short", shortRecord.bytes, anmRigKind_SchemaIndex(kAnmRigRbf));
    // The size is lowered after InitTypeParm so that the record claims 272 bytes while keeping the
    // RBF schema. Creation must then return null, and the graph must still build from the nodes
    // made before.
    shortRecord.parm.dataSize = 272;
    EXPECT_EQ(anmRigNode_Create(&shortRecord.parm, nullptr), nullptr) << "a record shorter than its type";
    anmRigGraph* g = rig.Build();
    ASSERT_NE(g, nullptr);
    g->Evaluate();
    for (float v : rig.values) EXPECT_TRUE(std::isfinite(v));
}

} // namespace
