// Save-list items: one fact each about one object of a level (visible state, entity timers, a
// queued event, a presence flag, a shared material's animation, a breakable's state bits, or what
// re-creates an enemy, a reactive creature or a prop spawned at run time), their bit forms, the
// intrusive circular lists a level save slot keeps them in, and their nine fixed pools. The
// in-memory offsets of the fields are those of the raw blocks the saves carry. Main thread.
//
//   SaveItems_Init(Mem_GetCurrentHeap());                 // once, at engine start
//   auto* item = new Breakable_SaveListItem(key);         // null: its pool is empty
//   if (item != nullptr) slot.breakableList.Append(item);
//   while (SaveListItem* first = slot.goStateList.PopFront()) SaveItems_Release(first);
#pragma once

#include "core/math/mat44.h"
#include "core/system/save_bit_stream.h"
#include "gameobjects/go_compact_transform.h"

#include <cstddef>
#include <cstdint>

struct HeapZone;
struct LevelSaveSlot;
struct BreakableSaveState;
class goClient;
class goGameObject;
class goReactiveController;
class wadContext;

enum class eSaveItemKind : uint8_t {
    kGOState,
    kEntity,
    kEvent,
    kBinary,
    kMaterial,
    kBreakable,
    kReactive,
    kObject,
    kEnemy,
    kCount,
};

/// The 2-bit respawn kind of the marker items of a level stream; 0 ends that section.
enum eSaveRespawnKind : uint32_t {
    kSaveRespawnNone = 0,
    kSaveRespawnEnemy = 1,
    kSaveRespawnReactive = 2,
    kSaveRespawnObject = 3,
};

class SaveListItem {
public:
    virtual ~SaveListItem() = default;
    SaveListItem& operator=(const SaveListItem&) = delete;

    virtual eSaveItemKind ItemKind() const = 0;
    /// The respawn kind: 1 Enemy, 2 Reactive, 3 Object, 0 for the other kinds.
    virtual uint32_t GetKind() const;
    /// Where the saved data block lies in the item, and its length.
    virtual uint32_t GetDataOffset() const { return sizeof(SaveListItem); }
    virtual uint32_t GetDataSize() const { return 0; }
    /// The level entity the object is respawned for; -1 for the kinds that do not respawn.
    virtual int32_t GetSpawnId() const { return -1; }
    /// A copy from the kind's pool (links as they are); null for the kinds that do not respawn or
    /// when the pool is empty.
    virtual SaveListItem* Clone() const { return nullptr; }
    /// The data block as raw bytes through the save-data byte stream.
    virtual void WriteBlock() const;
    virtual void ReadBlock();
    /// The item in its bit form; false at the first field the writer refuses. Writing may
    /// normalise the item (animation mode, the placement's save flag).
    virtual bool WriteBits(SaveBitWriter& out) = 0;
    /// Reads the bit form over the item; false at the first field that is not there or does not
    /// fit (fields read before stay set).
    virtual bool ReadBits(SaveBitReader& in) = 0;
    /// The key a slot indexes the item by (identity hash, breakable key); 0 when it has none.
    virtual uint64_t Key() const { return 0; }

    SaveListItem* next = nullptr;
    SaveListItem* prev = nullptr;

protected:
    SaveListItem() = default;
    SaveListItem(const SaveListItem&) = default;
};
static_assert(sizeof(SaveListItem) == 24);

/// The respawn kind of an item kind (Enemy, Reactive, Object), 0 for the others.
uint32_t SaveItem_RespawnKind(eSaveItemKind kind);
/// The item kind of a respawn kind 1..3; kCount for anything else.
eSaveItemKind SaveItem_KindOfRespawn(uint32_t respawnKind);

// The nine pools. A block of the kind's pool, or null when it is empty (or the pools are not made).
void* SaveItems_PoolBlock(eSaveItemKind kind) noexcept;
void SaveItems_PoolReturn(eSaveItemKind kind, void* block) noexcept;

