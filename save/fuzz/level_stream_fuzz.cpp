// libFuzzer target of the level stream: each input is read by SaveLists_Read into a test slot
// (byte 0: bit 0 the level is wanted, so the restore runs; the rest is the stream), then by
// SoftLuaState_Read as a soft block. The items are small stand-ins with a length-prefixed form,
// their pools hold 8 each (the ninth is read into a scratch item and dropped), and marker items
// attach through a recording double that finds an object for odd keys only. A slot that was
// read is written again and must read back.
#include "core/system/debug_output.h"
#include "save/level_stream.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Its key, then a 5-bit length and that many bytes.
class FuzzItem : public SaveListItem {
public:
    explicit FuzzItem(eSaveItemKind k, bool isScratch) : kind(k), scratch(isScratch) {}
    eSaveItemKind ItemKind() const override { return kind; }
    uint64_t Key() const override { return key; }
    bool WriteBits(SaveBitWriter& out) override {
        return out.WriteBits(uint32_t(key >> 32), 32) && out.WriteBits(uint32_t(key), 32) &&
               out.WriteBits(length, 5) && out.WriteBytes(bytes, length);
    }
    bool ReadBits(SaveBitReader& in) override {
        uint32_t high = 0, low = 0, n = 0;
        if (!in.Read(32, &high) || !in.Read(32, &low) || !in.Read(5, &n) || !in.ReadBytes(bytes, n))
            return false;
        key = (uint64_t(high) << 32) | low;
        length = n;
        return true;
    }
    const eSaveItemKind kind;
    uint64_t key = 0;
    uint8_t bytes[31] = {};
    uint32_t length = 0;
    const bool scratch;
};

constexpr int32_t kPoolBlocks = 8;
int32_t g_live[size_t(eSaveItemKind::kCount)] = {};
std::vector<SaveListItem*> g_attached;

const SaveItemPoolHooks kPools = {
    [](eSaveItemKind kind) -> SaveListItem* {
        if (g_live[size_t(kind)] >= kPoolBlocks) return nullptr;
        ++g_live[size_t(kind)];
        return new FuzzItem(kind, false);
    },
    [](eSaveItemKind kind) -> SaveListItem* { return new FuzzItem(kind, true); },
    [](SaveListItem* item) {
        auto* f = static_cast<FuzzItem*>(item);
        if (!f->scratch) --g_live[size_t(item->ItemKind())];
        delete f;
    },
};

bool g_wanted = false;
int g_restoreDepth = 0;

LevelStreamHooks Hooks() {
    LevelStreamHooks h{};
    h.attachSaveItem = [](svrContextBase*, uint64_t key, SaveListItem* item) -> UIMarkerElement* {
        if ((key & 1) == 0) return nullptr;
        g_attached.push_back(item);
        return reinterpret_cast<UIMarkerElement*>(g_attached.size());
    };
    h.setElementFlags = [](UIMarkerElement* element, uint32_t flags) {
        if (element == nullptr || flags != kMarkerElementFromSave) std::abort();
    };
    h.levelWanted = [](const LevelSaveSlot*) { return g_wanted; };
    h.restoreUnderWay = [] { return g_restoreDepth > 0; };
    h.restoreBegin = [](LevelSaveSlot*) { ++g_restoreDepth; };
    h.restoreEnd = [](LevelSaveSlot*) { --g_restoreDepth; };
    h.applyGOState = [](LevelSaveSlot*, SaveListItem* item) {
        if (item->ItemKind() != eSaveItemKind::kGOState) std::abort();
    };
    h.applyBreakable = [](LevelSaveSlot* slot, SaveListItem* item) {
        SaveListItem** found = slot->breakableIndex.Find(item->Key());
        if (found == nullptr || *found != item) std::abort();
    };
    h.unpickleLua = [](LevelSaveSlot*, const uint8_t*, uint32_t count) {
        if (count > kLevelLuaStateCapacity) std::abort();
    };
    return h;
}

void Quiet(const char*) {}

void Setup() {
    tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet);
    SaveItems_InstallPools(&kPools);
    const LevelStreamHooks hooks = Hooks();
    LevelStream_InstallHooks(&hooks);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (Setup(), true);
    (void)ready;
    if (size < 1 || size > 65536) return 0;
    g_wanted = (data[0] & 1) != 0;
    static auto slot = std::make_unique<LevelSaveSlot>();
    static auto again = std::make_unique<LevelSaveSlot>();
    static uint8_t block[65536 + 4096];

    SaveBitReader in(data + 1, uint32_t(size - 1));
    const bool read = SaveLists_Read(slot.get(), in);
    if (read) {
        SaveBitWriter out(block, sizeof block);
        if (!SaveLists_Write(slot.get(), out)) std::abort();
        const uint32_t length = out.Finish();
        for (SaveListItem* item : g_attached) SaveItems_Release(item);
        g_attached.clear();
        SaveBitReader back(block, length);
        g_wanted = false;
        if (!SaveLists_Read(again.get(), back)) std::abort();
        LevelSaveSlot_ClearLists(again.get());
    }
    SaveBitReader soft(data + 1, uint32_t(size - 1));
    (void)SoftLuaState_Read(slot.get(), soft);
    if (g_restoreDepth != 0) std::abort();

    LevelSaveSlot_ClearLists(slot.get());
    for (SaveListItem* item : g_attached) SaveItems_Release(item);
    g_attached.clear();
    for (int32_t live : g_live)
        if (live != 0) std::abort();
    return 0;
}
