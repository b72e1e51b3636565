// A wind context's leaves entries: the set-up's counts and types, the ranges the clients register
// in, activation's entry write, the refreshes with the counter wind and the motor list.
#include "render/ren/scene/ren_wind_entries.h"

#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/object_seams.h"
#include "render/ren/scene/ren_wind_clients.h"
#include "resources/wad_chunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

Guid G(uint32_t n) {
    return Guid{n, n + 1, n + 2, n + 3};
}

struct Object {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
    explicit Object(uint32_t flags = 0, float x = 0.0f, float scale = 1.0f) {
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        std::strncpy(record.name, "Leaves", sizeof record.name - 1);
        record.placement[0] = record.placement[4] = record.placement[8] = scale;
        record.placement[9] = x;
        record.flags = flags;
        object.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr));
        object->flags = flags;
    }
    void MoveTo(float x) {
        Mat44 m = Mat44_Identity();
        m.r[3] = Vec4_Set(x, 0, 0, 1);
        object->transform.SetWorldMatrix(m);
    }
};

uint32_t TypeOf(const windLeavesRegistry& r, int32_t index) {
    uint32_t v = 0;
    std::memcpy(&v, r.Record(index)->bytes + 12, 4);
    return v;
}

class WindEntries : public ::testing::Test {
protected:
    void SetUp() override {
        svrtest::StartMemory();
        dc::InstallSchema();
        WindServer_SetCounterWind(false);
    }
    void TearDown() override { WindServer_SetCounterWind(false); }
    svrMultiClientParm parm_{};
    tb::WindContext context_{&parm_};
};

// Types: every package's kind-3 records, then its kind-5 ones, in the order "ResourceWads" names
// the packages; pools grow the dynamic range by clients x instances.
TEST_F(WindEntries, SetUpCountsTypesFromTheResourceWadsAndSizesTheRangesFromPools) {
    dc::tWindLeaves leaves{1, 2, 3, 4}; // low density, high density, high speed, weight
    uint8_t record88[88];
    for (int w = 0; w < 22; ++w) {
        const float f = float(w);
        std::memcpy(record88 + 4 * w, &f, 4);
    }
    const WindLeavesRecordRef own[2] = {{5, nullptr, record88, G(1)}, {3, &leaves, nullptr, G(2)}};
    const WindLeavesRecordRef other[1] = {{3, &leaves, nullptr, G(3)}};
    WindPackageView nested{"nested", 0, other, 1, 2, nullptr, 0};
    const WindPackageView* nestedList[1] = {&nested};
    WindPackageView ownView{"Forest", 11, own, 2, 0, nullptr, 0};
    WindPackageView extra{"Birds", 22, nullptr, 0, 0, nestedList, 1};
    WindPackageView empty{"Empty", 33, nullptr, 0, 0, nullptr, 0};
    const WindPackageView* loaded[3] = {&ownView, &extra, &empty};
    const WindPoolEntry pools[2] = {{22, 3}, {99, 5}}; // Birds' 2 clients x 3; no package 99
    const WindWadInfo infos[1] = {{"wad_forest", pools, 2}};
    WindSetUpInput in;
    in.own = &ownView;
    in.resourceWads = "Missing\r\nBirds Empty  Birds";
    in.loaded = loaded;
    in.loadedCount = 3;
    in.wadInfos = infos;
    in.wadInfoCount = 1;
    in.dynamicClients = 4;
    in.staticClients = 2;
    WindContext_SetUpEntries(&context_, in, nullptr);

    ASSERT_EQ(context_.typeCount, 3);
    ASSERT_EQ(context_.types.size(), 4u);
    EXPECT_EQ(context_.typeKeys[0], G(2)) << "kind 3 before kind 5";
    EXPECT_EQ(context_.typeKeys[1], G(1));
    EXPECT_EQ(context_.typeKeys[2], G(3));
    const float fromLeaves[16] = {3, 1, 2, 4, 1, 0, 0, 0, 1, 1, 0, 1, 1, 100, 0, 0};
    const float fromRecord[16] = {9, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 0};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(context_.types[0].v[i], fromLeaves[i]) << i;
        EXPECT_EQ(context_.types[1].v[i], fromRecord[i]) << i;
        EXPECT_EQ(context_.types[3].v[i], 0.0f) << "the unknown key's record";
    }
    EXPECT_EQ(context_.leaves.First(), 4 + 2 * 3);
    EXPECT_EQ(context_.leaves.Second(), 2);
    EXPECT_EQ(context_.previousPositions.size(), 10u);
    ASSERT_EQ(context_.entryStates[1].size(), 12u * 40);
    const float* state = context_.entryStates[1].data() + 11 * 40;
    EXPECT_EQ(state[3], 1.0f);
    EXPECT_EQ(state[19], 1.0f);
    EXPECT_EQ(state[23], 100.0f);
    EXPECT_EQ(state[0] + state[22] + state[39], 0.0f);
    EXPECT_EQ(context_.entryExtra.size(), 12u * 96);

    // An empty group reads no pools; a named one reads "WAD_" + its name.
    tb::WindContext second{&parm_};
    WindContext_SetUpEntries(&second, in, "");
    EXPECT_EQ(second.leaves.First(), 4);
    WindContext_SetUpEntries(&second, in, "Forest");
    EXPECT_EQ(second.leaves.First(), 10);
}

