/*
 * Registers script classes and makes the script objects that run them. A class is a descriptor of
 * callbacks and pools, found by name or hash; a parm takes a copy of it together with the object's
 * data, and the goScript constructor builds the object from the parm. Data starts out shared with
 * the parm unless the flags or a node range call for an own block, and becomes private at the
 * first override. The destructor returns an own block to the place it came from. The arrow
 * functions at the end are one such class, with the arrow as the object's instance.
 */
#include "gameobjects/go_script.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/reflection/owned_strings.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_data_animator.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"
#include "gameobjects/typed_record.h"
#include "resources/name_registry.h"
#include "resources/wad_chunk.h"
#include "resources/wad_lookup.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Stands in as the default class's update, so an object of an unknown class has a callback that
// does nothing.
void EmptyUpdate(goScript*) {}

constexpr int32_t kScriptDescPoolBlocks = 32;
// Descriptors registered from elsewhere than the descriptor pool (static tables).
constexpr int32_t kScriptDescListed = 256;

// Created by the first Registry_AllocEntry and dropped by Registry_DestroyEntries; null in between
// means no pooled descriptor exists.
constinit MemPool* g_scriptDescPool = nullptr;
constinit const goScriptDesc* g_scriptDescListed[kScriptDescListed] = {};
constinit int32_t g_scriptDescListedCount = 0;
constinit goScriptDataApply g_scriptDataApply = nullptr;

// Decides by address alone and never reads through the pointer, so it can be asked about whatever
// a name lookup returned.
bool IsScriptDesc(const void* value) {
    if (value == nullptr) return false;
    if (g_scriptDescPool != nullptr && Mem_PoolOwns(g_scriptDescPool, value)) return true;
    for (int32_t i = 0; i < g_scriptDescListedCount; ++i)
        if (g_scriptDescListed[i] == value) return true;
    return false;
}

uint32_t LoadU32(const uint8_t* p) {
    // Copied through memcpy because a record's bytes need not be aligned for a 32-bit read.
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
uint16_t LoadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The target needs kGoScriptTagLength + 1 bytes. A longer tag is cut to that length, and a null
// one gives an empty string.
void CopyTag(char* out, const char* tag) {
    size_t n = 0;
    if (tag != nullptr)
        while (n < kGoScriptTagLength && tag[n] != '\0') ++n;
    if (n != 0) std::memcpy(out, tag, n);
    out[n] = '\0';
}

// The root of the tree of the owner's first animation client (client type 2).
void* OwnerAnimationTree(goGameObject* owner) {
    if (owner == nullptr) return nullptr;
    goClientIterator it;
    goClientIterator::StartForType(&it, owner, 2);
    return it.Current() != nullptr ? anmClient_GetAnimationTree(it.Current()) : nullptr;
}

} // namespace

goScriptDesc goScriptDesc_Default = {nullptr, nullptr,      nullptr, nullptr, nullptr, nullptr,
                                     nullptr, &EmptyUpdate, nullptr, nullptr, nullptr, nullptr};

// Descriptors

void* goScriptDesc::AllocData(const goScriptDesc* desc, const void* source, uint64_t size,
                              uint64_t alignment) {
    // Null also stands for "no data" here, so a caller has to look at the size to tell an empty
    // request from a failed one.
    if (size == 0 || size > UINT32_MAX) return nullptr;
    void* block = nullptr;
    if (desc != nullptr && desc->dataPool != nullptr) {
        // A pool serves one block size: larger data cannot come from it.
        if (size > desc->dataPool->blockSize) {
            tb::DebugPrintf("goScript: %llu bytes of data do not fit a block of class \"%s\"\n",
                            static_cast<unsigned long long>(size), desc->name != nullptr ? desc->name : "");
            return nullptr;
        }
        // The alignment argument has no effect on this path; it counts just for the global heap,
        // where it is raised to at least 16.
        block = Mem_PoolAlloc(desc->dataPool);
    } else {
        block = Mem_GlobalAlloc(size, alignment < 16 ? 16 : alignment);
    }
    // Without a source the block's contents are left as the allocator gave them.
    if (block != nullptr && source != nullptr) std::memcpy(block, source, size);
    return block;
}