/// A kind: its pool is its storage, so `new` answers null when the pool is empty.
template <eSaveItemKind K> class PooledSaveListItem : public SaveListItem {
public:
    static constexpr eSaveItemKind kKind = K;
    eSaveItemKind ItemKind() const override { return K; }

    static void* operator new(size_t) noexcept { return SaveItems_PoolBlock(K); }
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* block) noexcept { SaveItems_PoolReturn(K, block); }
    static void operator delete(void*, void*) noexcept {}

protected:
    PooledSaveListItem() = default;
    PooledSaveListItem(const PooledSaveListItem&) = default;
};

/// Bits of the flag word of GOState items.
constexpr int32_t kGOStateObjectFlagBits = 6;
constexpr int32_t kGOStateNoAnimation = -1;
constexpr uint8_t kGOStateOpacityUnchanged = 255;
/// The bit form's limits: what a field can carry.
constexpr uint32_t kGOStateMaxHiddenKinds = 32768;
constexpr uint32_t kGOStateMaxHiddenJoints = 128;
constexpr uint32_t kEntityMaxCount = 256;

class GOState_SaveListItem final : public PooledSaveListItem<eSaveItemKind::kGOState> {
public:
    GOState_SaveListItem() = default;
    GOState_SaveListItem(uint64_t key, const uint32_t bindingGuid[4], uint64_t bindingJoint,
                         uint16_t hiddenKinds, uint8_t hiddenJointCount, uint64_t* hiddenJoints,
                         float opacity, uint64_t animId, float animTime, float animParamA, float animParamB,
                         float animRate, float animScale, int32_t animMode, const CompactTransform& transform,
                         uint32_t objectFlags, uint8_t visibility);
    uint32_t GetDataOffset() const override { return 24; }
    uint32_t GetDataSize() const override { return 104; }
    /// The block holds the joint array's address, which means nothing once read back: no joints.
    void ReadBlock() override;
    bool WriteBits(SaveBitWriter& out) override;
    bool ReadBits(SaveBitReader& in) override;
    uint64_t Key() const override { return key; }

    uint64_t key = 0;
    uint64_t bindingJoint = 0;
    uint64_t animId = 0;
    uint32_t bindingGuid[4] = {};
    uint64_t* hiddenJoints = nullptr;
    float animTime = 0.0f;
    float animParamA = 0.0f;
    float animParamB = 0.0f;
    float animRate = 1.0f;
    float animScale = 1.0f;
    int32_t animMode = kGOStateNoAnimation;
    CompactTransform transform = {};
    uint16_t hiddenKinds = 0;
    uint8_t opacity = kGOStateOpacityUnchanged;
    uint8_t unused0 = 0;
    uint32_t objectFlags = 0;
    uint8_t visibility = 0;
    uint8_t hiddenJointCount = 0;
    uint8_t unused1[2] = {};
};

/// "No trigger" of the entity timers: the lowest float.
constexpr float kEntityNoTime = -3.4028235e38f;

class Entity_SaveListItem final : public PooledSaveListItem<eSaveItemKind::kEntity> {
public:
    Entity_SaveListItem() = default;
    Entity_SaveListItem(uint64_t key, float sinceFirst, float sinceSecond, uint16_t count);
    uint32_t GetDataOffset() const override { return 24; }
    uint32_t GetDataSize() const override { return 24; }
    bool WriteBits(SaveBitWriter& out) override;
    bool ReadBits(SaveBitReader& in) override;
    uint64_t Key() const override { return key; }

    uint64_t key = 0;
    float sinceFirst = kEntityNoTime;
    float sinceSecond = kEntityNoTime;
    uint16_t count = 0;
    uint16_t countB = 0;
    uint8_t unused[4] = {};
};

/// The data block as 8-bit fields: the form of the kinds without a form of their own.
template <eSaveItemKind K> class BlockSaveListItem : public PooledSaveListItem<K> {
public:
    bool WriteBits(SaveBitWriter& out) override;
    bool ReadBits(SaveBitReader& in) override;

protected:
    BlockSaveListItem() = default;
    BlockSaveListItem(const BlockSaveListItem&) = default;
};

