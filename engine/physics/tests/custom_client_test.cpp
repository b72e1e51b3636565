// Custom clients in physics contexts: made from their registered type, refused for creature
// and actor records, linked into their update group while active, and told every phase of the
// server's step in group order, newest first within a group.
#include "engine/physics/custom_client.h"
#include "engine/physics/physics_server.h"
#include "engine/physics/tests/physics_test_support.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/text/string_hash.h"
#include "core/threads/tests/job_test_support.h"
#include "framework/schema/schema.h"
#include "resources/wad_chunk.h"
#include "tools/wad_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Joins the physics server's id with the custom sub-kind shifted to its place in the type word.
// Both CustomParm and the record bytes built in the refusal test carry it.
constexpr uint32_t kCustomIdentity =
    physics::kPhysicsServerId | (physics::kCustomClientSubKind << kSvrKindShift);

// The label and step are copied, so an entry stays readable after its client has been deleted.
struct Heard {
    std::string who;
    physics::StepInfo step;
};
// These are globals because the registered create and destroy functions are plain function
// pointers and cannot reach the fixture. They outlive each test, so SetUp clears them.
std::vector<Heard> g_heard;
std::vector<std::string> g_destroyed;

// A client that records what it is told; its group comes from its name's last character.
class Recorder final : public physics::CustomClient {
public:
    Recorder(const ClientParmBase* parm, goGameObject* owner) : CustomClient(parm, owner) {}
    // Returning false keeps the client out: the context leaves it inactive and uncounted.
    bool Activate(physics::ClientArrays*, uint8_t kind) override {
        EXPECT_EQ(kind, physics::kCustomClientSubKind);
        return willJoin;
    }
    // Counts an ordinary leave as well as an activation undone after Activate had already
    // accepted.
    void Deactivate(physics::ClientArrays*, uint8_t) override { ++deactivations; }
    void OnPhysicsStep(const physics::StepInfo& step) override { g_heard.push_back({label, step}); }
    // A test sets groupIndex after creation, so it must hold its final value before the context
    // goes active and links the client. An index without a group, such as 9, undoes the
    // activation.
    int32_t GetCustomType() override { return groupIndex; }

    std::string label;
    int32_t groupIndex = 1;
    bool willJoin = true;
    int deactivations = 0;
};

physics::CustomClient* MakeRecorder(const dc::ClientBase::ClientParmBase* parm, goGameObject* owner) {
    return new Recorder(parm, owner);
}
// The downcast holds because DestroyRecorder is only registered together with MakeRecorder. The
// label has to be saved before the delete.
void DestroyRecorder(physics::CustomClient* client) {
    auto* r = static_cast<Recorder*>(client);
    g_destroyed.push_back(r->label);
    delete r;
}

// A custom record of a type name, as a package would give it.
struct CustomParm {
    dc::tPhysicsCustomClient record{};
    dc::ClientBase::ClientParmBase parm{};
    // The type hash goes into the record before the parm is initialised from it. EXPECT is used
    // because a constructor cannot hold gtest's ASSERT macros, which return from the function.
    explicit CustomParm(const char* type) {
        record.Type = StringHash64NoCase(type);
        EXPECT_TRUE(dc::InitTypeParm(&parm, kCustomIdentity, "custom", &record, 82));
    }
};

class CustomClients : public testing::Test {
protected:
    void SetUp() override {
        physicstest::StartMemory();
        dc::InstallSchema();
        ASSERT_TRUE(FrameRegion_Init(1u << 20));
        scheduler_ = std::make_unique<jobtest::ScopedScheduler>(1);
        // The type table is shared by the whole process. A TestCar left by an earlier test would
        // make the next registration of that name fail.
        physics::CustomClientTypes_Reset();
        g_heard.clear();
        g_destroyed.clear();
        svrMultiClientParm parm{};
        parm.typeWord = physics::kPhysicsServerId | kSvrContextBit;
        context_ = static_cast<physics::Context*>(server_.NewContext(&parm, nullptr));
        ASSERT_NE(context_, nullptr);
        ASSERT_TRUE(server_.InitContext(context_, nullptr));
    }
    void TearDown() override {
        // Contexts go first, because ending them runs the destroy function of each client's type,
        // which the reset then forgets. TearDown also runs when SetUp stops early or the test has
        // already destroyed the contexts.
        server_.DestroyAllContexts();
        physics::CustomClientTypes_Reset();
        scheduler_.reset();
        FrameRegion_Release();
    }
    Recorder* Create(CustomParm& parm, const char* label, int32_t group) {
        // A refused creation gives null, which stays null through both casts, so the check below
        // still works. Label and group are set only once the client exists.
        auto* r = static_cast<Recorder*>(static_cast<goClient*>(context_->CreateClient(&parm.parm, nullptr)));
        if (r != nullptr) r->label = label, r->groupIndex = group;
        return r;
    }

