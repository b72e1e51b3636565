/*
 * Holds game state as fixed-layout items and moves each between memory and a save in two ways: as
 * a raw copy of its data block, or through a bit stream where GOState and Entity items send only
 * the fields that differ from a default. Items come from one fixed-size pool per kind, or from a
 * static scratch slot when a reader needs one only briefly. SaveItems_Init has to run before the
 * built-in pools can supply anything. An acquired item is then linked into a circular SaveList,
 * and PopFront with SaveItems_Release gives it back. Installed hooks can replace the built-in
 * pools as a whole.
 */
#include "save/save_list.h"

#include "core/memory/allocator_interface.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "save/save_stream.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <strings.h>

// The kinds derive from a polymorphic base, so they are not standard layout; the saves fix the
// offsets all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define WYRM_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "::" #field)
// The links take bytes 8 to 23, so each kind's own fields start at 24. Block reads and writes copy
// the fields as they lie in memory, so a moved or resized field changes what old saves mean.
static_assert(offsetof(SaveListItem, next) == 8 && offsetof(SaveListItem, prev) == 16);
static_assert(sizeof(GOState_SaveListItem) == 128);
WYRM_AT(GOState_SaveListItem, key, 24);
WYRM_AT(GOState_SaveListItem, bindingJoint, 32);
WYRM_AT(GOState_SaveListItem, animId, 40);
WYRM_AT(GOState_SaveListItem, bindingGuid, 48);
WYRM_AT(GOState_SaveListItem, hiddenJoints, 64);
WYRM_AT(GOState_SaveListItem, animTime, 72);
WYRM_AT(GOState_SaveListItem, animParamA, 76);
WYRM_AT(GOState_SaveListItem, animParamB, 80);
WYRM_AT(GOState_SaveListItem, animRate, 84);
WYRM_AT(GOState_SaveListItem, animScale, 88);
WYRM_AT(GOState_SaveListItem, animMode, 92);
WYRM_AT(GOState_SaveListItem, transform, 96);
WYRM_AT(GOState_SaveListItem, hiddenKinds, 116);
WYRM_AT(GOState_SaveListItem, opacity, 118);
WYRM_AT(GOState_SaveListItem, objectFlags, 120);
WYRM_AT(GOState_SaveListItem, visibility, 124);
WYRM_AT(GOState_SaveListItem, hiddenJointCount, 125);
static_assert(sizeof(Entity_SaveListItem) == 48);
WYRM_AT(Entity_SaveListItem, key, 24);
WYRM_AT(Entity_SaveListItem, sinceFirst, 32);
WYRM_AT(Entity_SaveListItem, sinceSecond, 36);
WYRM_AT(Entity_SaveListItem, count, 40);
WYRM_AT(Entity_SaveListItem, countB, 42);
static_assert(sizeof(Event_SaveListItem) == 56);
WYRM_AT(Event_SaveListItem, fireTime, 24);
WYRM_AT(Event_SaveListItem, key, 32);
WYRM_AT(Event_SaveListItem, ownerKey, 40);
WYRM_AT(Event_SaveListItem, index, 48);
static_assert(sizeof(Binary_SaveListItem) == 32);
WYRM_AT(Binary_SaveListItem, key, 24);
static_assert(sizeof(Material_SaveListItem) == 96);
WYRM_AT(Material_SaveListItem, material, 24);
WYRM_AT(Material_SaveListItem, resolved, 32);
WYRM_AT(Material_SaveListItem, materialGuid, 36);
WYRM_AT(Material_SaveListItem, animId, 52);
WYRM_AT(Material_SaveListItem, animTime, 60);
WYRM_AT(Material_SaveListItem, animParamA, 64);
WYRM_AT(Material_SaveListItem, animParamB, 68);
WYRM_AT(Material_SaveListItem, animRate, 72);
WYRM_AT(Material_SaveListItem, animScale, 76);
WYRM_AT(Material_SaveListItem, animMode, 80);
WYRM_AT(Material_SaveListItem, playing, 84);
static_assert(sizeof(Breakable_SaveListItem) == 40);
WYRM_AT(Breakable_SaveListItem, key, 24);
WYRM_AT(Breakable_SaveListItem, stateBits, 32);
static_assert(sizeof(Reactive_SaveListItem) == 208);
WYRM_AT(Reactive_SaveListItem, controller, 24);
WYRM_AT(Reactive_SaveListItem, loaded, 32);
WYRM_AT(Reactive_SaveListItem, spawnId, 36);
WYRM_AT(Reactive_SaveListItem, ownerKey, 40);
WYRM_AT(Reactive_SaveListItem, objectSlot, 48);
WYRM_AT(Reactive_SaveListItem, persistentFlag, 52);
WYRM_AT(Reactive_SaveListItem, creatureState, 56);
// Nested offsets count from the start of the item: creatureState at 56 and placement 36 bytes into
// it give 92, and flags 80 bytes further give 172.
static_assert(offsetof(Reactive_SaveListItem, creatureState) + offsetof(CreatureSaveState, placement) == 92);
static_assert(offsetof(Reactive_SaveListItem, creatureState) + offsetof(CreatureSaveState, placement) +
                  offsetof(GoSavedState, flags) ==
              172);
