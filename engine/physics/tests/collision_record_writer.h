// Writes collision resource records for tests and fuzz seeds: header, shape records, surface
// records of a chosen stride, geometry blocks padded to 4. Fields the loader checks can be set
// to any value, so a test can break one rule at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace physicstest {

struct ShapeSpec {
    uint8_t type = 0;
    std::vector<float> geometry; // the block's floats (radius, half extents, radius + half length)
    std::vector<uint8_t> blob;   // types 4 and 5: the mesh blob after its byte count
    uint16_t surface = 0;
    uint32_t category = 0x2, collidesWith = 0xFFFF;
    float position[3] = {0, 0, 0};
    float orientation[4] = {0, 0, 0, 1};
};

struct RecordSpec {
    uint8_t world = 0;
    uint16_t node = 0;
    uint8_t flags = 0;
    uint8_t stride = 40;
    std::vector<uint32_t> groundTypes = {0}; // one surface record each (word at byte 4)
    std::vector<ShapeSpec> shapes;
    int shapeCount = -1;   // written instead of shapes.size() when not negative
    int surfaceCount = -1; // written instead of groundTypes.size() when not negative
    int blobBytes = -1;    // the last mesh's byte count, when not negative
};

template <class T> void Put(std::vector<uint8_t>& out, size_t at, T v) {
    std::memcpy(out.data() + at, &v, sizeof v);
}

inline std::vector<uint8_t> WriteCollisionRecord(const RecordSpec& spec) {
    const size_t n = spec.shapes.size(), c = spec.groundTypes.size();
    std::vector<uint8_t> out(148 + 40 * n + spec.stride * c, 0);
    out[12] = spec.world;
    out[13] = static_cast<uint8_t>(spec.shapeCount >= 0 ? spec.shapeCount : static_cast<int>(n));
    Put<uint16_t>(out, 14,
                  static_cast<uint16_t>(spec.surfaceCount >= 0 ? spec.surfaceCount : static_cast<int>(c)));
    Put<uint16_t>(out, 16, spec.node);
    out[18] = spec.stride;
    out[19] = spec.flags;
    for (size_t i = 0; i < n; ++i) {
        const ShapeSpec& s = spec.shapes[i];
        const size_t at = 148 + 40 * i;
        std::memcpy(out.data() + at, s.position, 12);
        std::memcpy(out.data() + at + 12, s.orientation, 16);
        Put<uint32_t>(out, at + 28, s.category);
        Put<uint32_t>(out, at + 32, s.collidesWith);
        Put<uint16_t>(out, at + 36, s.surface);
        out[at + 38] = s.type;
    }
    for (size_t k = 0; k < c; ++k)
        if (spec.stride >= 8) Put<uint32_t>(out, 148 + 40 * n + spec.stride * k + 4, spec.groundTypes[k]);
    out.resize((out.size() + 3) & ~size_t{3}, 0);
    for (const ShapeSpec& s : spec.shapes) {
        for (float f : s.geometry) {
            out.resize(out.size() + 4);
            Put<float>(out, out.size() - 4, f);
        }
        if (s.type == 4 || s.type == 5) {
            const uint32_t m = spec.blobBytes >= 0 ? static_cast<uint32_t>(spec.blobBytes)
                                                   : static_cast<uint32_t>(s.blob.size());
            out.resize(out.size() + 4);
            Put<uint32_t>(out, out.size() - 4, m);
            out.insert(out.end(), s.blob.begin(), s.blob.end());
            out.resize((out.size() + 3) & ~size_t{3}, 0);
        }
    }
    return out;
}

inline ShapeSpec Sphere(float r, uint16_t surface = 0) {
    ShapeSpec s;
    s.type = 0;
    s.geometry = {r};
    s.surface = surface;
    return s;
}
inline ShapeSpec Box(float x, float y, float z, uint16_t surface = 0) {
    ShapeSpec s;
    s.type = 1;
    s.geometry = {x, y, z};
    s.surface = surface;
    return s;
}

} // namespace physicstest
