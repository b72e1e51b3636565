// Hit zones, wound parameters and severing on a soldier with a real skeleton: the zone of a point
// by the signs of its local X and Z, raising and adding wounds with their neighbours, and the
// sever of the nearest region (distance, angle, mask, exclusive pairs, conditions, reset).
#include "anim/anm_skeleton.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_character_fx.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/hits/hit_neighbours.h"
#include "gameobjects/creatures/hits/hit_wounds.h"
#include "gameobjects/creatures/soldier/creature_update.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "script/effects/effect_nodes.h"
#include "testsupport/small_memory.h"
#include "tools/anim_skeleton_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The effect parameters the doubles keep: 7 groups of 32 floats, 1-based, with a float on
// either side of each group that nothing may write.
struct FxParams {
    // Slots 0 and 33 of a group are the guard floats, so a stray write just outside 1..32 lands in
    // the fixture's own memory, where a test can read it.
    float groups[kFxParamGroups][kFxParamsPerGroup + 2] = {};
    int32_t outside = 0;
    static FxParams& Current() {
        static FxParams params;
        return params;
    }
    // The offset is in bytes and a group of 32 floats takes 128 of them, so offset 256 selects
    // group 2.
    float& At(int32_t offset, int32_t index) {
        const int32_t group = offset / 128;
        // A bad index is counted before it is clamped: index 40 raises the count and then resolves
        // to guard slot 33, so the access stays inside the array and still shows up in the test.
        if (index < 1 || index > kFxParamsPerGroup) ++outside;
        return groups[group][std::clamp(index, 0, kFxParamsPerGroup + 1)];
    }
};

// The condition hook has no captures, so its answer and its call count live at namespace scope.
// SetUp resets both, which keeps one test's refusal from leaking into the next.
bool g_conditionHolds = true;
int32_t g_conditions = 0;

// The view runs from address 16 to half of the address space. Records the tests build on the heap
// or inside the fixture fall within it, while a null pointer lies below its start.
WadDataView EverythingView(const void*) {
    return WadDataView{reinterpret_cast<const uint8_t*>(16),
                       reinterpret_cast<const uint8_t*>(~uintptr_t(0) >> 1)};
}

// The skeleton lookups and the hand-built records both take their hashes from here, so a joint
// name in a record matches the joint in the skeleton whatever its letter case.
uint64_t Name(const char* name) {
    return StringHash64NoCase(name);
}

// The tests edit parts_ and regions_ after SetUp and expect the sever to see the change. The array
// therefore has to refer to the caller's elements, and that storage must outlive it.
template <class T> void SetArray(dc::Array<T>& array, T* data, uint32_t count) {
    array.Set(data, count);
}

