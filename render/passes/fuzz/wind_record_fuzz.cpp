// Wind records come from packages and the readback copy from the GPU: any bytes. The input is a
// "WindVolumeGlobals" record, a camera position, up to eight motor records and then staging bytes
// with their two pitches; the field is built, recentred, filled and sampled, and every sample
// must be finite. An input starting with 0xFF is a leaves set-up instead: fuzzed package views
// (leaves records of both kinds, nested contexts, pool lists, huge counts, a "ResourceWads" text),
// registrations in both ranges and a few refreshes and uploads. One starting with 0xFE is a
// branch record (any joint count against its length) run on a fuzzed skeleton in fuzzed wind.
#include "anim/anm_skeleton.h"
#include "framework/schema/schema_types.h"
#include "render/passes/ren_pass_wind.h"
#include "render/ren/scene/ren_wind.h"
#include "render/ren/scene/ren_wind_branch.h"
#include "render/ren/scene/ren_wind_clients.h"
#include "render/ren/scene/ren_wind_entries.h"
#include "render/ren/wind/wind_field.h"
#include "resources/wad_chunk.h"
#include "testsupport/small_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    template <class T> bool Take(T* out) {
        if (size - at < sizeof(T)) return false;
        std::memcpy(out, data + at, sizeof(T));
        at += sizeof(T);
        return true;
    }
};

void CheckFinite(Vec4 v) {
    for (int a = 0; a < 4; ++a)
        if (std::isnan(Vec4_GetLane(v, a))) std::abort();
}

void SetUpEntries(Reader& in) {
    struct Head {
        int32_t dynamicClients, staticClients, nestedClients, poolCount;
        uint8_t records, depth, registrations, group;
    } head{};
    if (!in.Take(&head)) return;
    std::vector<WindLeavesRecordRef> records;
    std::vector<dc::tWindLeaves> leaves(head.records & 15);
    std::vector<std::vector<uint8_t>> bytes(head.records & 15);
    for (size_t i = 0; i < leaves.size(); ++i) {
        WindLeavesRecordRef r;
        uint8_t kind = 0;
        in.Take(&kind);
        in.Take(&r.key);
        r.kind = (kind & 1) != 0 ? 5 : 3;
        if (r.kind == 3) {
            in.Take(&leaves[i]);
            r.leaves = &leaves[i];
        } else {
            bytes[i].assign(88, 0);
            for (uint8_t& b : bytes[i]) in.Take(&b);
            r.bytes = bytes[i].data();
        }
        records.push_back(r);
    }
    // A chain of nested contexts, deeper than the counting goes when the input asks.
    std::vector<WindPackageView> chain(1 + (head.depth & 31));
    std::vector<const WindPackageView*> links(chain.size());
    for (size_t i = 0; i < chain.size(); ++i) {
        chain[i].name = i == 0 ? "Own" : "Nested";
        chain[i].nameHash = uint32_t(i);
        chain[i].records = records.data();
        chain[i].recordCount = int32_t(records.size());
        chain[i].leavesClients = head.nestedClients;
        if (i + 1 < chain.size()) {
            links[i] = &chain[i + 1];
            chain[i].nested = &links[i];
            chain[i].nestedCount = 1;
        }
    }
    const WindPackageView* loaded[2] = {&chain[0], chain.size() > 1 ? &chain[1] : nullptr};
    // The loader hands a pooled client over as a view of its own (the deepest of the chain).
    const WindPoolEntry pools[3] = {
        {0, head.poolCount}, {1, head.poolCount}, {7, head.poolCount, &chain.back()}};
    const WindWadInfo info{"WAD_Own", pools, 3};
    std::string text(reinterpret_cast<const char*>(in.data + in.at), in.size - in.at);
    WindSetUpInput input;
    input.own = &chain[0];
    input.resourceWads = text.c_str();
    input.loaded = loaded;
    input.loadedCount = 2;
    input.wadInfos = &info;
    input.wadInfoCount = 1;
    input.dynamicClients = head.dynamicClients;
    input.staticClients = head.staticClients;
    svrMultiClientParm parm{};
    tb::WindContext context(&parm);
    WindContext_SetUpEntries(&context, input, (head.group & 1) != 0 ? "" : nullptr);
    const int32_t entries = context.leaves.First() + context.leaves.Second();
    if (entries < 0 || entries > tb::kWindEntryLimit) std::abort();
    if (context.types.size() != size_t(context.typeCount) + 1) std::abort();
    for (int32_t i = 0; i < int32_t(head.registrations); ++i) {
        const Guid key = i < int32_t(records.size()) ? records[size_t(i)].key : Guid{};
        const int32_t index = context.leaves.RegisterInRange((i & 1) != 0, nullptr, key);
        if (index >= entries) std::abort();
        if (index >= 0) {
            uint32_t type = 0;
            std::memcpy(&type, context.leaves.Record(index)->bytes + 12, 4);
            if (type > uint32_t(context.typeCount)) std::abort();
        }
    }
    // Outside the fuzzer's small heap: an upload too large for it is refused, not written.
    static uint8_t upload[4096 * 32];
    for (float dt : {0.0f, 1.0f / 30.0f, -1.0f}) {
        WindContext_RefreshDynamicEntries(&context, dt);
        WindContext_RefreshStaticEntries(&context);
        WindContext_UploadEntries(&context, upload, sizeof upload);
    }
}

