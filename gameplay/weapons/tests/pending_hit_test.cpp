// The hit on the locked creature: applied through the hit volume recorded with the pending hit,
// refused for a creature that cannot take it, what the modes' try does when it does not land, and
// the owner's combat contacts that the pending hit and the recent hits refuse, and the body's
// physics contacts on a creature.
#include "gameplay/weapons/throwable.h"

#include "core/text/string_hash.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_client_data.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/combat_manager.h"
#include "gameobjects/creatures/combat/thrown_hits.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/hits/hit_types.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/tests/recording_body.h"
#include "gameplay/weapons/tests/test_throw_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace gotest;
using namespace attachment;
using weapontest::BodyScope;
using weapontest::BuildOut;
using weapontest::BuildReturn;
using weapontest::RecordingBody;

constexpr int32_t kPendingHitPool = 49;

struct Taken {
    int count = 0;
    CombatHit hit{};
};
Taken g_taken;

class PendingHitTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier", "tFlyingSystem"}, 3);
        ms::MeterHooks meters{};
        meters.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
        ms::MeterHooks_Install(&meters);
        health.Max.Base = 1000.0f;
        owner = Soldier("Hero");
        enemy = Soldier("Guard");
        // The flight stands at (0, 1, 3): nearest the surface of 4, inside -2 deeper than 0.1.
        volumes = Volumes(enemy->gameObject, {{1, 0.0f}, {4, 2.5f}, {-2, 2.9f}});
        g_taken = Taken{};
        auto onTaken = +[](const CombatHit* hit, const HitResult*, void*) {
            ++g_taken.count;
            g_taken.hit = *hit;
        };
        ASSERT_TRUE(enemy->combatHitCallbacks.Add(
            kCombatHitsTaken, reinterpret_cast<CombatHitCallbacks::Function>(onTaken), nullptr));
        axeHit.Flags = kFHitFriendly | kFHitFriendlyForceDamage;
        axeHit.Damage.Set(10.0f);
        system = std::make_unique<AttachmentSystem>(owner);
        data = weapontest::ThrowableRecord(&returnMode);
        outMode = weapontest::StraightThrow();
        outMode.Speed.Base = 10.0f;
        outMode.Speed.Max = 1000.0f;
        returnMode = outMode;
        returnMode.Type = kTTReturn;
        weapontest::g_log = weapontest::ModeLog{};
        ThrowModes_Install(kTTStraight, &BuildOut);
        ThrowModes_Install(kTTReturn, &BuildReturn);
        scope = std::make_unique<BodyScope>(&body);
        axe = Make("Axe");
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPendingHitPool));
        for (goGameObject* o : {owner->gameObject, enemy->gameObject, axe})
            ASSERT_TRUE(GameObjectPool_Register(o, kPendingHitPool, nullptr));
        weapon = std::make_unique<tThrowable>(system.get(), nullptr, &data, axe);
    }
    void TearDown() override {
        weapon.reset();
        system.reset();
        scope.reset();
        ThrowModes_Install(kTTStraight, nullptr);
        ThrowModes_Install(kTTReturn, nullptr);
        GameObjectPool_ReleaseId(kPendingHitPool, false);
        for (CollisionClient* c : clients) {
            c->collisionState &= uint8_t(~kCollisionInWorld);
            CollisionClient::Destroy(c);
        }
        for (CollisionClientData& d : collisionData) d.Release();
        for (goSoldier* s : soldiers) {
            TypedHandle key = 0;
            s->GetControllerHandle(&key);
            CreatureDeath_Remove(key);
            TypedHandle_Release(s->handle);
        }
        for (auto& m : moves) m->owner->moveSystem = nullptr;
        moves.clear();
        ms::MeterHooks_Install(nullptr);
        CreatureWorld::TearDown();
    }
    goSoldier* Soldier(const char* name) {
        goSoldier* s = MakeSoldier(name, nullptr, Mat44_Identity());
        moves.emplace_back(new ms::MoveSystem(s));
        s->moveSystem = moves.back().get();
        s->meterRecords[0].definition = &health;
        s->meterRecords[0].value = 1000.0f;
        s->InitDeathRecord([](goSoldier*, bool*) { return true; });
        soldiers.push_back(s);
        return s;
    }
    /// One sphere of radius 0.25 per id at its place along the line (0, 1, z), each on a surface
    /// record of its own whose first byte is the id.
    CollisionClient* Volumes(goGameObject* o, std::initializer_list<std::pair<int8_t, float>> spheres) {
        physicstest::RecordSpec spec;
        spec.groundTypes.clear();
        for (const auto& [id, z] : spheres) {
            (void)id;
            physicstest::ShapeSpec sphere = physicstest::Sphere(0.25f, uint16_t(spec.shapes.size()));
            sphere.position[1] = 1.0f;
            sphere.position[2] = z;
            spec.shapes.push_back(sphere);
            spec.groundTypes.push_back(kCombatSurfaceHurt);
        }
        std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
        const size_t surfaces = 148 + 40 * spec.shapes.size();
        size_t k = 0;
        for (const auto& [id, z] : spheres) {
            (void)z;
            bytes[surfaces + spec.stride * k++] = uint8_t(id);
        }
        collisionData.emplace_back();
        EXPECT_NE(CollisionClientData::Load(&collisionData.back(), bytes.data(), bytes.size()), nullptr);
        CollisionClient* c = CollisionClient::Create(&collisionData.back(), o, nullptr);
        clients.push_back(c);
        c->collisionState |= kCollisionInWorld;
        return c;
    }
    /// Out on the straight test flight, at (0, 1, 3) from (0, 1, 1), aimed at (0, 1, 10).
    void ThrowOut() {
        static int request = 0;
        weapon->BeginThrow(&outMode, &request);
        ASSERT_NE(weapon->mode, nullptr);
        weapon->ReleaseByMode();
        ASSERT_TRUE(weapon->IsFlying());
        weapon->collisionSet = &axeHit;
        weapon->mode->position = Vec4_Set(0, 1, 3, 1);
        weapon->mode->target = Vec4_Set(0, 1, 10, 1);
        weapon->lastPosition = Vec4_Set(0, 1, 1, 1);
    }
    /// Pending on the guard with the volume of shape `shape` of its client (255: none recorded).
    void PendOnShape(uint32_t shape) {
        weapon->SetPendingCreatureHit(enemy->gameObject, -1, Mat44_Identity(),
                                      Creature_HitVolumeIdOf(volumes, shape));
    }
    /// Pending on the guard with a volume id it has no shape for.
    void PendOnMissingVolume() { weapon->SetPendingCreatureHit(enemy->gameObject, -1, Mat44_Identity(), 7); }

    dc::tMeterBase health{};
    std::vector<goSoldier*> soldiers;
    std::vector<std::unique_ptr<ms::MoveSystem>> moves;
    std::list<CollisionClientData> collisionData;
    std::vector<CollisionClient*> clients;
    CollisionClient* volumes = nullptr;
    dc::tCollision axeHit{};
    RecordingBody body;
    std::unique_ptr<BodyScope> scope;
    goSoldier* owner = nullptr;
    goSoldier* enemy = nullptr;
    std::unique_ptr<AttachmentSystem> system;
    dc::tAttachments_tThrowable data{};
    dc::tThrowModeData outMode{}, returnMode{};
    goGameObject* axe = nullptr;
    std::unique_ptr<tThrowable> weapon;
};

