// The parm of a data-component client, from the package's client record.
#include "resources/dc/dc_client.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_zone.h"
#include "core/reflection/field_access.h"
#include "core/reflection/pointer_slots.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/tagged_mat44.h"
#include "resources/name_registry.h"
#include "resources/seams.h"
#include "resources/wad_chunk.h"
#include "resources/wad_client_record.h"
#include "resources/wad_context.h"
#include "resources/wad_load_journal.h"
#include "resources/wad_lookup.h"

#include <algorithm>
#include <cstring>

namespace dc {

namespace {

/// A GUID value is a GUID text, or a dotted path of them; longer values are refused.
constexpr uint32_t kGuidValueMax = kGuidListCapacity * (kGuidTextLength + 1);

} // namespace

char* CopyClientName(const char* chunkName) {
    const size_t length = strnlen(chunkName, sizeof(WadChunkHeader::name) - 1);
    const char* underscore = static_cast<const char*>(std::memchr(chunkName, '_', length));
    const char* from = underscore != nullptr ? underscore + 1 : chunkName;
    const size_t size = length - static_cast<size_t>(from - chunkName);
    auto* copy = static_cast<char*>(Mem_GlobalAlloc(size + 1, 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, from, size);
    copy[size] = '\0';
    return copy;
}

namespace {

// Finds "DCClientGUID" in the current registry, the current package and its dependencies,
// then the permanent registry; the registry it was found in gets it removed.
void TakeClientGuid(Guid* guid, const char* client) {
    const uint64_t hash = StringHash64NoCase(kClientGuidValueName);
    NameRegistry* holder = nullptr;
    const void* value = nullptr;
    if (NameRegistry* current = NameRegistry_Current()) {
        value = current->FindData(hash);
        if (current->lookupFailed == 0) holder = current;
    }
    if (holder == nullptr) {
        wadContext* wad = wadCurrentContext();
        wadContext* owner = nullptr;
        value = wad != nullptr
                    ? wadContext::LookupInTree(wad, hash, &owner,
                                               kWadLookupPermanent | kWadLookupDependencies | kWadLookupData)
                    : nullptr;
        // A permanent value is credited to the package whose heap holds it; it is removed
        // from the registry that holds it.
        if (owner != nullptr && owner->registry != nullptr && owner->registry->data.Find(hash) != nullptr)
            holder = owner->registry;
        else if (NameRegistry* permanent = NameRegistry_GetPermanent();
                 permanent != nullptr && permanent->data.Find(hash) != nullptr)
            holder = permanent;
    }
    if (holder == nullptr) return;
    if (!WadJournal_Unregister(holder, hash)) holder->RemoveHash(hash);
    if (value == nullptr) return;

    // A sized blob: {u32 length, the text}. The same name may hold a plain or heap blob,
    // whose first word is no length: the block the value lies in bounds what is read.
    const uint64_t held = Mem_GetAllocSize(value);
    if (held != 0 && held < 4) {
        tb::DebugPrintf("dc::InitClientParm: '%s': the %s value is not a sized text; no GUID\n", client,
                        kClientGuidValueName);
        return;
    }
    uint32_t length;
    std::memcpy(&length, value, sizeof length);
    const char* text = static_cast<const char*>(value) + 4;
    if (length > kGuidValueMax) {
        tb::DebugPrintf("dc::InitClientParm: '%s': the %s value has %u characters; no GUID\n", client,
                        kClientGuidValueName, length);
        return;
    }
    if (held != 0 && length > held - 4) {
        tb::DebugPrintf(
            "dc::InitClientParm: '%s': the %s value announces %u characters past its block; no GUID\n",
            client, kClientGuidValueName, length);
        return;
    }
    const char* tail = text;
    for (uint32_t i = 0; i < length && text[i] != '\0'; ++i)
        if (text[i] == '.') tail = text + i + 1;
    const size_t tailLength = strnlen(tail, length - static_cast<size_t>(tail - text));
    char buffer[kGuidTextSize];
    Guid parsed{};
    if (tailLength == kGuidTextLength) {
        std::memcpy(buffer, tail, kGuidTextLength);
        buffer[kGuidTextLength] = '\0';
        if (Guid_FromString(&parsed, buffer)) {
            *guid = parsed;
            return;
        }
    }
    tb::DebugPrintf("dc::InitClientParm: '%s': the %s value does not end in a GUID; no GUID\n", client,
                    kClientGuidValueName);
}

void Clear(ClientBase::ClientParmBase* parm) {
    parm->localTransform = nullptr;
    parm->animChannelCount = 0;
    parm->auxIndex = 0;
    parm->animChannelFirst = 0;
    parm->name = nullptr;
    parm->dataTable = nullptr;
    parm->guid = Guid{};
    parm->typeIndex = 0;
    parm->defaultLength = 0;
    parm->dataSize = 0;
    parm->dataAlign = 4;
    parm->linkCount = 0;
    parm->defaultData = nullptr;
}

// The fixup offsets in ascending order (null when there are none or no memory).
uint32_t* SortedFixups(const WadClientRecordView& view) {
    if (view.fixupCount == 0) return nullptr;
    auto* offsets = static_cast<uint32_t*>(Mem_GlobalAlloc(sizeof(uint32_t) * view.fixupCount, 4));
    if (offsets == nullptr) return nullptr;
    for (uint32_t i = 0; i < view.fixupCount; ++i) offsets[i] = view.Fixup(i);
    std::sort(offsets, offsets + view.fixupCount);
    return offsets;
}

// Fixup slots are 8-byte pointers: a slot named twice is one pointer, but two slots that
// share only some bytes would each break the other. Null when they are apart.
const char* FixupSlotsProblem(const uint32_t* sorted, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t gap = sorted[i] - sorted[i - 1];
        if (gap != 0 && gap < 8) return "pointer fixups overlap";
    }
    return nullptr;
}

uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

} // namespace

bool InitClientParm(ClientBase::ClientParmBase* parm, const WadChunkHeader* header,
                    const svrClientType* record) {
    Clear(parm);
    parm->reserved32 = 0;
    parm->reserved64 = 0;
    parm->children = nullptr;
    char name[sizeof(WadChunkHeader::name)];
    std::memcpy(name, header->name, sizeof name);
    name[sizeof name - 1] = '\0';
    const SchemaTables* tables = Reflection_Tables();
    const uint32_t typeCount = tables != nullptr ? static_cast<uint32_t>(tables->typeCount) : 0;
    WadClientRecordView view{};
    const char* reason = "no record";
    if (record == nullptr || !WadClientRecord_Parse(record, header->length, typeCount, &view, &reason)) {
        parm->typeWord = (record != nullptr ? record->typeWord : 0) | kSvrDataComponentBit;
        tb::DebugPrintf("dc::InitClientParm: '%s': %s\n", name, reason);
        return false;
    }
    // Every pointer fixup must land inside the default data (its end included).
    for (uint32_t i = 0; i < view.fixupCount; ++i) {
        uint64_t stored;
        std::memcpy(&stored, view.defaults + view.Fixup(i), sizeof stored);
        if (stored > view.defaultLength) {
            parm->typeWord = view.identity | kSvrDataComponentBit;
            tb::DebugPrintf("dc::InitClientParm: '%s': pointer fixup %u points outside the default data\n",
                            name, i);
            return false;
        }
    }
    uint32_t* fixups = SortedFixups(view);
    if (view.fixupCount != 0 && fixups == nullptr) {
        parm->typeWord = view.identity | kSvrDataComponentBit;
        tb::DebugPrintf("dc::InitClientParm: '%s': no memory to check the pointer fixups\n", name);
        return false;
    }
    if (const char* problem = FixupSlotsProblem(fixups, view.fixupCount)) {
        Mem_GlobalFree(fixups);
        parm->typeWord = view.identity | kSvrDataComponentBit;
        tb::DebugPrintf("dc::InitClientParm: '%s': %s\n", name, problem);
        return false;
    }

    // An instance holds its type and no more: a larger announced size would make copies and
    // resets of more than the type holds, and tables of whatever size the record asks for.
    const uint64_t typeSize = tables->types[view.typeIndex].size;
    if (view.dataSize > typeSize) {
        tb::DebugPrintf(
            "dc::InitClientParm: '%s': data size %u is above the type's %llu; the type's is used\n", name,
            view.dataSize, static_cast<unsigned long long>(typeSize));
        view.dataSize = static_cast<uint32_t>(typeSize);
    }

    parm->typeWord = view.identity | kSvrDataComponentBit;
    parm->animChannelCount = view.animChannelCount;
    parm->auxIndex = view.auxIndex;
    parm->animChannelFirst = view.animChannelFirst;
    parm->localTransform = TaggedMat44_PackFloats(view.transform);
    parm->name = CopyClientName(name);
    TakeClientGuid(&parm->guid, name);

    // The link table, padded so that the default data keeps its alignment, then the default
    // data, zero-filled up to dataSize so that a reset never reads past it, and up to the
    // type's size, since code of the type reads a whole instance whatever the record announced.
    // A record that announces less alignment than its type gets its type's: code reads the
    // default data as the type.
    uint32_t align = view.dataAlign;
    const uint64_t typeAlign = tables->types[view.typeIndex].alignment;
    if (typeAlign > align && (typeAlign & (typeAlign - 1)) == 0 && typeAlign <= kWadClientRecordMaxAlign)
        align = static_cast<uint32_t>(typeAlign);
    const uint32_t linkBytes = AlignUp(4u * view.linkCount, align);
    uint32_t dataBytes = view.defaultLength > view.dataSize ? view.defaultLength : view.dataSize;
    if (typeSize > dataBytes) dataBytes = static_cast<uint32_t>(typeSize);
    auto* table = static_cast<uint8_t*>(Mem_GlobalAlloc(uint64_t(linkBytes) + dataBytes, align));
    if (table == nullptr) {
        Mem_GlobalFree(fixups);
        tb::DebugPrintf("dc::InitClientParm: '%s': no memory for %u bytes of data\n", name,
                        linkBytes + dataBytes);
        ReleaseClientParm(parm);
        return false;
    }
    std::memset(table, 0, uint64_t(linkBytes) + dataBytes);
    std::memcpy(table, view.links, 4u * view.linkCount);
    uint8_t* defaults = table + linkBytes;
    std::memcpy(defaults, view.defaults, view.defaultLength);
    for (uint32_t i = 0; i < view.fixupCount; ++i) {
        uint64_t stored;
        std::memcpy(&stored, view.defaults + view.Fixup(i), sizeof stored); // as checked
        const uint64_t address = reinterpret_cast<uintptr_t>(defaults) + stored;
        std::memcpy(defaults + view.Fixup(i), &address, sizeof address);
    }
    // The pointer slots no fixup made into an address held raw bytes from the file.
    const PointerSlotReport scan = Reflection_ClearUncoveredPointers(
        {static_cast<int32_t>(view.typeIndex), defaults, dataBytes, view.defaultLength, fixups,
         view.fixupCount, view.links, view.linkCount, false, false});
    Mem_GlobalFree(fixups);
    if (scan.cleared != 0) {
        const char* typeName = tables->types[view.typeIndex].name;
        tb::DebugPrintf("dc::InitClientParm: '%s': type '%s' field '%s' at offset %llu %s; %u slot(s) set to "
                        "null\n",
                        name, typeName != nullptr ? typeName : "", scan.field,
                        static_cast<unsigned long long>(scan.offset), scan.reason, scan.cleared);
    }
    parm->dataTable = table;
    parm->typeIndex = view.typeIndex;
    parm->defaultLength = view.defaultLength;
    parm->dataSize = view.dataSize;
    parm->dataAlign = align;
    parm->linkCount = view.linkCount;
    parm->defaultData = defaults;
    return true;
}

bool InitTypeParm(ClientBase::ClientParmBase* parm, uint32_t identity, const char* name, void* dataTable,
                  int32_t typeIndex) {
    Clear(parm);
    parm->typeWord = identity | kSvrDataComponentBit;
    parm->reserved32 = 0;
    parm->reserved64 = 0;
    parm->children = nullptr;
    const SchemaTables* tables = Reflection_Tables();
    if (tables == nullptr || typeIndex < 0 || typeIndex >= tables->typeCount) {
        tb::DebugPrintf("dc::InitTypeParm: '%s': no type %d\n", name != nullptr ? name : "", typeIndex);
        return false;
    }
    const TypeDesc& type = tables->types[typeIndex];
    parm->animChannelFirst = 0xFFFF;
    parm->auxIndex = 0xFFFF;
    parm->name = const_cast<char*>(name);
    parm->dataTable = static_cast<uint8_t*>(dataTable);
    parm->defaultData = dataTable;
    parm->typeIndex = static_cast<uint32_t>(typeIndex);
    parm->defaultLength = static_cast<uint32_t>(type.size);
    parm->dataSize = static_cast<uint32_t>(type.size);
    parm->dataAlign = type.alignment < 4 ? 4u : static_cast<uint32_t>(type.alignment);
    return true;
}

void ReleaseClientParm(ClientBase::ClientParmBase* parm) {
    TaggedMat44_Free(parm->localTransform);
    parm->localTransform = nullptr;
    Mem_GlobalFree(parm->name);
    Mem_GlobalFree(parm->dataTable);
    parm->name = nullptr;
    parm->dataTable = nullptr;
    parm->defaultData = nullptr;
    parm->linkCount = 0;
    parm->defaultLength = 0;
    parm->dataSize = 0;
}

} // namespace dc