void Branch(Reader& in) {
    struct Head {
        uint8_t joints, recordLength;
        float wind[3], dt;
    } head{};
    if (!in.Take(&head)) return;
    const uint32_t joints = 1 + head.joints % 8;
    std::vector<int16_t> parents(joints);
    std::vector<Mat44> rest(joints), matrices(2 * joints);
    for (uint32_t j = 0; j < joints; ++j) {
        int8_t p = -1;
        in.Take(&p);
        parents[j] = p;
        float rows[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0};
        in.Take(&rows);
        for (Mat44* m : {&rest[j], &matrices[j], &matrices[joints + j]})
            for (int r = 0; r < 4; ++r)
                m->r[r] = Vec4_Set(rows[3 * r], rows[3 * r + 1], rows[3 * r + 2], r == 3);
    }
    // The record: what is left, its length as the chunk says (never more than there is).
    alignas(16) uint8_t record[16 + 4 * 64] = {};
    const size_t length = std::min<size_t>({in.size - in.at, sizeof record, size_t(head.recordLength) + 16});
    std::memcpy(record, in.data + in.at, length);
    uint32_t word0 = 16u | (4u << kSvrKindShift);
    std::memcpy(record, &word0, 4);
    WadChunkHeader chunk{};
    chunk.length = uint32_t(length);
    // A payload the loader hands over is read in place (the record outlives the client here).
    if ((head.joints & 0x80) != 0) chunk.flags = kWadChunkFlagLoaderOwned;
    svrMultiClientParm contextParm{};
    tb::WindContext context(&contextParm);
    svrClientParm* parm = context.CreateClientParm(&chunk, reinterpret_cast<const svrClientType*>(record));
    if (parm == nullptr) return;
    svrClientList* client = context.CreateClient(parm, nullptr);
    if (client != nullptr) {
        anmSkeleton skeleton;
        skeleton.jointCount = uint16_t(joints);
        skeleton.parents = parents.data();
        skeleton.bindPose = rest.data();
        skeleton.matrices = matrices.data();
        auto* branch = static_cast<windBranch::Client*>(static_cast<goClient*>(client));
        const Vec4 wind = Vec4_Set(head.wind[0], head.wind[1], head.wind[2], 0.0f);
        for (int frame = 0; frame < 4; ++frame) windBranch::Update(branch, &skeleton, wind, head.dt, nullptr);
        context.DestroyClient(client);
    }
    context.ReleaseClientParm(&chunk, parm);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HeapZone* zone = [] { return testsupport::FuzzHeapZone("WindFuzz"); }();
    if (size > (1u << 16)) return 0;
    // Records and clients come from the engine's heaps (a small one here); the field's copies
    // are larger than it.
    if (size > 0 && data[0] == 0xFE) {
        ScopedHeap scoped(zone);
        Reader branch{data + 1, size - 1};
        Branch(branch);
        return 0;
    }
    if (size > 0 && data[0] == 0xFF) {
        ScopedHeap scoped(zone);
        Reader setUp{data + 1, size - 1};
        SetUpEntries(setUp);
        return 0;
    }
    Reader in{data, size};
    dc::tWindVolumeGlobals globals{};
    if (!in.Take(&globals)) return 0;
    // The fuzzer's own budget: a 256-cube grid is 128 MB a copy.
    if (int(globals.SlicesX) * globals.SlicesY * globals.SlicesZ > 32 * 32 * 32) return 0;
    WindField* field = WindField::Create(&globals);
    if (field == nullptr) return 0;
    float position[3] = {};
    in.Take(&position);
    Mat44 camera = Mat44_Identity();
    camera.r[3] = Vec4_Set(position[0], position[1], position[2], 1.0f);
    uint8_t motorCount = 0;
    in.Take(&motorCount);
    std::vector<renWindSource> sources;
    for (int i = 0; i < (motorCount & 7); ++i) {
        dc::tWindMotor record{};
        float axis[3] = {};
        if (!in.Take(&record) || !in.Take(&axis)) break;
        tb::WindMotorState m;
        m.shape = record.Shape;
        m.type = record.Type;
        m.projected = record.Projected;
        m.radius = record.Radius;
        m.strength = record.Strength;
        m.height = record.Height;
        m.radiusOther = record.RadiusOther;
        m.world.r[1] = Vec4_Set(axis[0], axis[1], axis[2], 0.0f);
        m.world.r[3] = camera.r[3];
        m.hasPrevious = (i & 1) != 0;
        sources.push_back(renWind_SourceFromMotor(m));
    }
    uint16_t pitches[2] = {};
    in.Take(&pitches);
    const int64_t row = int64_t(field->slices[0]) * 8 + (pitches[0] & 63);
    const int64_t slice = row * field->slices[2] + (pitches[1] & 255);
    field->InjectCopy(1, data + in.at, int64_t(size - in.at), row, slice);
    std::vector<uint8_t> table(kRenWindSimulationBytes);
    const float ambient[3] = {1.0f, 0.0f, -1.0f};
    for (int frame = 0; frame < 5; ++frame) {
        field->BeginFrame(frame == 2 ? nullptr : &camera, frame == 3, false);
        renWindGrid grid;
        renWind_GridFromField(*field, &grid);
        renWind_BuildSimulationTable(table.data(), grid, 1.0f / 30.0f, sources.data(),
                                     int32_t(sources.size()));
        int64_t r = 0, s = 0;
        uint8_t* cells = field->WriteCopy(&r, &s);
        if (frame != 1)
            renWind_FillVelocity(cells, r, s, field->slices, field->worldFromGrid, table.data(), 1.0f / 30.0f,
                                 ambient);
        for (float d : {0.0f, 3.7f, -1e6f})
            CheckFinite(field->Sample(Vec4_Add(camera.r[3], Vec4_Set(d, 0.5f * d, -d, 0.0f))));
        CheckFinite(field->ReadCell(-5, 1 << 30, 3));
    }
    WindField::Destroy(field);
    return 0;
}
