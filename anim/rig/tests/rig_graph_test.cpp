// The rig graph: sorting, name binding, remaps, sizing and model matrices; the radial-basis
// node over its samples; material drivers and their list.
#include "anim/rig/tests/rig_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace rigtest;

// A driver bank copying the value named `input` to output 0 named `output`.
NodeRecord& Copier(Rig& rig, uint32_t input, uint32_t output) {
    // The reference stays valid while more records are added, because the rig holds each record
    // through its own heap allocation.
    NodeRecord& r = rig.Record(kAnmRigDriverBank);
    SetPlug(r.bytes, 0, input);
    SetCounts(r.bytes, 1, 1);
    // Each of the 32 slots gets its own name although only one output is counted: slot k is output
    // + (k << 16), so for output 20 slot 1 is 0x10014. Left at zero, slots 1 to 31 would share the
    // name 0, which one of the tests below looks up.
    for (int k = 0; k < 32; ++k) SetOutputName(r.bytes, r.kind, k, output + (uint32_t(k) << 16));
    return r;
}

TEST(RigGraph, NodesRunAfterTheNodesTheyLinkTo) {
    Rig rig;
    rig.Channel(1, 3.0f);
    NodeRecord& b = Copier(rig, 20, 30); // reads A's output
    NodeRecord& a = Copier(rig, 1, 20);
    NodeRecord& stray = Copier(rig, 1, 40);
    int outside = 0;
    dc::ClientBase* nb = rig.Make(b);
    dc::ClientBase* na = rig.Make(a);
    rig.Make(stray, {{0, &outside}}); // a link to no node of the graph orders nothing
    // B is made first, so its link to A is set once A exists.
    nb->links[0] = na;
    anmRigGraph* g = rig.Build();
    // A comes first although B was made first, so the link decides the order and not the creation
    // order.
    EXPECT_EQ(g->Node(0), na);
    EXPECT_EQ(g->Node(1), nb);
    g->Evaluate();
    EXPECT_EQ(rig.Output(30), 3.0f) << "B reads A's value of the same frame";
    EXPECT_EQ(rig.Output(40), 3.0f);
}

TEST(RigGraph, ACycleIsBrokenWhereTheWalkMeetsIt) {
    Rig rig;
    NodeRecord& a = Copier(rig, 2, 1);
    NodeRecord& b = Copier(rig, 1, 2);
    dc::ClientBase* na = rig.Make(a);
    dc::ClientBase* nb = rig.Make(b, {{0, na}});
    // The second half of the loop can only be set here, since neither client exists before its own
    // Make. The walk starts at A, follows its link to B and finds A already being visited, so B is
    // finished first and A second.
    na->links[0] = nb;
    anmRigGraph* g = rig.Build();
    EXPECT_EQ(g->Node(0), nb);
    EXPECT_EQ(g->Node(1), na);
}

TEST(RigGraph, InputsBindToChannelsBeforeOutputsOfTheSameName) {
    Rig rig;
    rig.Channel(7, 2.0f);
    rig.Make(Copier(rig, 9, 7)); // an output named like the channel
    rig.Make(Copier(rig, 7, 8));
    rig.Make(Copier(rig, 12345, 10)); // a name nobody has: reads 0
    anmRigGraph* g = rig.Build();
    // With one channel at index 0, index 1 is the first bank's output 0. That bank's own input,
    // name 9, is unbound, so the evaluation writes 0 there. Reading 2 below therefore rules out
    // both the stale 99 and the fresh 0.
    rig.values[1] = 99.0f; // output 0 (named 7) before the evaluation
    g->Evaluate();
    EXPECT_EQ(rig.Output(8), 2.0f);
    EXPECT_EQ(rig.Output(10), 0.0f);
    // Node 2 is the third bank, since unlinked nodes keep their creation order. An unbound input
    // has the index -1 and reads as 0.
    EXPECT_EQ(g->ValueIndex(uint32_t(g->InputBase(2))), -1);
}

TEST(RigGraph, NameZeroIsTheLastOutputOfThatName) {
    Rig rig;
    rig.Channel(1, 4.0f);
    rig.Channel(2, 6.0f);
    rig.Make(Copier(rig, 1, 0));
    rig.Make(Copier(rig, 2, 0));
    rig.Make(Copier(rig, 0, 50));
    anmRigGraph* g = rig.Build();
    g->Evaluate();
    // Channels take values 0 and 1 and the outputs follow them, 32 slots per bank, so the second
    // bank starts at 2 + 32 = 34.
    EXPECT_EQ(g->FindOutputValue(0), 2 + 32) << "the second bank's output 0 (after 32 slots)";
    EXPECT_EQ(rig.Output(50), 6.0f);
}