void goScriptDesc::FreeData(const goScriptDesc* desc, void* block) {
    if (block == nullptr) return;
    // Ownership is asked of the pool because a class with a pool can still hold a block from
    // elsewhere, such as one its onInitParm supplied.
    if (desc != nullptr && desc->dataPool != nullptr && Mem_PoolOwns(desc->dataPool, block))
        Mem_PoolFree(desc->dataPool, block);
    else
        Mem_GlobalFree(block);
}

goScriptDesc* Registry_AllocEntry() {
    if (g_scriptDescPool == nullptr) {
        // The pool lives in whichever heap is current at the first call, so that heap has to
        // outlast the descriptors.
        HeapZone* heap = Mem_GetCurrentHeap();
        if (heap == nullptr) return nullptr;
        g_scriptDescPool =
            Mem_CreatePool(heap, sizeof(goScriptDesc), kScriptDescPoolBlocks, kScriptDescPoolBlocks, 8, 0, 0);
        if (g_scriptDescPool == nullptr) return nullptr;
    }
    void* block = Mem_PoolAlloc(g_scriptDescPool);
    return block != nullptr ? new (block) goScriptDesc{} : nullptr;
}

void Registry_FreeEntry(goScriptDesc* block) {
    // A descriptor from outside the pool is left alone, so static ones may be passed.
    if (block != nullptr && g_scriptDescPool != nullptr && Mem_PoolOwns(g_scriptDescPool, block))
        Mem_PoolFree(g_scriptDescPool, block);
}

void Registry_DestroyEntries() {
    if (g_scriptDescPool != nullptr) Mem_DestroyPool(g_scriptDescPool);
    g_scriptDescPool = nullptr;
    // Static descriptors are forgotten as well: a name that still leads to one finds no class
    // until it is registered again.
    g_scriptDescListedCount = 0;
}

bool goScriptDesc_Register(const char* name, goScriptDesc* desc) {
    NameRegistry* registry = NameRegistry_Current();
    if (name == nullptr || desc == nullptr || registry == nullptr) return false;
    // The pointer is kept, not the text, so the name has to live as long as the descriptor.
    desc->name = name;
    // A descriptor that is already known, pooled or listed, takes no further entry in the list
    // when it is registered under another name.
    if (!IsScriptDesc(desc)) {
        if (g_scriptDescListedCount >= kScriptDescListed) {
            tb::DebugPrintf("goScriptDesc_Register: \"%s\" refused: %d classes outside the pool are listed\n",
                            name, kScriptDescListed);
            return false;
        }
        g_scriptDescListed[g_scriptDescListedCount++] = desc;
    }
    return registry->Add(name, desc);
}

goScriptDesc* goScriptDesc_RegisterNamed(const char* name) {
    // The caller gets a blank descriptor to fill in. Parms copy descriptors by value, so a
    // callback set later reaches just the parms built after that.
    goScriptDesc* desc = Registry_AllocEntry();
    if (desc == nullptr) return nullptr;
    *desc = goScriptDesc{};
    if (goScriptDesc_Register(name, desc)) return desc;
    Registry_FreeEntry(desc);
    return nullptr;
}

const goScriptDesc* goScriptDesc_Find(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    // Package data names the class: a name that holds anything but a descriptor is none.
    const void* found = wadLookupByName(name);
    return IsScriptDesc(found) ? static_cast<const goScriptDesc*>(found) : nullptr;
}

const goScriptDesc* goScriptDesc_FindByHash(uint64_t nameHash) {
    // 0 is the hash of an empty name, which names no class.
    if (nameHash == 0) return nullptr;
    const void* found = wadLookupByHash(nameHash);
    return IsScriptDesc(found) ? static_cast<const goScriptDesc*>(found) : nullptr;
}