static_assert(sizeof(Object_SaveListItem) == 104);
WYRM_AT(Object_SaveListItem, templateHash, 24);
WYRM_AT(Object_SaveListItem, controllerData, 32);
WYRM_AT(Object_SaveListItem, spawnId, 40);
WYRM_AT(Object_SaveListItem, ownerKey, 48);
WYRM_AT(Object_SaveListItem, objectSlot, 56);
WYRM_AT(Object_SaveListItem, transform, 60);
WYRM_AT(Object_SaveListItem, animIndex, 80);
WYRM_AT(Object_SaveListItem, animTime, 84);
WYRM_AT(Object_SaveListItem, animRate, 88);
WYRM_AT(Object_SaveListItem, animMode, 92);
WYRM_AT(Object_SaveListItem, pushPullData, 96);
WYRM_AT(Object_SaveListItem, despawnAtEnd, 98);
WYRM_AT(Object_SaveListItem, controllerKind, 99);
static_assert(sizeof(Enemy_SaveListItem) == 8672);
WYRM_AT(Enemy_SaveListItem, runtime, 24);
WYRM_AT(Enemy_SaveListItem, waveIdA, 28);
WYRM_AT(Enemy_SaveListItem, waveIdB, 32);
WYRM_AT(Enemy_SaveListItem, spawnId, 36);
WYRM_AT(Enemy_SaveListItem, ownerKey, 40);
WYRM_AT(Enemy_SaveListItem, objectSlot, 48);
WYRM_AT(Enemy_SaveListItem, unbound, 52);
WYRM_AT(Enemy_SaveListItem, record, 56);
WYRM_AT(Enemy_SaveListItem, blobSize, 472);
WYRM_AT(Enemy_SaveListItem, blob, 476);
// The record starts at 56, so these pin spawnerFlag at byte 402 and boatState at byte 411 of
// EnemySaveRecord.
static_assert(offsetof(Enemy_SaveListItem, record) + offsetof(EnemySaveRecord, spawnerFlag) == 458);
static_assert(offsetof(Enemy_SaveListItem, record) + offsetof(EnemySaveRecord, boatState) == 467);
#undef WYRM_AT
#pragma GCC diagnostic pop

namespace {

struct PoolSpec {
    uint32_t blockSize;
    uint32_t blocks;
};
// Indexed by eSaveItemKind, so the rows must follow the enum's order. The assert below checks only
// their number; two swapped rows would still compile and give a kind blocks of the wrong size. The
// first row reserves 4096 blocks of 128 bytes, 512 KiB.
constexpr PoolSpec kPoolSpecs[] = {
    {sizeof(GOState_SaveListItem), 4096}, {sizeof(Entity_SaveListItem), 2048},
    {sizeof(Event_SaveListItem), 2048},   {sizeof(Binary_SaveListItem), 1024},
    {sizeof(Material_SaveListItem), 128}, {sizeof(Breakable_SaveListItem), 1024},
    {sizeof(Reactive_SaveListItem), 128}, {sizeof(Object_SaveListItem), 8},
    {sizeof(Enemy_SaveListItem), 8},
};
static_assert(std::size(kPoolSpecs) == size_t(eSaveItemKind::kCount));

// freeBlocks mirrors what each pool has left. It stays right only while every allocation and
// return goes through SaveItems_PoolBlock and SaveItems_PoolReturn.
struct ItemPools {
    MemPool* pool[size_t(eSaveItemKind::kCount)] = {};
    uint32_t freeBlocks[size_t(eSaveItemKind::kCount)] = {};
};
constinit ItemPools g_pools = {};

// One scratch item of each kind: the level stream reads into it and drops it at once.
alignas(16) unsigned char g_scratch[size_t(eSaveItemKind::kCount)][sizeof(Enemy_SaveListItem)];

// Tells the two origins apart by address alone: anything inside the static array is scratch.
// PoolRelease depends on this, since the item itself carries no mark of where it came from.
bool IsScratch(const SaveListItem* item) {
    const auto* p = reinterpret_cast<const unsigned char*>(item);
    return p >= &g_scratch[0][0] && p < &g_scratch[0][0] + sizeof g_scratch;
}

// Passes null through, so an exhausted or uncreated pool ends as a null item and no constructor
// runs on a null address.
template <class T> SaveListItem* Make(void* where) {
    return where != nullptr ? new (where) T : nullptr;
}

// Each kind is default-constructed here, and the caller or a read fills it in afterwards. A new
// kind needs a case here as well as a row in kPoolSpecs; without the case it yields null.
SaveListItem* MakeKind(eSaveItemKind kind, void* where) {
    switch (kind) {
    case eSaveItemKind::kGOState:
        return Make<GOState_SaveListItem>(where);
    case eSaveItemKind::kEntity:
        return Make<Entity_SaveListItem>(where);
    case eSaveItemKind::kEvent:
        return Make<Event_SaveListItem>(where);
    case eSaveItemKind::kBinary:
        return Make<Binary_SaveListItem>(where);
    case eSaveItemKind::kMaterial:
        return Make<Material_SaveListItem>(where);
    case eSaveItemKind::kBreakable:
        return Make<Breakable_SaveListItem>(where);
    case eSaveItemKind::kReactive:
        return Make<Reactive_SaveListItem>(where);
    case eSaveItemKind::kObject:
        return Make<Object_SaveListItem>(where);
    case eSaveItemKind::kEnemy:
        return Make<Enemy_SaveListItem>(where);
    default:
        return nullptr;
    }
}

SaveListItem* PoolAcquire(eSaveItemKind kind) {
    return MakeKind(kind, SaveItems_PoolBlock(kind));
}

// Builds a fresh item over the kind's single slot, so a second request for the same kind
// overwrites the first item. The range test has to come before the array is indexed.
SaveListItem* PoolScratch(eSaveItemKind kind) {
    if (size_t(kind) >= size_t(eSaveItemKind::kCount)) return nullptr;
    return MakeKind(kind, g_scratch[size_t(kind)]);
}

// Scratch bytes are static storage, so such an item is only destroyed in place; delete would hand
// an allocator an address it never gave out.
void PoolRelease(SaveListItem* item) {
    if (IsScratch(item)) {
        item->~SaveListItem();
        return;
    }
    delete item;
}

constexpr SaveItemPoolHooks kOwnPools = {PoolAcquire, PoolScratch, PoolRelease};
constinit SaveItemPoolHooks g_itemPools = kOwnPools;

// The block form: the data block as 8-bit fields.
bool WriteDataBlock(const SaveListItem& item, SaveBitWriter& out) {
    return out.WriteBytes(reinterpret_cast<const unsigned char*>(&item) + item.GetDataOffset(),
                          item.GetDataSize());
}

bool ReadDataBlock(SaveListItem& item, SaveBitReader& in) {
    return in.ReadBytes(reinterpret_cast<unsigned char*>(&item) + item.GetDataOffset(), item.GetDataSize());
}

// A NaN compares equal to the default: it carries no field.
bool Differs(float value, float fallback) {
    // Since -0.0 equals 0.0, a negative zero also counts as the default and is left out.
    return !(value == fallback) && !std::isnan(value);
}

// Sends the exact bit pattern, so nothing is rounded or clamped, unlike the quantised times and
// rates.
bool WriteFloat(SaveBitWriter& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return out.WriteBits(bits, 32);
}

bool ReadFloat(SaveBitReader& in, float* value) {
    uint32_t bits = 0;
    if (!in.Read(32, &bits)) return false;
    std::memcpy(value, &bits, 4);
    return true;
}

// Maps the value onto 0 to 1, clamps it there, then rounds to the nearest of the whole numbers 0
// to `steps`. Values outside the range are stored as its nearer end.
uint32_t Quantise(float value, float offset, float scale, float steps) {
    float t = (value + offset) * scale;
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; // NaN as 0
    return uint32_t(std::floor(t * steps + 0.5f));
}

// Covers -1 to 3275 in steps of 0.025; the top value 131040 fits in 17 bits. A time of 2.5 becomes
// 3.5 * 40 = 140, and ReadBits turns it back with 140 * 0.025 - 1 = 2.5.
uint32_t QuantiseTime(float t) {
    return Quantise(t, 1.0f, 0.00030525032f, 131040.0f);
}
uint32_t QuantiseRate(float x) {
    return Quantise(x, 10.0f, 0.05f, 800.0f);
}

// GOState presence mask and option byte.
enum : uint32_t {
    kMaskGuid = 0x1,
    kMaskJoint = 0x2,
    kMaskHiddenKinds = 0x4,
    // WriteBits does not set this bit. ReadBits still consumes the 32-bit word it announces and
    // drops it, because the fields behind it would otherwise be read from the wrong place.
    kMaskOldWord = 0x8,
    kMaskOpacity = 0x10,
    kMaskOption = 0x20,
    kMaskAnimId = 0x40,
    kMaskAnimTime = 0x80,
    kMaskAnimRate = 0x100,
    kMaskAnimScale = 0x200,
    kMaskAnimMode = 0x400,
    kMaskTransform = 0x800,
    // The five animation bits, 0x40 to 0x400, together. When none of them is set, ReadBits marks
    // the item as having no animation.
    kMaskAnimation = 0x7C0,
};
enum : uint32_t {
    // The two old parameter bits announce 15-bit quantised values. They are only read; WriteBits
    // sends parameters as full floats under kOptionParamA and kOptionParamB.
    kOptionOldParamA = 0x1,
    kOptionOldParamB = 0x2,
    kOptionVisible1 = 0x4,
    kOptionVisible2 = 0x8,
    // Set on every write. It tells the reader that the animation time has 17 bits in steps of
    // 0.025 rather than 15 bits in steps of 0.1.
    kOptionTimeForm = 0x10,
    kOptionParamA = 0x20,
    kOptionParamB = 0x40,
    kOptionJoints = 0x80,
};

// The GUID and the transform are whole 32-bit words.
bool AnyByte(const void* data, size_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    uint32_t any = 0;
    // A tail shorter than four bytes would be passed over, so the length must be a multiple of 4.
    // The assert below holds the transform to that, and the GUID is 16 bytes.
    for (size_t i = 0; i + 4 <= length; i += 4) {
        uint32_t word;
        std::memcpy(&word, p + i, 4);
        any |= word;
    }
    return any != 0;
}
static_assert(sizeof(CompactTransform) % 4 == 0);

// Skips `bytes` bytes that have nowhere to go, keeping the stream in step.
bool SkipBytes(SaveBitReader& in, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        if (!in.Read(8, &v)) return false;
    return true;
}

} // namespace

