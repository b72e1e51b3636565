// The combat pass over the combat-collision registry: a registered object with an attack sphere
// becomes an attacker carrying its entry's tCollision; one whose sub-object client is off or gone
// takes no part and keeps its entry; an entry whose asset its package no longer answers is
// dropped.
#include "gameobjects/creatures/combat/combat_collision_registry.h"
#include "gameobjects/creatures/combat/combat_manager.h"

#include "core/memory/frame_allocator.h"
#include "core/text/string_hash.h"
#include "core/threads/tests/job_test_support.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "engine/physics/tests/physics_test_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/combat/lua_combat_collision.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/tests/lua_test_support.h"
#include "platform/time/frame_clock.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_server.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace {

// Builds the whole chain the combat pass walks: a package holding one tCollision asset, pooled
// objects with attack spheres in the physics world, script clients on some of them, and registry
// entries joining object to asset. A test creates objects with Gate, registers them with Entry,
// and calls Collect to run one pass and learn how many took part. Changing one link at a time then
// separates an object that sits a frame out and keeps its entry from one whose entry is dropped.
// The links point at one another, so TearDown takes them apart in a fixed order.
constexpr int32_t kCombatRegistryPassPool = 27;

// Initialised along with the other namespace-scope variables, so the call is made before any test
// body runs.
testing::Environment* const g_physicsMemory = physicstest::StartMemoryBeforeTests();

class CombatRegistryPassTest : public restest::PackageTest {
protected:
    void SetUp() override {
        physicstest::StartMemory();
        luatest::StartMemory();
        PackageTest::SetUp();
        scheduler_ = std::make_unique<jobtest::ScopedScheduler>(2);
        {
            ScopedHeap outside(nullptr); // the worlds live outside the packages' heap
            settings_.Create();
        }
        FrameClock_Init();
        Write("Col", Wad("Col", 1 << 20, 4, [](tools::WadWriter& w) {
                  w.DataPackage("PKG_Col",
                                {{"COL_Gate", kCombatCollisionTweakKind, tools::ByteVector(336, 0), {}, {}}});
              }));
        wad_ = LoadSync("Col");
        ASSERT_NE(wad_, nullptr);
        // The address the package itself gives for the name. The pass compares an entry's pointer
        // with that answer, so a good entry has to carry exactly this one.
        tweak_ = Wad_FindAssetByName("COL_Gate", wad_, kCombatCollisionTweakKind);
        ASSERT_NE(tweak_, nullptr);
        wadServer_Get()->PushContext(wad_); // the gate has no package of its own: the current one
        // Records that TearDown owes a pop. It stays false if SetUp stops earlier, and a test that
        // pops the package itself clears it.
        pushed_ = true;
        ASSERT_TRUE(GameObjectPool_CreateWithId(kCombatRegistryPassPool));
        ASSERT_TRUE(CombatCollisionRegistry_Create());
        CombatCollisionRegistry_Clear();
    }
    // Users go before what they use: script clients before their objects, collision clients out of
    // the world before their data is released, and the worlds before the scheduler and the
    // packages.
    void TearDown() override {
        CombatCollisionRegistry_Clear();
        subs_.clear();
        for (CollisionClient* c : clients_) {
            c->RemoveFromWorld();
            CollisionClient::Destroy(c);
        }
        for (CollisionClientData& d : data_) d.Release();
        for (auto& o : objects_) GameObjectPool_Unregister(o.get());
        GameObjectPool_ReleaseId(kCombatRegistryPassPool, false);
        if (pushed_) wadServer_Get()->PopContext();
        {
            // The worlds were created with no scoped heap, so they are released under the same
            // setting.
            ScopedHeap outside(nullptr);
            physics::ReleaseWorlds();
            physics::Shutdown();
        }
        scheduler_.reset();
        PackageTest::TearDown();
    }

    /// A pooled object at x with one attack sphere and, when asked, a sub-object client.
    goGameObject* Gate(float x, bool scripted = true) {
        goInstanceRecord record{};
        // The record kind sits in the upper bits of the type word, shifted by kSvrKindShift.
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        // Elements 0, 4 and 8 are the diagonal of the 3x3 rotation, making it the identity; the
        // position starts at element 9, so x moves the object along the first axis.
        record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
        record.placement[9] = x;
        // The object is built from a pointer to this record, so the record lives on the heap,
        // where its address survives growth of the vector.
        records_.push_back(std::make_unique<goInstanceRecord>(record));
        objects_.push_back(std::make_unique<goGameObject>(
            reinterpret_cast<const svrClientParm*>(records_.back().get()), nullptr, nullptr));
        goGameObject* object = objects_.back().get();
        physicstest::RecordSpec spec;
        // The attack surface type is what makes the sphere count for attacking.
        spec.groundTypes = {kCombatSurfaceAttack};
        physicstest::ShapeSpec sphere;
        sphere.geometry = {0.25f};
        spec.shapes = {sphere};
        const std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
        data_.emplace_back();
        EXPECT_NE(CollisionClientData::Load(&data_.back(), bytes.data(), bytes.size()), nullptr);
        CollisionClient* c = CollisionClient::Create(&data_.back(), object, nullptr);
        clients_.push_back(c);
        EXPECT_TRUE(c->AddToWorld());
        c->Update();
        c->Update();
        // subs_ has entries for scripted gates alone, so its index follows their order of creation
        // and not that of objects_.
        if (scripted) subs_.push_back(std::make_unique<LuaSubObjectClient>(subRecord_.Parm(), object));
        EXPECT_TRUE(GameObjectPool_Register(object, kCombatRegistryPassPool, nullptr));
        return object;
    }
    // The pointer and the name can be chosen separately, which lets a test build an entry whose
    // name leads to another asset or to none.
    CombatCollisionEntry Entry(const void* tweak, const char* name = "COL_Gate") const {
        return {tweak, wad_->wadId, uint32_t(kCombatCollisionTweakKind), StringHash64NoCase(name)};
    }
    // Runs one collection on the fixture's own frame stack and returns the number of records. For
    // each it keeps the collision pointer of the registry entry, or null where the record has
    // none, in collected_.
    int32_t Collect() {
        CombatCollisionManager& pass = CombatCollisionManager::Instance();
        const FrameStackBookmark mark = FrameStackBookmark_Take(&frameStack_.stack);
        pass.CollectParticipants(&frameStack_.stack);
        const int32_t n = pass.recordCount;
        // The pointers are copied out before the bookmark is restored, because the pass put its
        // records on the stack that is about to be rewound.
        collected_.clear();
        for (int32_t i = 0; i < n; ++i)
            collected_.push_back(pass.records[i]->registryEntry != nullptr
                                     ? static_cast<const void*>(pass.records[i]->registryEntry->collision)
                                     : nullptr);
        FrameStackBookmark_Restore(&mark);
        // The manager is a shared instance, so its counts are cleared once the stack space has
        // been handed back; n keeps the result.
        pass.recordCount = pass.attackerCount = pass.hurtableCount = 0;
        return n;
    }

