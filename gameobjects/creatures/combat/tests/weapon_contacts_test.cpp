// The weapon contact pass over a blade whose one segment is cast through a physics world with a
// wall: a one-frame touch, a scrape with its trail, and the items that are never swept.
#include "gameobjects/creatures/combat/weapon_contacts.h"

#include "core/memory/heap_stack.h"
#include "core/text/string_hash.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/anim_effect_tags.h"
#include "gameobjects/creatures/combat/combat_manager.h"
#include "gameobjects/creatures/combat/combat_window.h"
#include "gameobjects/creatures/combat/contact_effects.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/attachment_test_support.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_script_server.h"
#include "render/ren/materials/tests/ren_test_owner.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace gotest {
namespace {

[[maybe_unused]] testing::Environment* const kPhysicsMemory = physicstest::StartMemoryBeforeTests();

constexpr int32_t kPool = 51;
constexpr float kFrame = 1.0f / 60.0f;

std::vector<mfxRequest>& Queued() {
    static std::vector<mfxRequest> queued;
    return queued;
}
std::vector<int16_t> Events(const mfxRequest& r) {
    return std::vector<int16_t>(r.switches, r.switches + ContactEvents_Count(r));
}

// The trail's play, intensity and placement as the pass asks for them.
struct TrailLog {
    int plays = 0;
    std::vector<float> intensities;
    std::vector<Mat44> places;
};
TrailLog& Trail() {
    static TrailLog log;
    return log;
}
const WeaponTrailOps kTrailOps{
    [](fxPlayHandle* trail, const void* effect) {
        if (trail->monitor == 0 && effect != nullptr) {
            trail->monitor = 1;
            ++Trail().plays;
        }
        return trail->monitor != 0;
    },
    [](fxPlayHandle*, float value) { Trail().intensities.push_back(value); },
    [](fxPlayHandle*, const Mat44& world) { Trail().places.push_back(world); },
};

Mat44 At(float x, float y, float z) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(x, y, z, 1);
    return m;
}

