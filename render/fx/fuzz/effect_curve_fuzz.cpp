// Poly-line and NURBS load records come from packages: any bytes. The first byte picks the kind;
// the rest is the record, in a block of its own so that a read past it is caught. Each record goes
// through its factory (counts against the record's size, knots, joint indices), its client is
// made, updated, searched and its sphere taken, and everything is given back.
#include "render/fx/curves/fx_curves.h"
#include "render/fx/fx_client_factory.h"
#include "resources/wad_chunk.h"
#include "testsupport/small_memory.h"

#include "core/math/cubic_curve.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (testsupport::StartSmallMemory(), fxClientFactories_Setup(), true);
    (void)ready;
    if (size < 1 || size > 64 * 1024) return 0;
    std::vector<uint8_t> record(data + 1, data + size);
    if (record.size() >= 4) {
        // The type word names the kind the first byte picked.
        const uint32_t type = 8u | uint32_t(data[0] & 1) << 16;
        std::memcpy(record.data(), &type, 4);
    }
    WadChunkHeader chunk{};
    chunk.type = kWadChunkClientParm;
    chunk.length = static_cast<uint32_t>(record.size());
    std::memcpy(chunk.name, "Fuzzed", 7);
    fxClientFactoryBase* factory = fxClientFactory_ForKind(data[0] & 1);
    const auto* header = reinterpret_cast<const svrClientType*>(record.data());
    svrClientParm* parm = record.size() >= 4 ? factory->CreateParm(&chunk, header) : nullptr;
    if (parm == nullptr) return 0;
    svrClient* client = factory->CreateClient(parm, nullptr);
    if (client != nullptr) {
        auto* object = static_cast<fxClient*>(static_cast<goClient*>(static_cast<svrClientList*>(client)));
        if (auto* curve = fxNurbsCurve_FromObject(object)) {
            if (const CubicCurve* c = curve->UpdateSegments()) {
                const Vec4 p = curve->FindClosestPoint(Vec4_Set(1, 2, 3, 1));
                if (c->segmentCount != curve->Parm()->pointCount - 3) std::abort();
                (void)p;
                (void)c->Evaluate(c->WrapParam(0.5f * c->endParam));
            }
            for (int32_t i = 0; i < curve->Parm()->pointCount && i < 8; ++i)
                (void)curve->GetControlPointWorld(i);
        } else if (auto* line = fxPolyLine_FromObject(object)) {
            Vec4 centre;
            float radius = 0.0f;
            const bool made = line->BoundingSphere(&centre, &radius);
            if (made && (line->Parm()->pointCount == 0 || !std::isfinite(radius) || radius < 0.0f))
                std::abort();
        }
        factory->DestroyClient(client);
    }
    factory->ReleaseParm(parm);
    return 0;
}