bool goScriptDesc_IsDesc(const void* value) {
    return IsScriptDesc(value);
}

// Parms

bool goScriptParm::Init(goScriptParm* parm, const char* tag, uint32_t capacity, uint16_t flags,
                        uint16_t value16, const void* data, uint64_t size) {
    // The descriptor has to be in place before this call: its pool supplies the data block and its
    // onInitParm runs at the end.
    CopyTag(parm->tag, tag);
    parm->value16 = value16;
    parm->capacity = capacity;
    parm->flags = flags;
    parm->dataSize = size;
    parm->dataAlign = 16;
    parm->dataType = -1;
    parm->data = nullptr;
    parm->firstNode = -1;
    parm->nodeCount = 0;
    parm->instance = nullptr;
    // Turns false when data was asked for and none was obtained. The parm is still filled in
    // completely, with a null pointer and size 0.
    bool kept = true;
    if (size != 0) {
        // Packed data is expanded into a new block whose size, alignment and type replace the ones
        // set above. Plain data is copied through the class's allocator. With
        // kGoScriptKeepCallerData the caller's own pointer is stored, and that memory then has to
        // outlive the parm.
        if ((flags & kGoScriptPackedData) != 0) {
            TypedRecordInfo info{};
            parm->data = TypedRecord_Unpack(data, size, &info);
            if (parm->data != nullptr) {
                parm->dataSize = info.size;
                parm->dataAlign = info.alignment;
                parm->dataType = info.type;
            }
        } else if ((flags & kGoScriptKeepCallerData) == 0) {
            parm->data = goScriptDesc::AllocData(&parm->desc, data, size, 16);
        } else {
            parm->data = const_cast<void*>(data);
        }
        if (parm->data == nullptr) {
            parm->dataSize = 0;
            kept = false;
        }
    }
    // Runs last and also after a failure, so the callback sees the final data fields and may
    // supply data itself.
    if (parm->desc.onInitParm != nullptr) parm->desc.onInitParm(parm);
    return kept;
}

namespace {
void SetCodeHeader(goScriptParm* parm) {
    // Init leaves these fields untouched, so each way of building a parm from code sets them here
    // first.
    parm->typeWord = kGoScriptParmType;
    parm->reserved32 = 0;
    parm->reserved64 = 0;
    std::memset(parm->id, 0, sizeof parm->id);
}
} // namespace

bool goScriptParm::InitFromDesc(goScriptParm* parm, const goScriptDesc* desc, const char* tag, uint16_t flags,
                                const void* data, uint64_t size) {
    SetCodeHeader(parm);
    parm->desc = desc != nullptr ? *desc : goScriptDesc_Default;
    return Init(parm, tag, kGoScriptCapacity, flags, 0, data, size);
}

void goScriptParm::InitDefault(goScriptParm* parm, goScriptCallback onUpdate) {
    SetCodeHeader(parm);
    // A blank descriptor and not the default one: a null onUpdate stays null.
    parm->desc = goScriptDesc{};
    parm->desc.onUpdate = onUpdate;
    (void)Init(parm, "goScript::Create", kGoScriptCapacity, 0, 0, nullptr, 0);
}

bool goScriptParm::InitFromName(goScriptParm* parm, const char* className, const char* tag, uint32_t capacity,
                                uint16_t flags, uint16_t value16, const void* data, uint64_t size) {
    SetCodeHeader(parm);
    goScriptParm_CopyDescByName(parm, className);
    return Init(parm, tag, capacity, flags, value16, data, size);
}

void goScriptParm_CopyDescByName(goScriptParm* parm, const char* className) {
    // An unknown class is no error: the parm gets the default descriptor, and its object does
    // nothing when updated.
    const goScriptDesc* desc = goScriptDesc_Find(className);
    parm->desc = desc != nullptr ? *desc : goScriptDesc_Default;
}