class WeaponContacts : public CreatureWorld {
protected:
    void SetUp() override {
        physicstest::StartMemory();
        CreatureWorld::SetUp();
        ASSERT_TRUE(FrameRegion_Init(8u << 20));
        scheduler_ = std::make_unique<jobtest::ScopedScheduler>(2);
        {
            ScopedHeap outside(nullptr);
            settings_.Create();
        }
        FrameClock_Init();
        Pools({"goSoldier", "tFlyingSystem", "attachment::tSet"}, 2);
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        Queued().clear();
        Trail() = TrailLog{};
        ContactEffects_InstallQueue([](const mfxRequest& r) { Queued().push_back(r); });
        WeaponContacts_InstallTrailOps(&kTrailOps);
        CombatWindow_SetPassDelta(kFrame);

        soldier_ = MakeSoldier("Swordsman", nullptr, Mat44_Identity());
        moves_ = std::make_unique<ms::MoveSystem>(soldier_);
        soldier_->moveSystem = moves_.get();
        // A running move with one attack window over the whole move, its events headed by 700.
        window_.On.Set(0.0f);
        window_.Off.Set(1.0f);
        window_.PartFlags = 0x1;
        window_.MFXSwitches.SwitchList[0] = 700;
        windows_[0] = &window_;
        move_.CollisionList.Set(windows_, 1);
        info_.move = &move_;
        info_.progress = 0.5f;
        info_.duration = 1.0f;
        info_.rate = 1.0f;
        moves_->activeList.items[0] = &info_;
        moves_->activeList.count = 1;

        // The wall: a box 1 thick across x = 0 from z = -5 to 5.
        wall_ = Body(Mat44_Identity(), {0.5f, 2.0f, 5.0f}, 9);
        // The blade: one segment along its z, 0.5 ahead and 0.5 behind its origin.
        blade_ = Make("Blade", At(0, 1, 0));
        blade_->stateFlags |= kSvrStateActive;
        segment_ = {0, 0.5f, 0.5f};
        entry_ = dc::tAttachments_tHand{};
        entry_.WeaponRayCastList.Set(&segment_, 1);
        entry_.CollisionFX = reinterpret_cast<dc::tPlayFX*>(&fx_);
        item_ = WeaponContactItem{blade_, &entry_, -1, 0, 0, &state_};

        // The creature's record: the blade's client carries a live attack volume.
        record_.Start();
        record_.owner = soldier_;
        record_.canAttack = 1;
        record_.attackKindMask = 0x1;
        view_.object = blade_;
        record_.clients[0] = &view_;
        record_.attackCounts[0] = 1;
        record_.clientCount = 1;
    }
    void TearDown() override {
        ContactEffects_InstallQueue(nullptr);
        WeaponContacts_InstallTrailOps(nullptr);
        WeaponContacts_InstallItems(nullptr);
        moves_->activeList.count = 0;
        soldier_->moveSystem = nullptr;
        TypedHandle_Release(soldier_->handle);
        for (CollisionClient* c : clients_) {
            c->RemoveFromWorld();
            CollisionClient::Destroy(c);
        }
        for (CollisionClientData& d : data_) d.Release();
        GameObjectPool_ReleaseId(kPool, false);
        physics::ReleaseWorlds();
        physics::Shutdown();
        scheduler_.reset();
        FrameRegion_Release();
        CreatureWorld::TearDown();
    }
    /// An object of the pool with one box in world 0 that the segment cast sees.
    goGameObject* Body(const Mat44& placement, std::array<float, 3> half, uint8_t surfaceId) {
        goGameObject* object = Make("Body", placement);
        object->stateFlags |= kSvrStateActive;
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        physicstest::RecordSpec spec;
        physicstest::ShapeSpec box = physicstest::Box(half[0], half[1], half[2]);
        box.category = kWeaponContactEntityType;
        box.collidesWith = kWeaponContactCollidesWith;
        spec.shapes = {box};
        std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
        bytes[148 + 40] = surfaceId; // the surface record after the shape record
        data_.emplace_back();
        EXPECT_NE(CollisionClientData::Load(&data_.back(), bytes.data(), bytes.size()), nullptr);
        CollisionClient* client = CollisionClient::Create(&data_.back(), object, nullptr);
        clients_.push_back(client);
        EXPECT_TRUE(client->AddToWorld());
        return object;
    }
    /// One frame of the pass with the blade's origin at x (the wall spans x -0.5 to 0.5).
    void Frame(float x, float z = 0.0f) {
        blade_->transform.local = At(x, 1, z);
        blade_->transform.node.Touch();
        WeaponContacts_UpdateItem(&record_, item_, kFrame);
    }

    physicstest::WorldSettings settings_;
    std::unique_ptr<jobtest::ScopedScheduler> scheduler_;
    std::list<CollisionClientData> data_;
    std::vector<CollisionClient*> clients_;
    testsupport::ThreadFrameStack frameStack_{1u << 20};

    goSoldier* soldier_ = nullptr;
    std::unique_ptr<ms::MoveSystem> moves_;
    dc::tCollision window_{};
    dc::tCollision* windows_[1] = {};
    dc::tMove move_{};
    ms::ActiveMoveInfo info_{};
    goGameObject* wall_ = nullptr;
    goGameObject* blade_ = nullptr;
    dc::tAttachments_tHand_tWeaponRayCastData segment_{};
    dc::tAttachments_tHand entry_{};
    uint8_t fx_[136] = {};
    WeaponContactState state_{};
    WeaponContactItem item_{};
    CombatCollisionRecord record_{};
    CombatClient view_{};
};