    std::unique_ptr<jobtest::ScopedScheduler> scheduler_;
    physics::Server server_;
    physics::Context* context_ = nullptr;
};

TEST_F(CustomClients, OnlyARegisteredTypeIsMadeAndItsOwnDestroyEndsIt) {
    CustomParm car("TestCar");
    EXPECT_EQ(context_->CreateClient(&car.parm, nullptr), nullptr) << "no type registered";
    ASSERT_TRUE(physics::CustomClientTypes_Register("TestCar", &MakeRecorder, &DestroyRecorder));
    EXPECT_FALSE(physics::CustomClientTypes_Register("testcar", &MakeRecorder, &DestroyRecorder))
        << "the name hash ignores case";
    // TestCar plus these names fill the table exactly, which also shows that the refused duplicate
    // took no place. Null functions are accepted here and matter only at creation.
    for (int i = 0; i < physics::kCustomClientTypeCount - 1; ++i)
        EXPECT_TRUE(
            physics::CustomClientTypes_Register(("Other" + std::to_string(i)).c_str(), nullptr, nullptr));
    // This name is new, so it is the full table that refuses it.
    EXPECT_FALSE(physics::CustomClientTypes_Register("Seventh", &MakeRecorder, &DestroyRecorder));

    Recorder* made = Create(car, "car", 1);
    ASSERT_NE(made, nullptr);
    CustomParm other("Other0");
    EXPECT_EQ(context_->CreateClient(&other.parm, nullptr), nullptr) << "a type without a create function";
    context_->DestroyClient(made);
    EXPECT_EQ(g_destroyed, std::vector<std::string>{"car"});
}

TEST_F(CustomClients, CreatureMotionAndActorRecordsAreRefusedByTheContext) {
    // Boat is the control case: no type is registered in this test, yet its parm is made. The
    // refusal therefore depends on the type's hash, and a missing registration shows only when a
    // client is created.
    for (const char* type : {"CreatureMotion", "Actor", "Boat"}) {
        SCOPED_TRACE(type);
        tools::ClientRecordFields fields;
        fields.identity = kCustomIdentity;
        fields.typeIndex = 82;
        fields.dataSize = 8;
        const uint64_t hash = StringHash64NoCase(type);
        fields.defaults.resize(8);
        std::memcpy(fields.defaults.data(), &hash, 8);
        const tools::ByteVector bytes = tools::ClientRecordBytes(fields);
        WadChunkHeader header{};
        header.length = uint32_t(bytes.size());
        std::strcpy(header.name, "PC_Custom");
        svrClientParm* parm =
            context_->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(bytes.data()));
        if (std::strcmp(type, "Boat") == 0) {
            ASSERT_NE(parm, nullptr);
            EXPECT_EQ(physics::CustomClientTypeHash(static_cast<dc::ClientBase::ClientParmBase*>(parm)),
                      hash);
            context_->ReleaseClientParm(&header, parm);
        } else {
            EXPECT_EQ(parm, nullptr);
        }
    }
}

TEST_F(CustomClients, ADataRecordShorterThanAParmIsCopiedToItsLengthAndNoFurther) {
    // An 8-byte data-client record (kind 3); the bytes after it in the block are not its own.
    alignas(16) uint8_t block[32];
    // The filler makes an over-long copy visible: bytes 8 to 15 of the parm would read 0xAB
    // instead of 0.
    std::memset(block, 0xAB, sizeof block);
    const uint32_t typeWord = physics::kPhysicsServerId | (3u << kSvrKindShift);
    std::memcpy(block, &typeWord, 4);
    std::memset(block + 4, 0x11, 4);
    WadChunkHeader header{};
    header.length = 8;
    svrClientParm* parm = context_->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(block));
    ASSERT_NE(parm, nullptr);
    const auto* copy = reinterpret_cast<const uint8_t*>(parm);
    EXPECT_EQ(std::memcmp(copy, block, 8), 0);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(copy[i], 0) << "byte " << i << " lies past the record";
    context_->ReleaseClientParm(&header, parm);
}