TEST(RigGraph, OutputDictionaryIsSizedAtSevenTenths) {
    // The capacity is outputs / 0.7 with the fraction dropped: 32 / 0.7 = 45.7 gives 45, and 1000
    // / 0.7 = 1428.6 gives 1428.
    struct Case {
        uint32_t outputs, capacity;
    } cases[] = {{0, 0}, {1, 1}, {7, 10}, {32, 45}, {1000, 1428}};
    for (const Case& c : cases)
        EXPECT_EQ(anmRigGraph::DictionaryCapacity(c.outputs), c.capacity) << c.outputs;
    Rig rig;
    rig.Make(rig.Record(kAnmRigTransformDriver)); // no output has a name
    anmRigGraph* g = rig.Build();
    // The size follows the count of output slots, not of names: nine slots give 9 / 0.7 = 12.9, so
    // 12, and one more makes 13.
    EXPECT_EQ(g->OutputDictionary().SlotCount(), anmRigGraph::DictionaryCapacity(9) + 1);
    // Two rigs alive at once nest their allocation scopes. As locals they are destroyed in reverse
    // order, so the inner scope is popped first.
    Rig none;
    anmRigGraph* empty = none.Build();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->OutputDictionary().SlotCount(), 1u) << "a rig without outputs has one slot";
}

TEST(RigGraph, RemapsScaleAndSwapReversedBounds) {
    // For 0..1 to 10..20 the scale is 10 / 1.0001, so 0.5 gives 14.9995. An input of 2 is clamped
    // to 1 and -3 to 0, where only the base 10 remains. The last case has reversed bounds: its
    // scale is 1 / -0.9999, and since that sign survives the swap to 0..1, 0.25 gives about -0.25.
    struct Case {
        float fromMin, fromMax, toMin, toMax, x, expected;
    } cases[] = {
        {0, 1, 10, 20, 0.5f, 0.5f * 10.0f / 1.0001f + 10.0f},
        {0, 1, 10, 20, 2.0f, 1.0f * 10.0f / 1.0001f + 10.0f},
        {0, 1, 10, 20, -3.0f, 10.0f},
        {1, 0, 0, 1, 0.25f, 0.25f * (1.0f / -0.9999f)},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.Channel(1, c.x);
        NodeRecord& r = Copier(rig, 1, 2);
        SetPlug(r.bytes, 0, 1, true, c.fromMin, c.fromMax, c.toMin, c.toMax);
        rig.Make(r);
        anmRigGraph* g = rig.Build();
        g->Evaluate();
        EXPECT_NEAR(rig.Output(2), c.expected, 1e-4f) << c.fromMin << " " << c.x;
        // The swap happens at the first read, so this check has to follow Evaluate.
        EXPECT_LE(g->remaps[0].lower, g->remaps[0].upper) << "swapped in place";
    }
}

TEST(RigGraph, RemapsPastTheTableBindWithoutRemap) {
    Rig rig;
    rig.Channel(1, 0.5f);
    for (int n = 0; n < 33; ++n) { // 33 × 32 = 1056 remapped inputs
        NodeRecord& r = rig.Record(kAnmRigDriverBank);
        for (int k = 0; k < 32; ++k) SetPlug(r.bytes, k, 1, true, 0, 1, 10, 20);
        rig.Make(r);
    }
    anmRigGraph* g = rig.Build();
    g->Evaluate();
    EXPECT_EQ(g->remapCount, kAnmRigMaxRemaps);
    // Node 31's input 31 is number 32 × 32 = 1024, the last that gets a remap. Outputs are read by
    // node and slot here because these banks leave their outputs unnamed.
    EXPECT_NEAR(rig.OutputOf(31, 31), 14.9995f, 1e-3f);
    EXPECT_EQ(rig.OutputOf(32, 0), 0.5f) << "the 1025th input reads its value as it is";
}

