#include "gameplay/weapons/weapon_attach.h"

#include "anim/anm_object_hooks.h"
#include "anim/anm_skeleton.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_script.h"
#include "testsupport/small_memory.h"
#include "tools/anim_skeleton_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// Joints at fixed world positions; what the step writes is kept by joint.
class FixedJoints final : public WeaponAttachJoints {
public:
    // Reads with operator[], which inserts a default entry for a joint that has no position, so
    // the tests set joints 1 and 2 before the first step.
    Mat44 World(int32_t joint) override {
        Mat44 m = Mat44_Identity();
        m.r[3] = positions[joint];
        return m;
    }
    void SetWorld(int32_t joint, const Mat44& matrix) override { written[joint] = matrix; }
    float WrittenX(int32_t joint) { return Vec4_GetX(written[joint].r[3]); }

    // Reads come from positions and writes go to written, so a placed joint never feeds back into
    // the next step.
    std::map<int32_t, Vec4> positions;
    std::map<int32_t, Mat44> written;
};

constexpr int16_t kTarget = 9;
constexpr float kStep = 0.05f;

// A switch to a joint 1 unit away snaps; 0.5 away it blends over 0.15 s (three 0.05 s steps),
// and a switch back during the blend waits for its end.
TEST(WeaponAttach, ANearSwitchBlendsAndAFarOneSnaps) {
    // With a 0.05 s step in a 0.15 s blend, the first step covers one third of the way: 0.5 * 1/3
    // = 0.1667. At 1.0 the joint lands on the new place at once. At 0.004 it does too, as the gap
    // is too small to blend; a blend would have shown about 0.0013.
    const struct {
        float distance;
        float firstX; // after the first step on the new joint
    } cases[] = {{1.0f, 1.0f}, {0.5f, 0.5f * (1.0f / 3.0f)}, {0.004f, 0.004f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        FixedJoints joints;
        joints.positions[1] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
        joints.positions[2] = Vec4_Set(c.distance, 0.0f, 0.0f, 1.0f);
        // A new record per case, because it remembers the last joint: one left over from the case
        // before would make the first call a switch from joint 2.
        WeaponAttachBlend blend;
        WeaponAttach_UpdateJoint(nullptr, &blend, 1, kTarget, &joints, kStep);
        EXPECT_FLOAT_EQ(joints.WrittenX(kTarget), 0.0f);
        WeaponAttach_UpdateJoint(nullptr, &blend, 2, kTarget, &joints, kStep);
        EXPECT_NEAR(joints.WrittenX(kTarget), c.firstX, 1e-5f);
    }

    FixedJoints joints;
    joints.positions[1] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    joints.positions[2] = Vec4_Set(0.5f, 0.0f, 0.0f, 1.0f);
    WeaponAttachBlend blend;
    WeaponAttach_UpdateJoint(nullptr, &blend, 1, kTarget, &joints, kStep);
    WeaponAttach_UpdateJoint(nullptr, &blend, 2, kTarget, &joints, kStep);
    ASSERT_EQ(blend.blending, 1);
    // Back to joint 1 mid-blend: the blend goes on toward joint 1's placement, no new blend starts.
    WeaponAttach_UpdateJoint(nullptr, &blend, 1, kTarget, &joints, kStep);
    // Two of the three steps are done here, 0.10 s of 0.15 s, so the blend still runs. The next
    // call brings it to 0.15 s and ends it.
    EXPECT_EQ(blend.blending, 1);
    WeaponAttach_UpdateJoint(nullptr, &blend, 1, kTarget, &joints, kStep);
    EXPECT_EQ(blend.blending, 0) << "ended after 0.15 s";
    EXPECT_EQ(blend.lastJoint, 1);
    EXPECT_NEAR(joints.WrittenX(kTarget), 0.0f, 1e-5f);
    // The step is as long as the whole blend, so the fraction reaches 1 in a single call and the
    // joint arrives at 0.5.
    WeaponAttach_UpdateJoint(nullptr, &blend, 2, kTarget, &joints, 0.15f);
    EXPECT_NEAR(joints.WrittenX(kTarget), 0.5f, 1e-5f) << "a later switch blends again, here in one step";
}

// The blend starts from the old joint's whole placement: its rotation too.
TEST(WeaponAttach, TheBlendStartsAtTheOldJointsRotation) {
    // Joint 1 is turned by one radian at the origin and joint 2 is unturned 0.2 away. That
    // distance lies between the 0.004 that is too small to blend and the 1.0 that snaps.
    class Turned final : public WeaponAttachJoints {
    public:
        Mat44 World(int32_t joint) override {
            Mat44 m = joint == 1 ? Mat44_RotationY(1.0f) : Mat44_Identity();
            m.r[3] = Vec4_Set(joint == 1 ? 0.0f : 0.2f, 0.0f, 0.0f, 1.0f);
            return m;
        }
        void SetWorld(int32_t, const Mat44& matrix) override { written = matrix; }
        Mat44 written = Mat44_Identity();
    } joints;
    WeaponAttachBlend blend;
    WeaponAttach_UpdateJoint(nullptr, &blend, 1, kTarget, &joints, kStep);
    // A zero step starts the blend without advancing it, so the matrix written is exactly the pose
    // the blend sets out from.
    WeaponAttach_UpdateJoint(nullptr, &blend, 2, kTarget, &joints, 0.0f);
    const Mat44 old = Mat44_RotationY(1.0f);
    for (int row = 0; row < 3; ++row)
        for (int lane = 0; lane < 3; ++lane)
            EXPECT_NEAR(Mat44_Get(joints.written, row, lane), Mat44_Get(old, row, lane), 1e-4f);
    EXPECT_NEAR(Vec4_GetX(joints.written.r[3]), 0.0f, 1e-5f);
}

// The "SCR_WeaponAttach" script object on a weapon object with a skeleton: its value16 is the
// joint it places, its data the joint it follows; the joint-driver pass runs the marked ones.
class WeaponAttachDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::StartSmallMemory();
        anmObjectHooks_Install(true);
        goInstanceRecord record{};
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        // Elements 0, 4 and 8 are the diagonal of a 3x3 identity and the rest stays zero, so joint
        // heights in the world equal those in the skeleton description.
        record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
        // The object is built from a pointer to the record, so the record is copied into a member
        // that lives as long as the weapon does.
        record_ = record;
        weapon_ = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&record_), nullptr,
                                                 nullptr);
        tools::anim::SkeletonDesc desc;
        // The list order gives the joint numbers: Root 0, Blade 1, Grip 2. Blade rests at y 0 and
        // Grip at y 2, so JointY(1) alone tells whether the blade was moved.
        desc.joints = {{"Root", -1}, {"Blade", 0, {0.0f, 0.0f, 1.0f}}, {"Grip", 0, {0.0f, 2.0f, 0.0f}}};
        bytes_ = tools::anim::BuildSkeletonDescription(desc);
        // Turns a byte count into 64-bit words. The division rounds down and the two extra words
        // cover the remainder: 100 bytes give 12 + 2 = 14 words, or 112 bytes.
        bound_.resize(anmSkeletonData_BoundBytes(bytes_.data(), uint32_t(bytes_.size())) / 8 + 2);
        skeleton_ = anmSkeleton_Create(
            block_, weapon_.get(),
            anmSkeletonData_BindInto(bound_.data(), bytes_.data(), uint32_t(bytes_.size())), nullptr);
        ASSERT_NE(skeleton_, nullptr);
        anmSkeleton_Init(skeleton_, nullptr);
        weapon_->skeleton = skeleton_;
        skeleton_->UpdateWorldMatrices(true, true);
    }
    void TearDown() override {
        // Scripts go first because they were made on the weapon. The weapon's skeleton pointer is
        // then cleared before the skeleton is destroyed, so the weapon does not hold a dangling
        // one while it is released.
        scripts_.clear();
        weapon_->skeleton = nullptr;
        anmSkeleton_Destroy(skeleton_);
        weapon_.reset();
        anmObjectHooks_Install(false);
    }
    // Makes a script that moves joint placed onto joint *followed. The joint number is handed over
    // by pointer, so the caller's variable must still be in scope when the driver pass runs. Just
    // onCreate is set here; the create call fills in the update and destroy callbacks.
    goScript* Attach(int32_t* followed, uint16_t placed, uint16_t flags) {
        goScriptParm parm{};
        goScriptParm::InitDefault(&parm, nullptr);
        parm.desc.onCreate = &WeaponAttach_Create;
        parm.flags = flags | kGoScriptKeepCallerData;
        parm.value16 = placed;
        parm.data = followed;
        parm.dataSize = sizeof *followed;
        scripts_.push_back(std::make_unique<goScript>(&parm, weapon_.get()));
        return scripts_.back().get();
    }
    float JointY(int32_t joint) const {
        Mat44 m;
        skeleton_->GetJointWorldMatrix(&m, joint);
        return Vec4_GetY(m.r[3]);
    }

    goInstanceRecord record_{};
    std::unique_ptr<goGameObject> weapon_;
    std::vector<uint8_t> bytes_;
    std::vector<uint64_t> bound_;
    alignas(16) uint8_t block_[256];
    anmSkeleton* skeleton_ = nullptr;
    // Held by pointer so that the goScript* returned by Attach stays valid when the vector grows.
    std::vector<std::unique_ptr<goScript>> scripts_;
};

