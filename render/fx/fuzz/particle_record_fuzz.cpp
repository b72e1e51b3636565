// Particle system records and geometry meshes come from packages: any bytes. The input is a
// record image and the resource bytes after it; each ramp's pointer is read as an offset into
// those bytes (or past them), its count as it stands. The ramps are read, baked twice (the second
// parm shares what it can) and released: no read may pass the resource, and every row and key
// must come back. The resource bytes are also bound as a geometry mesh, whose triangles are then
// walked as a surface emitter would. The input's first 224 bytes are also an emitter record
// (rates up to 3.4e38, negative and NaN values, burst counts, enumeration bytes): a few frames of
// its emission with time steps and frames from the input never pass 1,000 particles a frame nor
// the frame's storage budget, and every batch it fills is one the system handed out; a decay
// emitter's batches start inside their source, whose share comes from the input too. The input
// is also read as a geometry record whose name finds the resource as its mesh, and as a texture's
// frame table whose widened copy keeps its header and bounds.
#include "render/fx/curve_lookup_table.h"
#include "render/fx/particles/particle_emission.h"
#include "render/fx/particles/particle_frame_table.h"
#include "render/fx/particles/particle_geometry.h"
#include "render/fx/particles/particle_pools.h"
#include "render/fx/particles/particle_system_record.h"
#include "testsupport/small_memory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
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

struct Handout {
    uint32_t handed = 0;
    uint32_t room = 0;
    std::vector<particle::SpawnBatch*> batches;
};

bool Allocate(void* self, particle::EmitContext*, uint32_t wanted, particle::BatchGrant* out) {
    auto* h = static_cast<Handout*>(self);
    *out = {};
    const uint32_t n = std::min({wanted, h->room, 64u});
    if (n == 0) return false;
    auto* batch = static_cast<particle::SpawnBatch*>(particle::GetMemory()->rings[0].Alloc(336, 16));
    if (batch == nullptr) return false;
    std::memset(static_cast<void*>(batch), 0, sizeof *batch);
    batch->count = n;
    h->room -= n, h->handed += n;
    h->batches.push_back(batch);
    *out = {batch, n, 0.0f};
    return true;
}

void EmitFrames(const uint8_t* recordBytes, const uint8_t* bytes) {
    alignas(8) uint8_t image[particle::kEmitterRecordBytes];
    std::memcpy(image, recordBytes, sizeof image);
    std::memset(image + particle::emitter_offsets::Geometry, 0, 16); // names: no pointers from input
    const particle::EmitterRecord record{image, sizeof image};
    particle::EmitterState state;
    particle::EmitterState_Init(&state, record);
    bool scripted = false;
    state.mode = particle::Emitter_ResolveMode(record, false, false, &scripted);
    state.hasHistory = true;
    std::atomic<int32_t> reserved{0};
    for (int frame = 0; frame < 4; ++frame) {
        particle::GetMemory()->rings[0].BeginFrame();
        Handout handout{0, bytes[frame] * 8u, {}};
        particle::EmitContext context;
        context.system = &handout;
        context.allocate = &Allocate;
        context.reservedBytes = &reserved;
        context.particleStride = 104;
        float f[4];
        std::memcpy(f, bytes + 4 + 4 * frame, sizeof f[0]);
        context.timeStep = f[0];
        context.flags = uint8_t(bytes[20 + frame] & 0x1D); // follow, camera space, wrap, ribbon
        context.heldCapacity = bytes[24 + frame] * 64u;
        particle::EmitArgs args{};
        args.multiplier = 1.0f;
        args.viewPoint = Vec4_UnitW();
        args.baseFrame = Mat44_Identity();
        std::memcpy(f, bytes + 40 + 16 * frame, sizeof f);
        args.baseFrame.r[frame & 3] = Vec4_Set(f[0], f[1], f[2], f[3]);
        args.replaced = (bytes[28] >> frame & 1) != 0;
        particle::DecaySource decay;
        std::memcpy(&decay.elementCount, bytes + 32, 4);
        std::memcpy(&decay.second, bytes + 36, 4);
        decay.slot = bytes[29];
        args.decay = (bytes[30] & 1) != 0 ? &decay : nullptr;
        particle::Emitter_Emit(&state, record, &context, args);
        for (const particle::SpawnBatch* b : handout.batches)
            if (state.mode == particle::kModeDecay &&
                (b->decayStart >= b->decayElements || !(b->decayPerParticle >= 1.0f)))
                std::abort();
        if (context.count > particle::kMaxEmittedPerFrame || handout.handed > context.count) std::abort();
        if (reserved.load() >= particle::kEmissionBudgetBytes) std::abort();
    }
}