TEST(RigGraph, HiddenJointsAreFilledAndOnlyComputedOnesMarkTheSkeleton) {
    Rig rig(3);
    rig.Local(1).r[3] = Vec4_Set(0, 1, 0, 1);
    rig.Local(2).r[3] = Vec4_Set(0, 2, 0, 1);
    // The fixture sets kAnmSkeletonAllJoints by default; it is cleared so that the visibility
    // bytes decide which joints count as computed.
    rig.skeleton.flags = 0;
    rig.SetVisibility(1, 0);
    rig.SetVisibility(2, 0);
    NodeRecord& r = rig.Record(kAnmRigTransformAttr);
    Put<int16_t>(r.bytes, 280, 2);
    Put<uint8_t>(r.bytes, 320, 1);
    Put<uint8_t>(r.bytes, 323, 1);
    rig.Make(r);
    anmRigGraph* g = rig.Build();
    // The marker is set after Build so that only the evaluation can change it. Output 1 is the y
    // translation, which sums the chain: 2 from joint 2 and 1 from joint 1.
    rig.skeleton.worldStamp = UINT64_MAX;
    g->Evaluate();
    EXPECT_EQ(rig.OutputOf(0, 1), 3.0f) << "a hidden joint's model matrix is local × parent";
    EXPECT_EQ(rig.skeleton.worldStamp.load(), UINT64_MAX);
    rig.SetVisibility(2, 0x43);
    g->Evaluate();
    EXPECT_NE(rig.skeleton.worldStamp.load(), UINT64_MAX);
}

// --- radial basis ------------------------------------------------------------------------------

struct Sample {
    float position;
    std::vector<float> targets;
    float width = 1.0f;
    uint8_t kernel = 0;
    bool isBase = false;
};

// A radial-basis node of one input (channel 1) and `outputs` outputs over the samples.
struct RbfRig {
    RbfRig(const std::vector<Sample>& samples, int32_t outputs, int32_t useSamples = -1) {
        rig.Channel(1, 0.0f);
        std::vector<std::pair<uint32_t, const void*>> links;
        for (size_t i = 0; i < samples.size(); ++i) {
            NodeRecord& s = rig.Record(kAnmRigBlendSample);
            Put<uint8_t>(s.bytes, 272, samples[i].kernel);
            Put<uint8_t>(s.bytes, 273, samples[i].isBase ? 1 : 0);
            // At most 32 targets fit: target 32 would land on offset 276 + 128 = 404, where the
            // width is written next.
            for (size_t k = 0; k < samples[i].targets.size(); ++k)
                Put<float>(s.bytes, 276 + 4 * k, samples[i].targets[k]);
            Put<float>(s.bytes, 404, samples[i].width);
            Put<float>(s.bytes, 408, samples[i].position);
            // Slots 0 to 31 belong to the input plugs, so sample i is linked at 32 + i. The
            // samples are made before the node because their clients must exist to be linked.
            links.push_back({uint32_t(32 + i), rig.Make(s)});
        }
        NodeRecord& r = rig.Record(kAnmRigRbf);
        SetPlug(r.bytes, 0, 1);
        SetCounts(r.bytes, 1, outputs);
        // The record's sample count can differ from the number of links, which lets a test stop
        // the scan early or announce samples that are not there.
        Put<int32_t>(r.bytes, 1164, useSamples >= 0 ? useSamples : int32_t(samples.size()));
        node = static_cast<anmRBFNode*>(rig.Make(r, links));
        rig.Build();
        // Sorting puts the linked samples ahead of the node, so its index is looked up after
        // Build.
        index = rig.graph->IndexOf(node);
    }
    std::vector<float> At(float x) {
        rig.SetChannel(1, x);
        rig.graph->Evaluate();
        std::vector<float> out;
        for (int k = 0; k < anmRigNode_Common(node)->num_outputs; ++k) out.push_back(rig.OutputOf(index, k));
        return out;
    }
    Rig rig;
    anmRBFNode* node;
    int32_t index;
};

void ExpectNear(const std::vector<float>& got, const std::vector<float>& expected, float tolerance,
                const char* what) {
    // A failed ASSERT leaves only this helper, not the calling test, but it keeps the loop from
    // reading past the shorter vector.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t k = 0; k < got.size(); ++k)
        EXPECT_NEAR(got[k], expected[k], tolerance) << what << " output " << k;
}

TEST(RigRbf, SamplesReproduceTheirTargetsAtTheirPositions) {
    RbfRig one({{0.5f, {3, 4}}}, 2);
    ExpectNear(one.At(0.5f), {3, 4}, 1e-4f, "one sample");
    RbfRig two({{0.0f, {1, 0}, 1.0f}, {1.0f, {0, 1}, 1.0f}}, 2);
    ExpectNear(two.At(0.0f), {1, 0}, 2e-3f, "first of two");
    ExpectNear(two.At(1.0f), {0, 1}, 2e-3f, "second of two");
    EXPECT_FALSE(two.node->interpolator.dirty) << "solved once, then only evaluated";
    EXPECT_EQ(two.node->interpolator.count, 2u);
}