// The blade held along z sits inside the wall at x = 0 and clear of it at x = 3; the segment runs
// 0.5 either side of its origin, so it meets the wall's face.
TEST_F(WeaponContacts, AOneFrameTouchGivesTwoImpactsTheSecondFromTheStoredContact) {
    Frame(0.0f, 5.2f); // the blade's back half enters the wall's +z face
    ASSERT_EQ(Queued().size(), 1u) << "a first contact is one impact";
    const mfxRequest first = Queued()[0];
    EXPECT_EQ(Events(first), (std::vector<int16_t>{700, 525, 551}));
    EXPECT_EQ(first.values[0], kContactImpact);
    EXPECT_EQ(first.values[1], kContactKindWeapon);
    EXPECT_EQ(first.source, GameObjectId_Of(blade_));
    EXPECT_EQ(first.target, GameObjectId_Of(wall_));
    EXPECT_EQ(first.material, 9u) << "the struck surface's id";
    EXPECT_NEAR(Vec4_GetZ(first.vectors[0]), 5.0f, 1e-3f) << "on the wall's face";
    EXPECT_NEAR(Vec4_GetZ(first.vectors[1]), 1.0f, 1e-3f) << "its normal out of the face";

    Frame(3.0f, 5.2f); // clear: the touch lasted one frame
    ASSERT_EQ(Queued().size(), 2u);
    const mfxRequest second = Queued()[1];
    EXPECT_EQ(Events(second), (std::vector<int16_t>{700, 525, 551, 525, 551}));
    EXPECT_NE(second.values[0] & kContactImpact, 0);
    EXPECT_FLOAT_EQ(Vec4_GetZ(second.vectors[0]), Vec4_GetZ(first.vectors[0])) << "where it touched";

    Frame(3.0f, 5.2f);
    EXPECT_EQ(Queued().size(), 2u) << "nothing more once it is clear";

    // A touch whose target went before the next frame ends without the second impact.
    Queued().clear();
    Frame(0.0f, 5.2f);
    ASSERT_EQ(Queued().size(), 1u);
    GameObjectPool_Unregister(wall_);
    Frame(3.0f, 5.2f);
    EXPECT_EQ(Queued().size(), 1u);
}

TEST_F(WeaponContacts, AScrapeIsOneRequestAFrameAndLightsTheTrailFromItsSecondFrame) {
    const float xs[] = {-0.2f, 0.0f, 0.2f};
    for (float x : xs) Frame(x, 5.2f);
    ASSERT_EQ(Queued().size(), 3u);
    EXPECT_EQ(Events(Queued()[0]), (std::vector<int16_t>{700, 525, 551}));
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(Events(Queued()[i]), (std::vector<int16_t>{700, 525, 550})) << i;
        EXPECT_EQ(Queued()[i].values[0], kContactTravelValid) << "a scrape, its travel known";
        EXPECT_NEAR(Vec4_GetX(Queued()[i].vectors[2]), 1.0f, 1e-3f) << "along +x";
    }
    EXPECT_EQ(Trail().plays, 1) << "played once, at the first contact";
    EXPECT_EQ(Trail().intensities, (std::vector<float>{1.0f, 1.0f})) << "lit from the second frame";
    ASSERT_EQ(Trail().places.size(), 3u);
    const Mat44& last = Trail().places.back();
    EXPECT_NEAR(Vec4_GetX(last.r[3]), 0.2f, 1e-3f) << "at the contact";
    EXPECT_NEAR(Vec4_GetZ(last.r[1]), 1.0f, 1e-3f) << "its y the contact normal";

    Frame(3.0f, 5.2f);
    EXPECT_EQ(Queued().size(), 3u) << "a scrape that ends gives no impact";
    EXPECT_EQ(Trail().intensities.back(), 0.0f) << "dark without a contact";
}

// An effect no package holds and that never plays is looked for once, not on every frame of the
// swing; a weapon naming another effect looks again.
TEST_F(WeaponContacts, ATrailEffectFoundNowhereIsNotSearchedForAgain) {
    static int tries = 0;
    tries = 0;
    static const WeaponTrailOps kNeverPlays{[](fxPlayHandle*, const void*) { return ++tries, false; },
                                            [](fxPlayHandle*, float) {}, [](fxPlayHandle*, const Mat44&) {}};
    WeaponContacts_InstallTrailOps(&kNeverPlays);
    const uint64_t absent = 0x5EEDF00D;
    std::memcpy(fx_ + sizeof(uint64_t), &absent, sizeof absent); // its GOName
    for (float x : {3.0f, 0.0f, 0.2f, 3.0f}) Frame(x, 5.2f);     // dark, struck, scraping, dark
    EXPECT_EQ(tries, 1) << "one search for the missing effect";
    EXPECT_EQ(Queued().size(), 2u) << "the contacts go on without the trail";

    uint8_t other[136] = {};
    entry_.CollisionFX = reinterpret_cast<dc::tPlayFX*>(other);
    Frame(3.0f, 5.2f);
    Frame(3.0f, 5.2f);
    EXPECT_EQ(tries, 2) << "another effect is looked for once more";
}