bool goScriptParm::InitFromRecord(goScriptParm* parm, const void* record, const WadChunkHeader* component) {
    if (parm == nullptr || record == nullptr || component == nullptr) return false;
    const auto* bytes = static_cast<const uint8_t*>(record);
    const uint32_t length = component->length;
    // The record's own size is read only when the chunk reaches past it. It may be smaller than
    // the chunk but not larger: with a chunk of 120 bytes and a size of 112, the data is the 32
    // bytes after the head.
    const uint32_t total = length >= 8 ? LoadU32(bytes + 4) : 0;
    const char* why = nullptr;
    if (length < kGoScriptRecordHead)
        why = "shorter than its 80-byte head";
    else if (total < kGoScriptRecordHead || total > length)
        why = "its size does not fit its chunk";
    if (why != nullptr) {
        tb::DebugPrintf("goScriptParm: the record \"%.*s\" is refused: %s\n",
                        static_cast<int>(WadChunk_NameLength(*component)), component->name, why);
        return false;
    }
    // The class name lies in the head, terminated at its end whatever the bytes say.
    char className[45];
    std::memcpy(className, bytes + 24, 44);
    className[44] = '\0';
    char tag[kGoScriptTagLength + 1];
    // The chunk's name is bounded by its length, so it is cut and terminated here before it serves
    // as a tag.
    const uint32_t nameLength = std::min<uint32_t>(WadChunk_NameLength(*component), kGoScriptTagLength);
    std::memcpy(tag, component->name, nameLength);
    tag[nameLength] = '\0';

    const uint32_t typeWord = LoadU32(bytes) | kSvrDataComponentBit;
    parm->typeWord = typeWord;
    parm->reserved32 = 0;
    parm->reserved64 = 0;
    goScriptParm_CopyDescByName(parm, className);
    const uint16_t flags = LoadU16(bytes + 78);
    if (!Init(parm, tag, LoadU32(bytes + 68), flags, LoadU16(bytes + 72), bytes + kGoScriptRecordHead,
              total - kGoScriptRecordHead)) {
        tb::DebugPrintf("goScriptParm: the data of record \"%s\" is refused\n", tag);
        // Init can fail and onInitParm still have supplied a block, which would otherwise be lost
        // with the refused parm.
        ReleaseData(parm);
        return false;
    }
    // Set after Init, which resets both to "no nodes"; onInitParm therefore does not see the node
    // range or the id.
    parm->firstNode = static_cast<int16_t>(LoadU16(bytes + 74));
    parm->nodeCount = LoadU16(bytes + 76);
    for (int i = 0; i < 4; ++i) parm->id[i] = LoadU32(bytes + 8 + 4 * i);
    // The last id word is lowered by a number built from two bytes of the type word, with the
    // component bit already set in it. With 2 in bits 16 to 23 and 5 in the low byte, 2 * 256 + 5
    // = 517 is subtracted; the unsigned result wraps below zero.
    parm->id[3] -= ((typeWord >> 16) & 0xFF) * 256u + (typeWord & 0xFF);
    return true;
}

void goScriptParm::ReleaseData(goScriptParm* parm) {
    if (parm == nullptr || !OwnsData(parm)) return;
    // Unpacked data goes back to the global heap even when the class has a data pool, since it was
    // not allocated through the descriptor.
    if ((parm->flags & kGoScriptPackedData) != 0)
        Mem_GlobalFree(parm->data);
    else
        goScriptDesc::FreeData(&parm->desc, parm->data);
    parm->data = nullptr;
    parm->dataSize = 0;
}

// Objects