TEST_F(PendingHitTest, TheHitLandsOnTheRecordedVolumeOfACreatureThatCanTakeIt) {
    // In hand there is no flight to strike from.
    PendOnShape(1);
    EXPECT_FALSE(weapon->ApplyPendingCreatureHit());
    ThrowOut();
    struct Case {
        const char* what;
        uint32_t shape; // of the struck client; 255 records no volume
        int deathState; // 2: dead
        bool recentlyHit;
        bool lands;
        uint32_t struck; // the shape the hit lands on
    } cases[] = {
        {"the struck shape's volume", 0, 0, false, true, 0},
        {"a negative id, read signed", 2, 0, false, true, 2},
        {"none recorded: the nearest surface, not one holding the point", 255, 0, false, true, 1},
        {"a dead creature", 1, 2, false, false, 0},
        {"a creature hit a moment ago", 1, 0, true, false, 0},
    };
    const uint64_t enemyId = GameObjectId_Of(enemy->gameObject);
    for (const Case& c : cases) {
        g_taken = Taken{};
        weapon->hitValid = 0;
        weapon->recentHitCount = 0;
        enemy->deathState = uint8_t(c.deathState);
        if (c.recentlyHit) weapon->AddRecentHit(enemyId);
        PendOnShape(c.shape);
        EXPECT_EQ(weapon->ApplyPendingCreatureHit(), c.lands) << c.what;
        EXPECT_EQ(g_taken.count, c.lands ? 1 : 0) << c.what;
        EXPECT_EQ(weapon->pendingHit.pending, c.lands ? 0 : 1) << c.what << ": kept unless it landed";
        // The hit record is written either way: the flight's point, the way back, the creature.
        EXPECT_EQ(weapon->hitValid, 1) << c.what;
        EXPECT_EQ(weapon->hitObject, enemyId) << c.what;
        EXPECT_FLOAT_EQ(Vec4_GetZ(weapon->hitPosition), 3.0f) << c.what;
        EXPECT_FLOAT_EQ(Vec4_GetZ(weapon->hitNormal), -1.0f) << c.what;
        if (!c.lands) continue;
        EXPECT_EQ(g_taken.hit.victim.collidable, volumes) << c.what;
        EXPECT_EQ(g_taken.hit.victim.surface, volumes->Data()->GetShapeSurface(c.struck)) << c.what;
        EXPECT_EQ(g_taken.hit.contact.collision, &axeHit) << c.what;
        EXPECT_FLOAT_EQ(Vec4_GetZ(g_taken.hit.point), 3.0f) << c.what;
        // The hit travels from the hand towards the target, not along the flight's last step.
        const Vec4 aim = Vec4_Normalize3(
            Vec4_WithW(Vec4_Sub(Vec4_Set(0, 1, 10, 1), weapon->GetHandJointPosition()), 0.0f), Vec4_Zero());
        EXPECT_NEAR(Vec4_GetX(g_taken.hit.relativeVelocity), Vec4_GetX(aim), 1e-5f) << c.what;
        EXPECT_NEAR(Vec4_GetY(g_taken.hit.relativeVelocity), Vec4_GetY(aim), 1e-5f) << c.what;
        EXPECT_NEAR(Vec4_GetZ(g_taken.hit.relativeVelocity), Vec4_GetZ(aim), 1e-5f) << c.what;
    }
    enemy->deathState = 0;
    // A volume id the creature has no shape for reaches nothing.
    PendOnMissingVolume();
    EXPECT_FALSE(weapon->ApplyPendingCreatureHit());
    EXPECT_FLOAT_EQ(enemy->meterRecords[0].value, 970.0f) << "three hits landed, of 10 each";
}

