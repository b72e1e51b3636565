/*
 * Checks a script node that copies height, transition distance and amount from its data into one
 * of the global wetness sets, or writes zeros there when its skeleton or joint is hidden. The
 * fixture's sources and hooks read g_knobs each time they are called, so a test changes a knob and
 * the next update sees it. Creating a node runs its first update, which means knobs and sets have
 * to be prepared before Node() is called. The last test uses the sets without the node or the
 * fixture.
 */
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/go_script.h"
#include "gameobjects/object_seams.h"
#include "render/fx/fx_wetness.h"
#include "resources/name_registry.h"
#include "script/nodes/wetness_node.h"
#include "script/script_node.h"
#include "testsupport/hash_id_nodes.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr Guid kHero{1, 2, 3, 4};
constexpr Guid kOther{1, 2, 3, 5}; // differs in the last word only
// Nine occurs neither in the node's data nor in the zeros of a hidden joint, so a set still equal
// to this was not written.
constexpr fxWetnessParams kStale{9.0f, 9.0f, 9.0f};

// The defaults describe an update that goes through: not halted, the skeleton shown, and joint
// bits 0x43, which include both 0x40 and 0x01. With the zero reference and the switch off, a
// nonzero id lands in set 1.
struct Knobs {
    Guid reference{};
    bool wetnessSwitch = false;
    bool halted = false;
    bool skeletonHidden = false;
    uint8_t jointBits = 0x43;
};
Knobs g_knobs;

class WetnessNodeTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::StartSmallMemory();
        testsupport::StartHashIdNodePool();
        ASSERT_NE(NameRegistry_CreatePermanent(), nullptr);
        ASSERT_TRUE(SCR_AutomaticWetnessFromHeight_Register());
        g_knobs = Knobs{};
        // Static because its address is handed over: the table stays valid after SetUp returns,
        // however the installer keeps it.
        static const WetnessNodeSources sources{[] { return g_knobs.halted; },
                                                [] { return g_knobs.reference; },
                                                [] { return g_knobs.wetnessSwitch; }};
        WetnessNode_InstallSources(&sources);
        goObjectSeamHooks hooks{};
        hooks.skeletonHidden = [](const anmSkeleton*) { return g_knobs.skeletonHidden; };
        // Joint 2 carries the knob's bits; any other joint is shown.
        hooks.jointVisibility = [](const anmSkeleton*, int32_t joint) {
            return joint == 2 ? g_knobs.jointBits : uint8_t{0x43};
        };
        goObjectSeams_Install(&hooks);
        for (int32_t i = 0; i < kWetnessSetCount; ++i) *fxWetness_Set(i) = kStale;
    }
    void TearDown() override {
        // Nodes were built on the objects, so they are destroyed first, while the objects, hooks
        // and sources they may use are still in place.
        nodes_.clear();
        objects_.clear();
        goObjectSeams_Install(nullptr);
        WetnessNode_InstallSources(nullptr);
        fxWetness_Reset();
        Registry_DestroyEntries();
        NameRegistry_DestroyPermanent();
    }
    // Each object is built from the one record_, which as a fixture member outlives them; a test
    // that needs differing records cannot use this helper as it stands.
    goGameObject* Object(const Guid& id, uint32_t state = 0) {
        record_.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        record_.placement[0] = record_.placement[4] = record_.placement[8] = 1.0f;
        objects_.push_back(std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&record_),
                                                          nullptr, nullptr));
        goGameObject* object = objects_.back().get();
        object->id = id;
        object->state = state;
        // The hooks ignore the skeleton they are given, so only its being non-null matters. It
        // points at a plain word and must not be read as a real skeleton.
        object->skeleton = reinterpret_cast<anmSkeleton*>(&skeletonStandIn_);
        return object;
    }
    // A node of the registered type on the object, made as the script server makes it.
    goScript* Node(goGameObject* object, uint16_t joint = 2, uint16_t flags = kScriptNodeActive) {
        const goScriptDesc* type = goScriptDesc_Find("scr_automaticwetnessfromheight");
        EXPECT_NE(type, nullptr) << "registered under its no-case name";
        if (type == nullptr) return nullptr;
        goScriptParm parm{};
        goScriptParm::InitDefault(&parm, nullptr);
        parm.desc = *type;
        parm.flags = flags | kGoScriptKeepCallerData;
        parm.value16 = joint;
        parm.data = &data_;
        parm.dataSize = sizeof data_;
        // The constructor is where the first update runs, so whatever it should see has to be set
        // by now.
        nodes_.push_back(std::make_unique<goScript>(&parm, object));
        return nodes_.back().get();
    }
    static fxWetnessParams Set(int32_t i) { return *fxWetness_Set(i); }

    AutomaticWetnessFromHeight data_{1.5f, 0.25f, 0.75f};
    goInstanceRecord record_{};
    uint64_t skeletonStandIn_ = 0;
    std::vector<std::unique_ptr<goGameObject>> objects_;
    std::vector<std::unique_ptr<goScript>> nodes_;
};