// Builds one soldier on a game object with a six-joint skeleton and gives it two severable
// regions, the neck and the arm. The effect parameters, the sever condition and the data view are
// replaced by doubles for the length of a test.
class HitWounds : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::StartSmallMemory();
        FxParams::Current() = FxParams{};
        g_conditionHolds = true;
        g_conditions = 0;
        EffectNodeServices fx{};
        fx.getFxParam = [](goGameObject*, int32_t offset, int32_t index) {
            return FxParams::Current().At(offset, index);
        };
        fx.setFxParam = [](goGameObject*, int32_t offset, int32_t index, float value) {
            FxParams::Current().At(offset, index) = value;
        };
        EffectNodes_Install(&fx);
        HitNeighbours n{};
        n.severCondition = [](const void*, goSoldier*, uint64_t) {
            ++g_conditions;
            return g_conditionHolds;
        };
        HitNeighbours_Install(&n);
        Creature_InstallDataView(&EverythingView);

        // The instance kind is packed into the type word above the low bit, because the
        // constructor receives this record as a plain svrClientParm pointer.
        record_.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        object_.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&record_), nullptr, nullptr));
        // The soldier is built in the fixture's raw storage, so TearDown has to destroy it in
        // place and must not delete it.
        soldier_ = new (body_) goSoldier(object_.get(), nullptr);
        object_->transform.local = Mat44_Identity();
        // The local matrix was written directly, so the node has to be told that it changed.
        object_->transform.node.MarkChanged();
        // The neck, two exclusive cut surfaces under it (the first turns along the cut), an arm.
        tools::anim::SkeletonDesc d;
        // Each entry gives a name, a parent index and an offset from that parent. Cut joints have
        // zero offset and share their parent's place: the neck ones sit at (0, 1.5, 0) and the arm
        // one at (1, 1, 0).
        d.joints = {{"Top", -1},
                    {"Neck", 0, {0, 1.5f, 0}},
                    {"NeckCutA", 1, {0, 0, 0}, kJointAlignsToCut},
                    {"NeckCutB", 1, {0, 0, 0}},
                    {"Arm", 0, {1.0f, 1.0f, 0}},
                    {"ArmCut", 4, {0, 0, 0}}};
        bytes_ = tools::anim::BuildSkeletonDescription(d);
        // The size is in 8-byte words, which also aligns the block. The division rounds down and
        // the two extra words make up for it: 100 bytes give 12 + 2 words, or 112 bytes.
        bound_.resize(anmSkeletonData_BoundBytes(bytes_.data(), uint32_t(bytes_.size())) / 8 + 2);
        skeleton_ = anmSkeleton_Create(
            skeletonBlock_, object_.get(),
            anmSkeletonData_BindInto(bound_.data(), bytes_.data(), uint32_t(bytes_.size())), nullptr);
        ASSERT_NE(skeleton_, nullptr);
        anmSkeleton_Init(skeleton_, nullptr);
        object_->skeleton = skeleton_;
        // All joints start enabled and then the three cut surfaces are hidden, which is the state
        // of an unhurt body. A sever is later recognised by one of them becoming visible.
        for (int32_t j = 0; j < skeleton_->jointCount; ++j) skeleton_->visibility[j] = kAnmJointEnabledBits;
        for (const char* part : {"NeckCutA", "NeckCutB", "ArmCut"})
            skeleton_->SetJointVisible(Joint(part), false);
        skeleton_->MarkWorldDirty(); // the world matrices follow the bind pose at the next refresh

        parts_[0] = {Name("NeckCutA"), nullptr};
        parts_[1] = {Name("NeckCutB"), nullptr};
        parts_[2] = {Name("ArmCut"), nullptr};
        // The neck region offers two parts and writes parameter 7 with 0.6; the arm region offers
        // one part and writes parameter 8 with 0.3. The different indices show which region a
        // sever used.
        regions_[0] = Region("Neck", &parts_[0], 2, 7, 0.6f);
        regions_[1] = Region("Arm", &parts_[2], 1, 8, 0.3f);
        // The pair makes the two neck surfaces exclude each other, so showing one blocks the
        // other.
        pairs_[0] = {Name("NeckCutA"), Name("NeckCutB")};
        SetArray(soldierData_.SlashWoundSet.SlashWounds, regions_, 2);
        SetArray(soldierData_.BinaryDecalSet.BinaryDecals, pairs_, 1);
        creature_.Soldier = &soldierData_;
        soldier_->spawnRecord = &creature_;
    }
    // Undoes SetUp from the inside out. The skeleton is unlinked before it is destroyed, and the
    // soldier goes before the game object it was built on. The global tables are cleared last,
    // since the mapping tables point into this fixture.
    void TearDown() override {
        object_->skeleton = nullptr;
        anmSkeleton_Destroy(skeleton_);
        soldier_->spawnRecord = nullptr;
        goBody_Destroy(soldier_, kGoDestroyInPlace);
        object_.reset();
        Creature_InstallDataView(nullptr);
        HitNeighbours_Install(nullptr);
        EffectNodes_Install(nullptr);
        CharacterFx_SetJointMappings(nullptr);
        CharacterFx_SetNeighbors(nullptr);
    }
    static constexpr int16_t kJointAlignsToCut = 0x10;

    // The limits are the same for both regions: at most 30 degrees from the axis, at most 0.5 from
    // the joint, and bit 0x4 required in the hit's mask. The tests step just past one of these at
    // a time.
    static dc::SlashWound Region(const char* joint, dc::SlashDecal* parts, uint32_t count, uint8_t param,
                                 float amount) {
        dc::SlashWound r{};
        r.JointName = Name(joint);
        SetArray(r.Decals, parts, count);
        r.RegionId = param;
        r.RegionWeight = amount;
        r.MaxAngle = 30.0f;
        r.MaxDistance = 0.5f;
        r.HitFlags = 0x4;
        return r;
    }
    int32_t Joint(const char* name) const { return skeleton_->FindJointByHash(Name(name)); }
    bool Shown(const char* name) const { return Joint_IsEnabled(skeleton_, Joint(name)); }
    // Reads the raw slot without passing through At, so looking at guard slot 0 does not count as
    // an outside access.
    float Param(int32_t group, int32_t index) { return FxParams::Current().groups[group][index]; }
    // A cut through the neck along its Z axis, turned by `degrees` about X.
    static ContactEvent Cut(float degrees, uint64_t mask = 0x5, Vec4 at = Vec4_Set(0, 1.5f, 0.1f, 1)) {
        // The direction is (0, sin, cos): 0 degrees gives +Z and 180 gives -Z. The default point
        // is 0.1 from the neck, and the default mask 0x5 contains the required 0x4, so by default
        // only the angle decides.
        ContactEvent request{};
        const float r = degrees * 0.017453292f;
        request.point = at;
        request.cutDirection = Vec4_Set(0, std::sin(r), std::cos(r), 0);
        request.hitTypeMask = mask;
        request.attackTransform = Mat44_Identity();
        return request;
    }
    void Mappings(std::vector<dc::tCharacterFxJointMapping> rows,
                  std::vector<dc::tCharacterFxNeighbor> neighbours) {
        // The rows are moved into members first because the tables keep pointers to them. A second
        // call replaces both tables together.
        mappingRows_ = std::move(rows);
        neighbourRows_ = std::move(neighbours);
        SetArray(mappings_.JointMappings, mappingRows_.data(), uint32_t(mappingRows_.size()));
        SetArray(neighbours_.Neighbors, neighbourRows_.data(), uint32_t(neighbourRows_.size()));
        CharacterFx_SetJointMappings(&mappings_);
        CharacterFx_SetNeighbors(&neighbours_);
    }

    goInstanceRecord record_{};
    std::unique_ptr<goGameObject> object_;
    alignas(goSoldier) unsigned char body_[sizeof(goSoldier)];
    goSoldier* soldier_ = nullptr;
    std::vector<uint8_t> bytes_;
    std::vector<uint64_t> bound_;
    alignas(16) uint8_t skeletonBlock_[256];
    anmSkeleton* skeleton_ = nullptr;
    dc::SlashDecal parts_[3]{};
    dc::SlashWound regions_[2]{};
    dc::BinaryDecal pairs_[1]{};
    dc::tSoldier soldierData_{};
    dc::tCreature creature_{};
    std::vector<dc::tCharacterFxJointMapping> mappingRows_;
    std::vector<dc::tCharacterFxNeighbor> neighbourRows_;
    dc::tCharacterFxJointMappings mappings_{};
    dc::tCharacterFxNeighbors neighbours_{};
};

