/*
 * Checks the path of a thrown weapon's hit: from a hit volume id to a collision client and shape,
 * back from a shape to its id, and then through the dispatch to damage, callbacks and reactions.
 * Soldiers get a move system, a health meter and a death record, and their volumes come from
 * collision records written in memory. The clients are never put in a physics world; the fixture
 * sets the in-world bit by hand and takes it off again before destroying them. Listeners and hooks
 * write to static variables, which the test reads after the dispatch.
 */
#include "gameobjects/creatures/combat/thrown_hits.h"

#include "engine/physics/collision_client.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/combat_manager.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/hits/hit_neighbours.h"
#include "gameobjects/creatures/hits/hit_types.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <list>
#include <memory>
#include <vector>

namespace gotest {
namespace {

using physicstest::RecordSpec;
using physicstest::Sphere;

class ThrownHits : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier", "tFlyingSystem"}, 4);
        ms::MeterHooks meters{};
        // A meter's value is its base here, with no modifiers, so the maximum health is exactly
        // 100 and damage can be checked by subtraction.
        meters.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
        ms::MeterHooks_Install(&meters);
        health_.Max.Base = 100.0f;
    }
    void TearDown() override {
        for (CollisionClient* c : clients_) {
            // The bit was set by hand in Volumes, so it is cleared before Destroy sees the client.
            c->collisionState &= uint8_t(~kCollisionInWorld); // never entered a physics world
            CollisionClient::Destroy(c);
        }
        // The clients were created on these records, so the records are released only after the
        // clients are gone.
        for (CollisionClientData& d : data_) d.Release();
        for (goSoldier* s : soldiers_) {
            TypedHandle key = 0;
            // The death record is removed by the controller handle, which has to be read while the
            // soldier's own handle is still held.
            s->GetControllerHandle(&key);
            CreatureDeath_Remove(key);
            TypedHandle_Release(s->handle);
        }
        for (auto& m : moves_) m->owner->moveSystem = nullptr;
        moves_.clear();
        ms::MeterHooks_Install(nullptr);
        CreatureWorld::TearDown();
    }
    goSoldier* Soldier(const char* name) {
        goSoldier* s = MakeSoldier(name, nullptr, Mat44_Identity());
        moves_.emplace_back(new ms::MoveSystem(s));
        s->moveSystem = moves_.back().get();
        // The dispatch takes damage from this record, so each soldier starts at its full 100.
        s->meterRecords[0].definition = &health_;
        s->meterRecords[0].value = 100.0f;
        s->InitDeathRecord([](goSoldier*, bool*) { return true; });
        soldiers_.push_back(s);
        return s;
    }
    /// A client on the object following `node`, one sphere per id (each on a surface record of
    /// its own whose first byte is the id), taken as in its world unless asked otherwise.
    CollisionClient* Volumes(goGameObject* object, std::initializer_list<int8_t> ids, uint16_t node = 0,
                             bool inWorld = true) {
        RecordSpec spec;
        spec.node = node;
        // Emptied so that the first sphere's surface index is 0; each later sphere then takes the
        // next one, which gives every shape a surface of its own.
        spec.groundTypes.clear();
        for (int8_t id : ids) {
            (void)id;
            spec.shapes.push_back(Sphere(0.25f, uint16_t(spec.groundTypes.size())));
            spec.groundTypes.push_back(kCombatSurfaceHurt);
        }
        std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
        // The surface records start after 40 bytes per shape. For the ids {1, 3, -2} that is 148 +
        // 120 = 268, and the ids go to 268, 268 + stride and 268 + 2 * stride, with -2 written as
        // the byte 254.
        const size_t surfaces = 148 + 40 * spec.shapes.size();
        size_t k = 0;
        for (int8_t id : ids) bytes[surfaces + spec.stride * k++] = uint8_t(id);
        data_.emplace_back();
        EXPECT_NE(CollisionClientData::Load(&data_.back(), bytes.data(), bytes.size()), nullptr);
        // The client is given the address of the list's last element, so that element must stay
        // where it is.
        CollisionClient* c = CollisionClient::Create(&data_.back(), object, nullptr);
        clients_.push_back(c);
        if (inWorld) c->collisionState |= kCollisionInWorld;
        return c;
    }

    dc::tMeterBase health_{};
    std::vector<goSoldier*> soldiers_;
    std::vector<std::unique_ptr<ms::MoveSystem>> moves_;
    // A list and not a vector: adding a record must not move the earlier ones, whose addresses
    // were handed to clients.
    std::list<CollisionClientData> data_;
    std::vector<CollisionClient*> clients_;
};