// The input as a geometry record of its own length (a short one makes nothing) and the resource
// as the sized blob its name finds: the parm copies and binds the mesh, and its name stays within
// its 56 bytes.
void ReadGeometry(const uint8_t* data, size_t size, const std::vector<uint8_t>& resource) {
    std::vector<uint8_t> record(data, data + size); // exactly the input: a read past it is caught
    particle::GeometryLoadParm load;
    if (!particle::GeometryLoadParm_Read(record.data(), record.size(), "GEO_Chunk", &load)) {
        if (size >= particle::kGeometryRecordBytes) std::abort();
        return;
    }
    if (std::memchr(load.name, '\0', sizeof load.name) == nullptr || load.name[0] == '\0') std::abort();
    for (int r = 0; r < 4; ++r)
        if (!std::isfinite(Vec4_GetX(load.local.r[r])) || !std::isfinite(Vec4_GetW(load.local.r[r])))
            std::abort();
    std::vector<uint8_t> blob(4 + resource.size());
    const auto length = uint32_t(resource.size());
    std::memcpy(blob.data(), &length, 4);
    if (length != 0) std::memcpy(blob.data() + 4, resource.data(), length);
    size_t meshBytes = 0;
    void* mesh = particle::GeometryMesh_CopySizedBlob(blob.data(), &meshBytes);
    if ((mesh == nullptr) != (length == 0) || meshBytes != length) std::abort();
    {
        particle::GeometryClientParm parm(load, mesh, meshBytes);
        if (parm.mesh != nullptr && parm.triangleCount == 0) std::abort();
        parm.ownedMesh = mesh;
    }
}

} // namespace

// The input as a texture's frame table (cut or padded to its size): the copy keeps the header
// and bounds every frame's widened bounds to -10..10.
void CopyFrames(const uint8_t* data, size_t size) {
    std::vector<uint8_t> table(particle::kFrameTableBytes, 0);
    std::memcpy(table.data(), data, std::min<size_t>(size, table.size()));
    std::vector<uint8_t> copy(particle::kFrameTableBytes);
    particle::CopyFrameTable(table.data(), copy.data());
    if (std::memcmp(copy.data(), table.data(), particle::kFrameTableHeaderBytes) != 0) std::abort();
    const uint32_t frames = std::min<uint32_t>(table[0], particle::kFrameTableFrames);
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t k = 4; k < 8; ++k) {
            float v;
            std::memcpy(&v, &copy[particle::kFrameTableHeaderBytes + f * 32 + k * 4], 4);
            if (!(v >= -10.0f && v <= 10.0f)) std::abort();
        }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (Init(), true);
    (void)ready;
    if (size > 64 * 1024) return 0;
    // Short inputs are padded with zeros to a whole record, so every input reaches the readers.
    std::vector<uint8_t> padded(data, data + size);
    if (padded.size() < particle::kSystemRecordBytes) padded.resize(particle::kSystemRecordBytes, 0);
    // The emitter: the input's first 224 bytes as its record, the next 104 as its frames.
    std::vector<uint8_t> emitterBytes(padded.begin(), padded.begin() + particle::kEmitterRecordBytes + 104);
    // The resource in a block of its own, so a read past it is caught.
    const size_t resourceBytes = padded.size() - particle::kSystemRecordBytes;
    std::vector<uint8_t> resource(padded.begin() + particle::kSystemRecordBytes, padded.end());
    std::vector<uint8_t> image(padded.begin(), padded.begin() + particle::kSystemRecordBytes);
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
    EmitFrames(emitterBytes.data(), emitterBytes.data() + particle::kEmitterRecordBytes);
    ReadGeometry(data, size, resource);
    CopyFrames(data, size);
    return 0;
}