TEST_F(PendingHitTest, ATryThatDoesNotLandDetachesOrReturnsByTheBorrowedFlag) {
    struct Case {
        const char* what;
        bool pending;
        bool lands; // else pending on a volume the creature lacks
        bool borrowed;
        bool answer;
        bool detach;
        bool returning;
    } cases[] = {
        {"it lands", true, true, false, true, false, false},
        {"missed, own weapon: detach requested", true, false, false, true, true, false},
        {"missed, borrowed: back it comes", true, false, true, false, false, true},
        {"nothing pending, own weapon: back it comes", false, false, false, false, false, true},
        {"nothing pending, borrowed: detach requested", false, false, true, true, true, false},
    };
    for (const Case& c : cases) {
        weapon.reset();
        weapon = std::make_unique<tThrowable>(system.get(), nullptr, &data, axe);
        ThrowOut();
        g_taken = Taken{};
        if (c.pending && c.lands) PendOnShape(1);
        if (c.pending && !c.lands) PendOnMissingVolume();
        weapon->borrowed = c.borrowed;
        EXPECT_EQ(weapon->TryPendingCreatureHit(), c.answer) << c.what;
        EXPECT_EQ(weapon->detachRequested, c.detach ? 1 : 0) << c.what;
        ASSERT_NE(weapon->Mode(), nullptr) << c.what;
        EXPECT_EQ(weapon->Mode()->IsReturnMode(), c.returning) << c.what;
        EXPECT_EQ(g_taken.count, c.lands ? 1 : 0) << c.what;
        if (c.returning) EXPECT_EQ(weapon->pendingHit.pending, 0) << c.what;
        weapon->borrowed = false;
        weapon->detachRequested = 0;
    }
}

} // namespace

