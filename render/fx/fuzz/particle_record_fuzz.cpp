// Particle system records and geometry meshes come from packages: any bytes. The input is a
// record image and the resource bytes after it; each ramp's pointer is read as an offset into
// those bytes (or past them), its count as it stands. The ramps are read, baked twice (the second
// parm shares what it can) and released: no read may pass the resource, and every row and key
// must come back. The resource bytes are also bound as a geometry mesh, whose triangles are then
// walked as a surface emitter would.
#include "render/fx/curve_lookup_table.h"
#include "render/fx/particles/particle_geometry.h"
#include "render/fx/particles/particle_pools.h"
#include "render/fx/particles/particle_system_record.h"
#include "testsupport/small_memory.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Init() {
    testsupport::StartSmallMemory();
    const uint32_t rings[3] = {4096, 4096, 4096};
    if (!particle::Memory_Build(rings)) std::abort();
    CurveLookupTables_Setup();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (Init(), true);
    (void)ready;
    if (size < particle::kSystemRecordBytes || size > 64 * 1024) return 0;
    // The resource in a block of its own, so a read past it is caught.
    const size_t resourceBytes = size - particle::kSystemRecordBytes;
    std::vector<uint8_t> resource(data + particle::kSystemRecordBytes, data + size);
    std::vector<uint8_t> image(data, data + particle::kSystemRecordBytes);
    const uint8_t* base = resource.data();
    auto relocate = [&](uint32_t offset) {
        uint64_t at = 0;
        std::memcpy(&at, &image[offset], 8);
        const uintptr_t pointer = reinterpret_cast<uintptr_t>(base) + (at % (resourceBytes + 64));
        std::memcpy(&image[offset], &pointer, 8);
    };
    for (uint32_t offset : particle::kScalarRampOffsets) relocate(offset);
    relocate(particle::system_offsets::smColour1);

    const particle::SystemRecord record{image.data(), image.size()};
    particle::RampParm a, b;
    particle::SystemRecord_BakeRamps(record, base, base + resourceBytes, &a);
    particle::SystemRecord_BakeRamps(record, base, base + resourceBytes, &b);
    particle::RampParm_Rebake(&b);
    particle::RampParm_Release(&a);
    particle::RampParm_Release(&b);
    const particle::RampStats stats = particle::Ramps_GetStats();
    if (stats.scalarRows != 0 || stats.colourRows != 0 || stats.scalarKeys != 0 || stats.colourKeys != 0)
        std::abort();

    std::vector<uint64_t> meshBytes((resourceBytes + 7) / 8);
    if (resourceBytes != 0) std::memcpy(meshBytes.data(), resource.data(), resourceBytes);
    uint32_t triangles = 0;
    if (const particle::GeometryMesh* mesh =
            particle::GeometryMesh_Bind(meshBytes.data(), resourceBytes, &triangles)) {
        float sum = 0.0f;
        for (uint32_t i = 0; i < triangles; ++i)
            for (uint16_t v : mesh->triangles[i].vertex) sum += mesh->vertices[v].position[0];
        if (mesh->triangles[triangles - 1].weight != 0xFFFF) std::abort();
        (void)sum;
    }
    return 0;
}
