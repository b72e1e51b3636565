// What a text client reads of package data: the frame of each primitive of fuzzed model data
// from a geometry block of the input's tail, and the text-material fields of a material record
// made of that tail. A first byte of 1 takes the sample tools' quad model (data, then geometry)
// with the rest of the input XORed over it, so that the frame reads are reached.
#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "render/ren/materials/ren_material.h"
#include "render/streaming/ren_model.h"
#include "testsupport/small_memory.h"
#include "tools/mesh_builder.h"
#include "tools/model_record.h"
#include "ui/text_client.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HeapZone* zone = [] {
        tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : [](const char*) {});
        return testsupport::FuzzHeapZone("text client fuzz");
    }();
    if (size < 3) return 0;
    std::vector<uint8_t> record, block;
    if (data[0] == 1) {
        static const tools::model::ModelRecords quad = [] {
            tools::mesh::MeshDesc desc;
            desc.shape = tools::mesh::Shape::kQuad;
            return tools::model::BuildModelRecords(desc, 0);
        }();
        record = quad.data;
        block = quad.geometry;
        for (size_t i = 1; i < size; ++i) {
            const size_t at = i - 1;
            if (at < record.size())
                record[at] ^= data[i];
            else if (at - record.size() < block.size())
                block[at - record.size()] ^= data[i];
        }
    } else {
        // Two bytes give the model data's length; the rest of the input is the geometry block.
        const size_t dataBytes = std::min<size_t>(size - 3, size_t{data[1]} | size_t{data[2]} << 8);
        record.assign(data + 3, data + 3 + dataBytes);
        block.assign(data + 3 + dataBytes, data + size);
    }
    const renModelData view{record.data(), static_cast<uint32_t>(record.size())};
    ScopedHeap heap(zone);
    // The block is a vector of exactly its size: a read past it is the sanitizer's.
    renModelData_ForEach(view, [&](const renModelPrimitiveRef& ref) {
        float frame[4][3];
        (void)TextClient_MeshFrame(block.data(), block.size(), ref.primitive, ref.recordBytes, frame);
    });
    // The same tail as a material record.
    if (renMaterialClientParm* definition = renMaterialClientParm_Create(
            block.data(), static_cast<uint32_t>(block.size()), Guid{1, 2, 3, 4})) {
        TextClientMaterial material;
        if (TextClientMaterial_Init(definition, &material)) {
            const int32_t at = material.text.sdfRatioOffset;
            if (at >= 0 && static_cast<uint32_t>(at) + 4 > material.text.constantBytes) __builtin_trap();
        }
        renMaterialRecord_Destroy(definition);
    }
    return 0;
}
