// Script objects: clients of the script server (id 5) whose whole behaviour is the table of
// plain callbacks of their class, a goScriptDesc registered by name. An object keeps its own
// copy of the descriptor, may carry a data block (its own copy, or bound to data animators of
// its owner) and an instance pointer for its callbacks. Made by a script context from package
// records or in code by goScript::Create, which does not activate it. Main thread, except the
// phase-0 callbacks (onUpdateJob), which run as jobs and may take scratch blocks.
//
//   goScriptDesc* desc = Registry_AllocEntry();         // zeroed, named, registered
//   *desc = goScriptDesc{};
//   desc->onUpdate = &Tick;
//   goScriptDesc_Register("SCR_Tick", desc);
//   goScript* object = goScript::Create(desc, instance);
//   svrGetServer(kGoScriptServerId)->Activate(object);
#pragma once

#include "gameobjects/go_client.h"

#include <atomic>
#include <cstdint>

struct MemPool;
struct WadChunkHeader;
class svrContextBase;
struct goScriptParm;
class goScript;

namespace dc {
struct ValueRecord;
}

constexpr uint8_t kGoScriptServerId = 5;
constexpr uint32_t kGoScriptParmType = 0x10000005;
constexpr uint32_t kGoScriptCapacity = 4096;
constexpr uint32_t kGoScriptTagLength = 55;
/// The head of a script component record; its data follows.
constexpr uint32_t kGoScriptRecordHead = 80;

// Flags of parms and objects.
constexpr uint16_t kGoScriptPackedData = 0x1;      // the data is a packed typed record
constexpr uint16_t kGoScriptNoUpdates = 0x4;       // updates stay disabled at construction
constexpr uint16_t kGoScriptUpdateAtCreate = 0x10; // onUpdate once when there is no onCreate
constexpr uint16_t kGoScriptUpdatesEnabled = 0x200;
constexpr uint16_t kGoScriptSkipUpdates = 0x400;
constexpr uint16_t kGoScriptOwnsData = 0x800;
constexpr uint16_t kGoScriptConstructing = 0x2000;
constexpr uint16_t kGoScriptNodeMade = 0x4000; // set by script-node creation
constexpr uint16_t kGoScriptKeepCallerData = 0x8000;

using goScriptCallback = void (*)(goScript* object);
/// Activation and deactivation: the object, then the client and two values for one object's
/// change (null and 0 when its whole context changes).
using goScriptActivation = void (*)(goScript* object, svrClient* client, uintptr_t a, uintptr_t b);

/// The class descriptor: twelve slots; a null callback is skipped wherever it would be called.
/// Script nodes name the slots otherwise (script/script_registry.h): instancePool is the
/// helper pool, dataPool the params pool, onCreate `create`, onActivate `onClientActivate`,
/// onUpdateJob `update`, onUpdate `execute`, onDeactivate `onClientDeactivate`, onDestroy
/// `destroy`.
struct goScriptDesc {
    MemPool* instancePool; // the callbacks' own instances; the object never uses it
    MemPool* dataPool;     // the private data copies; null: the calling thread's current heap
    const char* name;
    void (*onInitParm)(goScriptParm* parm);
    goScriptCallback onCreate;
    goScriptActivation onActivate;
    goScriptCallback onUpdateJob; // phase 0, as a job
    goScriptCallback onUpdate;    // phase 1, in line; also the creation call of flag 0x10
    goScriptCallback onDataChanged;
    goScriptActivation onDeactivate;
    goScriptCallback onDestroy;
    /// Run once when a script node is deactivated, then cleared in the object's copy (also
    /// called a node type's "update" by the creature code).
    goScriptCallback deactivate;

    /// A copy of the block from dataPool (or the current heap at the alignment); null when
    /// none can be had.
    static void* AllocData(const goScriptDesc* desc, const void* source, uint64_t size, uint64_t alignment);
    /// Back to dataPool, else to the heap that owns the block.
    static void FreeData(const goScriptDesc* desc, void* block);
};
static_assert(sizeof(goScriptDesc) == 96);

/// The descriptor of any class name that is not registered: an empty onUpdate only.
extern goScriptDesc goScriptDesc_Default;