TEST_F(CustomClients, ActiveClientsHearEveryPhaseInGroupOrderNewestFirst) {
    ASSERT_TRUE(physics::CustomClientTypes_Register("TestCar", &MakeRecorder, &DestroyRecorder));
    CustomParm car("TestCar");
    // Without an active client nobody hears anything.
    server_.Step(0.1f);
    EXPECT_TRUE(g_heard.empty());

    std::vector<Recorder*> made;
    for (const auto& [label, group] : {std::pair{"a", 1}, {"b", 1}, {"c", 0}, {"idle", 2}, {"lost", 9}}) {
        auto* r =
            static_cast<Recorder*>(static_cast<goClient*>(context_->AddClientToContext(&car.parm, nullptr)));
        ASSERT_NE(r, nullptr);
        r->label = label, r->groupIndex = group;
        made.push_back(r);
        EXPECT_TRUE(context_->ActivateClient(r)) << "an inactive context takes every client";
    }
    Recorder *a = made[0], *b = made[1], *c = made[2], *idle = made[3], *lost = made[4];
    // Set after ActivateClient has returned true, yet it still counts below: the client's own
    // Activate is asked when the context itself goes active.
    idle->willJoin = false;
    ASSERT_TRUE(server_.Activate(context_));
    EXPECT_FALSE(idle->IsActive()) << "its own Activate declined";
    EXPECT_FALSE(lost->IsActive()) << "no group 9";
    // Its Activate accepted before group 9 was found missing, so Deactivate had to be called once
    // to balance it.
    EXPECT_EQ(lost->deactivations, 1) << "activation undone";
    EXPECT_EQ(context_->activeClientCount, 3u);
    EXPECT_EQ(physics::UpdateGroups()[1].count, 2u);
    EXPECT_EQ(physics::UpdateGroups()[0].count, 1u);

    server_.Step(0.1f);
    // Group 0 comes before group 1, and b was linked after a, so it stands ahead of it.
    const char* order[] = {"c", "b", "a"};
    ASSERT_EQ(g_heard.size(), 9u);
    // Phase 0 gets the whole frame, phase 1 the fixed step and phase 2 the remainder.
    const float times[] = {0.1f, physics::kStepTime, 0.1f - physics::kStepTime};
    for (uint32_t phase = 0; phase < 3; ++phase)
        for (int i = 0; i < 3; ++i) {
            // All three clients hear one phase before the next begins: phase 1 with i = 2 is entry
            // 5, client a.
            const Heard& h = g_heard[phase * 3 + i];
            EXPECT_EQ(h.who, order[i]) << phase;
            EXPECT_EQ(h.step.phase, phase);
            EXPECT_NEAR(h.step.time, times[phase], 1e-6f);
            EXPECT_EQ(h.step.freshTime, 1);
        }

    // A sixtieth leaves nothing over; a zero frame reuses it, not fresh.
    g_heard.clear();
    server_.Step(1.0f / 60.0f);
    // With no remainder the third phase is dropped: 2 phases times 3 clients.
    EXPECT_EQ(g_heard.size(), 6u);
    g_heard.clear();
    server_.Step(0.0f);
    ASSERT_EQ(g_heard.size(), 6u);
    EXPECT_EQ(g_heard[0].step.freshTime, 0);
    EXPECT_NEAR(g_heard[0].step.time, 1.0f / 60.0f, 1e-7f);

    // Leaving unlinks from the middle of a group; a deactivated context drops the rest.
    EXPECT_TRUE(context_->DeactivateClient(b));
    EXPECT_EQ(b->deactivations, 1);
    // Group 1 ran b, then a. With b gone the head must move to a, which also ends the list.
    EXPECT_EQ(physics::UpdateGroups()[1].head, a);
    EXPECT_EQ(a->nextInGroup, nullptr);
    EXPECT_EQ(physics::UpdateGroups()[1].count, 1u);
    ASSERT_TRUE(server_.Deactivate(context_));
    EXPECT_EQ(physics::UpdateGroups_Total(), 0u);
    EXPECT_EQ(c->deactivations, 1);
    g_heard.clear();
    server_.Step(0.1f);
    EXPECT_TRUE(g_heard.empty());
    // Deactivated clients still belong to the context, so all five are destroyed, including the
    // two that never joined. The pointers in made dangle from here on.
    server_.DestroyAllContexts();
    EXPECT_EQ(g_destroyed.size(), 5u);
}

} // namespace
