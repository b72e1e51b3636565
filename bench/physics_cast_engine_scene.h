// The cast benchmarks' scene on our side: each of its 2,000 shapes the one shape of a fixed
// collision client of world 0, on an object at the shape's centre.
#pragma once

#include "engine/physics/collision_client.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "testsupport/thread_frame_stack.h"

#include "physics_cast_scene.h"
#include "physics_engine_start.h"

#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace castscene {

struct EngineScene {
    std::unique_ptr<testsupport::ThreadFrameStack> frameStack;
    std::vector<std::unique_ptr<goInstanceRecord>> records;
    std::vector<std::unique_ptr<goGameObject>> objects;
    std::list<CollisionClientData> data;

    // Starts the physics engine, adds every shape and lets the world take them in.
    void Load() {
        benchphysics::StartPhysicsEngine(kShapes + 16);
        frameStack = std::make_unique<testsupport::ThreadFrameStack>(1u << 20);
        for (const Body& b : TheScene().bodies) {
            physicstest::ShapeSpec shape;
            shape.type = b.type;
            if (b.type == kKnmShapeSphere) shape.geometry = {b.dims[0]};
            if (b.type == kKnmShapeBox) shape.geometry = {b.dims[0], b.dims[1], b.dims[2]};
            if (b.type == kKnmShapeCapsule) shape.geometry = {b.dims[1], b.dims[0]}; // radius, half length
            std::memcpy(shape.orientation, b.q, sizeof b.q);
            physicstest::RecordSpec spec;
            spec.shapes = {shape};
            const std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
            data.emplace_back();
            if (CollisionClientData::Load(&data.back(), bytes.data(), bytes.size()) == nullptr) std::abort();
            goInstanceRecord record{};
            record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
            record.placement[9] = b.at.x;
            record.placement[10] = b.at.y;
            record.placement[11] = b.at.z;
            records.push_back(std::make_unique<goInstanceRecord>(record));
            objects.push_back(std::make_unique<goGameObject>(
                reinterpret_cast<const svrClientParm*>(records.back().get()), nullptr, nullptr));
            objects.back()->stateFlags |= kSvrStateActive;
            CollisionClient* c = CollisionClient::Create(&data.back(), objects.back().get(), nullptr);
            if (c == nullptr || !c->AddToWorld()) std::abort();
        }
        physics::PhysicsWorld::UpdateNow(physics::GetWorld(0), 1.0f / 30.0f);
    }
};

} // namespace castscene
