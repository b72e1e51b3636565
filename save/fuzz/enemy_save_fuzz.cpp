// Reads fuzzed bytes as an enemy save item's bit form, then the AI's fields of its record with a
// pickup database of a fuzzed size, and offers the item a pickle of a fuzzed size. Every pickup
// word the reader hands on must be empty or name a pickup of the database, and the item's data
// must stay inside it. The record is also applied as a spawn to a controller without a creature,
// and the item respawned with a template of a fuzzed kind: a spawn is asked only for a machine
// the kind allows, at a finite place.
#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "lua/pickle/lua_pickle.h"
#include "resources/wad_context.h"
#include "save/enemy_save_ai.h"
#include "save/object_respawn.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct ReadFrame {
    ReadFrame() { BumpRange_Init(&frame.range, reinterpret_cast<uint64_t>(bytes), sizeof bytes); }
    alignas(16) unsigned char bytes[8192];
    AtomicFrameAllocator frame;
};

alignas(Enemy_SaveListItem) unsigned char g_item[sizeof(Enemy_SaveListItem)];
uint8_t g_pickle[2 * kEnemyBlobCapacity];

void Quiet(const char*) {}

int32_t g_kind = 0;

// Nothing is spawned: the hooks check what a respawn would ask for.
const ObjectRespawnHooks kRespawnHooks = {
    nullptr,
    nullptr,
    [](uint64_t, wadContext*) { return g_kind; },
    [](const Mat44& world, uint64_t, uint64_t, bool, const char* machine, const void*) -> goGameObject* {
        const char* allowed = CreatureRespawn_Machine(g_kind, false);
        if (allowed == nullptr || std::strcmp(machine, allowed) != 0) std::abort();
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                if (!std::isfinite(Mat44_Get(world, i, k))) std::abort();
        return nullptr;
    },
};

uint32_t Word(const uint8_t* data) {
    uint32_t w;
    std::memcpy(&w, data, 4);
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet), true);
    (void)ready;
    if (size < 8 || size > 16384) return 0;
    static ReadFrame read;
    read.frame.Reset();
    // Header: the pickup database's size (may be 0 or beyond 12 bits), then the pickle's.
    const int32_t pickupCount = int32_t(Word(data) % 5000);
    const uint32_t pickleSize = Word(data + 4) % (2 * kEnemyBlobCapacity);

    auto* item = new (g_item) Enemy_SaveListItem();
    SaveBitReader in(data + 8, uint32_t(size - 8));
    in.allocator = &read.frame;
    if (!item->ReadBits(in)) {
        // A record given whole, as a spawn hands one over.
        const size_t n = size - 8 < sizeof item->record ? size - 8 : sizeof item->record;
        std::memcpy(&item->record, data + 8, n);
    }
    if (item->GetDataSize() > kEnemyFixedBytes + kEnemyBlobCapacity) std::abort();

    EnemySaveAIFields fields;
    const int32_t emptied = EnemySaveRecord_GetAI(item->record, pickupCount, &fields);
    if (emptied < 0 || emptied > kEnemySavePickupWords) std::abort();
    for (uint32_t word : fields.pickupWords)
        if (!EnemySave_PickupWordValid(word, pickupCount)) std::abort();
    if (fields.profileIndex < -1) std::abort();

    // Written back, the fields read the same.
    EnemySaveRecord again = item->record;
    EnemySaveRecord_PutAI(&again, fields);
    EnemySaveAIFields back;
    if (EnemySaveRecord_GetAI(again, pickupCount, &back) != 0) std::abort();
    if (std::memcmp(back.pickupWords, fields.pickupWords, sizeof back.pickupWords) != 0) std::abort();

    {
        // No package holds a profile here, so whatever the record names reads as the default.
        goAI ai;
        ai.InitFromSpawn(item->record, pickupCount);
        if (ai.stanceIndex != -1 || ai.spawnWord != fields.spawnWord) std::abort();
    }

    {
        static wadContextParm parm{};
        static wadContext level(&parm);
        ObjectRespawn_InstallHooks(&kRespawnHooks);
        g_kind = int32_t(data[1] % 10) - 1;
        if (item->Respawn(&level, nullptr) != nullptr) std::abort();
    }

    LuaPickleOutput out;
    out.buffer = item->blob;
    out.capacity = kEnemyBlobCapacity;
    out.bytes = g_pickle;
    out.written = pickleSize;
    out.needed = pickleSize + (data[0] & 1u);
    const int32_t kept = EnemySave_TakePickle(item, out);
    if (kept < 0 || uint32_t(kept) > kEnemyBlobCapacity || item->blobSize != kept) std::abort();
    if (item->GetDataSize() != kEnemyFixedBytes + uint32_t(kept)) std::abort();
    item->~Enemy_SaveListItem();
    return 0;
}
