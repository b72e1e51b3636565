// Saved global variables come from save files: any bytes, any count. Byte 0 shapes the module
// (its low 4 bits the number of globals, bit 4 a duplicate name among them), byte 1 picks the
// save version (0 has no count), the rest is the block. The restore is checked against a model
// of the format: all or nothing, and a block Save writes reads back the same.
#include "cinematics/level_data_module.h"
#include "core/system/byte_order.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::vector<uint8_t> g_asset;
const void* GlobalAsset() {
    return g_asset.data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const int32_t globals = data[0] & 15;
    const bool duplicate = (data[0] & 16) != 0 && globals >= 2;
    const int32_t version = data[1] & 1;
    const uint8_t* block = data + 2;
    const uint32_t length = uint32_t(size - 2);

    // Integers named g0.., the last one named like the first when asked.
    static const char* const kNames[] = {"g0", "g1", "g2", "g3", "g4", "g5", "g6", "g7",
                                         "g8", "g9", "gA", "gB", "gC", "gD", "gE", "G0"};
    std::vector<uint8_t> entries(size_t(globals) * 16, 0);
    for (int32_t i = 0; i < globals; ++i) {
        const char* name = duplicate && i == globals - 1 ? kNames[15] : kNames[i];
        std::memcpy(&entries[size_t(i) * 16], &name, sizeof name);
        StoreLe32(&entries[size_t(i) * 16 + 8], uint32_t(i + 1));
    }
    g_asset.assign(kGlobalDataAssetLayout.listOffset[3] + 16, 0);
    const uint8_t* first = entries.empty() ? nullptr : entries.data();
    std::memcpy(&g_asset[kGlobalDataAssetLayout.listOffset[0]], &first, sizeof first);
    StoreLe32(&g_asset[kGlobalDataAssetLayout.listOffset[0] + 8], uint32_t(globals));
    const sliDataAssetFinders finders{nullptr, &GlobalAsset};
    sliDataModules_SetAssetFinders(&finders);
    GlobalDataModule::Load();
    Check(GlobalDataModule::RecordCount() == globals);

    // The model.
    int64_t stored = globals;
    uint64_t need = 0;
    bool expected = true;
    if (version != 0) {
        expected = length >= 4;
        if (expected) {
            stored = int32_t(LoadLe32(block));
            need = 4;
            expected = stored >= 0;
        }
    }
    std::vector<uint64_t> words;
    for (int64_t i = 0; expected && i < stored && need <= length; ++i) {
        const bool empty = duplicate && i == globals - 1;
        const uint64_t take = i < globals && empty ? 0 : 8;
        if (i < globals && !empty && need + 8 <= length) words.push_back(LoadLe64(block + need));
        need += take;
    }
    expected = expected && need <= length;

    std::vector<uint64_t> before;
    for (int32_t i = 0; i < globals; ++i)
        before.push_back(GlobalDataModule::Records()[i].count != 0 ? GlobalDataModule::Records()[i].values[0]
                                                                   : 0);
    const bool ok = GlobalDataModule::Restore(block, length, version);
    Check(ok == expected);
    size_t w = 0;
    for (int32_t i = 0; i < globals; ++i) {
        const sliVariable& v = GlobalDataModule::Records()[i];
        if (v.count == 0) continue;
        const uint64_t now = v.values[0];
        if (!ok || i >= stored)
            Check(now == before[size_t(i)]);
        else
            Check(now == words[w++]);
    }
    // What is now held saves and restores to the same words.
    std::vector<uint8_t> saved(GlobalDataModule::SaveSize());
    Check(GlobalDataModule::Save(saved.data(), uint32_t(saved.size())) == saved.size());
    Check(GlobalDataModule::Restore(saved.data(), uint32_t(saved.size()), 1));
    std::vector<uint8_t> again(saved.size());
    Check(GlobalDataModule::Save(again.data(), uint32_t(again.size())) == again.size());
    Check(again == saved);

    GlobalDataModule::Free();
    sliDataModules_SetAssetFinders(nullptr);
    return 0;
}