TEST_F(WindEntries, HugeCountsStopAtTheEntryLimitAndLongTextsAreCut) {
    WindPackageView self{"Self", 1, nullptr, 0, 1 << 30, nullptr, 0};
    std::vector<WindPackageView> deep(40);
    for (WindPackageView& p : deep) p.leavesClients = 1 << 20;
    std::vector<const WindPackageView*> links(deep.size());
    for (size_t i = 0; i + 1 < deep.size(); ++i) {
        links[i] = &deep[i + 1];
        deep[i].nested = &links[i];
        deep[i].nestedCount = 1;
    }
    EXPECT_LE(WindContext_CountLeavesClients(&deep[0]), tb::kWindEntryLimit + 1) << "depth and size bounded";
    const WindPackageView* loaded[1] = {&self};
    const WindPoolEntry pools[1] = {{1, 1 << 30}};
    const WindWadInfo info{"WAD_Self", pools, 1};
    std::string text(5000, 'x');
    WindSetUpInput in;
    in.own = &self;
    in.resourceWads = text.c_str();
    in.loaded = loaded;
    in.loadedCount = 1;
    in.wadInfos = &info;
    in.wadInfoCount = 1;
    in.dynamicClients = 1 << 30;
    in.staticClients = 1 << 30;
    WindContext_SetUpEntries(&context_, in, nullptr);
    EXPECT_EQ(context_.leaves.First() + context_.leaves.Second(), tb::kWindEntryLimit);
    EXPECT_EQ(context_.typeCount, 0);
    EXPECT_EQ(context_.types.size(), 1u);
}

// Each range has its own limit: a client past it keeps -1 and is never written.
TEST_F(WindEntries, ClientsTakeTheirRangesSlotsAndActivationWritesTheirPosition) {
    const Guid keys[1] = {G(7)};
    context_.typeKeys.assign(keys, keys + 1);
    context_.typeCount = 1;
    WindContext_InitEntryBuffers(&context_, 3, 2);
    std::vector<std::unique_ptr<Object>> objects;
    std::vector<int32_t> indices;
    for (int i = 0; i < 6; ++i) {
        const bool isStatic = i == 1 || i == 3 || i == 5;
        objects.push_back(std::make_unique<Object>(isStatic ? kWindSecondRangeFlag : 0u, float(i), 2.0f));
        indices.push_back(context_.leaves.Register(objects.back()->object.get(), i == 0 ? G(7) : G(8)));
    }
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 3, 1, 4, 2, -1}));
    EXPECT_EQ(TypeOf(context_.leaves, 0), 0u);
    EXPECT_EQ(TypeOf(context_.leaves, 1), 1u) << "unknown key: the type count";
    Object fourth;
    EXPECT_EQ(context_.leaves.Register(fourth.object.get(), G(7)), -1) << "the dynamic range is full";

    // Activation puts the owner's anchor and the length of its second axis into the entry.
    alignas(16) dc::tWindLeaves data{};
    dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(dc::InitTypeParm(&parm, 16u | (3u << kSvrKindShift), "Leaves", &data,
                                 dc::TypeNumberOf<dc::tWindLeaves>::value));
    windLeaves::Client client(&parm, objects[2]->object.get(), 1);
    EXPECT_TRUE(context_.CanActivateClient(&client));
    EXPECT_EQ(context_.activeLeaves[0], 1);
    EXPECT_EQ(Vec4_GetX(context_.leaves.Position(1)), 2.0f);
    float scale = 0;
    std::memcpy(&scale, context_.leaves.Record(1)->bytes + 28, 4);
    EXPECT_EQ(scale, 2.0f);
    EXPECT_EQ(Vec4_GetX(context_.previousPositions[1]), 2.0f);
    EXPECT_TRUE(context_.CanDeactivateClient(&client));
    EXPECT_EQ(context_.activeLeaves[0], 0);
}

