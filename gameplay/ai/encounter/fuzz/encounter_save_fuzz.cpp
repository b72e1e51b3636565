// libFuzzer target of what the encounter manager reads from outside: the first byte picks a
// reader. 0: RestoreRepopulation over the rest at its own length; 1: the same padded or cut to
// 3,072 bytes (so per-record checks are reached); 2: WaveSave_Read over the rest as a bit stream,
// nodes made on demand with 0-7 elements; 3: the executor over records of 1 kind byte and 152
// payload bytes, with an update after each eight. A round trip of an accepted block must give
// the same bytes back.
#include "core/system/save_bit_stream.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "gameplay/ai/encounter/wave_save.h"
#include "script/script_node.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Nodes {
    WaveSaveNode nodes[32];
    WaveSaveElement elements[32][7];
    int32_t used = 0;
    int32_t elementCount = 0;
};
Nodes g_nodes;

WaveSaveNode* GetNode(int32_t, int32_t entity, uint64_t key, void*) {
    if (entity == 4095 || g_nodes.used == 32) return nullptr; // an unknown entity
    WaveSaveNode& node = g_nodes.nodes[g_nodes.used];
    node =
        WaveSaveNode{key, 0, false, false, entity, 0, g_nodes.elements[g_nodes.used], g_nodes.elementCount};
    ++g_nodes.used;
    return &node;
}

void RoundTrip() {
    uint8_t block[kRepopulationBlockBytes];
    SaveRepopulation(block);
    if (!RestoreRepopulation(block, sizeof block)) std::abort();
    uint8_t again[kRepopulationBlockBytes];
    SaveRepopulation(again);
    if (std::memcmp(block, again, sizeof block) != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        ScriptNodes_SetMainThread();
        EncounterSystem_Init();
        return true;
    }();
    (void)once;
    if (size == 0) return 0;
    EncounterManager_Reset();
    EncounterMessageQueue::Reset();
    const uint8_t mode = data[0] & 3;
    ++data;
    --size;
    switch (mode) {
    case 0:
        if (RestoreRepopulation(data, size)) RoundTrip();
        break;
    case 1: {
        std::vector<uint8_t> block(kRepopulationBlockBytes, 0);
        std::memcpy(block.data(), data, size < block.size() ? size : block.size());
        if (RestoreRepopulation(block.data(), block.size())) RoundTrip();
        break;
    }
    case 2: {
        if (size == 0) break;
        g_nodes.used = 0;
        g_nodes.elementCount = data[0] & 7;
        const WaveSaveHost host{[](int32_t, void*) { return 0; },
                                [](int32_t, int32_t, void*) -> WaveSaveNode* { return nullptr; }, &GetNode,
                                nullptr};
        WaveSave_SetHost(&host);
        SaveBitReader in(data + 1, static_cast<uint32_t>(size - 1));
        (void)WaveSave_Read(in, 1);
        WaveSave_SetHost(nullptr);
        break;
    }
    default: {
        constexpr size_t kRecord = 1 + kEncounterPayloadBytes;
        for (size_t offset = 0, n = 0; offset + kRecord <= size; offset += kRecord, ++n) {
            EncounterMessage message = EncounterMessage_Make(static_cast<int64_t>(data[offset]));
            std::memcpy(message.payload, data + offset + 1, kEncounterPayloadBytes);
            message.valid = 1;
            EncounterManager_Execute(message);
            if (n % 8 == 7) EncounterManager_Update(0.5f);
        }
        EncounterManager_Update(0.5f);
        RoundTrip();
        break;
    }
    }
    return 0;
}