TEST(RigRbf, BaseValuesComeFromTheBaseSampleOrTheAttributeDefaults) {
    RbfRig baseOnly({{0.0f, {5, 6, 7}, 1.0f, 0, true}}, 3);
    ExpectNear(baseOnly.At(0.3f), {5, 6, 7}, 0, "a base sample alone");
    ExpectNear(baseOnly.At(-40.0f), {5, 6, 7}, 0, "whatever the input");
    for (uint8_t kernel : {2, 3}) {
        // At distance 5 with width 1 these kernels contribute exactly nothing, hence the zero
        // tolerance. What is left are the defaults: 0 for translation and rotation, 1 for the
        // scale outputs 6 to 8.
        RbfRig far({{0.0f, {9, 9, 9, 9, 9, 9, 9, 9, 9}, 1.0f, kernel}}, 9);
        ExpectNear(far.At(5.0f), {0, 0, 0, 0, 0, 0, 1, 1, 1}, 0, "beyond the width");
    }
    // Two examples then a base sample: the scan stops after two, the defaults stand.
    RbfRig stop({{0.0f, {1, 1, 1, 1, 1, 1, 1}},
                 {1.0f, {2, 2, 2, 2, 2, 2, 2}},
                 {0.0f, {8, 8, 8, 8, 8, 8, 8}, 1, 0, true}},
                7, 2);
    EXPECT_EQ(stop.node->hasBase, 0);
    // An 8 in either slot would mean that the third sample had been read despite the count of 2.
    EXPECT_EQ(stop.node->base[6], 1.0f);
    EXPECT_EQ(stop.node->base[5], 0.0f);
}

TEST(RigRbf, UnusableSamplesAreLeftOut) {
    // A zero width would divide by zero; kernel 7 reads as kernel 0; no samples: base values.
    RbfRig zero({{0.0f, {4}, 0.0f}, {1.0f, {2}, 1.0f}}, 1);
    EXPECT_EQ(zero.node->interpolator.count, 1u);
    ExpectNear(zero.At(1.0f), {2}, 1e-4f, "the sample that stays");
    RbfRig odd({{0.0f, {4}, 1.0f, 7}, {0.7f, {2}, 1.0f, 0}}, 1);
    RbfRig plain({{0.0f, {4}, 1.0f, 0}, {0.7f, {2}, 1.0f, 0}}, 1);
    EXPECT_EQ(odd.At(0.3f), plain.At(0.3f));
    // The record announces five samples while every sample link is null.
    RbfRig none({}, 2, 5);
    ExpectNear(none.At(0.0f), {0, 0}, 0, "no sample link");
}

// --- material drivers --------------------------------------------------------------------------