goScript* goScript::Create(const goScriptDesc* classDesc, void* objectInstance) {
    goScriptParm parm{};
    SetCodeHeader(&parm);
    parm.desc = classDesc != nullptr ? *classDesc : goScriptDesc_Default;
    CopyTag(parm.tag, "goScript::Create");
    parm.capacity = kGoScriptCapacity;
    parm.firstNode = -1;
    parm.dataAlign = 16;
    parm.dataType = -1;
    // The callback runs before the instance is stored, so it finds a null instance in the parm.
    if (parm.desc.onInitParm != nullptr) parm.desc.onInitParm(&parm);
    parm.instance = objectInstance;
    svrServerBase* server = svrGetServer(kGoScriptServerId);
    svrClient* made = server != nullptr ? server->Create(&parm, nullptr) : nullptr;
    if (made == nullptr) {
        goScriptParm::ReleaseData(&parm);
        return nullptr;
    }
    auto* object = static_cast<goScript*>(made);
    // Cleared so that Parm() cannot lead later calls to this frame's parm once the function has
    // returned.
    object->parameters = nullptr; // the parm is this frame's
    // Data that onInitParm gave and the object did not copy stays the object's: freeing it
    // here would leave the object pointing at a freed block.
    if (goScriptParm::OwnsData(&parm) && object->data == parm.data &&
        (object->flags & kGoScriptOwnsData) == 0)
        object->flags |= kGoScriptOwnsData;
    else
        goScriptParm::ReleaseData(&parm);
    return object;
}

goScript::goScript(const goScriptParm* parm, goGameObject* ownerObject)
    : goClient(parm, ownerObject), desc(parm->desc), instance(parm->instance), value16(parm->value16),
      firstNode(parm->firstNode), nodeCount(parm->nodeCount), flags(parm->flags) {
    // Until a copy is made below, the object points at the parm's own data.
    data = parm->dataSize != 0 ? parm->data : nullptr;
    dataSize = data != nullptr ? parm->dataSize : 0;
    if ((parm->flags & kGoScriptNoUpdates) == 0) flags |= kGoScriptUpdatesEnabled;
    SetId(Guid{parm->id[0], parm->id[1], parm->id[2], parm->id[3]});
    // Set around the data setup and the callbacks, so code called from here can tell that the
    // object is not finished.
    flags |= kGoScriptConstructing;
    // A node range binds an animator to the data, so the object needs a block of its own and the
    // parm's stays as the source.
    if (nodeCount != 0) flags |= kGoScriptOwnsData;
    if ((flags & kGoScriptOwnsData) != 0) {
        data =
            dataSize != 0 ? goScriptDesc::AllocData(&desc, parm->data, dataSize, parm->dataAlign) : nullptr;
        // The flag has to go with the block, or the destructor would treat the missing copy as
        // owned.
        if (data == nullptr) {
            dataSize = 0;
            flags &= static_cast<uint16_t>(~kGoScriptOwnsData);
        } else {
            // AllocData takes a pool's block only from that pool.
            dataFrom = desc.dataPool != nullptr ? static_cast<void*>(desc.dataPool) : goScript_DataFromHeap();
        }
    }
    // A first node of -1 means no range. Without an animation client on the owner the data is kept
    // but not bound.
    if (nodeCount != 0 && data != nullptr && firstNode >= 0) {
        if (void* tree = OwnerAnimationTree(ownerObject))
            (void)goGameObject_BindDataAnimatorRange(tree, static_cast<uint32_t>(firstNode), nodeCount, data,
                                                     nullptr, parm->data, static_cast<uint32_t>(dataSize));
    }
    // onCreate replaces the first update: onUpdate runs here only for a class without onCreate,
    // and only when the parm asks for it and updates are enabled.
    if (desc.onCreate != nullptr)
        desc.onCreate(this);
    else if ((flags & kGoScriptUpdatesEnabled) != 0 && (parm->flags & kGoScriptUpdateAtCreate) != 0 &&
             desc.onUpdate != nullptr)
        desc.onUpdate(this);
    flags &= static_cast<uint16_t>(~kGoScriptConstructing);
}

void* goScript_DataFromHeap() {
    // Only the address matters. It marks data from the global heap in dataFrom, apart from null
    // and from a real pool.
    static char heap;
    return &heap;
}