// Answers the respawn kind, not the eSaveItemKind; a kind that is neither an enemy, a reactive nor
// an object answers kSaveRespawnNone.
uint32_t SaveListItem::GetKind() const {
    return SaveItem_RespawnKind(ItemKind());
}

void SaveListItem::WriteBlock() const {
    SaveData_WriteBytes(reinterpret_cast<const unsigned char*>(this) + GetDataOffset(), GetDataSize());
}

// Fills the block with whatever was saved, unchecked. Kinds whose block can hold something
// meaningless after a reload override this and repair it after calling it.
void SaveListItem::ReadBlock() {
    SaveData_ReadBytes(reinterpret_cast<unsigned char*>(this) + GetDataOffset(), GetDataSize());
}

uint32_t SaveItem_RespawnKind(eSaveItemKind kind) {
    switch (kind) {
    case eSaveItemKind::kEnemy:
        return kSaveRespawnEnemy;
    case eSaveItemKind::kReactive:
        return kSaveRespawnReactive;
    case eSaveItemKind::kObject:
        return kSaveRespawnObject;
    default:
        return kSaveRespawnNone;
    }
}

// The inverse of SaveItem_RespawnKind for the three respawning kinds. Any other value gives
// kCount, which the built-in pool functions answer with null or 0 instead of indexing with it.
eSaveItemKind SaveItem_KindOfRespawn(uint32_t respawnKind) {
    switch (respawnKind) {
    case kSaveRespawnEnemy:
        return eSaveItemKind::kEnemy;
    case kSaveRespawnReactive:
        return eSaveItemKind::kReactive;
    case kSaveRespawnObject:
        return eSaveItemKind::kObject;
    default:
        return eSaveItemKind::kCount;
    }
}