TEST_F(WeaponAttachDriverTest, AnActiveObjectDrivesItsJointOntoTheFollowedOne) {
    int32_t grip = 2;
    goScript* node = Attach(&grip, 1, 0);
    EXPECT_EQ(node->desc.onUpdate, &WeaponAttach_Marker);
    ASSERT_NE(node->instance, nullptr) << "its blend, at rest";
    EXPECT_EQ(node->desc.onDestroy, &WeaponAttach_Destroy);
    ASSERT_TRUE(goGameObject_UpdateJointDrivers(weapon_.get(), 1.0f / 30));
    // The blade starts at y 0 and reaches 2 in one 1/30 s pass: a blend at rest has no earlier
    // joint to come from, so the first placement is immediate.
    EXPECT_NEAR(JointY(1), 2.0f, 1e-5f) << "the blade on the grip";
}

TEST_F(WeaponAttachDriverTest, NoDriverWhenInactiveOrItsJointsAreNotTheSkeletons) {
    struct Case {
        const char* what;
        int32_t followed;
        uint16_t placed, flags;
    };
    // The skeleton has joints 0 to 2, so 7, -1 and 40 are all out of range. The first case has
    // valid joints and fails just because it was created without updates and so carries no marker.
    const Case cases[] = {
        {"made without updates: no marker", 2, 1, kGoScriptNoUpdates},
        {"a followed joint past the skeleton", 7, 1, 0},
        {"a negative followed joint", -1, 1, 0},
        {"a placed joint past the skeleton", 2, 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t followed = c.followed;
        (void)Attach(&followed, c.placed, c.flags);
        EXPECT_FALSE(goGameObject_UpdateJointDrivers(weapon_.get(), 1.0f / 30));
        EXPECT_NEAR(JointY(1), 0.0f, 1e-5f) << "the blade stays";
        // Drops the script before its followed variable goes out of scope, and leaves the next
        // case alone on the weapon.
        scripts_.clear();
    }
}

} // namespace