/// A fresh, zeroed descriptor block of the process's descriptor pool (96-byte blocks, 32 a
/// chunk, never freed while classes are known), null when none can be had; Registry_FreeEntry
/// gives one back. Main thread.
goScriptDesc* Registry_AllocEntry();
void Registry_FreeEntry(goScriptDesc* block);
/// Destroys the descriptor pool and forgets every class (the game's release, and tests).
void Registry_DestroyEntries();
/// Stores the name in the descriptor and adds it under the name to the registry on top of the
/// registry stack; false when there is none or the name is taken.
bool goScriptDesc_Register(const char* name, goScriptDesc* desc);
/// A zeroed descriptor of the pool with only its name, registered; null when it cannot be.
goScriptDesc* goScriptDesc_RegisterNamed(const char* name);
/// The descriptor registered under a class name; null for a name that holds anything else.
const goScriptDesc* goScriptDesc_Find(const char* name);
/// The same by no-case name hash; null for 0.
const goScriptDesc* goScriptDesc_FindByHash(uint64_t nameHash);
/// Whether a registry value is a descriptor (of the pool or a listed table).
bool goScriptDesc_IsDesc(const void* value);

/// The creation record of a script object.
struct goScriptParm : svrClientParm {
    goScriptDesc desc;
    char tag[kGoScriptTagLength + 1];
    uint32_t id[4];
    uint32_t capacity;
    uint16_t value16;
    int16_t firstNode; // -1: none
    uint16_t nodeCount;
    uint16_t flags;
    void* data;
    uint64_t dataSize;
    uint64_t dataAlign; // 16 unless the data is a packed typed record
    int32_t dataType;   // -1: untyped
    void* instance;

    /// The body of a parm whose header and descriptor are set: the tag (cut to 55 characters),
    /// the values, the data (unpacked, copied, or the caller's with 0x8000), then onInitParm.
    /// False (no data) when a packed record is refused or no copy can be had.
    static bool Init(goScriptParm* parm, const char* tag, uint32_t capacity, uint16_t flags, uint16_t value16,
                     const void* data, uint64_t size);
    static bool InitFromDesc(goScriptParm* parm, const goScriptDesc* desc, const char* tag, uint16_t flags,
                             const void* data, uint64_t size);
    /// Type 0x10000005, a descriptor whose only callback is onUpdate, tag "goScript::Create".
    static void InitDefault(goScriptParm* parm, goScriptCallback onUpdate);
    /// The descriptor by class name (the default one when the name is not registered).
    static bool InitFromName(goScriptParm* parm, const char* className, const char* tag, uint32_t capacity,
                             uint16_t flags, uint16_t value16, const void* data, uint64_t size);
    /// From a package's script component record (`component` is its chunk: name and length).
    /// False, with nothing kept, for a record shorter than its 80-byte head or than its chunk
    /// says, or a packed record that does not hold what it announces.
    static bool InitFromRecord(goScriptParm* parm, const void* record, const WadChunkHeader* component);
    /// Frees the data when the parm copied it.
    static void ReleaseData(goScriptParm* parm);
    /// Whether the data block is the parm's own (copied or unpacked), not the caller's.
    static bool OwnsData(const goScriptParm* parm) {
        return parm->data != nullptr &&
               ((parm->flags & kGoScriptPackedData) != 0 || (parm->flags & kGoScriptKeepCallerData) == 0);
    }
};

/// The descriptor alone, by class name.
void goScriptParm_CopyDescByName(goScriptParm* parm, const char* className);

class goScript : public goClient {
public:
    /// A new, inactive object of the class in the script server's current context with no
    /// owner; null when it cannot be made.
    static goScript* Create(const goScriptDesc* desc, void* instance);

    goScript(const goScriptParm* parm, goGameObject* owner);
    /// onDestroy, then its own data copy goes back.
    ~goScript() override;

    /// Takes a private copy of the parm's data when it has none, then applies the record
    /// through the typed-data layer; onDataChanged when something changed.
    bool CreateData(const dc::ValueRecord& record) override;
    /// The parm's data copied again into the private copy.
    void RefreshData();

    const goScriptParm* Parm() const { return static_cast<const goScriptParm*>(parameters); }

    goScriptDesc desc;
    void* instance;
    uint16_t value16;
    int16_t firstNode;
    uint16_t nodeCount;
    uint16_t flags;
    // The data block is goClient::data.
    uint64_t dataSize = 0;
    // Where its own data block came from, set where it allocates one: the pool, or
    // goScript_DataFromHeap(); the release then needs no search. Null (data it adopted): FreeData
    // finds the owner. (The word was spare: its neighbour became the descriptor's twelfth slot.)
    void* dataFrom = nullptr;
};
/// The dataFrom of a block of the heap.
void* goScript_DataFromHeap();

/// The typed-data layer's field write: applies the record to `data` of the schema type within
/// `size` bytes; true when something changed. The start-up installs the data components' script
/// form, which writes no reference field (the classes follow those as pointers); null: nothing applies.
using goScriptDataApply = bool (*)(int32_t type, void* data, uint32_t size, const dc::ValueRecord& record);
void goScript_SetDataApply(goScriptDataApply apply);
/// The installed field write (null: none).
goScriptDataApply goScript_DataApply();