TEST_F(WindEntries, DynamicRefreshClampsTheCounterWindAndStaticRefreshRunsOnRequest) {
    WindContext_InitEntryBuffers(&context_, 2, 1);
    Object mover, still(kWindSecondRangeFlag, 5.0f), unset;
    ASSERT_EQ(context_.leaves.Register(mover.object.get(), G(1)), 0);
    ASSERT_EQ(context_.leaves.Register(still.object.get(), G(1)), 2);
    ASSERT_EQ(context_.leaves.Register(unset.object.get(), G(1)), 1);
    context_.leaves.ClearOwner(1); // its client went away: the refresh skips it
    struct Case {
        bool counter;
        float dt, to, speed;
    };
    // 300 m/s: 100 with the counter wind, 0 without; dt 0 still moves the entry.
    for (const Case& c : {Case{true, 0.1f, 30.0f, 100.0f}, Case{false, 0.1f, 60.0f, 0.0f},
                          Case{true, 0.0f, 90.0f, 0.0f}, Case{true, 0.5f, 95.0f, 10.0f}}) {
        WindServer_SetCounterWind(c.counter);
        mover.MoveTo(c.to);
        context_.leaves.dirty.store(0);
        WindContext_RefreshDynamicEntries(&context_, c.dt);
        EXPECT_EQ(context_.leaves.dirty.load(), 1);
        EXPECT_NEAR(Vec4_GetX(context_.leaves.Position(0)), c.to, 1e-4f) << c.to;
        EXPECT_NEAR(Vec4_GetX(context_.leaves.Velocity(0)), c.speed, 1e-3f) << c.to;
        EXPECT_EQ(Vec4_GetX(context_.leaves.Position(1)), 0.0f);
    }
    // The static entry moves only when a refresh is asked for.
    EXPECT_EQ(Vec4_GetX(context_.leaves.Position(2)), 0.0f);
    WindContext_RefreshStaticEntries(&context_);
    EXPECT_EQ(Vec4_GetX(context_.leaves.Position(2)), 5.0f);

    uint8_t upload[3 * 32] = {};
    EXPECT_TRUE(WindContext_UploadEntries(&context_, upload, sizeof upload));
    EXPECT_EQ(context_.leaves.dirty.load(), 0);
    EXPECT_FALSE(WindContext_UploadEntries(&context_, upload, sizeof upload)) << "clean: nothing to send";
    float x = 0;
    std::memcpy(&x, upload + 64, 4);
    EXPECT_EQ(x, 5.0f);
}

// Motors join the list as they become active and leave it as they stop; a re-activated motor
// starts over with its first update.
TEST_F(WindEntries, MotorsJoinTheListInActivationOrder) {
    alignas(16) dc::tWindMotor data{};
    data.Radius = 1.0f;
    dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(dc::InitTypeParm(&parm, 16u | (1u << kSvrKindShift), "Motor", &data,
                                 dc::TypeNumberOf<dc::tWindMotor>::value));
    tb::WindMotorClient a(&parm, nullptr), b(&parm, nullptr), c(&parm, nullptr);
    for (tb::WindMotorClient* m : {&b, &a, &c}) context_.CanActivateClient(m);
    context_.CanDeactivateClient(&a);
    context_.CanActivateClient(&a);
    std::vector<tb::WindMotorClient*> order;
    for (tb::WindMotorClient* m = context_.motorHead; m != nullptr; m = m->listNext) order.push_back(m);
    EXPECT_EQ(order, (std::vector<tb::WindMotorClient*>{&b, &c, &a}));
    context_.UpdateClients(nullptr);
    ASSERT_EQ(context_.motorStates.size(), 3u);
    EXPECT_FALSE(context_.motorStates[0].hasPrevious);
    context_.motorStates.clear();
    context_.UpdateClients(nullptr);
    EXPECT_TRUE(context_.motorStates[0].hasPrevious);
    for (tb::WindMotorClient* m : {&a, &b, &c}) context_.CanDeactivateClient(m);
    EXPECT_EQ(context_.motorHead, nullptr);
    EXPECT_EQ(context_.motorTail, nullptr);
}

