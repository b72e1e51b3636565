// Model data from packages: the kind-1 record copied as the model server copies it, every walk
// over its nodes, LODs and primitives (each offset checked against the copy), then model
// parameters linked to it, which walk it again to lay out and make the primitives' buffers from
// a geometry block of the input's tail, and apply a LOD bias to it; a model of them goes through
// the draw body (the LOD tables and node boxes it reads) from two viewpoints and takes its
// bounds from a pose of the bound joints the data lists. A deformation
// block in the data is checked and, when it passes, gives the model its instance.
#include "core/memory/pooled_list.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/streaming/ren_model.h"
#include "render/streaming/ren_model_draw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The heaps give the parm its list nodes; without them no parm is linked to its data.
    static const bool started = (GoFuzz_Start(), true);
    (void)started;
    // Two bytes give the model data's length, a third the model's primitive count; the rest of
    // the input is the geometry block.
    if (size < 3) return 0;
    const size_t dataBytes = std::min<size_t>(size - 3, size_t{data[0]} | size_t{data[1]} << 8);
    const uint16_t primitives = data[2];
    std::vector<uint8_t> record(data + 3, data + 3 + dataBytes);
    const std::vector<uint8_t> block(data + 3 + dataBytes, data + size);
    if (record.size() < 4) return 0;
    const uint32_t word = kRenModelServerId | (uint32_t{kRenModelKindData} << kSvrKindShift);
    std::memcpy(record.data(), &word, 4);

    svrClientParm* copy = renModelRecord_Copy(record.data(), static_cast<uint32_t>(record.size()));
    if (copy == nullptr) return 0;
    if (record.size() >= kModelDataGeometry + 8) {
        const auto address = reinterpret_cast<uint64_t>(block.data());
        std::memcpy(reinterpret_cast<uint8_t*>(copy) + kModelDataGeometry, &address, 8);
        renModelRecord_SetBlockBytes(copy, block.size());
    }
    const renModelData view = renModelRecord_Data(copy);
    const uint8_t* end = view.bytes + view.size;
    renModelData_ForEach(view, [&](const renModelPrimitiveRef& ref) {
        const auto* at = reinterpret_cast<const uint8_t*>(ref.primitive);
        if (at < view.bytes || at + sizeof(renPrimitive) > end || ref.recordBytes != uint64_t(end - at))
            __builtin_trap();
    });
    for (uint32_t n = 0; n <= view.NodeCount(); ++n) (void)view.NodeJoint(n);
    float sphere[4];
    view.Sphere(sphere);

    uint8_t header[kRenModelRecordBytes] = {};
    const uint32_t modelWord = kRenModelServerId | (uint32_t{kRenModelKindModel} << kSvrKindShift);
    std::memcpy(header, &modelWord, 4);
    std::memcpy(header + 34, &primitives, 2);
    // Model flag 2 and a biased name: resolving also writes the LOD bias into the copy.
    const uint32_t modelFlags = 0x2;
    std::memcpy(header + 48, &modelFlags, 4);
    renModelClientParm* parm = renModelClientParm_Create(header, sizeof header, nullptr);
    if (parm != nullptr) {
        std::strncpy(parm->name, "MDL_troll00", sizeof parm->name - 1);
        if (PooledList::PushBackLazy(&parm->children, copy)) {
            parm->ResolveDependencies();
            parm->RefreshDrawData();
            if (renModel* model = renModel_Create(parm, nullptr)) {
                renModelFrameData frame;
                model->frameData[0] = &frame;
                renModelViewRecord viewRecord{};
                viewRecord.matrices[1] = Mat44_Identity();
                renModelViewpoint points[2] = {};
                points[0].viewMask = points[1].viewMask = 1;
                points[0].lodScale = 1.0f;
                points[1].lodScale = 0.01f;
                points[1].position[2] = 500.0f;
                renModelDrawSetup setup{1, &viewRecord, 2, 1, points};
                renModelSubmitInput in;
                in.setup = &setup;
                in.sink = [](const renModelPartDrawRequest& r, void*) {
                    if (r.lod < 0 || r.node >= r.model->modelData.NodeCount()) __builtin_trap();
                };
                renModel_SubmitDraws(model, in, nullptr);
                // The bound joints the data names, against a pose where every joint counts.
                static Mat44 joints[256];
                static uint8_t jointFlags[256];
                static const bool posed = (std::fill_n(joints, 256, Mat44_Identity()),
                                           std::fill_n(jointFlags, 256, kRenPoseJointValid), true);
                (void)posed;
                const renModelPose pose{joints, jointFlags, 256};
                model->UpdateBounds(&pose);
                model->frameData[0] = nullptr;
                model->preparedFrameData = nullptr;
                renModel_Destroy(model);
            }
            parm->ReleaseGpuBuffers(nullptr);
        }
        renModelClientParm_Destroy(parm);
    }
    renModelRecord_Free(copy);
    return 0;
}