TEST_F(ThrownHits, AVolumeIsFoundOnTheFirstActiveClientThatHasItsId) {
    goSoldier* troll = Soldier("Troll");
    goGameObject* body = troll->gameObject;
    // Clients are searched in the order they are made here. All four have id 3, but the first is
    // outside its world and the second switched off, so the third answers, with its shape 1.
    CollisionClient* away = Volumes(body, {3}, 0, false);
    CollisionClient* off = Volumes(body, {3});
    off->SetCollisionEnabled(false);
    CollisionClient* limbs = Volumes(body, {1, 3, -2});
    CollisionClient* later = Volumes(body, {3, 9});
    (void)away;
    (void)later;
    struct Case {
        const char* what;
        int32_t id;
        CollisionClient* client;
        uint8_t shape;
    } cases[] = {
        {"outside its world and switched off are passed over", 3, limbs, 1},
        {"the first shape", 1, limbs, 0},
        {"a negative id is the byte read signed", -2, limbs, 2},
        {"only on a later client", 9, later, 1},
        {"no shape has it", 7, nullptr, kHitVolumeNoShape},
        {"254 is not -2", 254, nullptr, kHitVolumeNoShape},
    };
    for (const Case& c : cases) {
        // A made-up pointer that is only compared, never followed. It shows that a failed search
        // writes null itself; the shape starts at 0 for the same reason.
        CollisionClient* found = reinterpret_cast<CollisionClient*>(1);
        uint8_t shape = 0;
        EXPECT_EQ(Creature_FindHitVolumeById(body, c.id, &found, &shape), c.client != nullptr) << c.what;
        EXPECT_EQ(found, c.client) << c.what;
        EXPECT_EQ(shape, c.shape) << c.what;
    }
    // Both outputs start out as if something had been found, so the null object must reset them
    // too.
    CollisionClient* found = limbs;
    uint8_t shape = 0;
    EXPECT_FALSE(Creature_FindHitVolumeById(nullptr, 1, &found, &shape));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(shape, kHitVolumeNoShape);
}

TEST_F(ThrownHits, AStruckShapeIndexNamesTheVolumeItsIdFinds) {
    goSoldier* troll = Soldier("Troll");
    CollisionClient* limbs = Volumes(troll->gameObject, {1, 3, -2});
    struct Case {
        const char* what;
        const CollisionClient* client;
        uint32_t shape;
        int32_t id;
    } cases[] = {
        {"the first shape", limbs, 0, 1},
        {"a later shape", limbs, 1, 3},
        {"the byte read signed", limbs, 2, -2},
        {"past the shapes", limbs, 3, kHitVolumeNoId},
        {"the query's no-shape index", limbs, 255, kHitVolumeNoId},
        {"no client", nullptr, 0, kHitVolumeNoId},
    };
    for (const Case& c : cases) EXPECT_EQ(Creature_HitVolumeIdOf(c.client, c.shape), c.id) << c.what;
    // The way back: the id finds the same client and shape.
    CollisionClient* found = nullptr;
    uint8_t shape = 0;
    // The round trip holds because the ids on this client differ; with a repeated id the search
    // would return the first shape that has it.
    ASSERT_TRUE(
        Creature_FindHitVolumeById(troll->gameObject, Creature_HitVolumeIdOf(limbs, 2), &found, &shape));
    EXPECT_EQ(found, limbs);
    EXPECT_EQ(shape, 2);
}

