// libFuzzer target of the waypoint records: the input's first byte chooses the client kind
// (graph, curve, obstacle, traverse path, traverse link, source mesh, raw blob) and whether the
// entry lets the data stay in place (flag 0x2000); the rest is the record. Whatever it holds,
// the check and the parameter record built from it must stay inside the record: every layer's
// grids, every tile and mesh the check let through are read, the graph's layers and tiles
// through the parm, an obstacle's record through its client, and the parm and its client are
// released again. A curve's client evaluates its profiles at parameters in and out of range.
// With the selector's bit 0x80 the record is a world-region record instead (bits 0x30: cubemap
// region, wind region, wind motor, wind branch with its count in the record's first word): read
// as the data component reads it, pointers cleared, through its client.
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_obstacle_client.h"
#include "nav/wyp_server.h"
#include "render/ren/reflections/ren_cubemap_regions.h"
#include "render/ren/scene/ren_wind_clients.h"
#include "resources/wad_chunk.h"
#include "testsupport/small_memory.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

void Quiet(const char*) {}

constexpr uint8_t kKinds[] = {0, 1, 2, 3, 4, 6, 7};

// Sums every byte of the layers' grids and of the tiles, where the parm says they are.
uint32_t Touch(const wypGraphClientParm* graph) {
    uint32_t sum = 0;
    for (uint32_t c = 0; c < graph->columns; ++c) {
        const uint8_t* column = graph->layers + LoadLe32(graph->layers + c * 4);
        for (uint32_t l = 0; l < LoadLe32(column); ++l) {
            const uint8_t* layer = graph->layers + LoadLe32(column + 4 + l * 4);
            const uint8_t* grids = wypLayer_Payload(layer);
            const uint32_t compressed = LoadLe32(layer + 4 + 60);
            for (uint32_t i = 0; i < compressed; ++i) sum += grids[i];
        }
        const uint8_t* tiles = graph->tiles + LoadLe32(graph->tiles + c * 4);
        for (uint32_t t = 0; t < LoadLe32(tiles); ++t) {
            const uint32_t at = LoadLe32(tiles + 4 + t * 4);
            if (at == 0) continue;
            const uint32_t bytes = LoadLe32(graph->tiles + at);
            for (uint32_t i = 0; i < bytes; ++i) sum += graph->tiles[at + 4 + i];
        }
    }
    return sum;
}

// The record's bytes over a zeroed record of the type (shorter input leaves the defaults).
template <class T> void Fill(T* out, const uint8_t* data, size_t size) {
    std::memset(static_cast<void*>(out), 0, sizeof(T));
    std::memcpy(static_cast<void*>(out), data, size < sizeof(T) ? size : sizeof(T));
}