// A motor bound to a joint blows only while its owner's skeleton shows that joint: hidden, it
// keeps its matrices and gives the pass no record.
TEST_F(WindEntries, AMotorOnAHiddenJointGivesNoRecord) {
    static bool hidden = false;
    static uint8_t bits = kAnmJointShownBits;
    const goObjectSeamHooks previous = goObjectSeams_Installed();
    goObjectSeamHooks hooks = previous;
    hooks.skeletonHidden = [](const anmSkeleton*) { return hidden; };
    hooks.jointVisibility = [](const anmSkeleton*, int32_t) { return bits; };
    goObjectSeams_Install(&hooks);
    alignas(16) dc::tWindMotor data{};
    data.Radius = 1.0f;
    dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(dc::InitTypeParm(&parm, 16u | (1u << kSvrKindShift), "Motor", &data,
                                 dc::TypeNumberOf<dc::tWindMotor>::value));
    Object owner;
    uint64_t skeletonStandIn = 0;
    owner.object->skeleton = reinterpret_cast<anmSkeleton*>(&skeletonStandIn);
    tb::WindMotorClient motor(&parm, owner.object.get());
    context_.CanActivateClient(&motor);
    const struct {
        const char* name;
        bool hidden;
        uint8_t bits;
        int32_t joint;
        size_t records;
    } cases[] = {{"unbound", true, 0, -1, 1},
                 {"shown joint", false, kAnmJointShownBits, 3, 1},
                 {"hidden skeleton", true, kAnmJointShownBits, 3, 0},
                 {"joint lacking a bit", false, 0x03, 3, 0}};
    for (const auto& c : cases) {
        hidden = c.hidden;
        bits = c.bits;
        motor.transform.node.kind = c.joint >= 0 ? kTransformParentObject : motor.transform.node.kind;
        motor.transform.node.joint = static_cast<int16_t>(c.joint);
        context_.motorStates.clear();
        context_.UpdateClients(nullptr);
        EXPECT_EQ(context_.motorStates.size(), c.records) << c.name;
    }
    context_.CanDeactivateClient(&motor);
    owner.object->skeleton = nullptr;
    goObjectSeams_Install(&previous);
}

} // namespace

namespace {

// A branch record is copied whole (header and one stiffness per joint) when its count fits the
// chunk; the client it makes joins the branch list on activation and leaves it when destroyed.
TEST_F(WindEntries, BranchRecordsAreCopiedWhenTheirJointCountFits) {
    struct alignas(16) Record {
        svrClientParm head;
        float stiffness[3];
    } record{};
    record.head.typeWord = 16u | (4u << kSvrKindShift);
    record.head.reserved64 = uint64_t{3} << 32;
    record.stiffness[0] = 0.25f;
    record.stiffness[2] = 1.0f;
    WadChunkHeader chunk{};
    chunk.length = sizeof record;
    svrClientParm* parm = context_.CreateClientParm(&chunk, &record.head);
    ASSERT_NE(parm, nullptr);
    record.stiffness[2] = 0.5f; // the client reads the copy
    svrClientList* made = context_.CreateClient(parm, nullptr);
    ASSERT_NE(made, nullptr);
    auto* branch = static_cast<windBranch::Client*>(static_cast<goClient*>(made));
    EXPECT_EQ(branch->branchCount, 3u);
    EXPECT_EQ(branch->stiffness[0], 0.25f);
    EXPECT_EQ(branch->stiffness[2], 1.0f);
    context_.CanActivateClient(made);
    EXPECT_EQ(context_.branchHead, branch);
    context_.DestroyClient(made);
    EXPECT_EQ(context_.branchHead, nullptr);
    context_.ReleaseClientParm(&chunk, parm);

    for (uint32_t length : {12u, 24u}) { // no header; two of the three joints
        chunk.length = length;
        EXPECT_EQ(context_.CreateClientParm(&chunk, &record.head), nullptr) << length;
    }
}

// A branch payload the loader hands over is read where it lies and marked adopted, so the
// package keeps it; releasing such a parm frees nothing (the record here is on the stack, so a
// free would fault). A payload already adopted, or not the loader's, is copied and freed.
TEST_F(WindEntries, AHandedOverBranchRecordIsReadInPlace) {
    struct alignas(16) Record {
        svrClientParm head;
        float stiffness[2];
    } record{};
    record.head.typeWord = 16u | (4u << kSvrKindShift);
    record.head.reserved64 = uint64_t{2} << 32;
    struct Case {
        uint16_t flags;
        bool inPlace;
    };
    for (const Case c :
         {Case{kWadChunkFlagLoaderOwned, true},
          Case{uint16_t(kWadChunkFlagLoaderOwned | kWadChunkFlagAdopted), false}, Case{0, false}}) {
        WadChunkHeader chunk{};
        chunk.length = sizeof record;
        chunk.flags = c.flags;
        svrClientParm* parm = context_.CreateClientParm(&chunk, &record.head);
        ASSERT_NE(parm, nullptr) << c.flags;
        EXPECT_EQ(parm == &record.head, c.inPlace) << c.flags;
        EXPECT_EQ(chunk.flags, c.inPlace ? kWadChunkFlagLoaderOwned | kWadChunkFlagAdopted : c.flags)
            << c.flags;
        context_.ReleaseClientParm(&chunk, parm);
    }
    EXPECT_TRUE(context_.inPlaceBranchParms.empty());
}

} // namespace