// GOState ---------------------------------------------------------------------------------------

GOState_SaveListItem::GOState_SaveListItem(uint64_t itemKey, const uint32_t guid[4], uint64_t joint,
                                           uint16_t kinds, uint8_t jointCount, uint64_t* joints,
                                           float opacityValue, uint64_t anim, float time, float paramA,
                                           float paramB, float rate, float scale, int32_t mode,
                                           const CompactTransform& placement, uint32_t flags, uint8_t visible)
    : key(itemKey), bindingJoint(joint), animId(anim), hiddenJoints(joints), animTime(time),
      animParamA(paramA), animParamB(paramB), animRate(rate), animScale(scale), animMode(mode),
      transform(placement), hiddenKinds(kinds), objectFlags(flags), visibility(visible),
      hiddenJointCount(jointCount) {
    // A null GUID leaves the member at its initial value. The joint array is not copied, only its
    // address kept, so it must stay alive until the item has been written.
    if (guid != nullptr) std::memcpy(bindingGuid, guid, sizeof bindingGuid);
    const float o = opacityValue * 255.0f;
    // Clamps before the cast and drops the fraction: 0.5 gives 127.5 and is stored as 127. A NaN
    // fails the first comparison and becomes 0.
    opacity = uint8_t(o > 0.0f ? (o < 255.0f ? o : 255.0f) : 0.0f);
}

void GOState_SaveListItem::ReadBlock() {
    SaveListItem::ReadBlock();
    // An address taken from a save means nothing in this run, so pointer and count are dropped
    // together. Hidden joints come back only through ReadBits.
    hiddenJoints = nullptr;
    hiddenJointCount = 0;
}

// Sends the key, the mask and the object flags, then the fields the mask and option word announce.
// ReadBits consumes them in the same order, so a field added or moved here must be added or moved
// there too. The first failed write stops the rest, leaving a partial item in the stream.
bool GOState_SaveListItem::WriteBits(SaveBitWriter& out) {
    const bool animated = animMode != kGOStateNoAnimation;
    // Cuts the mode to the three bits it is stored in, and changes the item itself. The test
    // against kGOStateNoAnimation has to come first, because the marker may not survive the cut.
    if (animated) animMode &= 7;
    uint32_t mask = kMaskOption;
    if (AnyByte(bindingGuid, sizeof bindingGuid)) mask |= kMaskGuid;
    if (bindingJoint != 0) mask |= kMaskJoint;
    if (hiddenKinds != 0) mask |= kMaskHiddenKinds;
    if (opacity != kGOStateOpacityUnchanged) mask |= kMaskOpacity;
    if (animated) {
        if (animId != 0) mask |= kMaskAnimId;
        if (Differs(animTime, 0.0f)) mask |= kMaskAnimTime;
        if (Differs(animRate, 1.0f)) mask |= kMaskAnimRate;
        if (Differs(animScale, 1.0f)) mask |= kMaskAnimScale;
        // Mode 2 is the value ReadBits assumes when the field is absent. Each default tested here
        // must equal the one set there.
        if (animMode != 2) mask |= kMaskAnimMode;
    }
    if (AnyByte(&transform, sizeof transform)) mask |= kMaskTransform;
    uint32_t option = kOptionTimeForm;
    if (visibility == 1)
        option |= kOptionVisible1;
    else if (visibility == 2)
        option |= kOptionVisible2;
    // The parameters are tested outside the animated branch, so they are kept even for an item
    // without an animation.
    if (Differs(animParamA, 0.0f)) option |= kOptionParamA;
    if (Differs(animParamB, 0.0f)) option |= kOptionParamB;
    if (hiddenJointCount != 0 && hiddenJoints != nullptr) option |= kOptionJoints;

    bool ok = out.WriteBytes(&key, 8) && out.WriteBits(mask, 12) &&
              out.WriteBits(objectFlags, kGOStateObjectFlagBits);
    if (ok && (mask & kMaskGuid)) ok = out.WriteBytes(bindingGuid, 16);
    if (ok && (mask & kMaskJoint)) ok = out.WriteBytes(&bindingJoint, 8);
    // Zero is already expressed by the missing mask bit, so the value goes out less one: 1 is
    // stored as 0, and 32768 as 32767, the most that 15 bits hold.
    if (ok && (mask & kMaskHiddenKinds)) ok = out.WriteBits(hiddenKinds - 1u, 15);
    if (ok && (mask & kMaskOpacity)) ok = out.WriteBits(opacity, 8);
    ok = ok && out.WriteBits(option, 32);
    if (ok && (mask & kMaskAnimId)) ok = out.WriteBytes(&animId, 8);
    if (ok && (mask & kMaskAnimTime)) ok = out.WriteBits(QuantiseTime(animTime), 17);
    if (ok && (mask & kMaskAnimRate)) ok = out.WriteBits(QuantiseRate(animRate), 10);
    if (ok && (mask & kMaskAnimScale)) ok = out.WriteBits(QuantiseRate(animScale), 10);
    if (ok && (mask & kMaskAnimMode)) ok = out.WriteBits(uint32_t(animMode), 3);
    if (ok && (mask & kMaskTransform)) ok = out.WriteBytes(&transform, sizeof transform);
    if (ok && (option & kOptionParamA)) ok = WriteFloat(out, animParamA);
    if (ok && (option & kOptionParamB)) ok = WriteFloat(out, animParamB);
    // The count is also stored less one, so 7 bits cover 1 to 128 joints; each joint then takes 8
    // bytes.
    if (ok && (option & kOptionJoints))
        ok = out.WriteBits(hiddenJointCount - 1u, 7) && out.WriteBytes(hiddenJoints, 8u * hiddenJointCount);
    return ok;
}

