// The thrown weapon pinning a creature in physics world 0: the pin joint ties the weapon's body to
// the creature's part at the anchor and the creature's pose takes the part, only when the pose
// lets a weapon pin it and both bodies are in the world; the release undoes both, and the
// synchronised partner is pinned at the hit point near the embed joint.
#include "gameplay/weapons/throwable.h"

#include "core/text/string_hash.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/physics_pin.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/tests/still_creature.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/creature_hit_point.h"
#include "gameplay/weapons/tests/recording_body.h"
#include "gameplay/weapons/tests/test_throw_mode.h"
#include "gameplay/weapons/throwable_seams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace attachment;
using physics::PhysicsPin;
using physicstest::RecordSpec;

constexpr int32_t kThrowablePinPool = 49;

using Beast = gotest::StillCreature;

// What the hit-point finder and the partner query answer.
CollisionClient* g_hitVolume = nullptr;
int g_finderCalls = 0;
goCreature* g_partner = nullptr;
// The pinned creatures whose own weapons were let go, with the velocity.
int g_weaponsLetGo = 0;
Vec4 g_letGoVelocity;

float Distance(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_WithW(Vec4_Sub(a, b), 0.0f);
    return std::sqrt(Dot3(d, d));
}

class ThrowablePinTest : public physicstest::CollisionWorldTest {
protected:
    ThrowablePinTest() { settings_.limits.maxJoints = 4; }
    void SetUp() override {
        CollisionWorldTest::SetUp();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kThrowablePinPool));
        heroObject = Active(Object(0, 0, -3));
        foeObject = Active(Object(0, 0, 0));
        axe = Active(Object(0, 1, 0.6f));
        hero = std::make_unique<Beast>(heroObject);
        foe = std::make_unique<Beast>(foeObject);
        part = Sphere(foeObject, 0.3f);
        axeVolume = Sphere(axe, 0.1f);
        body.bodyIndex = axeVolume->BodyIndex();
        ASSERT_GE(body.bodyIndex, 0);
        ASSERT_GE(part->BodyIndex(), 0);
        scope = std::make_unique<weapontest::BodyScope>(&body);
        system = std::make_unique<AttachmentSystem>(hero.get());
        returnMode = weapontest::StraightThrow();
        data = weapontest::ThrowableRecord(&returnMode);
        weapon = std::make_unique<tThrowable>(system.get(), nullptr, &data, axe);
        ASSERT_TRUE(weapon->IsPhysicsActive());
        foe->proceduralPose.settingsFlags = kProcPoseAllowsPin;
        foe->proceduralPose.enabled = 1;
        g_hitVolume = part;
        g_finderCalls = 0;
        g_partner = nullptr;
        ThrowableBase_InstallHitPointFinder(
            [](goGameObject*, goCreature*, Vec4 point, CreatureHitPoint* out) {
                ++g_finderCalls;
                *out = CreatureHitPoint{point, Vec4_UnitZ(), 0, 0, g_hitVolume};
                return true;
            });
        goWeaponSeams_InstallSyncPartner([](goCreature*) { return g_partner; });
        g_weaponsLetGo = 0;
        ThrowableSeamHooks hooks{};
        hooks.releasePinnedWeapons = [](goCreature* creature, Vec4 v) {
            g_weaponsLetGo += creature != nullptr ? 1 : 0;
            g_letGoVelocity = v;
        };
        ThrowableSeams_Install(&hooks);
    }
    void TearDown() override {
        weapon.reset();
        system.reset();
        scope.reset();
        ThrowableBase_InstallHitPointFinder(nullptr);
        goWeaponSeams_InstallSyncPartner(nullptr);
        ThrowableSeams_Install(nullptr);
        hero.reset();
        foe.reset();
        GameObjectPool_ReleaseId(kThrowablePinPool, false);
        CollisionWorldTest::TearDown();
    }
    goGameObject* Active(goGameObject* object) {
        object->stateFlags |= kSvrStateActive;
        EXPECT_TRUE(GameObjectPool_Register(object, kThrowablePinPool, nullptr));
        return object;
    }
    CollisionClient* Sphere(goGameObject* object, float radius) {
        RecordSpec spec;
        spec.shapes = {physicstest::Sphere(radius)};
        CollisionClient* c = Client(spec, object);
        EXPECT_TRUE(c->AddToWorld());
        return c;
    }
    physics::PhysicsWorld& World0() { return **physics::GetWorld(0); }

    goGameObject *heroObject = nullptr, *foeObject = nullptr, *axe = nullptr;
    std::unique_ptr<Beast> hero, foe;
    CollisionClient *part = nullptr, *axeVolume = nullptr;
    weapontest::RecordingBody body;
    std::unique_ptr<weapontest::BodyScope> scope;
    std::unique_ptr<AttachmentSystem> system;
    dc::tThrowModeData returnMode{};
    dc::tAttachments_tThrowable data{};
    std::unique_ptr<tThrowable> weapon;
};