goScript::~goScript() {
    // Called first, while the data and the instance can still be used.
    if (desc.onDestroy != nullptr) desc.onDestroy(this);
    if ((flags & kGoScriptOwnsData) != 0) {
        // Texts an override wrote into the copy are the owned-string registry's.
        if (data != nullptr) (void)Field_ReleaseOwnedStrings(data, dataSize);
        // Null is left for data taken over in Create, whose origin was not noted; FreeData then
        // works it out from the class's pool.
        if (dataFrom == nullptr)
            goScriptDesc::FreeData(&desc, data);
        else if (dataFrom != goScript_DataFromHeap())
            Mem_PoolFree(static_cast<MemPool*>(dataFrom), data);
        else
            Mem_GlobalFree(data);
    }
    data = nullptr;
    dataSize = 0;
}

bool goScript::CreateData(const dc::ValueRecord& record) {
    const goScriptParm* parm = Parm();
    // The first override gives the object a private copy, so the parm's data, which other objects
    // may share, is not written. Later overrides build on that copy. If no block can be had, the
    // object goes on with the shared data and the answer is false.
    if ((flags & kGoScriptOwnsData) == 0) {
        const void* source = parm != nullptr && parm->data != nullptr ? parm->data : data;
        void* copy = dataSize != 0 ? goScriptDesc::AllocData(&desc, source, dataSize,
                                                             parm != nullptr ? parm->dataAlign : 16)
                                   : nullptr;
        if (copy == nullptr) return false;
        data = copy;
        dataFrom = desc.dataPool != nullptr ? static_cast<void*>(desc.dataPool) : goScript_DataFromHeap();
        flags |= kGoScriptOwnsData;
    }
    // Without a parm, or with data that was not unpacked from a typed record, the type is -1 and
    // nothing is applied, although the private copy has been made by then.
    const int32_t type = parm != nullptr ? parm->dataType : -1;
    const bool changed = g_scriptDataApply != nullptr && type >= 0 &&
                         g_scriptDataApply(type, data, static_cast<uint32_t>(dataSize), record);
    if (changed && desc.onDataChanged != nullptr) desc.onDataChanged(this);
    return changed;
}

void goScript::RefreshData() {
    const goScriptParm* parm = Parm();
    if ((flags & kGoScriptOwnsData) == 0 || data == nullptr || parm == nullptr || parm->data == nullptr)
        return;
    // Overwrites the private copy with the parm's data, undoing overrides. The smaller of the two
    // sizes bounds the copy; an object that still shares the data returned above, having nothing
    // to restore.
    std::memcpy(data, parm->data, std::min<uint64_t>(dataSize, parm->dataSize));
}

void goScript_SetDataApply(goScriptDataApply apply) {
    g_scriptDataApply = apply;
}

goScriptDataApply goScript_DataApply() {
    return g_scriptDataApply;
}

svrContextBase* goScript_GetOwnerContext(const goScript* object) {
    auto* server = static_cast<svrMultiContext*>(svrGetServer(kGoScriptServerId));
    svrContextBase* context = server != nullptr ? server->ContextAtSlot(object->ownerIndex) : nullptr;
    // The answer is the package that owns the context, not the context itself.
    return context != nullptr ? context->ownerPackage : nullptr;
}

int32_t goScript_CallOnActivate(goScript* object, svrClient* client, uintptr_t a, uintptr_t b) {
    // The result says whether the class has the callback, not what the callback did.
    if (object->desc.onActivate == nullptr) return 0;
    object->desc.onActivate(object, client, a, b);
    return 1;
}

int32_t goScript_CallOnDeactivate(goScript* object, svrClient* client, uintptr_t a, uintptr_t b) {
    if (object->desc.onDeactivate == nullptr) return 0;
    object->desc.onDeactivate(object, client, a, b);
    return 1;
}

void goScriptClient_RefillData(goClient* scriptClient) {
    // The server id is what makes the cast valid: clients of other servers are left alone.
    if (scriptClient != nullptr && scriptClient->ServerId() == kGoScriptServerId)
        static_cast<goScript*>(scriptClient)->RefreshData();
}

void goScriptClient_Reset(goClient* scriptClient) {
    (void)scriptClient; // a class descriptor holds no reset callback
}

// Scratch

