// The weapon ray cast through a world of boxes: the excluded object, a surface whose response
// set passes every throw mode (listed once when the throwable records pass-throughs), the miss
// record, and a return flight's one crossing report through a wall.
#include "gameplay/weapons/weapon_hits.h"

#include "core/text/string_hash.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/throw_modes/return_mode.h"
#include "gameplay/weapons/throw_modes/throw_mode_table.h"
#include "gameplay/weapons/throwable_base.h"
#include "gameplay/weapons/throwable_seams.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using physicstest::Box;
using physicstest::RecordSpec;

constexpr int32_t kWeaponRayPool = 47;

uint64_t WeaponRayH(const char* name) {
    return StringHash64NoCase(name);
}

class WeaponRay : public physicstest::CollisionWorldTest {
protected:
    void SetUp() override {
        CollisionWorldTest::SetUp();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kWeaponRayPool));
        weapon_ = Add(0.5f, -1.0f, 0);
        glass_ = Add(1.0f, -4.0f, WeaponRayH("RS_Glass"));
        wall_ = Add(1.0f, -10.0f, 0);
        // "RS_Glass": every throw mode passes.
        surface_.ResponseOverrides.Set(overrides_, 1);
        // A map with one entry is already in search order, so it needs no sorting or layout.
        slot_ = {&surface_, WeaponRayH("RS_Glass")};
        global_ = std::make_unique<dc::tGlobal>();
        global_->ThrowableResponseMap.Set(&slot_, 1);
        mode_.OnHitWorldAction = WeaponRayH("Stick");
        throwable_ = std::make_unique<attachment::tThrowableBase>(nullptr, nullptr, &entry_, nullptr,
                                                                  attachment::eKind::kThrowable);
    }
    void TearDown() override {
        // Releases the throwable and the pool before the base class takes down the world in which
        // the boxes were made.
        throwable_.reset();
        GameObjectPool_ReleaseId(kWeaponRayPool, false);
        CollisionWorldTest::TearDown();
    }
    // Makes a cube of the given half size at height z on the axis, registers it in the pool so
    // that hits can name it by id, and adds its collision client to the world.
    goGameObject* Add(float half, float z, uint64_t responseSet) {
        RecordSpec spec;
        spec.shapes = {Box(half, half, half)};
        std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
        // Writes the response set straight into the finished record, at the place where this
        // one-box layout keeps it. Another shape list would need another offset. Offset 212 is not
        // a multiple of 8, so the value is copied with memcpy.
        std::memcpy(bytes.data() + 148 + 40 + 24, &responseSet, sizeof responseSet); // the surface's set
        goGameObject* object = Object(0, 0, z);
        object->stateFlags |= kSvrStateActive;
        EXPECT_TRUE(GameObjectPool_Register(object, kWeaponRayPool, nullptr));
        EXPECT_TRUE(ClientOf(bytes, object)->AddToWorld());
        return object;
    }
    // Casts down the line of boxes with the weapon excluded. Its box is the nearest one and would
    // otherwise be hit first.
    bool Cast(WeaponRayHit* hit) {
        return WeaponRayCastWith(Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, -20, 1), nullptr, weapon_, false, hit,
                                 throwable_.get(), global_.get());
    }

    goGameObject* weapon_ = nullptr;
    goGameObject* glass_ = nullptr;
    goGameObject* wall_ = nullptr;
    // The map, its slot, the surface and the override list refer to one another by pointer, so
    // they are all members and live as long as the fixture.
    dc::tThrowableResponseOverride passAll_{WeaponRayH("ALL"), WeaponRayH("Ignore")};
    dc::tThrowableResponseOverride* overrides_[1] = {&passAll_};
    dc::tThrowableResponseSurface surface_{};
    BankTableEntry<uint64_t> slot_{};
    std::unique_ptr<dc::tGlobal> global_;
    dc::tThrowModeData mode_{};
    dc::tAttachments_tThrowableBase entry_{};
    std::unique_ptr<attachment::tThrowableBase> throwable_;
    testsupport::ThreadFrameStack frameStack_{1u << 20};
};

TEST_F(WeaponRay, AnIgnoreSurfacePassesEveryThrowModeAndIsListedOnce) {
    WeaponRayHit hit{};
    // The glass has an "Ignore" override for "ALL", but without a throw mode nothing is passed
    // through, so the ray stops at its front face at z -3.
    ASSERT_TRUE(Cast(&hit)) << "without a throw mode the glass stops the ray";
    EXPECT_EQ(hit.object, GameObjectId_Of(glass_)) << "the weapon itself is left out";
    EXPECT_NEAR(Vec4_GetZ(hit.position), -3.0f, 1e-3f);
    EXPECT_EQ(hit.hit, 1);

    throwable_->throwModeData = &mode_;
    throwable_->recordPassThroughs = 1;
    // Casts twice with the same list: the second cast crosses the glass again and must not add a
    // second entry.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Cast(&hit));
        EXPECT_EQ(hit.object, GameObjectId_Of(wall_)) << "through the glass";
        EXPECT_NEAR(hit.fraction, 0.45f, 1e-3f);
    }
    ASSERT_EQ(throwable_->passThroughCount, 1) << "once per target";
    EXPECT_EQ(throwable_->passThroughs[0].target, GameObjectId_Of(glass_));
    EXPECT_EQ(throwable_->passThroughs[0].throwModeData, &mode_);
    EXPECT_NEAR(throwable_->passThroughs[0].fraction, 0.15f, 1e-3f);
}

