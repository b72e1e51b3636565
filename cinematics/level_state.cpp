// The level checkpoint block of the game module: the object fades and animation syncs a level
// owns, quantised into the save bit stream.
#include "cinematics/alpha_fades.h"
#include "cinematics/anim_syncs.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "core/system/debug_output.h"
#include "core/system/save_bit_stream.h"
#include "lua/lua_object_ref.h"

#include <algorithm>
#include <cmath>

namespace {

// Seven bits carry a count up to 127, six one up to 63. Writer and reader share these widths, so
// changing one changes the saved layout.
constexpr int32_t kFadeCountBits = 7;
constexpr int32_t kSyncCountBits = 6;
// Lengths are stored less one, so five bits cover 1 to 32 bytes, exactly kRefMaxBytes; the two
// constants must change together.
constexpr int32_t kRefLengthBits = 5;
constexpr uint32_t kRefMaxBytes = 32;

constexpr uint64_t kIdValid = 1;
// Bit 0 of an id is its valid flag and the next 16 bits are the number compared with the level id:
// 0x0B is valid with pool 5.
int32_t PoolOf(uint64_t id) {
    return static_cast<int32_t>((id >> 1) & 0xFFFF);
}

bool WriteField(SaveBitWriter& out, const LevelStateField& field, float value) {
    return out.WriteBits(LevelState_Quantise(field, value), field.bits);
}

// Writes the length less one, then the bytes, so a 12-byte record starts with the value 11. Length
// 0 must be refused first, because the subtraction would wrap. A false result fails the whole
// block, and nothing here takes back bits already written.
bool WriteRef(SaveBitWriter& out, uint64_t id) {
    uint8_t record[kRefMaxBytes];
    uint32_t length = 0;
    if (!GameObjectId_Serialize(id, record, sizeof record, &length) || length == 0 || length > kRefMaxBytes) {
        tb::DebugPrintf("GameModule: object %llx has no portable form; the level block is not saved\n",
                        static_cast<unsigned long long>(id));
        return false;
    }
    return out.WriteBits(length - 1, kRefLengthBits) && out.WriteBytes(record, length);
}

bool ReadRef(SaveBitReader& in, uint64_t* id) {
    uint32_t lengthLess1 = 0;
    if (!in.Read(kRefLengthBits, &lengthLess1)) return false;
    uint8_t record[kRefMaxBytes];
    // Five bits plus one give 1 to 32, so the bytes fit the buffer even when the save is damaged.
    const uint32_t length = lengthLess1 + 1;
    if (!in.ReadBytes(record, length)) return false;
    uint32_t used = 0;
    if (!GameObjectId_Deserialize(record, length, id, &used)) {
        tb::DebugPrintf("GameModule: a saved object reference of %u bytes does not convert\n", length);
        return false;
    }
    return true;
}

bool ReadQ(SaveBitReader& in, const LevelStateField& field, uint32_t* q) {
    if (!in.Read(field.bits, q)) return false;
    // A save holds no step past the field's last; a damaged one is read as the last.
    *q = std::min(*q, field.steps);
    return true;
}

wadContext* LevelOfId(int32_t levelId) {
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.levelOfId == nullptr) {
        CineSeam(eCineSeam::kFadeSyncTables);
        return nullptr;
    }
    return n.levelOfId(levelId);
}

} // namespace

// Maps the field's range onto whole steps, rounding to the nearest and holding outliers to the
// ends. With a range of 0 to 3600 and 36000 steps, 1.26 becomes 12.6, then step 13, which reads
// back as 1.3.
uint32_t LevelState_Quantise(const LevelStateField& field, float value) {
    const float range = field.max - field.min;
    // The 0 to 3600 range multiplies by a reciprocal where others divide. The results can differ
    // in the last bit, enough to move a value near a half step to its other neighbour, so merging
    // the branches may change saved data.
    float t =
        field.max == 3600.0f && field.min == 0.0f ? value * (1.0f / 3600.0f) : (value - field.min) / range;
    if (!(t > 0.0f)) t = 0.0f; // NaN too
    if (t > 1.0f) t = 1.0f;
    return static_cast<uint32_t>(std::floor(t * static_cast<float>(field.steps) + 0.5f));
}