TEST(RigMaterial, IdsComeFromTwoHexNumbers) {
    // A part that cannot be read is 0 and ends the reading: "7" fills only the high half, and
    // "zz-1" gives 0 rather than 1.
    struct Case {
        const char* text;
        uint64_t id;
    } cases[] = {{"12-34", (0x12ull << 32) | 0x34},
                 {"ab-FF", (0xABull << 32) | 0xFF},
                 {"7", 0x7ull << 32},
                 {"zz-1", 0},
                 {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(anmMaterialDriver_ParseId(c.text, 64), c.id) << c.text;
    const char unterminated[5] = {'1', '2', '-', '3', '4'};
    EXPECT_EQ(anmMaterialDriver_ParseId(unterminated, 5), 0u);
    EXPECT_EQ(anmMaterialDriver_ParseId(nullptr, 5), 0u);
}

struct MaterialRig {
    NodeRecord& Driver(const char* guid, int32_t layer, float first) {
        NodeRecord& r = rig.Record(kAnmRigMaterialDriver);
        std::strcpy(reinterpret_cast<char*>(r.bytes + 1200), guid);
        Put<const char*>(r.bytes, 1176, reinterpret_cast<const char*>(r.bytes + 1200));
        Put<int32_t>(r.bytes, 1184, layer);
        // Make adds these bytes to the parm's length, so the text at offset 1200 counts as part of
        // the record. Without them the id would be 0.
        r.textBytes = 64;
        rig.Channel(uint32_t(100 + channel), first);
        SetPlug(r.bytes, 0, uint32_t(100 + channel));
        // A fresh channel name per driver keeps each driver's first input separate from the
        // others.
        ++channel;
        SetCounts(r.bytes, 3, 3);
        return r;
    }
    Rig rig;
    int channel = 0;
};

TEST(RigMaterial, DriversListInOrderAndTheLaterWins) {
    MaterialRig m;
    auto* a = static_cast<anmMaterialDriver*>(m.rig.Make(m.Driver("12-34", 2, 5.0f)));
    auto* b = static_cast<anmMaterialDriver*>(m.rig.Make(m.Driver("12-34", 2, 9.0f)));
    anmRigGraph* g = m.rig.Build();
    g->Evaluate();
    EXPECT_EQ(a->materialId, (0x12ull << 32) | 0x34);
    ASSERT_EQ(g->materialDriverCount, 2);
    float block[128];
    for (float& f : block) f = -1.0f;
    for (int32_t i = 0; i < g->materialDriverCount; ++i)
        g->materialDrivers[i]->ApplyToMaterial(block, 128, *g, g->materialDriverNodes[i]);
    EXPECT_EQ(block[63], -1.0f);
    EXPECT_EQ(block[64], 9.0f) << "the later driver of the same layer wins";
    EXPECT_EQ(block[65], 0.0f) << "unbound inputs still give values";
    // All 32 outputs are copied, not just the three counted ones, so layer 2 covers floats 64 to
    // 95 and its neighbours 63 and 96 keep -1.
    EXPECT_EQ(block[95], 0.0f);
    EXPECT_EQ(block[96], -1.0f);
    EXPECT_EQ(b->materialId, (0x12ull << 32) | 0x34);
    for (float& f : block) f = -1.0f;
    // Layer 2 would end at float 96, past the 90 given, and the layer is dropped whole rather than
    // cut short.
    a->ApplyToMaterial(block, 90, *g, 0);
    EXPECT_EQ(block[64], -1.0f) << "a layer past the block is not written";
}

// What a draw of the material reads: only the drivers naming its key, in list order.
TEST(RigMaterial, TheDrawReadTakesTheDriversOfItsMaterialInListOrder) {
    MaterialRig m;
    m.rig.Make(m.Driver("12-34", 0, 5.0f));
    m.rig.Make(m.Driver("56-78", 1, 7.0f));
    m.rig.Make(m.Driver("12-34", 0, 9.0f));
    m.rig.Make(m.Driver("12-34", 3, 4.0f)); // past a 96-float block
    anmRigGraph* g = m.rig.Build();
    g->Evaluate();
    ASSERT_EQ(g->materialDriverCount, 4);
    float block[96];
    for (float& f : block) f = -1.0f;
    anmRigGraph_ApplyMaterialDrivers(g, (0x12ull << 32) | 0x34, block, 96);
    EXPECT_EQ(block[0], 9.0f) << "the later driver of the layer wins";
    EXPECT_EQ(block[1], 0.0f);
    EXPECT_EQ(block[32], -1.0f) << "another material's driver";
    EXPECT_EQ(block[95], -1.0f);
    // The block is not cleared between calls, so layer 0 keeps the 9 from the first material.
    anmRigGraph_ApplyMaterialDrivers(g, (0x56ull << 32) | 0x78, block, 96);
    EXPECT_EQ(block[32], 7.0f);
    EXPECT_EQ(block[0], 9.0f);
    anmRigGraph_ApplyMaterialDrivers(g, 0x99, block, 96);
    // A null graph is accepted and leaves the block as it was.
    anmRigGraph_ApplyMaterialDrivers(nullptr, 0x99, block, 96);
    EXPECT_EQ(block[64], -1.0f) << "no driver names the key";
}

TEST(RigMaterial, ATextOutsideTheRecordGivesIdZero) {
    MaterialRig m;
    static const char elsewhere[] = "12-34";
    NodeRecord& r = m.Driver("", 0, 1.0f);
    // The text itself is well formed and gives a nonzero id elsewhere, so the zero comes from
    // where the pointer leads.
    Put<const char*>(r.bytes, 1176, elsewhere);
    auto* d = static_cast<anmMaterialDriver*>(m.rig.Make(r));
    // The id is already set when the client is made; no graph is built here.
    EXPECT_EQ(d->materialId, 0u);
}

TEST(RigMaterial, TheListHoldsEighteen) {
    MaterialRig m;
    for (int i = 0; i < 20; ++i) m.rig.Make(m.Driver("1-1", 0, float(i)));
    anmRigGraph* g = m.rig.Build();
    g->Evaluate();
    EXPECT_EQ(g->materialDriverCount, 18);
    // Without links the nodes keep their creation order, so node 19 is the twentieth driver, fed
    // by the channel value 19.
    EXPECT_EQ(m.rig.OutputOf(19, 0), 19.0f) << "an unlisted driver still evaluates";
}

} // namespace