uint32_t WorldRegion(uint8_t selector, const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    dc::ClientBase::ClientParmBase parm;
    const auto Sum = [&sum](const Mat44& m) {
        for (int r = 0; r < 4; ++r) sum += std::isfinite(Vec4_GetX(m.r[r])) ? 1u : 0u;
    };
    switch ((selector >> 4) & 3) {
    case 0: {
        alignas(16) dc::tCubemapRegion record;
        Fill(&record, data, size);
        record.Filename = nullptr;
        if (!dc::InitTypeParm(&parm, cubemapRegion::kServerId, "Region", &record,
                              dc::TypeNumberOf<dc::tCubemapRegion>::value))
            return 0;
        cubemapRegion::Client client(&parm, nullptr);
        Sum(client.GetWorldInfluenceMatrix());
        Sum(client.GetWorldGeometryProxyMatrix());
        break;
    }
    case 1: {
        alignas(16) dc::tWindRegion record;
        Fill(&record, data, size);
        if (!dc::InitTypeParm(&parm, 16, "Wind", &record, dc::TypeNumberOf<dc::tWindRegion>::value)) return 0;
        tb::WindRegionClient client(&parm, nullptr);
        client.Update(record.Width);
        sum += client.phaseIndex + std::isfinite(Vec4_GetX(client.halfExtents));
        break;
    }
    case 2: {
        alignas(16) dc::tWindMotor record;
        Fill(&record, data, size);
        if (!dc::InitTypeParm(&parm, 16, "Wind", &record, dc::TypeNumberOf<dc::tWindMotor>::value)) return 0;
        tb::WindMotorClient client(&parm, nullptr);
        client.Update();
        Sum(client.world);
        break;
    }
    default: {
        uint32_t count = 0;
        std::memcpy(&count, data, size < 4 ? size : 4);
        svrClientParm plain{};
        plain.typeWord = 16;
        if (windBranch::Client* branch = windBranch::Client::Create(&plain, nullptr, count)) {
            for (uint32_t i = 0; i < branch->branchCount; ++i)
                sum += std::isfinite(Vec4_GetX(branch->branches[i]));
            windBranch::Client::Destroy(branch);
        }
        break;
    }
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HeapZone* zone = [] {
        HeapZone* made = testsupport::FuzzHeapZone("WaypointFuzz");
        dc::InstallSchema();
        tb::SetDebugSink(&Quiet);
        return made;
    }();
    if (size < 5 || size > (1u << 20)) return 0;
    ScopedHeap scoped(zone);
    if ((data[0] & 0x80) != 0) {
        volatile uint32_t regions = WorldRegion(data[0], data + 1, size - 1);
        (void)regions;
        return 0;
    }
    const uint8_t kind = kKinds[(data[0] & 7) % sizeof kKinds];
    const bool inPlace = (data[0] & 8) != 0;
    const uint32_t length = static_cast<uint32_t>(size - 1);

    // The record in a heap block, as the loader hands one over; its id word names server 6 and
    // the chosen kind.
    auto* record = static_cast<uint8_t*>(Mem_Alloc(length < 16 ? 16 : length, 256));
    if (record == nullptr) return 0;
    std::memcpy(record, data + 1, length);
    StoreLe32(record, kWypServerId | uint32_t{kind} << 16);

    WadChunkHeader header{};
    header.type = kWadChunkClientParm;
    header.length = length;
    header.flags = inPlace ? kWypEntryUsableInPlace : 0;
    header.guid[0] = 0x5D3A0007;
    header.guid[3] = 0x1234;
    std::strcpy(header.name, "WYP_Fuzz_Record");
    svrMultiClientParm contextParm{};
    contextParm.typeWord = kWypServerId;
    auto* context = new wypServerContext(&contextParm);
    svrClientParm* parm = context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(record));
    volatile uint32_t sum = 0;
    if (parm != nullptr) {
        if (kind == kWypKindGraph) sum = sum + Touch(static_cast<const wypGraphClientParm*>(parm));
        if (kind == kWypKindCurve) {
            // Every byte of both point arrays (as bytes: the floats may be anything).
            const wypCurveHeader* curve = static_cast<const wypCurveClientParm*>(parm)->curve;
            const auto* radius = reinterpret_cast<const uint8_t*>(curve->radiusPoints);
            const auto* second = reinterpret_cast<const uint8_t*>(curve->secondPoints);
            for (uint32_t i = 0; i < curve->radiusCount * 8u; ++i) sum = sum + radius[i];
            for (uint32_t i = 0; i < curve->secondCount * 8u; ++i) sum = sum + second[i];
        }
        if (kind == kWypKindSourceMesh) {
            const auto* mesh = static_cast<const wypSourceMeshClientParm*>(parm);
            for (int32_t i = 0; mesh->data != nullptr && i < mesh->size; ++i) sum = sum + mesh->data[i];
        }
        if (kind == kWypKindRawBlob) {
            const auto* blob = static_cast<const wypRawBlobParm*>(parm);
            for (int32_t i = 0; blob->data != nullptr && i < blob->Size(); ++i) sum = sum + blob->data[i];
        }
        if (svrClientList* client = context->AddClientToContext(parm, nullptr)) {
            if (kind == kWypKindObstacle) {
                // The obstacle reads its two bytes only when the record holds them.
                const auto* obstacle = static_cast<const wypObstacleClient*>(client);
                sum = sum + (obstacle->ContainsPoint(Vec4_Set(0, 0.5f, 0, 1)) ? 1u : 0u) +
                      (obstacle->IsLeashZone() ? 2u : 0u) +
                      wypObstacle_AreaCode(obstacle->Record().ZoneFlags);
            }
            if (kind == kWypKindCurve) {
                // No curve object: the profiles alone answer, for any parameter.
                const auto* curve = static_cast<const wypCurveClient*>(static_cast<goClient*>(client));
                for (float t : {-1.0f, 0.0f, 0.3f, 1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()})
                    sum = sum + (std::isfinite(curve->RadiusAt(t)) ? 1u : 0u) +
                          (std::isfinite(curve->ProfileAt(t)) ? 1u : 0u) +
                          (curve->IsInside(Vec4_Zero()) ? 1u : 0u);
            }
            context->RemoveClient(client);
        }
        context->ReleaseClientParm(&header, parm);
    }
    delete context;
    // A block the parm took over went with it.
    if ((header.flags & kWypEntryReferenced) == 0) Mem_Free(record);
    (void)sum;
    return 0;
}