// The pass runs outside the script update, and the trail's monitor is a script node: it is
// played with the installed script context current when no other is, and the stack is left as
// it was found.
TEST_F(WeaponContacts, TheTrailPlaysWithAScriptContextCurrent) {
    goScriptServer scripts;
    scripts.Register();
    static rentest::ActiveOwner installed, current;
    static std::vector<const svrContextBase*> seen;
    seen.clear();
    static const WeaponTrailOps kWatch{[](fxPlayHandle*, const void*) {
                                           seen.push_back(goScriptServer_Get()->GetCurrentContext());
                                           return false;
                                       },
                                       [](fxPlayHandle*, float) {}, [](fxPlayHandle*, const Mat44&) {}};
    WeaponContacts_InstallTrailOps(&kWatch);
    Frame(3.0f, 5.2f);
    WeaponContacts_InstallTrailScriptContext([]() -> svrContextBase* { return &installed; });
    state_ = WeaponContactState{};
    Frame(3.0f, 5.2f);
    EXPECT_EQ(scripts.GetCurrentContext(), nullptr) << "the stack as it was";
    state_ = WeaponContactState{};
    scripts.PushContext(&current);
    Frame(3.0f, 5.2f);
    EXPECT_EQ(scripts.PopContext(), &current);
    WeaponContacts_InstallTrailScriptContext(nullptr);
    EXPECT_EQ(seen, (std::vector<const svrContextBase*>{nullptr, &installed, &current}))
        << "none installed; the installed one; the one current is kept";
}