TEST_F(ThrownHits, AThrownHitLandsOnTheStruckVolumeAndReachesBothListeners) {
    goSoldier* hero = Soldier("Hero");
    goSoldier* troll = Soldier("Troll");
    // Id 4 is shape 1, and both shapes follow node 2, which comes back as the struck joint at the
    // end.
    CollisionClient* limbs = Volumes(troll->gameObject, {1, 4}, 2);
    // The part flags come from the first sphere of the set with the id.
    dc::tCollisionSphere arm{}, head{}, again{};
    arm.ID = 1;
    arm.PartFlags = 0x2;
    head.ID = 4;
    head.PartFlags = 0x4000;
    again.ID = 4;
    again.PartFlags = 0x8;
    // Two spheres have id 4. The first, with flags 0x4000, must win over the later one with 0x8.
    dc::tCollisionSphere* spheres[] = {&arm, &head, &again};
    dc::tCombat set{};
    set.CollisionSphereList.Set(spheres, 3);
    troll->moveSystem->moveSet = &set;
    dc::tCollision axe{};
    axe.Flags = kFHitFriendly | kFHitFriendlyForceDamage;
    axe.Damage.Set(30.0f);

    struct Seen {
        int dealt = 0, taken = 0;
        CombatHit hit{};
        float damage = 0.0f;
    };
    // Static because the listeners are plain functions without captures; reset here in case the
    // test runs more than once in a process.
    static Seen seen;
    seen = Seen{};
    // The plus turns the lambda into a function pointer, which the cast to the callback type
    // needs.
    auto onDealt = +[](const CombatHit*, const HitResult*, void*) { ++seen.dealt; };
    auto onTaken = +[](const CombatHit* hit, const HitResult* result, void*) {
        ++seen.taken;
        // The hit is copied, so the checks after the dispatch do not depend on the pointer passed
        // to the listener.
        seen.hit = *hit;
        seen.damage = result->damage;
    };
    ASSERT_TRUE(hero->combatHitCallbacks.Add(
        kCombatHitsDealt, reinterpret_cast<CombatHitCallbacks::Function>(onDealt), nullptr));
    ASSERT_TRUE(troll->combatHitCallbacks.Add(
        kCombatHitsTaken, reinterpret_cast<CombatHitCallbacks::Function>(onTaken), nullptr));

    goGameObject* weapon = Make("Axe");
    // Volume id 7 exists on no shape of the troll. The three refused requests each lack one thing:
    // the volume, then the weapon's data, then the victim.
    ThrowableHitRequest request{troll, hero, weapon, nullptr, &axe, Vec4_Set(0, 1, 2, 1), Vec4_UnitZ(), 7};
    // Nothing lands without the volume or without the weapon's data.
    EXPECT_FALSE(ThrowableHit_Dispatch(request));
    request.hitVolumeId = 4;
    request.weaponData = nullptr;
    EXPECT_FALSE(ThrowableHit_Dispatch(request));
    request.victim = nullptr;
    request.weaponData = &axe;
    EXPECT_FALSE(ThrowableHit_Dispatch(request));
    // A refused request must not reach a listener or touch the health.
    EXPECT_EQ(seen.dealt + seen.taken, 0);
    EXPECT_FLOAT_EQ(troll->meterRecords[0].value, 100.0f);

    request.victim = troll;
    ASSERT_TRUE(ThrowableHit_Dispatch(request));
    // 100 less the axe's 30; the thrower loses nothing.
    EXPECT_FLOAT_EQ(troll->meterRecords[0].value, 70.0f);
    EXPECT_FLOAT_EQ(hero->meterRecords[0].value, 100.0f);
    EXPECT_EQ(seen.dealt, 1);
    EXPECT_EQ(seen.taken, 1);
    EXPECT_FLOAT_EQ(seen.damage, 30.0f);
    const CombatHit& hit = seen.hit;
    EXPECT_EQ(hit.victim.collidable, limbs);
    EXPECT_EQ(hit.victim.creature, troll);
    // The surface of shape 1, the one that carries id 4.
    EXPECT_EQ(hit.victim.surface, limbs->Data()->GetShapeSurface(1));
    EXPECT_EQ(hit.victim.volumeFlags, 0x4000u);
    EXPECT_EQ(hit.victimVolumeFlags, 0x4000u);
    EXPECT_EQ(hit.attacker.creature, hero);
    EXPECT_EQ(hit.attacker.object, weapon);
    EXPECT_EQ(hit.contact.collision, &axe);
    EXPECT_FLOAT_EQ(Vec4_GetZ(hit.point), 2.0f);
    // The weapon flies along +z, so the normal is the reverse of that direction.
    EXPECT_FLOAT_EQ(Vec4_GetZ(hit.normal), -1.0f) << "from the victim towards where the weapon came from";

    // The struck joint is the volume's: a contact-only hit hands it to the thrower's reaction.
    static uint32_t reactedJoint;
    reactedJoint = 0;
    HitNeighbours neighbours{};
    neighbours.executeReaction = [](const HitReactionRequest& r) -> const void* {
        reactedJoint = r.joint;
        return nullptr;
    };
    HitNeighbours_Install(&neighbours);
    // The request points at axe, so the added flag takes effect without building a new request.
    axe.Flags |= kFLocalOnly;
    EXPECT_TRUE(ThrowableHit_Dispatch(request));
    // The fixture's own TearDown does not remove this hook, so the test does it itself.
    HitNeighbours_Install(nullptr);
    // This is the node given to Volumes, not the shape index 1 or the volume id 4.
    EXPECT_EQ(reactedJoint, 2u);
    EXPECT_FLOAT_EQ(troll->meterRecords[0].value, 70.0f) << "a contact-only hit does no damage";
}

} // namespace
} // namespace gotest