// Pinned at an anchor between the two: the joint holds the weapon's body and the foe's part with
// both anchors on the anchor point, the pose holds the part with the anchor in the weapon's space
// and the pull of a running pose; the release takes the joint, clears the pose and forgets the foe.
// A pose that does not let a weapon pin it only has the foe remembered; a pose that is off gets
// no pull; the foe's own weapons are let go with the weapon's velocity once the joint is made;
// without the weapon's active body or the part's body nothing happens.
TEST_F(ThrowablePinTest, APinTiesTheWeaponToThePartAndItsReleaseUndoesIt) {
    struct Case {
        const char* name;
        uint32_t settings;
        uint8_t enabled;
        bool active, partInWorld;
        bool remembered, joined;
        float pull;
    };
    const Case cases[] = {
        {"pinned", kProcPoseAllowsPin, 1, true, true, true, true, 1.0f},
        {"pose off", kProcPoseAllowsPin, 0, true, true, true, true, 0.0f},
        {"pose refuses", 0, 1, true, true, true, false, 0.0f},
        {"no active body", kProcPoseAllowsPin, 1, false, true, false, false, 0.0f},
        {"part out of the world", kProcPoseAllowsPin, 1, true, false, false, false, 0.0f},
    };
    const Vec4 anchor = Vec4_Set(0.0f, 0.8f, 0.3f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        foe->proceduralPose = ProceduralPose{};
        foe->proceduralPose.settingsFlags = c.settings;
        foe->proceduralPose.enabled = c.enabled;
        body.active = c.active;
        weapon->stuckType = kSTNone;
        weapon->velocity = Vec4_Set(1.0f, 2.0f, 3.0f, 0.0f);
        g_weaponsLetGo = 0;
        if (!c.partInWorld) part->RemoveFromWorld();
        weapon->PinToEnemy(foe.get(), anchor, part);
        EXPECT_EQ(weapon->pinnedCreature != 0, c.remembered);
        EXPECT_EQ(weapon->pinned != 0, c.joined);
        EXPECT_EQ(weapon->pin.HasJoint(), c.joined);
        EXPECT_EQ(World0().NumJoints(), c.joined ? 1u : 0u);
        EXPECT_EQ(weapon->stuckType, c.joined ? uint32_t(kSTPinnedEnemy) : uint32_t(kSTNone));
        const ProcPosePinTarget& held = foe->proceduralPose.pin;
        EXPECT_EQ(held.body, c.joined ? part : nullptr);
        EXPECT_EQ(g_weaponsLetGo, c.joined ? 1 : 0) << "the foe's own weapons let go";
        if (c.joined) {
            const KnmJoint& joint = World0().Joint(static_cast<uint32_t>(weapon->pin.jointId));
            EXPECT_EQ(int32_t(joint.m_rigidBodyIdA), axeVolume->BodyIndex());
            EXPECT_EQ(int32_t(joint.m_rigidBodyIdB), part->BodyIndex());
            const auto worldAnchor = [](int32_t id, const Mat44& frame) {
                return Mat44_Transform(frame.r[3],
                                       PhysicsPin::BodyWorldMatrix(physics::GetWorld(0), uint32_t(id)));
            };
            EXPECT_LT(Distance(worldAnchor(axeVolume->BodyIndex(), weapon->pin.frameA), anchor), 1e-4f);
            EXPECT_LT(Distance(worldAnchor(part->BodyIndex(), weapon->pin.frameB), anchor), 1e-4f);
            // The pin faces back along the weapon: its first axis reversed.
            EXPECT_NEAR(Vec4_GetX(weapon->pin.frameA.r[0]), -1.0f, 1e-5f);
            EXPECT_FLOAT_EQ(weapon->pin.limits[0], 0.34906587f);
            EXPECT_FLOAT_EQ(weapon->pin.limits[1], 0.2617994f);
            EXPECT_EQ(held.index, part->BodyIndex());
            EXPECT_LT(Distance(held.anchor, Vec4_Set(0.0f, -0.2f, -0.3f, 1.0f)), 1e-5f)
                << "in the axe's space";
            EXPECT_LT(Distance(held.frame.r[3], Vec4_Set(0.0f, -1.0f, -0.6f, 1.0f)), 1e-5f);
            EXPECT_FLOAT_EQ(held.values[0], c.pull);
            EXPECT_FLOAT_EQ(held.values[2], -9.81f * c.pull);
            EXPECT_FLOAT_EQ(Vec4_GetZ(g_letGoVelocity), 3.0f) << "with the weapon's velocity";
        }

        weapon->ReleasePin();
        EXPECT_FALSE(weapon->pin.HasJoint());
        EXPECT_EQ(World0().NumJoints(), 0u);
        EXPECT_EQ(foe->proceduralPose.pin.body, nullptr);
        EXPECT_EQ(foe->proceduralPose.pin.index, -1);
        EXPECT_EQ(weapon->pinnedCreature, 0u);
        EXPECT_EQ(weapon->pinned, 0);
        if (!c.partInWorld) EXPECT_TRUE(part->AddToWorld());
        body.active = true;
    }
}