// Collects the level's entries before writing, because each count must precede its records. Level
// 0 writes no bits, and ReadLevelState consumes none for it.
bool GameModule::WriteLevelState(SaveBitWriter& out, int32_t levelId) {
    if (levelId == 0) return true;
    wadContext* level = LevelOfId(levelId);
    LevelFadeRecord fades[kFadeTableCapacity];
    LevelSyncRecord syncs[kSyncTableCapacity];
    int32_t fadeCount = 0;
    int32_t syncCount = 0;
    // A level that is not loaded owns no entries (a null owner is no level's).
    for (AlphaFade* e = AlphaFade_First(); level != nullptr && e != nullptr; e = AlphaFade_Next(e))
        if (e->owner == level && fadeCount < kFadeTableCapacity)
            fades[fadeCount++] = {e->elapsed, e->duration, e->startAlpha, e->endAlpha, e->delay, e->objectId};
    for (AnimSync* e = AnimSync_First(); level != nullptr && e != nullptr; e = AnimSync_Next(e))
        if (e->owner == level && syncCount < kSyncTableCapacity)
            syncs[syncCount++] = {e->key, e->source, e->factor};
    if (!out.WriteBits(uint32_t(fadeCount), kFadeCountBits)) return false;
    for (int32_t i = 0; i < fadeCount; ++i) {
        const LevelFadeRecord& f = fades[i];
        // Nothing in the stream names a field, so this order is the format and ReadLevelState must
        // follow it exactly.
        if (!WriteField(out, kLevelFadeTime, f.elapsed) || !WriteField(out, kLevelFadeTime, f.duration) ||
            !WriteField(out, kLevelFadeAlpha, f.startAlpha) ||
            !WriteField(out, kLevelFadeAlpha, f.targetAlpha) || !WriteField(out, kLevelFadeTime, f.delay) ||
            !WriteRef(out, f.object))
            return false;
    }
    if (!out.WriteBits(uint32_t(syncCount), kSyncCountBits)) return false;
    for (int32_t i = 0; i < syncCount; ++i) {
        const LevelSyncRecord& s = syncs[i];
        if (!WriteRef(out, s.follower) || !WriteRef(out, s.leader) ||
            !WriteField(out, kLevelSyncRate, s.rate))
            return false;
    }
    return true;
}

// Adds each entry as soon as it is decoded, so a false result partway leaves the earlier ones in
// the tables.
bool GameModule::ReadLevelState(SaveBitReader& in, int32_t levelId) {
    if (levelId == 0) return true;
    wadContext* level = LevelOfId(levelId);
    uint32_t fadeCount = 0;
    if (!in.Read(kFadeCountBits, &fadeCount)) return false;
    for (uint32_t i = 0; i < fadeCount; ++i) {
        uint32_t elapsed, duration, start, target, delay;
        LevelFadeRecord f{};
        if (!ReadQ(in, kLevelFadeTime, &elapsed) || !ReadQ(in, kLevelFadeTime, &duration) ||
            !ReadQ(in, kLevelFadeAlpha, &start) || !ReadQ(in, kLevelFadeAlpha, &target) ||
            !ReadQ(in, kLevelFadeTime, &delay) || !ReadRef(in, &f.object))
            return false;
        // One step is 0.1 for times and alphas alike: a stored 13 gives 1.3.
        f.elapsed = static_cast<float>(elapsed) * 0.1f;
        f.duration = static_cast<float>(duration) * 0.1f;
        f.startAlpha = static_cast<float>(start) * 0.1f;
        f.targetAlpha = static_cast<float>(target) * 0.1f;
        f.delay = static_cast<float>(delay) / 36000.0f * 3600.0f;
        // Both skips come after the whole record has been read, which keeps the stream in place
        // for the next one.
        if ((f.object & kIdValid) == 0) continue; // names no object: no live fade
        if (i >= uint32_t(kFadeTableCapacity)) continue;
        AlphaFade_Add(f.object, level, f.elapsed, f.duration, f.startAlpha, f.targetAlpha, f.delay);
    }
    uint32_t syncCount = 0;
    if (!in.Read(kSyncCountBits, &syncCount)) return false;
    for (uint32_t i = 0; i < syncCount; ++i) {
        LevelSyncRecord s{};
        if (!ReadRef(in, &s.follower)) return false;
        if ((s.follower & kIdValid) == 0 || PoolOf(s.follower) != levelId) return true;
        if (!ReadRef(in, &s.leader)) return false;
        if ((s.leader & kIdValid) == 0 || PoolOf(s.leader) != levelId) {
            tb::DebugPrintf("GameModule: a saved animation sync's leader %llx is not of level %d\n",
                            static_cast<unsigned long long>(s.leader), levelId);
            return false;
        }
        uint32_t rate = 0;
        if (!ReadQ(in, kLevelSyncRate, &rate)) return false;
        // 20000 steps span -100 to 100, 0.01 apiece: step 10100 gives 101 - 100 = 1.
        s.rate = static_cast<float>(rate) / 20000.0f * 200.0f - 100.0f;
        if (i >= uint32_t(kSyncTableCapacity)) continue;
        AnimSync_Add(s.follower, s.leader, level, s.rate);
    }
    return true;
}
