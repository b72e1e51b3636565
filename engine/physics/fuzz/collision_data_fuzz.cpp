// The collision resource loader on arbitrary bytes: a record it accepts is walked through every
// accessor its clients use (the queries' depth fields and surface chains included), then
// released; the leak check sees anything a refusal left behind.
#include "engine/physics/collision_client_data.h"
#include "engine/physics/collision_overlaps.h"
#include "engine/physics/collision_point_queries.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input, so any read past it lands outside the allocation.
    std::vector<uint8_t> input(data, data + size);
    CollisionClientData d;
    if (CollisionClientData::Load(&d, input.data(), input.size()) == nullptr) {
        if (d.collidable != nullptr || d.surfaces != nullptr || d.shapeSurface != nullptr) std::abort();
        return 0;
    }
    if (d.worldIndex > kCollisionMaxWorld || d.damageShapeCount > d.GetShapeCount()) std::abort();
    for (uint32_t i = 0; i < d.GetShapeCount(); ++i) {
        const uint8_t* surface = d.GetShapeSurface(i);
        if (surface != nullptr &&
            (surface < d.surfaces || surface >= d.surfaces + d.surfaceCount * d.surfaceStride))
            std::abort();
        Mat44 m;
        d.GetShapeLocalMatrix(&m, i);
        (void)d.GetShapeClass(i);
        // What the point tests and the gathering read of the record: within the copy, the
        // chain bounded by the record count.
        KnmFloat3 dir;
        (void)collision::AttributeDepthMode(surface, d.surfaceStride);
        (void)collision::AttributeDepthDirection(surface, d.surfaceStride, &dir);
        struct Seen {
            const CollisionClientData* d;
            float sum;
        } seen{&d, 0.0f};
        const uint32_t n = collision::WalkAttributeChain(
            d, surface,
            [](const uint8_t* a, void* user) {
                auto* s = static_cast<Seen*>(user);
                if (a < s->d->surfaces || a >= s->d->surfaces + s->d->surfaceCount * s->d->surfaceStride)
                    std::abort();
                s->sum += collision::RemapAttributeDepth(a, 1.0f);
            },
            &seen);
        if (n > uint32_t{d.surfaceCount} + 1) std::abort();
    }
    for (uint32_t k = 0; k < d.damageShapeCount; ++k)
        if (d.Shape(d.damageShapes[k]).m_categoryBits != kCollisionPhantomCategory) std::abort();
    d.Release();
    return 0;
}