// The weapon going while it pins leaves neither the joint nor the pose's part behind.
TEST_F(ThrowablePinTest, AWeaponThatGoesTakesItsPinWithIt) {
    weapon->PinToEnemy(foe.get(), Vec4_Set(0.0f, 0.5f, 0.3f, 1.0f), part);
    ASSERT_EQ(World0().NumJoints(), 1u);
    weapon.reset();
    EXPECT_EQ(World0().NumJoints(), 0u);
    EXPECT_EQ(foe->proceduralPose.pin.body, nullptr);
}

// The owner's synchronised partner is pinned where the finder places the embed joint's point;
// once pinning, a second request asks nothing; no partner or a part without a body pins nothing.
TEST_F(ThrowablePinTest, TheSyncPartnerIsPinnedAtTheEmbedJoint) {
    weapon->PinToSyncPartner();
    EXPECT_EQ(g_finderCalls, 0) << "no partner";
    EXPECT_EQ(weapon->pinned, 0);

    g_partner = foe.get();
    g_hitVolume = nullptr;
    weapon->PinToSyncPartner();
    EXPECT_EQ(g_finderCalls, 1);
    EXPECT_EQ(weapon->pinned, 0) << "no part found";

    g_hitVolume = part;
    weapon->embedPoint = Vec4_Set(0.0f, -0.2f, -0.1f, 1.0f);
    weapon->PinToSyncPartner();
    EXPECT_EQ(g_finderCalls, 2);
    ASSERT_EQ(weapon->pinned, 1);
    EXPECT_EQ(weapon->pinnedCreature, GameObjectId_Of(foeObject));
    EXPECT_LT(Distance(foe->proceduralPose.pin.anchor, weapon->embedPoint), 1e-5f);
    weapon->PinToSyncPartner();
    EXPECT_EQ(g_finderCalls, 2) << "pinning already";
    EXPECT_EQ(World0().NumJoints(), 1u);
}

// The pin-to-weapon action of a creature contact pins the creature at the embed joint through the
// finder and answers true; pinning already it asks nothing more; a world contact is not taken.
TEST_F(ThrowablePinTest, APinToWeaponContactPinsTheStruckCreature) {
    dc::tThrowableOnHitAction pinAction{};
    pinAction.OnHitAction = kOHAPinToWeapon;
    pinAction.MaxNumberBounces = 1;
    const uint64_t key = StringHash64NoCase("Pin");
    BankTableEntry<uint64_t> slot{&pinAction, key};
    dc::tGlobal global{};
    global.ThrowableOnHitMap.Set(&slot, 1);
    Throwables_UseGameData(&global);
    dc::tThrowModeData outMode = weapontest::StraightThrow();
    ThrowModes_Install(kTTStraight, &weapontest::BuildOut);
    static int request = 0;
    weapon->BeginThrow(&outMode, &request);
    ASSERT_NE(weapon->mode, nullptr);
    weapon->ReleaseByMode();
    ASSERT_EQ(weapon->GetStatus(), kTOSInFlightOut);
    weapon->embedPoint = Vec4_Set(0.0f, -0.2f, -0.3f, 1.0f);
    const Vec4 at = Vec4_Set(0.0f, 1.0f, 0.3f, 1.0f), normal = Vec4_Set(0, 0, 1, 0);

    EXPECT_FALSE(weapon->HandleContact(key, 0, axe, false, at, normal)) << "a world contact";
    EXPECT_EQ(g_finderCalls, 0);
    EXPECT_TRUE(weapon->HandleContact(key, 0, foeObject, true, at, normal));
    EXPECT_EQ(g_finderCalls, 1);
    EXPECT_EQ(weapon->pinned, 1);
    EXPECT_EQ(World0().NumJoints(), 1u);
    EXPECT_LT(Distance(foe->proceduralPose.pin.anchor, weapon->embedPoint), 1e-5f) << "at the embed joint";
    EXPECT_TRUE(weapon->HandleContact(key, 0, foeObject, true, at, normal));
    EXPECT_EQ(g_finderCalls, 1) << "pinning already";
    EXPECT_EQ(World0().NumJoints(), 1u);
    Throwables_UseGameData(nullptr);
    ThrowModes_Install(kTTStraight, nullptr);
}

} // namespace