void ExpectSet(const fxWetnessParams& got, const fxWetnessParams& want, const char* what) {
    // Exact comparison is right here because the values are copied, not computed.
    EXPECT_EQ(got.height, want.height) << what;
    EXPECT_EQ(got.transitionDistance, want.transitionDistance) << what;
    EXPECT_EQ(got.amount, want.amount) << what;
}

// A set is written exactly when "is the reference object" equals the switch, and the switch picks
// which: on gives set 0, off gives set 1. kOther shares three words with kHero, so a comparison
// that skipped the last word would fail two of the cases.
TEST_F(WetnessNodeTest, TheIdentityAndTheSwitchChooseTheSetOrNone) {
    const fxWetnessParams written{1.5f, 0.25f, 0.75f};
    struct Case {
        const char* name;
        Guid object;
        bool wetnessSwitch;
        // An index of -1 matches no set in the checking loop, so each set is then expected to be
        // stale.
        int32_t written; // -1: none
    };
    const Case cases[] = {
        {"the reference object, switch off: no update", kHero, false, -1},
        {"another object, switch off: the second set", kOther, false, 1},
        {"the reference object, switch on: the first set", kHero, true, 0},
        {"another object, switch on: no update", kOther, true, -1},
    };
    for (const Case& c : cases) {
        for (int32_t i = 0; i < kWetnessSetCount; ++i) *fxWetness_Set(i) = kStale;
        g_knobs.reference = kHero;
        g_knobs.wetnessSwitch = c.wetnessSwitch;
        Node(Object(c.object)); // its creation runs the first update
        for (int32_t i = 0; i < kWetnessSetCount; ++i)
            ExpectSet(Set(i), i == c.written ? written : kStale, c.name);
    }
}

// A hidden joint is still an update: zeros replace the old values, unlike the halted and disabled
// cases, which leave the set alone.
TEST_F(WetnessNodeTest, AHiddenSkeletonOrJointWritesZeros) {
    struct Case {
        const char* name;
        bool skeletonHidden;
        uint8_t jointBits;
        uint16_t joint;
    };
    // Both bits are needed. 0x03 has 0x01 without 0x40, and 0x42 has 0x40 without 0x01, so a test
    // for either bit alone would let one of them through.
    const Case cases[] = {
        {"hidden skeleton", true, 0x43, 2},
        {"joint lacks 0x40", false, 0x03, 2},
        {"joint lacks 0x01", false, 0x42, 2},
    };
    for (const Case& c : cases) {
        *fxWetness_Set(1) = kStale;
        g_knobs.skeletonHidden = c.skeletonHidden;
        g_knobs.jointBits = c.jointBits;
        Node(Object(kOther), c.joint);
        ExpectSet(Set(1), fxWetnessParams{}, c.name);
    }
    // The bits are read from the node's own joint.
    *fxWetness_Set(1) = kStale;
    // Clears what the last case left behind. Joint 2 now has no bits, but the hook answers 0x43
    // for joint 5, so the data's amount of 0.75 must arrive.
    g_knobs = Knobs{};
    g_knobs.jointBits = 0;
    Node(Object(kOther), 5);
    EXPECT_EQ(Set(1).amount, 0.75f);
    // No skeleton at all shows no joint either.
    *fxWetness_Set(1) = kStale;
    goGameObject* bare = Object(kOther);
    bare->skeleton = nullptr;
    Node(bare);
    ExpectSet(Set(1), fxWetnessParams{}, "no skeleton");
}