bool GOState_SaveListItem::ReadBits(SaveBitReader& in) {
    if (!in.ReadBytes(&key, 8)) return false;
    // A field the mask leaves out has no bits in the stream, so every such field first gets the
    // default WriteBits compared with. Without this, an absent field would keep whatever the item
    // held before.
    std::memset(bindingGuid, 0, sizeof bindingGuid);
    bindingJoint = 0;
    animId = 0;
    hiddenJoints = nullptr;
    animTime = animParamA = animParamB = 0.0f;
    animRate = animScale = 1.0f;
    animMode = 2;
    hiddenKinds = 0;
    transform = {};
    visibility = 0;
    hiddenJointCount = 0;
    opacity = kGOStateOpacityUnchanged;

    uint32_t mask = 0;
    uint32_t v = 0;
    if (!in.Read(12, &mask) || !in.Read(kGOStateObjectFlagBits, &objectFlags)) return false;
    if ((mask & kMaskGuid) && !in.ReadBytes(bindingGuid, 16)) return false;
    if ((mask & kMaskJoint) && !in.ReadBytes(&bindingJoint, 8)) return false;
    if (mask & kMaskHiddenKinds) {
        if (!in.Read(15, &v)) return false;
        hiddenKinds = uint16_t(v + 1);
    }
    if ((mask & kMaskOldWord) && !in.Read(32, &v)) return false;
    if (mask & kMaskOpacity) {
        if (!in.Read(8, &v)) return false;
        opacity = uint8_t(v);
    }
    uint32_t option = 0;
    // Without an option word the options stay 0, which selects the 15-bit time and leaves out
    // visibility, parameters and joints.
    if ((mask & kMaskOption) && !in.Read(32, &option)) return false;
    if ((mask & kMaskAnimId) && !in.ReadBytes(&animId, 8)) return false;
    if (mask & kMaskAnimTime) {
        const bool newForm = (option & kOptionTimeForm) != 0;
        if (!in.Read(newForm ? 17 : 15, &v)) return false;
        // Both forms start at -1 but differ in step: 2.5 is 140 in the 17-bit form and 35 in the
        // 15-bit one.
        animTime = newForm ? float(v) * 0.025f - 1.0f : float(v) * 0.1f - 1.0f;
    }
    if (mask & kMaskAnimRate) {
        if (!in.Read(10, &v)) return false;
        animRate = float(v) * 0.025f - 10.0f;
    }
    if (mask & kMaskAnimScale) {
        if (!in.Read(10, &v)) return false;
        animScale = float(v) * 0.025f - 10.0f;
    }
    if (mask & kMaskAnimMode) {
        if (!in.Read(3, &v)) return false;
        animMode = int32_t(v);
    }
    // Overrides the default mode of 2 set above. It has to follow the mode field, which counts as
    // one of the animation bits.
    if ((mask & kMaskAnimation) == 0) animMode = kGOStateNoAnimation;
    if ((mask & kMaskTransform) && !in.ReadBytes(&transform, sizeof transform)) return false;
    if (option & kOptionVisible1)
        visibility = 1;
    else if (option & kOptionVisible2)
        visibility = 2;
    if (option & kOptionOldParamA) {
        if (!in.Read(15, &v)) return false;
        // The old forms differ: parameter A is shifted by -1 and B is not, so a stored 25 means
        // 1.5 for A and 2.5 for B.
        animParamA = float(v) * 0.1f - 1.0f;
    }
    if (option & kOptionOldParamB) {
        if (!in.Read(15, &v)) return false;
        animParamB = float(v) * 0.1f;
    }
    if ((option & kOptionParamA) && !ReadFloat(in, &animParamA)) return false;
    if ((option & kOptionParamB) && !ReadFloat(in, &animParamB)) return false;
    if (option & kOptionJoints) {
        if (!in.Read(7, &v)) return false;
        const uint32_t count = v + 1;
        const uint32_t bytes = count * 8;
        // The array belongs to the reader's allocator and the item only points at it. Nothing here
        // frees it, so the item must not be used for its joints after that memory is reclaimed.
        void* joints =
            in.allocator != nullptr ? in.allocator->Allocate(bytes, 16, "GOState joints") : nullptr;
        if (joints == nullptr) {
            tb::DebugPrintf("GOState_SaveListItem: no frame memory for %u hidden joints; they stay shown\n",
                            count);
            // Lack of memory costs only this item's joints. Their bytes are still consumed and the
            // read succeeds, so the next item starts at the right bit.
            return SkipBytes(in, bytes);
        }
        if (!in.ReadBytes(joints, bytes)) return false;
        // Pointer and count are set only after the whole array has arrived, so a failed read
        // leaves the item with no joints rather than half-filled ones.
        hiddenJoints = static_cast<uint64_t*>(joints);
        hiddenJointCount = uint8_t(count);
    }
    return true;
}

// Entity ----------------------------------------------------------------------------------------

Entity_SaveListItem::Entity_SaveListItem(uint64_t itemKey, float first, float second, uint16_t triggers)
    : key(itemKey), sinceFirst(first), sinceSecond(second), count(triggers) {}

bool Entity_SaveListItem::WriteBits(SaveBitWriter& out) {
    uint32_t mask = 0;
    // An exact float comparison: a time counts as absent only if it is kEntityNoTime itself, the
    // value ReadBits puts back.
    if (sinceFirst != kEntityNoTime) mask |= 0x1;
    if (sinceSecond != kEntityNoTime) mask |= 0x2;
    if (count != 0) mask |= 0x4;
    if (countB != 0) mask |= 0x8;
    bool ok = out.WriteBytes(&key, 8) && out.WriteBits(mask, 4);
    if (ok && (mask & 0x1)) ok = WriteFloat(out, sinceFirst);
    if (ok && (mask & 0x2)) ok = WriteFloat(out, sinceSecond);
    // Zero is expressed by the missing mask bit, so the field holds the count less one and 8 bits
    // cover 1 to 256; a count of 256 goes out as 255.
    if (ok && (mask & 0x4)) ok = out.WriteBits(count - 1u, 8);
    if (ok && (mask & 0x8)) ok = out.WriteBits(countB - 1u, 8);
    return ok;
}

