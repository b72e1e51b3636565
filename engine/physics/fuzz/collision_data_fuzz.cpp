// The collision resource loader on arbitrary bytes: a record it accepts is walked through every
// accessor its clients use, then released; the leak check sees anything a refusal left behind.
#include "engine/physics/collision_client_data.h"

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
    }
    for (uint32_t k = 0; k < d.damageShapeCount; ++k)
        if (d.Shape(d.damageShapes[k]).m_categoryBits != kCollisionPhantomCategory) std::abort();
    d.Release();
    return 0;
}