/// The owning package or level context of the script context the object lives in.
svrContextBase* goScript_GetOwnerContext(const goScript* object);
inline bool goScript_IsUpdateEnabled(const goScript* object) {
    return (object->flags & kGoScriptUpdatesEnabled) != 0;
}
/// The class's callback when it has one; 0 otherwise.
int32_t goScript_CallOnActivate(goScript* object, svrClient* client, uintptr_t a, uintptr_t b);
int32_t goScript_CallOnDeactivate(goScript* object, svrClient* client, uintptr_t a, uintptr_t b);

/// What an object reset does: its data copy refilled from its record, then its reset call
/// (classes have no reset callback: nothing more).
void goScriptClient_RefillData(goClient* scriptClient);
void goScriptClient_Reset(goClient* scriptClient);

/// The frame scratch region of the script server's update: {start, end}. Every phase-0 job
/// bumps the cursor, so the region keeps its lines to itself: it lives on the updating
/// thread's stack, beside words that thread reads and writes while it waits. The end has a
/// line apart from the cursor: read after the bump on the cursor's own line, it cost a second
/// fetch of that line whenever another thread took the line in between.
struct alignas(64) goScriptScratch {
    uint64_t end;
    alignas(64) std::atomic<uint64_t> cursor; // the next free byte, 16-aligned, advanced atomically
};
/// Publishes the region (null withdraws it). The server's update only.
void goScript_SetScratchRegion(goScriptScratch* region);
goScriptScratch* goScript_GetScratchRegion();

namespace script_detail {
/// The published region; null outside the script server's update.
extern std::atomic<goScriptScratch*> g_scriptScratch;
} // namespace script_detail

/// A 16-aligned block of the published region (size rounded up to 16), valid until the update
/// ends; null outside the update or when the region is exhausted. Any thread, lock-free.
/// Inline: with eight threads bumping at once, a call around the bump made each block take
/// about a tenth longer.
inline void* goScript_ScratchAlloc(uint64_t size) {
    goScriptScratch* region = script_detail::g_scriptScratch.load(std::memory_order_acquire);
    if (region == nullptr || size >= (uint64_t{1} << 48)) return nullptr;
    // Steps of 16 keep the cursor 16-aligned, so one fetch-add takes a block: no retries when
    // many jobs allocate at once.
    const uint64_t step = (size + 15) & ~uint64_t{15};
    const uint64_t end = region->end; // read before the bump: the cursor's line is contended
    const uint64_t start = region->cursor.fetch_add(step, std::memory_order_relaxed);
    if (start + step > end) return nullptr; // exhausted: callers skip their work
    return reinterpret_cast<void*>(start);
}

/// An arrow in flight: the weapons' implementation behind a script object.
class Arrow {
public:
    /// The arrow's visual object; null once its handle no longer resolves.
    virtual goGameObject* GetGameObject() = 0;
    /// Marks the arrow removed and ended: it goes at the end of its next update.
    virtual void Stop() = 0;
    /// The current movement's acceleration (0, -Gravity, 0, 0).
    virtual void GetGravity(float out[4]) const = 0;
    /// The current velocity (x, y, z, 0).
    virtual const float* GetVelocity() const = 0;
    virtual ~Arrow() = default;

    /// This frame's cast record, given by the arrow's phase-0 job (null when scratch ran out).
    struct ArrowCastRecord* castRecord = nullptr;
};

/// The per-frame cast record an arrow gets from the scratch region.
struct ArrowCastRecord {
    uint8_t fields[56];
    float fraction; // 1.0
    int32_t hit;    // -1
    uint8_t pad[3];
    uint8_t mark; // 255
};
static_assert(sizeof(ArrowCastRecord) == 68);

/// The arrow class pool (the "odbArrow" data kind); null until the weapons register it.
struct NamedPoolType;
class wadContext;
extern NamedPoolType* Arrow_s_kind;
/// A block of the arrow pool of the package's heap (the current package's when null); null
/// before the kind is registered, without a package, a pool or a free block.
void* Arrow_Alloc(wadContext* package = nullptr);
/// Whether the block is one of an arrow pool's (what Arrow_Free gives back).
bool Arrow_IsPooled(const void* block);
/// Back to the pool of the heap that owns the block, or of the context's heap.
void Arrow_Free(void* block);
void Arrow_FreeInContext(void* block, wadContext* package);
/// The arrow's new, active script object ("odbArrow"); null when it cannot be made.
goScript* Arrow_CreateScriptObject(Arrow* arrow);
/// A cast record of the scratch region, set up (null when scratch is exhausted).
ArrowCastRecord* Arrow_TakeCastRecord();