bool Entity_SaveListItem::ReadBits(SaveBitReader& in) {
    if (!in.ReadBytes(&key, 8)) return false;
    sinceFirst = sinceSecond = kEntityNoTime;
    count = 0;
    countB = 0;
    uint32_t mask = 0;
    uint32_t v = 0;
    if (!in.Read(4, &mask)) return false;
    if ((mask & 0x1) && !ReadFloat(in, &sinceFirst)) return false;
    if ((mask & 0x2) && !ReadFloat(in, &sinceSecond)) return false;
    if (mask & 0x4) {
        if (!in.Read(8, &v)) return false;
        count = uint16_t(v + 1);
    }
    if (mask & 0x8) {
        if (!in.Read(8, &v)) return false;
        countB = uint16_t(v + 1);
    }
    return true;
}

// Block kinds -----------------------------------------------------------------------------------

template <eSaveItemKind K> bool BlockSaveListItem<K>::WriteBits(SaveBitWriter& out) {
    return WriteDataBlock(*this, out);
}

template <eSaveItemKind K> bool BlockSaveListItem<K>::ReadBits(SaveBitReader& in) {
    return ReadDataBlock(*this, in);
}

// The template bodies are defined only here, so each kind that uses them needs an instantiation
// for other sources to link against. Enemy has its own WriteBits and ReadBits because its block
// varies in length.
template class BlockSaveListItem<eSaveItemKind::kEvent>;
template class BlockSaveListItem<eSaveItemKind::kBinary>;
template class BlockSaveListItem<eSaveItemKind::kMaterial>;
template class BlockSaveListItem<eSaveItemKind::kBreakable>;
template class BlockSaveListItem<eSaveItemKind::kReactive>;
template class BlockSaveListItem<eSaveItemKind::kObject>;

Event_SaveListItem::Event_SaveListItem(uint64_t itemKey, uint64_t owner, float time)
    : fireTime(time), key(itemKey), ownerKey(owner) {}

Material_SaveListItem::Material_SaveListItem(const uint32_t guid[4]) {
    // Unlike the GOState constructor, this one does not test the GUID, so the caller must pass
    // four valid words.
    std::memcpy(materialGuid, guid, sizeof materialGuid);
}

bool Material_SaveListItem::HasGuid(const uint32_t guid[4]) const {
    return std::memcmp(guid, materialGuid, sizeof materialGuid) == 0;
}

// The id lies at byte 52, which is not a multiple of 8, so it is kept as bytes and copied in and
// out instead of being read through a 64-bit pointer.
uint64_t Material_SaveListItem::AnimId() const {
    uint64_t id;
    std::memcpy(&id, animId, 8);
    return id;
}

void Material_SaveListItem::SetAnimId(uint64_t id) {
    std::memcpy(animId, &id, 8);
}

// The bit number wraps at 64, so n = 70 addresses bit 6. The bit is set first and then cleared
// again when `on` is false, which leaves the other 63 bits as they were.
void Breakable_SaveListItem::SetStateBit(uint32_t n, bool on) {
    const uint64_t bit = uint64_t(1) << (n % 64);
    stateBits |= bit;
    if (!on) stateBits &= ~bit;
}

void CreatureSaveState_Reset(CreatureSaveState* state) {
    // Zeroing comes first, since afterwards it would wipe what GoSavedState_Reset stores. It also
    // clears padding, which would otherwise reach the save as stray bytes.
    std::memset(state, 0, sizeof *state);
    GoSavedState_Reset(&state->placement);
}

Reactive_SaveListItem::Reactive_SaveListItem() {
    CreatureSaveState_Reset(&creatureState);
}

Reactive_SaveListItem::Reactive_SaveListItem(int32_t spawn) : Reactive_SaveListItem() {
    spawnId = spawn;
}

Reactive_SaveListItem::Reactive_SaveListItem(int32_t spawn, const CreatureSaveState& state, uint64_t owner,
                                             int32_t slot, int32_t persistent)
    : spawnId(spawn), ownerKey(owner), objectSlot(slot), persistentFlag(persistent), creatureState(state) {}

Reactive_SaveListItem::Reactive_SaveListItem(int32_t spawn, const Mat44& world,
                                             const CreatureSaveState& state, uint64_t owner,
                                             int32_t persistent)
    : spawnId(spawn), ownerKey(owner), persistentFlag(persistent), creatureState(state) {
    // Replaces the transform copied in with `state`, so the world matrix decides the placement
    // while the rest of the saved state is kept.
    CompactTransform_Pack(&creatureState.placement.transform, world);
}

// The caller owns the copy and has to release it. Append overwrites both links, so the copy can go
// into a list whatever links it carries.
SaveListItem* Reactive_SaveListItem::Clone() const {
    return new Reactive_SaveListItem(*this);
}

void Reactive_SaveListItem::ReadBlock() {
    SaveListItem::ReadBlock();
    // Set after the raw read, so nothing in the saved bytes can override it.
    loaded = 1;
}

bool Reactive_SaveListItem::WriteBits(SaveBitWriter& out) {
    // Both marks are made before the block is copied, because a later change would not reach the
    // stream. They also stay on the item in memory.
    creatureState.placement.flags |= kPlacementSaved;
    loaded = 1;
    return WriteDataBlock(*this, out);
}

bool Reactive_SaveListItem::ReadBits(SaveBitReader& in) {
    loaded = 1;
    return ReadDataBlock(*this, in);
}

