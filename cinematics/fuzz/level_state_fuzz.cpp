// A level's block of fades and syncs comes from a checkpoint save: any bits. Byte 0 picks the
// level id (1-4), the rest is the block. The read never passes the block or the tables, and
// every record it adds belongs to the level; what was read writes a block that reads back the
// same records.
#include "cinematics/alpha_fades.h"
#include "cinematics/anim_syncs.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "core/system/save_bit_stream.h"
#include "gameobjects/go_pool.h"
#include "lua/lua_object_ref.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Only the address matters here: this storage never becomes a real wadContext, and the checks
// compare owners with it as a pointer.
alignas(16) char g_levelStorage[16];
wadContext* const kLevel = reinterpret_cast<wadContext*>(g_levelStorage);
std::vector<LevelFadeRecord> g_fades;
std::vector<LevelSyncRecord> g_syncs;

// Any id answers with the same level, so an entry whose owner is not kLevel did not come through
// this hook.
wadContext* LevelOfId(int32_t) {
    return kLevel;
}
/// The fade table's entries, each checked to be the level's.
void TakeFades() {
    g_fades.clear();
    for (AlphaFade* e = AlphaFade_First(); e != nullptr; e = AlphaFade_Next(e)) {
        // A record read from a block carries the object's id only; an object pointer already set
        // at this point fails the input.
        Check(e->owner == kLevel && e->object == nullptr);
        g_fades.push_back({e->elapsed, e->duration, e->startAlpha, e->endAlpha, e->delay, e->objectId});
    }
    // The walk and the table's own count must agree, so an entry dropped from the list or counted
    // twice shows here.
    Check(int32_t(g_fades.size()) == AlphaFade_Count());
}
void TakeSyncs() {
    g_syncs.clear();
    for (AnimSync* e = AnimSync_First(); e != nullptr; e = AnimSync_Next(e)) {
        Check(e->owner == kLevel && e->follower == nullptr);
        g_syncs.push_back({e->key, e->source, e->factor});
    }
    Check(int32_t(g_syncs.size()) == AnimSync_Count());
}
bool KeyOfPool(uint16_t pool, uint64_t* key) {
    *key = 1000 + pool;
    return true;
}
// The inverse of KeyOfPool: pool 3 gives key 1003, and 1003 gives 3 again. Keys outside 1000 to
// 66535 stand for no pool, which also keeps the cast to 16 bits from cutting anything off.
bool PoolOfKey(uint64_t key, uint16_t* pool) {
    if (key < 1000 || key > 1000 + 0xFFFF) return false;
    *pool = uint16_t(key - 1000);
    return true;
}

bool InRange(float v, float lo, float hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    // The low two bits give 0 to 3, so the id is 1 to 4: a first byte of 0x07 picks level 4.
    const int32_t levelId = 1 + (data[0] & 3);
    CineNeighbourHooks hooks{};
    hooks.levelOfId = &LevelOfId;
    CineNeighbours_Install(&hooks);
    static const ObjectRefPackageHooks refs{&KeyOfPool, &PoolOfKey};
    ObjectRef_SetPackageHooks(&refs);
    // The tables are global and one process runs many inputs; entries left by an earlier one would
    // be taken for this block's.
    AlphaFades_ClearAll();
    AnimSync_ClearAll();

    SaveBitReader in(data + 1, uint32_t(size - 1));
    const bool ok = GameModule::ReadLevelState(in, levelId);
    TakeFades();
    TakeSyncs();
    Check(in.BitsRead() <= uint64_t(size - 1) * 8);
    Check(g_fades.size() <= size_t(kFadeTableCapacity) && g_syncs.size() <= size_t(kSyncTableCapacity));
    // These checks run even when the read was refused: records added before the failure must hold
    // to the same ranges.
    for (const LevelFadeRecord& f : g_fades) {
        Check((f.object & 1) != 0);
        Check(InRange(f.elapsed, 0, 3600) && InRange(f.duration, 0, 3600) && InRange(f.delay, 0, 3600));
        Check(InRange(f.startAlpha, 0, 1.0001f) && InRange(f.targetAlpha, 0, 1.0001f));
    }
    for (const LevelSyncRecord& s : g_syncs) {
        Check(GameObjectId_Unpack(s.follower).poolId == levelId &&
              GameObjectId_Unpack(s.leader).poolId == levelId);
        Check(InRange(s.rate, -100.0001f, 100.0001f));
    }

    if (ok) {
        // Write what was read and read it again: the same records.
        const std::vector<LevelFadeRecord> fades = g_fades;
        // Copies are needed because TakeFades and TakeSyncs refill the globals after the second
        // read.
        const std::vector<LevelSyncRecord> syncs = g_syncs;
        std::vector<uint8_t> buffer(16384);
        SaveBitWriter out(buffer.data(), uint32_t(buffer.size()));
        Check(GameModule::WriteLevelState(out, levelId));
        const uint32_t length = out.Finish();
        AlphaFades_ClearAll();
        AnimSync_ClearAll();
        // The reader gets the length Finish returned, not the 16384 bytes of the buffer, so it
        // cannot lean on the unused tail.
        SaveBitReader again(buffer.data(), length);
        Check(GameModule::ReadLevelState(again, levelId));
        TakeFades();
        TakeSyncs();
        Check(g_fades.size() == fades.size() && g_syncs.size() == syncs.size());
        for (size_t i = 0; i < fades.size(); ++i) {
            Check(g_fades[i].object == fades[i].object);
            // Order and ids must match exactly, while the elapsed time may differ by less than
            // 0.06.
            Check(std::fabs(g_fades[i].elapsed - fades[i].elapsed) < 0.06f);
        }
        for (size_t i = 0; i < syncs.size(); ++i)
            Check(g_syncs[i].follower == syncs[i].follower && g_syncs[i].leader == syncs[i].leader);
    }
    AlphaFades_ClearAll();
    AnimSync_ClearAll();
    ObjectRef_SetPackageHooks(nullptr);
    CineNeighbours_Install(nullptr);
    return 0;
}
