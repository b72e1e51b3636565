// The cast benchmarks' scene on our side: each of its 2,000 shapes the one shape of a fixed
// collision client of world 0, on an object at the shape's centre.
#pragma once

#include "engine/physics/physics_setup.h"
#include "engine/physics/physicsworld.h"
#include "testsupport/thread_frame_stack.h"

#include "physics_cast_scene.h"
#include "physics_engine_start.h"
#include "physics_static_bodies.h"

#include <cstring>
#include <memory>

namespace castscene {

struct EngineScene {
    std::unique_ptr<testsupport::ThreadFrameStack> frameStack;
    benchphysics::StaticBodies bodies;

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
            bodies.Add(shape, b.at.x, b.at.y, b.at.z);
        }
        physics::PhysicsWorld::UpdateNow(physics::GetWorld(0), 1.0f / 30.0f);
    }
};

} // namespace castscene