TEST_F(WeaponRay, AMissLeavesTheMissRecord) {
    WeaponRayHit hit{};
    // The line at x 5 clears every box, as none reaches further than 1 from the axis.
    EXPECT_FALSE(WeaponRayCastWith(Vec4_Set(5, 0, 0, 1), Vec4_Set(5, 0, -20, 1), nullptr, weapon_, false,
                                   &hit, throwable_.get(), global_.get()));
    EXPECT_EQ(hit.hit, 0);
    // A miss is told by hit 0, with fraction and part at -1. The normal still points up and the
    // position is the end of the ray, so both hold usable values.
    EXPECT_EQ(hit.fraction, -1.0f);
    EXPECT_EQ(hit.part, -1);
    EXPECT_FLOAT_EQ(Vec4_GetY(hit.normal), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(hit.position), -20.0f);
}

} // namespace

namespace {

// Global because the hook that fills it is a plain function pointer, and a lambda that captures
// cannot become one.
std::vector<int32_t> g_effects;

// The way back through a wall: the flight's own crossing report gives one 552, and its sweep
// asks for no 551 (an outbound one does).
TEST_F(WeaponRay, AReturnThroughAWallReportsOneCrossingAs552AndNo551) {
    // Static so that the table outlives the installation, which takes its address. Just the third
    // hook is set; it records the effect codes.
    static const ThrowableSeamHooks hooks{
        nullptr, nullptr, [](int32_t code, Vec4, Vec4, uint64_t) { g_effects.push_back(code); },
        nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr,
    };
    ThrowableSeams_Install(&hooks);
    attachment::ThrowModes_InstallAll();
    dc::tAttachments_tThrowable data{};
    data.ParentPickupId = -1;
    data.Type = 1;
    data.StatusPickup = -1;
    dc::tThrowModeReturn back{};
    back.Type = attachment::kTTReturn;
    back.TimeDilation = 1.0f;
    back.AxeSpinAxis = -1.0f;
    back.ThrowStatePickup = -1;
    back.MaxReturnLength = 100.0f;
    back.MaxReturnTime = 5.0f;
    back.MinReturnSpeed = 12.5f; // 1 s for the 10 units
    back.MaxTargets = 1;
    back.ForceCatchPos = -1.0f;
    // The axe starts at z -5 and is caught at z -15, so the wall from -9 to -11 lies across the
    // way back. It is registered in the pool but given no collision box of its own.
    goGameObject* axe = Object(0, 0, -5);
    ASSERT_TRUE(GameObjectPool_Register(axe, kWeaponRayPool, nullptr));
    {
        // The block destroys the weapon before the throw modes and the seam hooks are removed
        // below.
        auto weapon = std::make_unique<attachment::tThrowable>(nullptr, nullptr, &data, axe);
        weapon->BeginThrow(&back, nullptr);
        ASSERT_NE(weapon->mode, nullptr);
        // The cast holds because the record's type is kTTReturn, which makes BeginThrow choose the
        // return mode.
        auto* flight = static_cast<attachment::ThrowModeReturn*>(weapon->mode);
        flight->catchOffset = Vec4_Set(0, 0, -15, 1); // no owner: the catch point itself
        weapon->SetStatus(attachment::kTOSRipOut);
        // Cleared after the status change, so the counts below cover the flight's updates and
        // nothing from the start of the throw.
        g_effects.clear();
        // Sixteen steps of 0.05 s make 0.8 s of a flight of about 1 s, enough to be past the wall
        // but not yet caught.
        for (int i = 0; i < 16; ++i)
            weapon->CallMode([](attachment::ThrowMode* m) { return m->Update(0.05f); });
        // Checked before flight is read again: if the catch had ended the throw, the pointer would
        // no longer belong to the current mode.
        ASSERT_EQ(weapon->mode, static_cast<attachment::ThrowMode*>(flight)) << "still on the way";
        EXPECT_LT(Vec4_GetZ(flight->position), -11.0f) << "past the wall";
        EXPECT_EQ(std::count(g_effects.begin(), g_effects.end(), 552), 1);
        EXPECT_EQ(std::count(g_effects.begin(), g_effects.end(), 551), 0);
        // Ends the throw while the weapon is alive and the throw modes are still installed.
        weapon->BeginThrow(nullptr, nullptr);
    }
    attachment::ThrowModes_UninstallAll();
    ThrowableSeams_Install(nullptr);
}

} // namespace
