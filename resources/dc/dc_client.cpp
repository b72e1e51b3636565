// The data-component client base: name, id and links of a client, and its data copy.
#include "resources/dc/dc_client.h"

#include "core/memory/global_operators.h"
#include "core/reflection/owned_strings.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "resources/seams.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"

#include <cstring>

namespace dc {

namespace {

ValueRecord NamedRecord(const char* name) {
    ValueRecord record{};
    record.nameHash = StringHash64NoCase(name);
    return record;
}

// The GUID text a link names: the link field's u32 offset into the default data, with the
// text's terminator inside it. Null when it does not fit.
const char* LinkText(const ClientBase::ClientParmBase* parm, uint32_t link) {
    uint32_t field;
    std::memcpy(&field, parm->dataTable + 4u * link, sizeof field);
    if (uint64_t(field) + 4 > parm->defaultLength) return nullptr;
    const auto* defaults = static_cast<const uint8_t*>(parm->defaultData);
    uint32_t textOffset;
    std::memcpy(&textOffset, defaults + field, sizeof textOffset);
    if (textOffset >= parm->defaultLength) return nullptr;
    const void* end = std::memchr(defaults + textOffset, '\0', parm->defaultLength - textOffset);
    return end != nullptr ? reinterpret_cast<const char*>(defaults + textOffset) : nullptr;
}

// The size of a client's own copy: writes stay inside dataSize, but code of the type reads a
// whole instance, so a data size below the type's gets a copy of the type's size.
uint64_t OwnCopySize(const ClientBase::ClientParmBase* parm) {
    uint64_t size = parm->dataSize != 0 ? parm->dataSize : 1;
    const SchemaTables* tables = Reflection_Tables();
    if (tables != nullptr && parm->typeIndex < static_cast<uint32_t>(tables->typeCount) &&
        tables->types[parm->typeIndex].size > size)
        size = tables->types[parm->typeIndex].size;
    return size;
}

bool PackageStillLoaded(const wadContext* wad) {
    wadServer* wads = wadServer_Get();
    return wads != nullptr && wads->Holds(wad);
}

} // namespace

ValueRecord ValueRecordOf(const char* name, int32_t integer) {
    ValueRecord record = NamedRecord(name);
    record.value.integer = integer;
    return record;
}

ValueRecord ValueRecordOf(const char* name, float number) {
    ValueRecord record = NamedRecord(name);
    record.value.number = number;
    return record;
}

TextValueRecord TextValueRecordOf(const char* name, const char* text) {
    TextValueRecord value{};
    value.record = NamedRecord(name);
    if (text != nullptr) {
        // The text runs on from the record's value into the room behind it.
        constexpr size_t kRoom = sizeof(TextValueRecord) - offsetof(ValueRecord, value) - 1;
        const size_t length = strnlen(text, kRoom);
        auto* bytes = reinterpret_cast<unsigned char*>(&value) + offsetof(ValueRecord, value);
        std::memcpy(bytes, text, length);
    }
    return value;
}

ValueRecord ValueRecordOfByte(const char* name, uint8_t byte) {
    ValueRecord record = NamedRecord(name);
    record.value.byte = byte;
    return record;
}

ClientBase::ClientBase(const ClientParmBase* clientParm, goGameObject* owner)
    : goAttachmentClient(clientParm, owner), parm(clientParm), name(clientParm->name) {
    SetId(clientParm->guid);
    if (clientParm->linkCount == 0 || clientParm->dataTable == nullptr) return;
    links = static_cast<void**>(Mem_GlobalAlloc(sizeof(void*) * clientParm->linkCount, alignof(void*)));
    if (links == nullptr) {
        tb::DebugPrintf("dc::ClientBase: '%s': no memory for %u links; they stay unresolved\n",
                        name != nullptr ? name : "", clientParm->linkCount);
        return;
    }
    wadContext* wad = wadCurrentContext();
    for (uint32_t i = 0; i < clientParm->linkCount; ++i) {
        links[i] = nullptr;
        const char* text = LinkText(clientParm, i);
        if (text == nullptr) {
            tb::DebugPrintf("dc::ClientBase: '%s': link %u names no text inside the default data\n",
                            name != nullptr ? name : "", i);
            continue;
        }
        if (std::strcmp(text, kNoLinkText) == 0) continue;
        if (wad == nullptr) {
            tb::DebugPrintf("dc::ClientBase: '%s': no current package to resolve link %u\n",
                            name != nullptr ? name : "", i);
            continue;
        }
        if (wad->TrackClient(this, text, nullptr, &links[i], true)) linkPackage = wad;
    }
}

ClientBase::~ClientBase() {
    if (links == nullptr) return;
    // A package that goes as a whole takes its pending references with it.
    if (linkPackage != nullptr && PackageStillLoaded(linkPackage)) {
        if (!linkPackage->GoesAsAWhole()) {
            for (uint32_t i = 0; i < parm->linkCount; ++i)
                while (linkPackage->TrackClient(this, nullptr, nullptr, &links[i], false)) {
                }
        }
    }
    Mem_GlobalFree(links);
    links = nullptr;
}

void ClientBase::CopyDefaultData(void* destination) {
    if (destination != nullptr && parm->defaultData != nullptr)
        std::memcpy(destination, GetDefaultData(), parm->dataSize);
}

bool ClientBase::BindDataAnimators(goGameObject* owner) {
    return dcClient_BindDataAnimators(owner, parm->animChannelFirst, parm->animChannelCount, GetData(),
                                      parm->dataSize);
}

void* ClientBase::MakeOwnCopy() {
    const uint64_t size = OwnCopySize(parm); // zero past the data
    void* copy = Mem_GlobalAlloc(size, parm->dataAlign);
    if (copy == nullptr) {
        tb::DebugPrintf("dc::Client: '%s': no memory for a copy of %llu bytes\n", name != nullptr ? name : "",
                        static_cast<unsigned long long>(size));
        return nullptr;
    }
    std::memset(copy, 0, size);
    CopyDefaultData(copy);
    return copy;
}

void ClientBase::FreeOwnCopy(void* copy) {
    if (copy == nullptr) return;
    // String fields of the copy own their texts, also those past dataSize that a handle wrote.
    Field_ReleaseOwnedStrings(copy, OwnCopySize(parm));
    Mem_GlobalFree(copy);
}

} // namespace dc