// The four numbers of a row serve, in order, (-X, +Z), (+X, +Z), (-X, -Z) and (+X, -Z). Zero
// counts as positive, so the joint's own position gives the second number, 4. The 0.3 added to Y
// must not matter.
TEST_F(HitWounds, APointFindsTheZoneOfTheSignsOfItsLocalXAndZ) {
    const Vec4 neck = Vec4_Set(0, 1.5f, 0, 1);
    EXPECT_EQ(goSoldier_GetHitZone(soldier_, Joint("Neck"), neck, neck), -1) << "no mapping table";
    Mappings({{Name("Neck"), 3, 4, 5, 6}}, {});
    const struct {
        float x, z;
        int32_t zone;
    } cases[] = {{0, 0, 4},         {-0.1f, 0.1f, 3}, {0.1f, 0.1f, 4},
                 {-0.1f, -0.1f, 5}, {0.1f, -0.1f, 6}, {0, -0.1f, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(
            goSoldier_GetHitZone(soldier_, Joint("Neck"), neck, Vec4_Add(neck, Vec4_Set(c.x, 0.3f, c.z, 0))),
            c.zone)
            << c.x << " " << c.z;
    EXPECT_EQ(goSoldier_GetHitZone(soldier_, Joint("Arm"), neck, neck), -1)
        << "a joint the table does not list";
    // Index 99 is past the six joints and must give -1 like an unlisted joint.
    EXPECT_EQ(goSoldier_GetHitZone(soldier_, 99, neck, neck), -1);
}

TEST_F(HitWounds, RaisingKeepsAHigherNeighbourAndAddingCapsAtOne) {
    // Zone 4's neighbours: 5 at half, 3 at a quarter, an unnamed zone and one past the group.
    Mappings({{Name("Neck"), 3, 4, 0, 6}}, {{4, 5, 0.5f}, {3, 4, 0.25f}, {4, -1, 1.0f}, {40, 4, 1.0f}});
    const Vec4 neck = Vec4_Set(0, 1.5f, 0, 1);
    // Zone 5 would receive 0.5 * 0.5 = 0.25 from the raise, so the 0.8 placed here must survive.
    FxParams::Current().groups[kWoundParamGroup][5] = 0.8f;
    goSoldier_RaiseWoundParam(soldier_, neck, neck, Joint("Neck"), kWoundParamGroup, 0.5f);
    EXPECT_FLOAT_EQ(Param(kWoundParamGroup, 4), 0.5f);
    EXPECT_FLOAT_EQ(Param(kWoundParamGroup, 5), 0.8f) << "the higher neighbour stays";
    // The row {3, 4, 0.25} is matched from its second zone, so neighbours work in both directions:
    // 0.5 * 0.25 = 0.125.
    EXPECT_FLOAT_EQ(Param(kWoundParamGroup, 3), 0.125f);
    FxParams::Current().groups[kWoundParamGroup][4] = 0.7f;
    goSoldier_AddWoundParam(soldier_, neck, neck, Joint("Neck"), kWoundParamGroup, 0.5f);
    EXPECT_FLOAT_EQ(Param(kWoundParamGroup, 4), 1.0f) << "0.7 + 0.5 capped";
    // The neighbour is capped too: 0.8 + 0.25 would be 1.05.
    EXPECT_FLOAT_EQ(Param(kWoundParamGroup, 5), 1.0f);
    // The earlier 0.125 gains another 0.125, which shows that adding accumulates where raising
    // keeps the larger value.
    EXPECT_FLOAT_EQ(Param(kWoundParamGroup, 3), 0.25f);
    // The zone of (Z < 0, X < 0) is 0: nothing is written before the group.
    goSoldier_AddWoundParam(soldier_, neck, Vec4_Add(neck, Vec4_Set(-0.1f, 0, -0.1f, 0)), Joint("Neck"),
                            kWoundParamGroup, 0.5f);
    EXPECT_EQ(FxParams::Current().outside, 0) << "indices 0 and 40 are skipped";
    EXPECT_FLOAT_EQ(Param(kWoundParamGroup, 0), 0.0f);
}

// The cut point is 0.1 from the neck and about 1.12 from the arm joint. The first neck part in the
// list is the one revealed.
TEST_F(HitWounds, ASeverRevealsOnePartOfTheNearestRegionAlongTheCut) {
    goSoldier_ApplySever(soldier_, Cut(0.0f));
    EXPECT_TRUE(Shown("NeckCutA"));
    EXPECT_FALSE(Shown("NeckCutB"));
    EXPECT_FALSE(Shown("ArmCut")) << "only the nearest region";
    EXPECT_FLOAT_EQ(Param(kWoundParamGroup, 7), 0.6f);
    EXPECT_NE(skeleton_->visibility[Joint("NeckCutA")] & 0x80, 0) << "its world matrix turned along the cut";
    Mat44 turned;
    skeleton_->GetJointWorldMatrix(&turned, Joint("NeckCutA"));
    // The absolute value accepts the X axis pointing either way along the cut, since only the line
    // matters.
    EXPECT_NEAR(std::fabs(Vec4_GetX(Vec4_Dot3(turned.r[0], Vec4_Set(0, 0, 1, 0)))), 1.0f, 1e-5f)
        << "X follows the cut";
    // The exclusive variant stays hidden while the first is shown.
    goSoldier_ApplySever(soldier_, Cut(0.0f));
    EXPECT_FALSE(Shown("NeckCutB"));
    EXPECT_FLOAT_EQ(Param(kWoundParamGroup, 7), 0.6f) << "nothing qualified: no parameter either";
    // Hiding the first part also ends its exclusion, so the next sever starts again from the top
    // of the list.
    goSoldier_ResetSeveredParts(soldier_);
    EXPECT_FALSE(Shown("NeckCutA"));
    goSoldier_ApplySever(soldier_, Cut(0.0f));
    EXPECT_TRUE(Shown("NeckCutA")) << "revealed again after the reset";
}

// Each case breaks one limit and keeps the others: 30.2 against 30 degrees, mask 0x1 without bit
// 0x4, 0.55 against 0.5 distance, and a reversed direction. They can share one soldier because
// none of them may change it.
TEST_F(HitWounds, ASeverOutsideTheRegionsLimitsRevealsNothing) {
    const struct {
        const char* what;
        ContactEvent request;
        bool bidirectional;
    } cases[] = {
        {"an angle just above the maximum", Cut(30.2f), false},
        {"a mask bit missing", Cut(0.0f, 0x1), false},
        {"too far from the neck", Cut(0.0f, 0x5, Vec4_Set(0, 1.5f, 0.55f, 1)), false},
        {"against the axis", Cut(180.0f), false},
    };
    for (const auto& c : cases) {
        regions_[0].Bidirectional = c.bidirectional;
        goSoldier_ApplySever(soldier_, c.request);
        EXPECT_FALSE(Shown("NeckCutA")) << c.what;
        EXPECT_FLOAT_EQ(Param(kWoundParamGroup, 7), 0.0f) << c.what;
    }
    // With this set, a cut at 180 degrees counts as lying along the axis, so the request that just
    // failed now succeeds.
    regions_[0].Bidirectional = 1;
    goSoldier_ApplySever(soldier_, Cut(180.0f));
    EXPECT_TRUE(Shown("NeckCutA")) << "either way along the axis when the region allows it";
}

TEST_F(HitWounds, AFalseConditionStopsTheWholeSever) {
    int32_t decision = 0;
    // Only a non-null pointer is needed here, because the condition double never reads it. The
    // second part keeps a null decision and could be shown without asking, so its staying hidden
    // proves that the sever stopped.
    parts_[0].Decision = reinterpret_cast<dc::tDecision*>(&decision);
    g_conditionHolds = false;
    goSoldier_ApplySever(soldier_, Cut(0.0f));
    EXPECT_EQ(g_conditions, 1);
    EXPECT_FALSE(Shown("NeckCutA"));
    EXPECT_FALSE(Shown("NeckCutB")) << "the next part is not tried";
    EXPECT_FLOAT_EQ(Param(kWoundParamGroup, 7), 0.0f);
    g_conditionHolds = true;
    goSoldier_ApplySever(soldier_, Cut(0.0f));
    EXPECT_TRUE(Shown("NeckCutA"));
}

} // namespace