TEST_F(WeaponContacts, ItemsThatMayNotBeSweptOrAreNotStrikingStayDark) {
    struct Case {
        const char* name;
        uint8_t mode;
        int32_t slotKind;
        uint32_t modeFlags, state;
        int32_t attackCount;
        bool swept;
    };
    const Case cases[] = {
        {"a hand without a slot", kWeaponModeHand, -1, 0, 0, 1, true},
        {"a hand in another slot", kWeaponModeHand, 1, 0, 0, 1, true},
        {"a sheathed hand", kWeaponModeHand, kWeaponSlotSheathed, 0, 0, 1, false},
        {"a throwable in the hand", kWeaponModeThrowable, 1, kWeaponInHand, 0, 1, true},
        {"a throwable flying out", kWeaponModeThrowable, -1, 0, kWeaponStateFlightOut, 1, true},
        {"a throwable flying back", kWeaponModeThrowable, -1, 0, kWeaponStateFlightReturn, 1, true},
        {"a throwable stuck", kWeaponModeThrowable, -1, 0, 64, 1, false},
        {"a throwable out of the hand", kWeaponModeThrowable, -1, 0, 0, 1, false},
        {"a sheathed throwable in the hand", kWeaponModeThrowable, kWeaponSlotSheathed, kWeaponInHand, 0, 1,
         false},
        {"another mode", 2, -1, kWeaponInHand, 0, 1, false},
        {"no live attack volume", kWeaponModeHand, -1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        state_ = WeaponContactState{};
        Queued().clear();
        Trail() = TrailLog{};
        entry_.Type = c.mode;
        item_.slotKind = c.slotKind;
        item_.modeFlags = c.modeFlags;
        item_.state = c.state;
        record_.attackCounts[0] = c.attackCount;
        Frame(0.0f, 5.2f);
        EXPECT_EQ(Queued().size(), c.swept ? 1u : 0u) << c.name;
        if (!c.swept) {
            EXPECT_EQ(Trail().plays, 1) << c.name << ": the trail is made";
            EXPECT_EQ(Trail().intensities, (std::vector<float>{0.0f})) << c.name << ": and held dark";
        }
    }
}

TEST_F(WeaponContacts, TheOwnersOwnBodyAndAFrameWithoutAWindowAreNoContact) {
    // The owner's body lies across the segment: it is left out of the cast.
    record_.owner = soldier_;
    soldier_->gameObject->stateFlags |= kSvrStateActive;
    physicstest::RecordSpec spec;
    physicstest::ShapeSpec box = physicstest::Box(0.5f, 0.5f, 0.1f);
    box.category = kWeaponContactEntityType;
    box.collidesWith = kWeaponContactCollidesWith;
    spec.shapes = {box};
    std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
    soldier_->gameObject->transform.local = At(3, 1, 5);
    soldier_->gameObject->transform.node.Touch();
    data_.emplace_back();
    ASSERT_NE(CollisionClientData::Load(&data_.back(), bytes.data(), bytes.size()), nullptr);
    clients_.push_back(CollisionClient::Create(&data_.back(), soldier_->gameObject, nullptr));
    ASSERT_TRUE(clients_.back()->AddToWorld());
    Frame(3.0f, 5.2f);
    EXPECT_TRUE(Queued().empty()) << "the owner is never struck by its own blade";
    // Nor is the blade's own body, around the middle of its segment.
    soldier_->gameObject->transform.local = At(30, 1, 5);
    soldier_->gameObject->transform.node.Touch();
    clients_.back()->RemoveFromWorld();
    data_.emplace_back();
    ASSERT_NE(CollisionClientData::Load(&data_.back(), bytes.data(), bytes.size()), nullptr);
    clients_.push_back(CollisionClient::Create(&data_.back(), blade_, nullptr));
    ASSERT_TRUE(clients_.back()->AddToWorld());
    Frame(3.0f, 5.2f);
    EXPECT_TRUE(Queued().empty()) << "nor the blade itself";

    // No window of the running moves: nothing is swept.
    moves_->activeList.count = 0;
    Frame(0.0f, 5.2f);
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(state_.contact, 0);
}

// The whole pass: a creature swinging with a carried item whose object has an attack sphere. A
// throwable the creature shows joins its record through its attachments and its blade meets the
// wall; one hidden, or a hand whose object hangs outside the creature, takes no part.
struct Carried {
    static WeaponContactState state;
    static uint8_t active;
    static bool Describe(attachment::tAttachment* a, WeaponContactItem* out) {
        *out = WeaponContactItem{a->object, a->entry, -1, kWeaponInHand, 0, &state, active};
        return true;
    }
};
WeaponContactState Carried::state{};
uint8_t Carried::active = 1;

TEST_F(WeaponContacts, TheCombatPassSweepsTheBladeOfAThrowableTheCreatureCarries) {
    goGameObject* blade = Make("Axe", At(0, 1, 5.2f));
    blade->stateFlags |= kSvrStateActive;
    physicstest::RecordSpec spec;
    spec.groundTypes = {kCombatSurfaceAttack};
    physicstest::ShapeSpec sphere = physicstest::Sphere(0.25f, 0);
    sphere.collidesWith = 0; // only the combat pass reads it
    spec.shapes = {sphere};
    std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
    data_.emplace_back();
    ASSERT_NE(CollisionClientData::Load(&data_.back(), bytes.data(), bytes.size()), nullptr);
    CollisionClient* client = CollisionClient::Create(&data_.back(), blade, nullptr);
    clients_.push_back(client);
    ASSERT_TRUE(client->AddToWorld());
    client->Update();
    client->Update(); // both frames' spheres are known

    attachment::AttachmentSystem system(soldier_);
    soldier_->attachmentSystem = &system;
    WeaponContacts_InstallItems(&Carried::Describe);
    const struct {
        const char* name;
        uint8_t type, active;
        size_t requests;
    } cases[] = {
        {"a throwable shown", kWeaponModeThrowable, 1, 1},
        {"a throwable hidden", kWeaponModeThrowable, 0, 0},
        {"a hand not linked under the creature", kWeaponModeHand, 1, 0},
    };
    for (const auto& c : cases) {
        SetDefs defs;
        dc::tAttachments* set = defs.Make({{.name = "Axe", .type = c.type}});
        set->List.Data()[0]->WeaponRayCastList.Set(&segment_, 1);
        {
            Current current(wad);
            ASSERT_NE(AddHandMadeList(&system, set, {blade}, nullptr), nullptr);
        }
        Carried::state = WeaponContactState{};
        Carried::active = c.active;
        Queued().clear();
        CombatCollisionManager::Instance().Update(kFrame);
        ASSERT_EQ(Queued().size(), c.requests) << c.name;
        if (c.requests > 0) {
            EXPECT_EQ(Events(Queued()[0]), (std::vector<int16_t>{700, 525, 551})) << c.name;
            EXPECT_EQ(Queued()[0].target, GameObjectId_Of(wall_));
        }
        system.DestroyAttachments(false);
    }
    soldier_->attachmentSystem = nullptr;
}

// The effect tag's events are cast like a blade's segment: this world serves them too.
int32_t Lookup(uint64_t reference) {
    if (reference == StringHash64NoCase("Dust")) return 610;
    if (reference == StringHash64NoCase("Thud")) return 611;
    return -1;
}

TEST_F(WeaponContacts, AnEffectTagsEventsAreFiredAtWhatItsRayMeetsPastItsOwnBody) {
    FxTag_InstallEventLookup(&Lookup);
    // A body above the wall whose own box the ray crosses first (it starts 1 above the body's
    // origin); the wall's top is at y = 2.
    goGameObject* caster = Body(At(0, 4, 0), {0.3f, 0.3f, 0.3f}, 4);
    FxTagData tag{};
    tag.materialEffects[0] = StringHash64NoCase("Dust");
    tag.materialEffects[1] = StringHash64NoCase("Unlisted");
    tag.materialEffects[2] = StringHash64NoCase("Thud");
    tag.axisMask = 16; // -y of the object
    tag.offset = -1.0f;
    tag.length = 6.0f;
    struct Case {
        uint8_t flags;
        bool fired;
    };
    // The world's environment bodies answer bit 0; characters only (bit 1) see no wall.
    for (const Case c : {Case{0x1, true}, Case{0x3, true}, Case{0x2, false}, Case{0x0, false}}) {
        Queued().clear();
        tag.flags = c.flags;
        EXPECT_EQ(FxTag_Execute(caster, tag), nullptr) << "no effect named";
        ASSERT_EQ(Queued().size(), c.fired ? 1u : 0u) << int(c.flags);
        if (!c.fired) continue;
        const mfxRequest& r = Queued()[0];
        EXPECT_EQ(Events(r), (std::vector<int16_t>{610, 611})) << "the unlisted reference is left out";
        EXPECT_NEAR(Vec4_GetY(r.vectors[0]), 2.0f, 1e-3f);
        EXPECT_NEAR(Vec4_GetY(r.vectors[1]), -1.0f, 1e-6f);
        EXPECT_EQ(r.source, GameObjectId_Of(caster));
        EXPECT_EQ(r.target, GameObjectId_Of(wall_));
        EXPECT_EQ(r.material, 9u);
        EXPECT_EQ(r.joint, -1) << "the object's own frame";
    }
    // Too short to reach the wall; an origin joint the object lacks fires nothing.
    tag.flags = 0x1;
    Queued().clear();
    tag.length = 2.5f;
    (void)FxTag_Execute(caster, tag);
    tag.length = 6.0f;
    tag.originJoint = StringHash64NoCase("Heel");
    (void)FxTag_Execute(caster, tag);
    EXPECT_TRUE(Queued().empty());
    FxTag_InstallEventLookup(nullptr);
}

} // namespace
} // namespace gotest
