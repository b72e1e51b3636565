// The scene of the cast benchmarks: 2,000 spheres, boxes and capsules (turned boxes and
// capsules) in a 100 × 20 × 100 block and 1,000 segments of length 20-60 starting clear of every
// shape, with the same shapes in a Bullet collision world and the check that two sides answer
// alike.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_implementation.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace castscene {

constexpr uint32_t kShapes = 2000, kSegments = 1000;
constexpr float kSweepRadius = 0.3f;

struct Body {
    uint8_t type; // kKnmShapeSphere, kKnmShapeBox or kKnmShapeCapsule
    float dims[3];
    float q[4]; // x, y, z, w
    KnmFloat3 at;
};
struct Segment {
    KnmFloat3 from, to;
};

// Shapes of size 0.3-1.2 in a 100 × 20 × 100 block; segments of length 20-60 starting in it.
struct Scene {
    std::vector<Body> bodies;
    std::vector<Segment> segments;
    Scene() {
        std::mt19937 rng(123);
        std::uniform_real_distribution<float> x(0.0f, 100.0f), y(0.0f, 20.0f), size(0.3f, 1.2f),
            unit(-1.0f, 1.0f), length(20.0f, 60.0f);
        const uint8_t types[3] = {kKnmShapeSphere, kKnmShapeBox, kKnmShapeCapsule};
        for (uint32_t i = 0; i < kShapes; ++i) {
            Body b{types[i % 3], {size(rng), size(rng), size(rng)}, {}, {x(rng), y(rng), x(rng)}};
            float q[4] = {unit(rng), unit(rng), unit(rng), unit(rng)};
            const float n = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            for (int k = 0; k < 4; ++k) b.q[k] = q[k] * n;
            if (b.type == kKnmShapeCapsule) b.dims[1] *= 0.5f; // radius below the half length
            bodies.push_back(b);
        }
        // Starts clear of every shape: Bullet reports nothing for a sweep that starts overlapping.
        auto clear = [&](const KnmFloat3& p) {
            for (const Body& b : bodies) {
                const float reach =
                    b.type == kKnmShapeSphere ? b.dims[0]
                    : b.type == kKnmShapeBox
                        ? std::sqrt(b.dims[0] * b.dims[0] + b.dims[1] * b.dims[1] + b.dims[2] * b.dims[2])
                        : b.dims[0] + b.dims[1];
                if (KnmFloat3_Length(p - b.at) < reach + kSweepRadius + 0.1f) return false;
            }
            return true;
        };
        while (segments.size() < kSegments) {
            const KnmFloat3 from{x(rng), y(rng), x(rng)};
            if (!clear(from)) continue;
            KnmFloat3 d{unit(rng), 0.3f * unit(rng), unit(rng)};
            d = KnmFloat3_Normalize(d) * length(rng);
            segments.push_back({from, from + d});
        }
    }
};
inline const Scene& TheScene() {
    static const Scene scene;
    return scene;
}

struct Answer {
    bool hit;
    float fraction;
};

inline btVector3 Bt(const KnmFloat3& v) {
    return btVector3(v.x, v.y, v.z);
}

// The same shapes as collision objects of a collision world.
struct BulletWorld {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    btSphereShape sweepShape{kSweepRadius};

    BulletWorld() {
        for (const Body& b : TheScene().bodies) {
            std::unique_ptr<btCollisionShape> shape;
            if (b.type == kKnmShapeSphere) shape = std::make_unique<btSphereShape>(b.dims[0]);
            if (b.type == kKnmShapeBox) {
                // Sharp corners, as ours: a box's margin would round them off in the sweep.
                shape = std::make_unique<btBoxShape>(btVector3(b.dims[0], b.dims[1], b.dims[2]));
                shape->setMargin(0.0f);
            }
            if (b.type == kKnmShapeCapsule)
                shape = std::make_unique<btCapsuleShapeX>(b.dims[1], 2.0f * b.dims[0]);
            auto object = std::make_unique<btCollisionObject>();
            object->setCollisionShape(shape.get());
            object->setWorldTransform(btTransform(btQuaternion(b.q[0], b.q[1], b.q[2], b.q[3]), Bt(b.at)));
            world.addCollisionObject(object.get());
            shapes.push_back(std::move(shape));
            objects.push_back(std::move(object));
        }
        world.updateAabbs();
    }
    ~BulletWorld() {
        for (auto& o : objects) world.removeCollisionObject(o.get());
    }

    Answer Ray(const Segment& s) {
        btCollisionWorld::ClosestRayResultCallback result(Bt(s.from), Bt(s.to));
        world.rayTest(Bt(s.from), Bt(s.to), result);
        return {result.hasHit(), result.m_closestHitFraction};
    }
    Answer Sweep(const Segment& s) {
        btCollisionWorld::ClosestConvexResultCallback result(Bt(s.from), Bt(s.to));
        btTransform from, to;
        from.setIdentity(), to.setIdentity();
        from.setOrigin(Bt(s.from)), to.setOrigin(Bt(s.to));
        world.convexSweepTest(&sweepShape, from, to, result);
        return {result.hasHit(), result.m_closestHitFraction};
    }
};

// Bullet's casts are GJK-based and approximate (a near miss by a few millimetres can come out as
// a hit, a fraction a little early): 1 % of the segments may disagree.
inline bool SameAnswers(const std::function<Answer(uint32_t)>& ours,
                        const std::function<Answer(uint32_t)>& peer, std::string* why) {
    uint32_t differ = 0;
    for (uint32_t i = 0; i < kSegments; ++i) {
        const Answer a = ours(i), b = peer(i);
        if (a.hit == b.hit && (!a.hit || std::fabs(a.fraction - b.fraction) <= 2e-3f)) continue;
        if (++differ > kSegments / 100) {
            *why = "segment " + std::to_string(i) + ": ours " +
                   (a.hit ? std::to_string(a.fraction) : "miss") + ", peer " +
                   (b.hit ? std::to_string(b.fraction) : "miss");
            return false;
        }
    }
    return true;
}

} // namespace castscene
