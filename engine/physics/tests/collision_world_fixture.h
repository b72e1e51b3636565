// The fixture of the collision client and query tests: memory, frame memory, a scheduler and the
// set-up's eight worlds, with game objects and collision clients made from written records and
// released at the end.
#pragma once

#include "engine/physics/collision_client.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "engine/physics/tests/physics_test_support.h"

#include "core/memory/frame_allocator.h"
#include "core/threads/tests/job_test_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace physicstest {

/// The physics start's settings: worlds 0 to 6, each on the one pool-limit record it points to
/// (so the record never moves).
struct WorldSettings {
    explicit WorldSettings(uint32_t bodies = 64) : limits{bodies, bodies, 0, 256, 0, 0} {}
    WorldSettings(const WorldSettings&) = delete;
    WorldSettings& operator=(const WorldSettings&) = delete;

    /// Starts the physics on these settings, each world's heap holding all it is given.
    void Create() {
        for (uint32_t i = 0; i < 7; ++i) {
            const uint64_t ref = reinterpret_cast<uint64_t>(&limits);
            std::memcpy(bytes + 8 * i, &ref, 8);
        }
        Physics_CreateInHeapScope(bytes, [](const void*, uint32_t) { return true; });
    }

    physics::PoolLimits limits;
    uint8_t bytes[56] = {};
};

class CollisionWorldTest : public testing::Test {
protected:
    /// Worlds 0 to 6 of `bodies` bodies; world 0 keeps contacts.
    explicit CollisionWorldTest(uint32_t bodies = 64) : settings_(bodies) {}

    void SetUp() override {
        StartMemory();
        ASSERT_TRUE(FrameRegion_Init(8u << 20));
        scheduler_ = std::make_unique<jobtest::ScopedScheduler>(2);
        settings_.Create();
        FrameClock_Init();
    }
    void TearDown() override {
        for (CollisionClient* c : clients_) {
            c->RemoveFromWorld();
            CollisionClient::Destroy(c);
        }
        for (CollisionClientData& d : data_) d.Release();
        physics::ReleaseWorlds();
        physics::Shutdown();
        scheduler_.reset();
        FrameRegion_Release();
    }

    goGameObject* Object(float x, float y, float z) {
        goInstanceRecord record{};
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
        record.placement[9] = x;
        record.placement[10] = y;
        record.placement[11] = z;
        records_.push_back(std::make_unique<goInstanceRecord>(record));
        objects_.push_back(std::make_unique<goGameObject>(
            reinterpret_cast<const svrClientParm*>(records_.back().get()), nullptr, nullptr));
        return objects_.back().get();
    }
    /// A client of the record's bytes on `object`, not yet in its world.
    CollisionClient* ClientOf(const std::vector<uint8_t>& bytes, goGameObject* object) {
        data_.emplace_back();
        EXPECT_NE(CollisionClientData::Load(&data_.back(), bytes.data(), bytes.size()), nullptr);
        CollisionClient* c = CollisionClient::Create(&data_.back(), object, nullptr);
        clients_.push_back(c);
        return c;
    }
    CollisionClient* Client(const RecordSpec& spec, goGameObject* object) {
        return ClientOf(WriteCollisionRecord(spec), object);
    }

    std::unique_ptr<jobtest::ScopedScheduler> scheduler_;
    WorldSettings settings_;
    std::vector<std::unique_ptr<goInstanceRecord>> records_;
    std::vector<std::unique_ptr<goGameObject>> objects_;
    std::list<CollisionClientData> data_;
    std::vector<CollisionClient*> clients_;
};

} // namespace physicstest