    std::unique_ptr<jobtest::ScopedScheduler> scheduler_;
    physicstest::WorldSettings settings_;
    wadContext* wad_ = nullptr;
    bool pushed_ = false;
    const void* tweak_ = nullptr;
    // Its parameter block is used by every script client, so it is declared ahead of subs_ and
    // outlives them.
    luatest::SubObjectRecord subRecord_{"sub.gate"};
    std::vector<std::unique_ptr<goInstanceRecord>> records_;
    std::vector<std::unique_ptr<goGameObject>> objects_;
    // A list, because the collision clients are created with the address of an element and later
    // additions must not move it.
    std::list<CollisionClientData> data_;
    std::vector<CollisionClient*> clients_;
    std::vector<std::unique_ptr<LuaSubObjectClient>> subs_;
    std::vector<const void*> collected_;
    testsupport::ThreadFrameStack frameStack_{1u << 20};
};

TEST_F(CombatRegistryPassTest, ALiveScriptedEntryAttacksWithItsCollisionAsset) {
    goGameObject* gate = Gate(0);
    goGameObject* plain = Gate(5, false);
    ASSERT_TRUE(CombatCollisionRegistry_Insert(GameObjectId_Of(gate), Entry(tweak_)));
    // The entry is as good as the gate's, so the missing script client is the sole difference
    // between the two objects.
    ASSERT_TRUE(CombatCollisionRegistry_Insert(GameObjectId_Of(plain), Entry(tweak_)));
    ASSERT_EQ(Collect(), 1) << "the object without a sub-object client takes no part";
    EXPECT_EQ(collected_[0], tweak_);
    const CombatCollisionRecord* record = CombatCollisionManager::Instance().records[0];
    EXPECT_EQ(record->owner, nullptr);
    EXPECT_EQ(record->hurtTotal, 0) << "registered objects only attack";

    // The client's update bit off: no part this frame, the entry stays for when it is back.
    subs_[0]->flags &= uint8_t(~kSubObjectUpdateActive);
    EXPECT_EQ(Collect(), 0);
    subs_[0]->flags |= kSubObjectUpdateActive;
    // Setting the bit again is enough to bring the gate back; nothing is inserted anew.
    EXPECT_EQ(Collect(), 1);
    // The entry of the object without a client was kept as well.
    EXPECT_EQ(CombatCollisionRegistry_Get()->Count(), 2u);
}

TEST_F(CombatRegistryPassTest, AnEntryWhoseAssetWentIsDroppedAndTheOthersStay) {
    goGameObject* gate = Gate(0);
    goGameObject* other = Gate(5);
    goGameObject* unknown = Gate(10);
    // Its address differs from tweak_, so the name is found but the pointer comparison fails.
    int elsewhere = 0;
    ASSERT_TRUE(CombatCollisionRegistry_Insert(GameObjectId_Of(gate), Entry(tweak_)));
    ASSERT_TRUE(CombatCollisionRegistry_Insert(GameObjectId_Of(other), Entry(&elsewhere)))
        << "the package answers the name with another asset";
    // The reverse case: the pointer is good, but the hash of "COL_Gone" matches nothing in the
    // package.
    ASSERT_TRUE(CombatCollisionRegistry_Insert(GameObjectId_Of(unknown), Entry(tweak_, "COL_Gone")));
    // Of three entries one attacks; the pass itself removes the other two, with no purge called.
    EXPECT_EQ(Collect(), 1);
    EXPECT_EQ(CombatCollisionRegistry_Get()->Count(), 1u);
    EXPECT_NE(CombatCollisionRegistry_Find(GameObjectId_Of(gate)), nullptr);

    // With no package answering the name any more the last one goes too.
    wadServer_Get()->PopContext();
    // The context is already popped, and TearDown must not pop it again.
    pushed_ = false;
    EXPECT_EQ(Collect(), 0);
    EXPECT_EQ(CombatCollisionRegistry_Get()->Count(), 0u);
}

} // namespace
