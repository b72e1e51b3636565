// "MFX_Global" and "MFX_MASTER_TABLE" come from packages: any bytes. The input's first 32 bytes
// are a request (the root's offset, a material key, a weapon mask and ten switch ids); the rest is
// the package block. Every 8-aligned word of the block whose top byte is 0xFE becomes a pointer
// into the block (its low 24 bits an offset), so inputs make cycles, deep chains and shared nodes;
// other words stay as they are and must be refused by the bounds checks. The global record lies at
// the block's start. Load, lookups, resolution and the audio filter must stay in the block and end.
#include "framework/schema/schema_types.h"
#include "render/fx/mfx/audio_filter.h"
#include "render/fx/mfx/mfx_requests.h"
#include "resources/wad_data_view.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = 40;
    if (size < kHead) return 0;
    uint32_t rootOffset;
    uint64_t material, weapons;
    int16_t switches[10];
    std::memcpy(&rootOffset, data, 4);
    std::memcpy(&material, data + 4, 8);
    std::memcpy(&weapons, data + 12, 8);
    std::memcpy(switches, data + 20, 20);

    const size_t bytes = size - kHead;
    const std::unique_ptr<uint8_t[]> storage(new uint8_t[bytes > 0 ? bytes : 1]);
    uint8_t* block = storage.get();
    std::memcpy(block, data + kHead, bytes);
    for (size_t at = 0; at + 8 <= bytes; at += 8) {
        uint64_t word;
        std::memcpy(&word, block + at, 8);
        if ((word >> 56) != 0xFE || bytes == 0) continue;
        const uint8_t* target = block + (word & 0xFFFFFF) % bytes;
        std::memcpy(block + at, &target, 8);
    }
    const WadDataView view{block, block + bytes};
    const auto* global = view.Record<dc::tMFXGlobal>(block);
    const auto* root = reinterpret_cast<const dc::tMFXSwitch*>(block + (bytes > 0 ? rootOffset % bytes : 0));

    AudioFilter_LoadTable(global, view);
    (void)AudioFilter_LookupPair(switches);
    (void)AudioFilter_FindIndex(switches[0]);

    mfx_SetTables(global, view, root, view);
    mfx_SetFrame(1.0f / 30, false);
    AudioFilter_SetResolver([](uint64_t object) { return object != 0; });
    mfxRequest request{};
    request.source = 1;
    request.material = material;
    request.weaponMask = weapons;
    std::memcpy(request.switches, switches, sizeof switches);
    MfxResult result;
    mfx_ResolveRequest(request, root, view, global, view, &result);
    for (int round = 0; round < 3; ++round) {
        mfx_QueueRequest(request);
        mfx_Update(1.0f / 30, false);
        AudioFilterTrigger trigger;
        trigger.object = 1 + uint64_t(round);
        std::memcpy(trigger.surfaces, switches, sizeof switches);
        trigger.surfaceId = switches[round];
        if (AudioFilter_ShouldPlay(trigger)) AudioFilter_QueueTrigger(trigger);
        AudioFilter_Update(1.0f / 30);
    }
    mfx_Reset();
    mfx_SetTables(nullptr, {nullptr, nullptr}, nullptr, {nullptr, nullptr});
    AudioFilter_LoadTable(nullptr, view);
    mfx_ActiveFilters().Clear();
    mfx_FilterRequests().Clear();
    return 0;
}