// Keeps only a case-insensitive hash of the template name, so the name cannot be recovered from
// the item. A null name is hashed as an empty string.
Object_SaveListItem::Object_SaveListItem(int32_t spawn, const Mat44& world, const char* templateName,
                                         int16_t index, float time, float rate, int32_t mode, bool despawn,
                                         uint64_t owner, uint64_t data, uint8_t kind, int16_t pushPull,
                                         int32_t slot)
    : templateHash(StringHash64NoCase(templateName != nullptr ? templateName : "")), controllerData(data),
      spawnId(spawn), ownerKey(owner), objectSlot(slot), animIndex(index), animTime(time), animRate(rate),
      animMode(mode), pushPullData(pushPull), despawnAtEnd(despawn ? 1 : 0), controllerKind(kind) {
    CompactTransform_Pack(&transform, world);
}

SaveListItem* Object_SaveListItem::Clone() const {
    return new Object_SaveListItem(*this);
}

// Enemy -----------------------------------------------------------------------------------------

void EnemySaveRecord_Init(EnemySaveRecord* record) {
    // The order matters: the clearing would wipe both the placement defaults and the two -1
    // values, which differ from plain zeros.
    std::memset(record, 0, sizeof *record);
    GoSavedState_Reset(&record->state.placement);
    record->spawnerEntity = -1;
    record->spawnerEntry = -1;
}

Enemy_SaveListItem::Enemy_SaveListItem() {
    EnemySaveRecord_Init(&record);
}

Enemy_SaveListItem::Enemy_SaveListItem(int32_t isUnbound, int32_t spawn, const Mat44& world,
                                       const EnemySaveRecord& saved, uint64_t owner, int32_t slot)
    : spawnId(spawn), ownerKey(owner), objectSlot(slot), unbound(isUnbound), record(saved) {
    // Overwrites the transform that came with the copied record, so the world matrix passed in
    // wins.
    CompactTransform_Pack(&record.state.placement.transform, world);
}

// Only the used part of the blob counts: a blobSize of 300 gives kEnemyFixedBytes + 300, while a
// negative or too large one gives the fixed bytes alone.
uint32_t Enemy_SaveListItem::GetDataSize() const {
    // The block may come from a raw read; never reach past the blob.
    const uint32_t used = blobSize >= 0 && uint32_t(blobSize) <= kEnemyBlobCapacity ? uint32_t(blobSize) : 0;
    return kEnemyFixedBytes + used;
}

SaveListItem* Enemy_SaveListItem::Clone() const {
    return new Enemy_SaveListItem(*this);
}

void Enemy_SaveListItem::ReadBlock() {
    SaveListItem::ReadBlock();
    // GetDataSize only ignores a bad length; here the field itself is cleared, so direct users of
    // blobSize do not see it either. The rest of the enemy is kept.
    if (blobSize < 0 || uint32_t(blobSize) > kEnemyBlobCapacity) {
        tb::DebugPrintf("Enemy_SaveListItem: a saved Lua state of %d bytes is out of range; dropped\n",
                        blobSize);
        blobSize = 0;
    }
}

// The length goes ahead of the block because the reader cannot know how much of the blob was used
// until it has read blobSize, which lies inside the block.
bool Enemy_SaveListItem::WriteBits(SaveBitWriter& out) {
    record.state.placement.flags |= kPlacementSaved;
    const uint32_t size = GetDataSize();
    return out.WriteBits(size, 16) &&
           out.WriteBytes(reinterpret_cast<const unsigned char*>(this) + GetDataOffset(), size);
}

bool Enemy_SaveListItem::ReadBits(SaveBitReader& in) {
    uint32_t size = 0;
    if (!in.Read(16, &size)) return false;
    // The bytes are read straight over this object, so the length must be checked first: a larger
    // one would write past the blob, and a smaller one would leave fixed fields unread.
    if (size < kEnemyFixedBytes || size > kEnemyFixedBytes + kEnemyBlobCapacity) {
        tb::DebugPrintf("Enemy_SaveListItem: a saved enemy of %u bytes is out of range\n", size);
        return false;
    }
    if (!in.ReadBytes(reinterpret_cast<unsigned char*>(this) + GetDataOffset(), size)) return false;
    // The length in front and the blobSize inside the block must agree: kEnemyFixedBytes + 300
    // requires a blobSize of 300. On a mismatch the item is refused, though its other fields have
    // already been overwritten.
    if (blobSize != int32_t(size - kEnemyFixedBytes)) {
        tb::DebugPrintf("Enemy_SaveListItem: a saved enemy of %u bytes names a Lua state of %d bytes\n", size,
                        blobSize);
        blobSize = 0;
        return false;
    }
    return true;
}

// Helpers ---------------------------------------------------------------------------------------

int32_t SaveItem_NameClass(const char* name) {
    // The prefix is matched in any letter case and includes the underscore: "brk_crate" gives 1,
    // "io_door" gives 2, and "IOdoor" or a null name gives 0.
    if (name == nullptr) return 0;
    if (strncasecmp(name, "IO_", 3) == 0) return 2;
    if (strncasecmp(name, "BRK_", 4) == 0) return 1;
    return 0;
}

void SaveItem_WriteU64(uint64_t value) {
    SaveData_WriteBytes(&value, 8);
}

void SaveItem_WriteF32(float value) {
    SaveData_WriteBytes(&value, 4);
}

uint64_t SaveItem_ReadU64() {
    // Starting from zero gives a defined answer if the read stores nothing.
    uint64_t value = 0;
    SaveData_ReadBytes(&value, 8);
    return value;
}

float SaveItem_ReadF32() {
    float value = 0.0f;
    SaveData_ReadBytes(&value, 4);
    return value;
}

// Lists -----------------------------------------------------------------------------------------

void SaveList::Append(SaveListItem* item) {
    // The list is a ring: the head's prev is the tail, so appending needs no walk, and a lone item
    // points at itself both ways. The item must not be in a list already, since its links are
    // overwritten.
    if (head == nullptr) {
        item->next = item;
        item->prev = item;
        head = item;
    } else {
        SaveListItem* tail = head->prev;
        item->prev = tail;
        item->next = head;
        tail->next = item;
        head->prev = item;
    }
    ++count;
}