TEST_F(WetnessNodeTest, WhatStopsTheUpdate) {
    // Halted: the update runs each frame but writes nothing until the halt ends.
    g_knobs.halted = true;
    // The halt is tested inside the update, not when the node is made, so the function is
    // installed even now and the same node starts writing once the halt ends.
    goScript* node = Node(Object(kOther));
    ASSERT_EQ(node->desc.onUpdate, &SCR_AutomaticWetnessFromHeight_Execute);
    node->desc.onUpdate(node);
    ExpectSet(Set(1), kStale, "halted");
    g_knobs.halted = false;
    node->desc.onUpdate(node);
    EXPECT_EQ(Set(1).height, 1.5f);

    // An object of state 2 or 3, or a node not enabled: no update installed, none run.
    for (const uint32_t state : {2u, 3u}) {
        *fxWetness_Set(1) = kStale;
        goScript* going = Node(Object(kOther, state));
        EXPECT_EQ(going->desc.onUpdate, nullptr) << state;
        ExpectSet(Set(1), kStale, "an object going away");
    }
    *fxWetness_Set(1) = kStale;
    goScript* idle = Node(Object(kOther), 2, kGoScriptNoUpdates);
    EXPECT_EQ(idle->desc.onUpdate, nullptr);
    ExpectSet(Set(1), kStale, "not enabled");

    // Finished: the update is installed for later frames, but creation does not run it.
    *fxWetness_Set(1) = kStale;
    goScript* finished = Node(Object(kOther), 2, kScriptNodeActive | kScriptNodeFinished);
    EXPECT_EQ(finished->desc.onUpdate, &SCR_AutomaticWetnessFromHeight_Execute);
    ExpectSet(Set(1), kStale, "finished");
}

TEST_F(WetnessNodeTest, ThePlaceholderComesAndGoesWithTheNode) {
    goScript* node = Node(Object(kOther));
    EXPECT_NE(node->instance, nullptr);
    EXPECT_EQ(node->desc.onDestroy, &SCR_AutomaticWetnessFromHeight_Destroy);
    SCR_AutomaticWetnessFromHeight_Destroy(node);
    EXPECT_EQ(node->instance, nullptr);
    SCR_AutomaticWetnessFromHeight_Destroy(node); // twice is harmless
    // A data block shorter than the record writes nothing.
    *fxWetness_Set(1) = kStale;
    // Made with full-size data, so its creation writes set 1 and the set has to be made stale
    // again afterwards. The size is then cut to 8 bytes, room for only two of the three floats,
    // and not even those two may be written.
    goScript* shortNode = Node(Object(kOther));
    *fxWetness_Set(1) = kStale;
    shortNode->dataSize = 8;
    shortNode->desc.onUpdate(shortNode);
    ExpectSet(Set(1), kStale, "short data");
    // The name is taken once.
    EXPECT_FALSE(SCR_AutomaticWetnessFromHeight_Register());
}

// Kind 1 is the exception that reads set 0; the other kinds tried, 0 and 4, read set 1.
TEST(WetnessSets, AViewOfKindOneReadsTheFirstSet) {
    fxWetness_Reset();
    fxWetness_Set(0)->amount = 1.0f;
    fxWetness_Set(1)->amount = 2.0f;
    EXPECT_EQ(fxWetness_ForViewKind(1).amount, 1.0f);
    EXPECT_EQ(fxWetness_ForViewKind(0).amount, 2.0f);
    EXPECT_EQ(fxWetness_ForViewKind(4).amount, 2.0f);
    // Only 0 and 1 are valid indices; one outside gives null and is not clamped to a neighbour.
    EXPECT_EQ(fxWetness_Set(2), nullptr);
    EXPECT_EQ(fxWetness_Set(-1), nullptr);
    // There is no fixture to clean up here, so the test resets the global sets itself.
    fxWetness_Reset();
}

} // namespace
