// What a text client reads of package data: the frame of each primitive of fuzzed model data
// from a geometry block of the input's tail, and the text-material fields of a material record
// made of that tail.
#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "render/ren/ren_material.h"
#include "render/streaming/ren_model.h"
#include "testsupport/small_memory.h"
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
    // Two bytes give the model data's length; the rest of the input is the geometry block.
    if (size < 2) return 0;
    const size_t dataBytes = std::min<size_t>(size - 2, size_t{data[0]} | size_t{data[1]} << 8);
    std::vector<uint8_t> record(data + 2, data + 2 + dataBytes);
    const std::vector<uint8_t> block(data + 2 + dataBytes, data + size);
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