class Event_SaveListItem final : public BlockSaveListItem<eSaveItemKind::kEvent> {
public:
    Event_SaveListItem() = default;
    Event_SaveListItem(uint64_t key, uint64_t ownerKey, float fireTime);
    uint32_t GetDataOffset() const override { return 24; }
    uint32_t GetDataSize() const override { return 32; }
    uint64_t Key() const override { return key; }

    float fireTime = 0.0f;
    uint8_t unused0[4] = {};
    uint64_t key = 0;
    uint64_t ownerKey = 0xFFFF;
    uint16_t index = 0xFFFF;
    uint8_t unused1[6] = {};
};

class Binary_SaveListItem final : public BlockSaveListItem<eSaveItemKind::kBinary> {
public:
    Binary_SaveListItem() = default;
    explicit Binary_SaveListItem(uint64_t itemKey) : key(itemKey) {}
    uint32_t GetDataOffset() const override { return 24; }
    uint32_t GetDataSize() const override { return 8; }
    uint64_t Key() const override { return key; }

    uint64_t key = 0;
};

class Material_SaveListItem final : public BlockSaveListItem<eSaveItemKind::kMaterial> {
public:
    Material_SaveListItem() = default;
    explicit Material_SaveListItem(const uint32_t guid[4]);
    uint32_t GetDataOffset() const override { return 36; }
    uint32_t GetDataSize() const override { return 60; }
    /// Whether all four words equal the item's GUID.
    bool HasGuid(const uint32_t guid[4]) const;
    // The animation id lies at offset 52, off its natural alignment.
    uint64_t AnimId() const;
    void SetAnimId(uint64_t id);

    goClient* material = nullptr;
    uint32_t resolved = 0;
    uint32_t materialGuid[4] = {};
    uint8_t animId[8] = {};
    float animTime = 0.0f;
    float animParamA = 0.0f;
    float animParamB = 0.0f;
    float animRate = 1.0f;
    float animScale = 1.0f;
    uint32_t animMode = 0;
    uint32_t playing = 0;
    uint8_t unused[8] = {};
};

class Breakable_SaveListItem final : public BlockSaveListItem<eSaveItemKind::kBreakable> {
public:
    Breakable_SaveListItem() = default;
    explicit Breakable_SaveListItem(uint64_t itemKey) : key(itemKey) {}
    uint32_t GetDataOffset() const override { return 24; }
    uint32_t GetDataSize() const override { return 16; }
    uint64_t Key() const override { return key; }

    /// Keeps the slot's item of a live breakable in step with its state bits (Sync in
    /// level_save_slot.h).
    static void Sync(LevelSaveSlot* slot, BreakableSaveState* breakable);

    /// Bit n modulo 64 set or cleared.
    void SetStateBit(uint32_t n, bool on);
    void SetStateBit0(bool on) { SetStateBit(0, on); }
    void SetStateBit1(bool on) { SetStateBit(1, on); }
    void SetStateBit2(bool on) { SetStateBit(2, on); }

    uint64_t key = 0;
    uint64_t stateBits = 0;
};

/// Zeroed with its placement reset.
void CreatureSaveState_Reset(CreatureSaveState* state);

/// The placement flag word: bit 0 the item went through a save.
constexpr uint16_t kPlacementSaved = kSavedStateFromSave;

class Reactive_SaveListItem final : public BlockSaveListItem<eSaveItemKind::kReactive> {
public:
    Reactive_SaveListItem();
    explicit Reactive_SaveListItem(int32_t spawnId);
    Reactive_SaveListItem(int32_t spawnId, const CreatureSaveState& creatureState, uint64_t ownerKey,
                          int32_t objectSlot, int32_t persistentFlag);
    /// The world matrix packed into the state's placement.
    Reactive_SaveListItem(int32_t spawnId, const Mat44& world, const CreatureSaveState& creatureState,
                          uint64_t ownerKey, int32_t persistentFlag);
    Reactive_SaveListItem(const Reactive_SaveListItem&) = default;
    uint32_t GetDataOffset() const override { return 36; }
    uint32_t GetDataSize() const override { return 172; }
    int32_t GetSpawnId() const override { return spawnId; }
    SaveListItem* Clone() const override;
    void ReadBlock() override;
    bool WriteBits(SaveBitWriter& out) override;
    bool ReadBits(SaveBitReader& in) override;
    /// Spawns the reactive creature again in the level (save/object_respawn.h): the object of its
    /// creature template (kinds 5 to 7) with the "Reactive" machine given the saved state, placed,
    /// registered in `objectSlot` when it is not -1, activated. `ownerKeyOut` gets the owner key;
    /// null when the template is missing or of another kind, or nothing was spawned.
    goGameObject* Respawn(wadContext* level, uint64_t* ownerKeyOut) const;