namespace {

// The owner's combat contacts: the weapon's own contacts on creatures are refused while it flies
// by the recent hits, death, a pending hit waiting for a stick and the precision lock; other
// objects' contacts pass.
TEST_F(PendingHitTest, TheOwnersCombatContactsOfTheWeaponAreFilteredWhileItFlies) {
    goSoldier* archer = Soldier("Archer");
    ASSERT_TRUE(GameObjectPool_Register(archer->gameObject, kPendingHitPool, nullptr));
    CombatHit batch[3];
    std::memset(static_cast<void*>(batch), 0, sizeof batch);
    batch[0].attacker.object = axe;
    batch[0].victim.creature = enemy;
    batch[1].attacker.object = axe;
    batch[1].victim.creature = archer;
    batch[2].attacker.object = owner->gameObject; // the owner's own blow
    batch[2].victim.creature = enemy;
    auto filter = [&] {
        for (CombatHit& h : batch) h.valid = 1;
        CombatHitCallbacks_FilterContacts(owner, batch, 3);
        std::string kept;
        for (const CombatHit& h : batch) kept += char('0' + h.valid);
        return kept;
    };
    const uint64_t enemyId = GameObjectId_Of(enemy->gameObject);
    EXPECT_EQ(filter(), "111") << "in hand nothing is filtered";
    ThrowOut();
    EXPECT_EQ(filter(), "111");

    weapon->AddRecentHit(enemyId);
    EXPECT_EQ(filter(), "011") << "the guard was hit a moment ago";
    weapon->recentHitCount = 0;
    enemy->deathState = 2;
    EXPECT_EQ(filter(), "011") << "the guard is dead";
    enemy->deathState = 0;

    PendOnShape(0);
    outMode.OnHitAction = StringHash64NoCase("Stick");
    EXPECT_EQ(filter(), "001") << "a pending hit waits for its stick: no creature is struck on the way";
    outMode.OnHitAction = 0;
    EXPECT_EQ(filter(), "111");

    outMode.ThrowFlags = kTFUsePrecision;
    weapon->pendingHit.value = 0.5f;
    EXPECT_EQ(filter(), "011") << "the precision lock keeps the locked creature for its own hit";
    weapon->pendingHit.value = 0.0f;
    EXPECT_EQ(filter(), "111") << "no precision value pending";
    outMode.ThrowFlags = 0;

    weapon.reset();
    EXPECT_EQ(owner->combatHitCallbacks.counts[kCombatContactFilters], 0)
        << "the last weapon takes its filter";
    EXPECT_EQ(filter(), "111");
}

// The body's physics contacts through the owner's forwarders: nothing without a flight, for a
// contact marked ignored or one of another body; on the guard, the touched volume's response
// set chooses the action (a soft volume lets the weapon through, the default sends it back).
TEST_F(PendingHitTest, ABodyContactOnACreatureIsAStrikeWithTheTouchedVolumesResponse) {
    const uint64_t soft = StringHash64NoCase("TRS_Soft");
    std::memcpy(const_cast<uint8_t*>(volumes->Data()->GetShapeSurface(0)) + 24, &soft, sizeof soft);
    dc::tThrowableOnHitAction back{}, through{};
    back.OnHitAction = kOHASimpleReturn;
    through.OnHitAction = kOHANone;
    std::vector<std::pair<uint64_t, dc::tThrowableOnHitAction*>> actions = {
        {StringHash64NoCase("Default"), &back}, {StringHash64NoCase("Pass"), &through}};
    std::sort(actions.begin(), actions.end());
    int32_t order[2];
    BreadthFirst_Layout(2, order);
    BankTableEntry<uint64_t> actionSlots[2];
    for (int i = 0; i < 2; ++i)
        actionSlots[i] = {actions[size_t(order[i])].second, actions[size_t(order[i])].first};
    dc::tThrowableResponseOverride passAll{StringHash64NoCase("ALL"), StringHash64NoCase("Pass")};
    dc::tThrowableResponseOverride* overrides[1] = {&passAll};
    dc::tThrowableResponseSurface softSurface{};
    softSurface.ResponseOverrides.Set(overrides, 1);
    BankTableEntry<uint64_t> responseSlot{&softSurface, soft};
    auto global = std::make_unique<dc::tGlobal>();
    global->ThrowableOnHitMap.Set(actionSlots, 2);
    global->ThrowableResponseMap.Set(&responseSlot, 1);
    Throwables_UseGameData(global.get());

    const uint64_t enemyId = GameObjectId_Of(enemy->gameObject);
    auto touch = [&](goGameObject* from, uint32_t shape, uint8_t ignored) {
        weapon->recentHitCount = 0;
        const ThrowableContact contact{from, volumes, shape, -1, Vec4_Set(0, 1, 3, 1), Vec4_Set(0, 0, -1, 0)};
        Throwables_ForwardContact(owner, contact, ThrowableContactInfo{ignored, 0});
        return weapon->IsRecentlyHit(enemyId);
    };
    EXPECT_FALSE(touch(axe, 1, 0)) << "in hand";
    ThrowOut();
    EXPECT_FALSE(touch(axe, 1, 1)) << "marked ignored";
    EXPECT_FALSE(touch(owner->gameObject, 1, 0)) << "another body's contact";
    EXPECT_TRUE(touch(axe, 0, 0)) << "the soft volume";
    EXPECT_EQ(weapon->status, kTOSInFlightOut) << "let through";
    (void)touch(axe, 1, 0); // a volume of the default response; the return forgets the recent hits
    ASSERT_NE(weapon->mode, nullptr);
    EXPECT_TRUE(weapon->mode->IsReturnMode()) << "sent back";
    Throwables_UseGameData(nullptr);
}

} // namespace
