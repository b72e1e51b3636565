// Primitive records from model packages: the record check, then for a record it passes the
// data check over a geometry block of the input's tail, the buffer layout (every range inside
// the block), the draw records and the buffers' creation without a device.
#include "render/streaming/prim_resources.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class FuzzResources final : public renPrimResources {
public:
    FuzzResources() : renPrimResources(1, 1, 2) {}
    bool ResolveDependencies() override { return true; }
    bool Create() override { return true; }
    void Release(LodBindingTable*) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes give the record's length; the rest is the geometry block.
    if (size < 2) return 0;
    const size_t recordBytes = std::min<size_t>(size - 2, size_t{data[0]} | size_t{data[1]} << 8);
    std::vector<uint8_t> record(data + 2, data + 2 + recordBytes);
    const std::vector<uint8_t> block(data + 2 + recordBytes, data + size);
    if (record.size() < sizeof(renPrimitive)) return 0;
    auto* primitive = reinterpret_cast<renPrimitive*>(record.data());
    primitive->index = 0;
    if (!renPrimitive_CheckRecord(primitive, record.size(), nullptr)) return 0;
    renPrimitiveLayout layout;
    if (!renPrimitive_Describe(primitive, block.size(), &layout, nullptr)) return 0;
    if (layout.indexBytes != 0 && uint64_t{layout.indexOffset} + layout.indexBytes > block.size())
        __builtin_trap();
    for (int32_t u = 0; u < layout.usedStreams; ++u)
        if (uint64_t{layout.streamOffset[u]} + layout.streamBytes[u] > block.size()) __builtin_trap();

    FuzzResources resources;
    if (!resources.Ready() || !resources.LayoutDrawRecords(kPrimMaxStreams)) return 0;
    resources.Cell(0, 0)->value = 16;
    resources.Cell(1, 0)->value = 16;
    if (!resources.LayoutDrawRecords(kPrimMaxStreams) || !resources.ReserveStreamViews(primitive)) return 0;
    if (resources.GetDrawRecord(0, 0) != resources.GetDrawRecord(1, 0)) __builtin_trap(); // equal rows share
    primitive->flags = static_cast<uint16_t>(primitive->flags & ~(kPrimInstalled | kPrimCreated));
    if (resources.CreatePrimitiveBuffers(primitive, block.data(), block.size(), record.size())) {
        resources.UpdateDrawRecords(primitive);
        for (const renDrawSlot& slot : resources.GetDrawRecord(-1, 0)->slots)
            if (slot.buffer != nullptr && slot.buffer != &resources.rowValues &&
                (slot.buffer < resources.streamViews ||
                 slot.buffer >= resources.streamViews + resources.streamViewCount))
                __builtin_trap(); // a slot points at one of the primitive's streams
        resources.ReleaseGpuBuffers(primitive);
    }
    return 0;
}