    goReactiveController* controller = nullptr;
    uint8_t loaded = 0;
    uint8_t runtime0 = 0;
    uint16_t runtime1 = 0;
    int32_t spawnId = -1;
    uint64_t ownerKey = 0;
    int32_t objectSlot = -1;
    int32_t persistentFlag = 0;
    CreatureSaveState creatureState;
};

class Object_SaveListItem final : public BlockSaveListItem<eSaveItemKind::kObject> {
public:
    Object_SaveListItem() = default;
    Object_SaveListItem(int32_t spawnId, const Mat44& world, const char* templateName, int16_t animIndex,
                        float animTime, float animRate, int32_t animMode, bool despawnAtEnd,
                        uint64_t ownerKey, uint64_t controllerData, uint8_t controllerKind,
                        int16_t pushPullData, int32_t objectSlot);
    Object_SaveListItem(const Object_SaveListItem&) = default;
    uint32_t GetDataOffset() const override { return 24; }
    uint32_t GetDataSize() const override { return 80; }
    int32_t GetSpawnId() const override { return spawnId; }
    SaveListItem* Clone() const override;
    /// Spawns the prop again from its template's pool in the level (save/object_respawn.h):
    /// placed, registered in `objectSlot` when it is not -1, animated, activated. `ownerKey`
    /// gets the item's owner key; null when the template or a free object is not there.
    goGameObject* Respawn(wadContext* level, uint64_t* ownerKeyOut) const;

    uint64_t templateHash = 0;
    uint64_t controllerData = 0;
    int32_t spawnId = -1;
    uint8_t unused0[4] = {};
    uint64_t ownerKey = 0;
    int32_t objectSlot = -1;
    CompactTransform transform = {};
    int16_t animIndex = -1;
    uint8_t unused1[2] = {};
    float animTime = 0.0f;
    float animRate = 1.0f;
    int32_t animMode = -1;
    int16_t pushPullData = 0;
    uint8_t despawnAtEnd = 0;
    uint8_t controllerKind = 0;
    uint8_t unused2[4] = {};
};

/// A creature's saved state as the encounter code keeps it.
struct EnemySaveRecord {
    CreatureSaveState state;
    uint8_t data0[250];
    uint8_t spawnerFlag;
    uint8_t data1[3];
    int16_t spawnerEntity; // -1 = none
    int16_t spawnerEntry;
    uint8_t data2;
    uint8_t boatState;
    uint8_t data3[4];
};
static_assert(sizeof(EnemySaveRecord) == 416);
static_assert(offsetof(EnemySaveRecord, spawnerFlag) == 402 &&
              offsetof(EnemySaveRecord, spawnerEntity) == 406 &&
              offsetof(EnemySaveRecord, spawnerEntry) == 408 && offsetof(EnemySaveRecord, boatState) == 411);

/// Cleared: the placement reset, no spawner.
void EnemySaveRecord_Init(EnemySaveRecord* record);

constexpr uint32_t kEnemyBlobCapacity = 8192;
constexpr uint32_t kEnemyFixedBytes = 440;

