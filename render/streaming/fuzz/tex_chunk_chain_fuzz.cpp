// The planner's walk of a texture's chunk records, as a pack's table of contents links them.
// The input is up to 40 records of 32 bytes whose next fields pick any record (or none), so
// chains can loop, run backwards or point at bad levels; then the resident and wanted counts,
// the mip count and the pack size. A chain the walk accepts must be one whose chosen chunks lie
// inside the pack, rise in level and fit the batch.
#include "render/streaming/streamed_tex.h"
#include "render/streaming/tex_load_plan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

uint64_t g_packBytes = 0;
uint64_t PackBytes(void*, uint16_t toc) {
    return toc < 4 ? g_packBytes : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const int32_t resident = data[0] % 18;
    const int32_t wanted = data[1] % 18;
    const int32_t mips = data[2] % 17 + 1;
    uint32_t pack32 = 0;
    std::memcpy(&pack32, data + 3, 4);
    g_packBytes = uint64_t{pack32} * 16;
    data += 8;
    size -= 8;
    const size_t count = std::min<size_t>(size / sizeof(TexPackRecord), 40);
    if (count == 0) return 0;
    std::vector<TexPackRecord> records(count);
    std::memcpy(records.data(), data, count * sizeof(TexPackRecord));
    for (TexPackRecord& r : records) {
        const uint64_t pick = r.next % (count + 1);
        r.next = pick == count ? 0 : reinterpret_cast<uint64_t>(&records[pick]);
    }
    const TexPackRecord* out[kTexPlanMaxChunks];
    int32_t target = -1;
    const int32_t n =
        renTexPlan_SelectChunks(records.data(), resident, wanted, mips, {&PackBytes, nullptr}, out, &target);
    if (n < 0) {
        if (target != 0) __builtin_trap();
        return 0;
    }
    int32_t level = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (uint64_t{out[i]->offset16} * 16 + out[i]->size > g_packBytes || out[i]->level < level ||
            out[i]->level >= mips || out[i]->level < resident || out[i]->top + 1 > wanted)
            __builtin_trap();
        level = out[i]->level;
    }
    if (n > 0 && target != level + 1) __builtin_trap();
    // The batch takes the chunks or refuses them whole.
    renStreamedTex owner;
    renTexBatch batch;
    kdx::Tlx::Texture d{};
    if (n > 0 && batch.Admit(&owner, out, n, nullptr, d)) {
        static renTexStreamCmd cmds[kTexStreamCommands]; // 790 KiB: not on the stack
        renStreamedTex* dropped[kTexPlanMaxTextures];
        int32_t droppedCount = 0;
        auto path = [](uint16_t toc, char* p, int32_t cap) {
            std::snprintf(p, static_cast<size_t>(cap), "p%u", toc);
            return true;
        };
        if (batch.Emit(cmds, path, dropped, &droppedCount) > kTexStreamCommands) __builtin_trap();
    }
    return 0;
}