namespace script_detail {
constinit std::atomic<goScriptScratch*> g_scriptScratch{nullptr};
} // namespace script_detail

void goScript_SetScratchRegion(goScriptScratch* region) {
    // The release store pairs with the acquire load in goScript_GetScratchRegion: a thread that
    // sees the pointer also sees what was written to the region before it was set.
    script_detail::g_scriptScratch.store(region, std::memory_order_release);
}

goScriptScratch* goScript_GetScratchRegion() {
    return script_detail::g_scriptScratch.load(std::memory_order_acquire);
}

// Arrows

NamedPoolType* Arrow_s_kind = nullptr;

void* Arrow_Alloc(wadContext* package) {
    // Until the pool type is set there is nothing to allocate from, and Arrow_IsPooled answers
    // false for every block.
    if (Arrow_s_kind == nullptr) return nullptr;
    return ClassPool_Alloc(Arrow_s_kind, package);
}

bool Arrow_IsPooled(const void* block) {
    if (block == nullptr || Arrow_s_kind == nullptr) return false;
    // The heap that holds the block leads to the one pool it could belong to, and that pool then
    // confirms it.
    const MemPool* pool = ClassPool_FindPool(Arrow_s_kind, Mem_FindHeap(block));
    return pool != nullptr && Mem_PoolOwns(pool, block);
}

void Arrow_Free(void* block) {
    // Returns memory only; the arrow's destructor has to have run, as ArrowDestroy does.
    ClassPool_Free(Arrow_s_kind, block);
}

void Arrow_FreeInContext(void* block, wadContext* package) {
    ClassPool_FreeIn(Arrow_s_kind, block, package);
}

ArrowCastRecord* Arrow_TakeCastRecord() {
    // The record lies in scratch memory and is not freed by the arrow, which just borrows the
    // pointer.
    void* block = goScript_ScratchAlloc(sizeof(ArrowCastRecord));
    if (block == nullptr) return nullptr;
    auto* cast = new (block) ArrowCastRecord{};
    cast->fraction = 1.0f;
    cast->hit = -1;
    cast->mark = 255;
    return cast;
}

namespace {

void ArrowPrepare(goScript* object) {
    // Replaces the record on each run; it becomes null when no scratch block is to be had.
    if (auto* arrow = static_cast<Arrow*>(object->instance)) arrow->castRecord = Arrow_TakeCastRecord();
}

void ArrowUpdate(goScript* object) {
    if (auto* arrow = static_cast<Arrow*>(object->instance)) Arrow_Update(arrow, object);
}

void ArrowDestroy(goScript* object) {
    auto* arrow = static_cast<Arrow*>(object->instance);
    if (arrow == nullptr) return;
    // The arrow has to go back where it came from: the class's instance pool if one is set, else
    // the arrow pools, else the global heap. The pools take raw memory, so the destructor is
    // called by hand before the first two.
    if (MemPool* pool = object->desc.instancePool) {
        arrow->~Arrow();
        Mem_PoolFree(pool, arrow);
    } else if (Arrow_IsPooled(arrow)) {
        arrow->~Arrow();
        Arrow_Free(arrow);
    } else {
        delete arrow; // made outside the pools (a test's own arrow)
    }
    // The other arrow callbacks test this pointer, so none of them can reach the freed arrow.
    object->instance = nullptr;
}

} // namespace

goScript* Arrow_CreateScriptObject(Arrow* arrow) {
    // A local descriptor is enough because Create copies it into its parm.
    goScriptDesc desc{};
    desc.name = "odbArrow";
    desc.onUpdateJob = &ArrowPrepare;
    desc.onUpdate = &ArrowUpdate;
    desc.onDestroy = &ArrowDestroy;
    goScript* object = goScript::Create(&desc, arrow);
    // On failure the arrow still belongs to the caller. On success the script object owns it, and
    // ArrowDestroy frees it.
    if (object == nullptr) return nullptr;
    if (svrServerBase* server = svrGetServer(object->ServerId())) server->Activate(object);
    return object;
}