class Enemy_SaveListItem final : public PooledSaveListItem<eSaveItemKind::kEnemy> {
public:
    Enemy_SaveListItem();
    /// The record copied and the world matrix packed into its placement; no blob.
    Enemy_SaveListItem(int32_t unbound, int32_t spawnId, const Mat44& world, const EnemySaveRecord& record,
                       uint64_t ownerKey, int32_t objectSlot);
    Enemy_SaveListItem(const Enemy_SaveListItem&) = default;
    uint32_t GetDataOffset() const override { return 36; }
    uint32_t GetDataSize() const override;
    int32_t GetSpawnId() const override { return spawnId; }
    SaveListItem* Clone() const override;
    void ReadBlock() override;
    bool WriteBits(SaveBitWriter& out) override;
    bool ReadBits(SaveBitReader& in) override;
    void SetBinding(int32_t a, int32_t b) {
        waveIdA = a;
        waveIdB = b;
    }
    /// Spawns the enemy again in the level (save/object_respawn.h): the object of its creature
    /// template with the "Enemy1" machine (kinds 1 to 4 and 7) or "Vehicle" (8) given the record,
    /// placed, registered (`unbound`: slot 0 of pool 0; `objectSlot` -1: the level's next free
    /// slot; else that slot), activated. Null when the item is bound to a wave and has no spawner
    /// entity (the wave makes it), the template is missing or of another kind, or nothing was
    /// spawned.
    goGameObject* Respawn(wadContext* level, uint64_t* ownerKeyOut) const;

    uint8_t runtime = 0;
    uint8_t unused0[3] = {};
    int32_t waveIdA = -1;
    int32_t waveIdB = -1;
    int32_t spawnId = -1;
    uint64_t ownerKey = 0;
    int32_t objectSlot = -1;
    int32_t unbound = 0;
    EnemySaveRecord record;
    int32_t blobSize = 0;
    uint8_t blob[kEnemyBlobCapacity];
};

/// Interactive-object class of a name: "IO_" 2, "BRK_" 1 (any letter case), anything else 0.
int32_t SaveItem_NameClass(const char* name);

// Single values through the save-data byte stream.
void SaveItem_WriteU64(uint64_t value);
void SaveItem_WriteF32(float value);
uint64_t SaveItem_ReadU64();
float SaveItem_ReadF32();

/// A circular list of items through their own links, appended at the tail.
struct SaveList {
    SaveListItem* head = nullptr;
    uint32_t count = 0;

    void Append(SaveListItem* item);
    /// Unlinks the first item; null when empty.
    SaveListItem* PopFront();
    /// Unlinks an item of this list.
    void Unlink(SaveListItem* item);
    /// Visits every item in order; the visitor must not change the list.
    template <class Fn> void ForEach(Fn&& fn) const {
        SaveListItem* item = head;
        for (uint32_t i = 0; i < count; ++i, item = item->next) fn(item);
    }
};
/// Returns every item of the list to its pool.
void SaveList_Clear(SaveList* list);
uint32_t SaveList_Count(const SaveList* list);

/// Makes the nine pools in the zone (fixed blocks, no growth); once: later calls do nothing.
/// False when the zone has no room for one of them (the others stay).
bool SaveItems_Init(HeapZone* zone);
/// Destroys the pools (their heap is left as it was); every item must be back. Init may make
/// them again.
void SaveItems_Shutdown();
/// Logs, once per kind, that its pool had no block for an item that was wanted.
void SaveItems_LogEmpty(eSaveItemKind kind);
/// Blocks left in the kind's pool (0 when it is not made).
uint32_t SaveItems_FreeBlocks(eSaveItemKind kind);
/// Pool capacity of each kind.
uint32_t SaveItems_PoolCapacity(eSaveItemKind kind);

/// How the level stream gets items. `acquire` answers a default item of the kind or null when
/// its pool has no block; `scratch` a default item outside the pools (read into and dropped, so a
/// stream stays in step when a pool is empty), or null; `release` takes back either. The pools
/// serve unless others are installed (tests).
struct SaveItemPoolHooks {
    SaveListItem* (*acquire)(eSaveItemKind kind);
    SaveListItem* (*scratch)(eSaveItemKind kind);
    void (*release)(SaveListItem* item);
};
/// Installs other hooks (null: the pools again).
void SaveItems_InstallPools(const SaveItemPoolHooks* hooks);
SaveListItem* SaveItems_Acquire(eSaveItemKind kind);
SaveListItem* SaveItems_Scratch(eSaveItemKind kind);
void SaveItems_Release(SaveListItem* item);