void SaveList::Unlink(SaveListItem* item) {
    // A lone item is its own neighbour, so relinking would leave head pointing at it; the count
    // decides this case. The item must belong to this list, which is not checked.
    if (count == 1) {
        head = nullptr;
    } else {
        item->prev->next = item->next;
        item->next->prev = item->prev;
        if (head == item) head = item->next;
    }
    // Cleared links stop a removed item from leading back into the ring.
    item->next = nullptr;
    item->prev = nullptr;
    --count;
}

SaveListItem* SaveList::PopFront() {
    SaveListItem* first = head;
    if (first != nullptr) Unlink(first);
    return first;
}

// PopFront unlinks each item before it is released, because unlinking still reads and writes the
// item's memory.
void SaveList_Clear(SaveList* list) {
    while (SaveListItem* item = list->PopFront()) SaveItems_Release(item);
}

uint32_t SaveList_Count(const SaveList* list) {
    return list->count;
}

// Pools -----------------------------------------------------------------------------------------

bool SaveItems_Init(HeapZone* zone) {
    bool ok = true;
    for (size_t k = 0; k < size_t(eSaveItemKind::kCount); ++k) {
        // Pools that already exist are kept, so a second call retries only the kinds that failed
        // and does not disturb items in use.
        if (g_pools.pool[k] != nullptr) continue;
        const PoolSpec& spec = kPoolSpecs[k];
        g_pools.pool[k] =
            zone != nullptr ? Mem_CreatePool(zone, spec.blockSize, spec.blocks, 0, 8, 0, 0) : nullptr;
        if (g_pools.pool[k] == nullptr) {
            tb::DebugPrintf("SaveItems_Init: no room for %u save items of %u bytes (kind %zu)\n", spec.blocks,
                            spec.blockSize, k);
            // One failure does not stop the others. That kind's pool stays null and
            // SaveItems_PoolBlock answers null for it, while the remaining kinds work.
            ok = false;
            continue;
        }
        g_pools.freeBlocks[k] = spec.blocks;
    }
    return ok;
}

// Reports each kind once per run, so a full pool does not flood the log. The flags are not cleared
// by SaveItems_Shutdown.
void SaveItems_LogEmpty(eSaveItemKind kind) {
    static bool logged[size_t(eSaveItemKind::kCount)] = {};
    const size_t k = size_t(kind);
    if (k >= size_t(eSaveItemKind::kCount) || logged[k]) return;
    logged[k] = true;
    tb::DebugPrintf("SaveItems: the pool of kind %zu (%u items) is empty; later items of it are not made\n",
                    k, kPoolSpecs[k].blocks);
}

void SaveItems_Shutdown() {
    for (size_t k = 0; k < size_t(eSaveItemKind::kCount); ++k) {
        if (g_pools.pool[k] == nullptr) continue;
        // Items still out are only reported. Their memory goes with the pool, so pointers to them
        // must not be used after this.
        if (g_pools.freeBlocks[k] != kPoolSpecs[k].blocks)
            tb::DebugPrintf("SaveItems_Shutdown: %u save items of kind %zu are still out\n",
                            kPoolSpecs[k].blocks - g_pools.freeBlocks[k], k);
        Mem_DestroyPool(g_pools.pool[k]);
        g_pools.pool[k] = nullptr;
        g_pools.freeBlocks[k] = 0;
    }
}

uint32_t SaveItems_FreeBlocks(eSaveItemKind kind) {
    return size_t(kind) < size_t(eSaveItemKind::kCount) ? g_pools.freeBlocks[size_t(kind)] : 0;
}

// The planned size from the table, whether or not the pool exists; SaveItems_FreeBlocks gives 0
// for a pool that was not created.
uint32_t SaveItems_PoolCapacity(eSaveItemKind kind) {
    return size_t(kind) < size_t(eSaveItemKind::kCount) ? kPoolSpecs[size_t(kind)].blocks : 0;
}

void* SaveItems_PoolBlock(eSaveItemKind kind) noexcept {
    const size_t k = size_t(kind);
    if (k >= size_t(eSaveItemKind::kCount) || g_pools.pool[k] == nullptr) return nullptr;
    void* block = Mem_PoolAlloc(g_pools.pool[k]);
    // Counted only when a block was really handed out, so an exhausted pool stays at 0 and does
    // not wrap around.
    if (block != nullptr) --g_pools.freeBlocks[k];
    return block;
}

// The block must come from the pool of the same kind, which is not checked. A return after
// shutdown is ignored, because the pool pointer is null by then.
void SaveItems_PoolReturn(eSaveItemKind kind, void* block) noexcept {
    const size_t k = size_t(kind);
    if (block == nullptr || k >= size_t(eSaveItemKind::kCount) || g_pools.pool[k] == nullptr) return;
    Mem_PoolFree(g_pools.pool[k], block);
    ++g_pools.freeBlocks[k];
}

// The hooks are copied, so the caller's struct need not outlive the call. Items are released
// through whichever hooks are current, so release those from the old set before switching.
void SaveItems_InstallPools(const SaveItemPoolHooks* hooks) {
    g_itemPools = hooks != nullptr ? *hooks : kOwnPools;
}

SaveListItem* SaveItems_Acquire(eSaveItemKind kind) {
    return g_itemPools.acquire != nullptr ? g_itemPools.acquire(kind) : nullptr;
}

SaveListItem* SaveItems_Scratch(eSaveItemKind kind) {
    return g_itemPools.scratch != nullptr ? g_itemPools.scratch(kind) : nullptr;
}

// Accepts null. If the installed hooks have no release entry, nothing happens and the item stays
// as it is.
void SaveItems_Release(SaveListItem* item) {
    if (item != nullptr && g_itemPools.release != nullptr) g_itemPools.release(item);
}
