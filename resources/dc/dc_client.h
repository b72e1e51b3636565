// Data-component clients: clients whose state is one instance of a schema type, with default
// values from the package. The parm (ClientBase::ClientParmBase) is built from the package's
// client record by dc::InitClientParm; dc::Client<T> reads the package's default data in
// place until its first write (CreateData), which gives it a private copy. A data-component
// client is a game-object attachment client: placed under its owner by the parm's transform.
// Links to other clients are GUID texts in the default data; the package fills the link slots
// when it resolves them. Main thread (or the loader's fiber).
//
//   svrClientParm* MyContext::CreateClientParm(const void* header, const svrClientType* record) {
//       auto* parm = new (Mem_GlobalAlloc(sizeof(dc::ClientBase::ClientParmBase), 16))
//           dc::ClientBase::ClientParmBase;
//       return dc::InitClientParm(parm, static_cast<const WadChunkHeader*>(header), record) ? parm : nullptr;
//   }
//   auto* camera = new dc::Client<dc::tCamera>(parm, owner);
//   camera->CreateData(dc::ValueRecordOf("FieldOfView", 60.0f));
#pragma once

#include "core/text/guid.h"
#include "framework/schema/schema.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_client.h"
#include "gameobjects/go_client.h"

#include <cstdint>

class wadContext;
struct WadChunkHeader;

namespace dc {

/// A value to set by name: four 64-bit words, the second the case-insensitive name hash of the
/// field or flag, the value stored in place from the fourth word on (a byte for flags and
/// bits, a 32-bit integer, a 32-bit float, or the characters of a NUL-terminated text).
struct ValueRecord {
    uint64_t unused0;
    uint64_t nameHash;
    uint64_t unused2;
    union {
        uint8_t byte;
        int32_t integer;
        float number;
        char text[8]; // may run on past the record; the caller terminates it
    } value;
};
static_assert(sizeof(ValueRecord) == 32);

/// A value record with room for a text of up to 127 characters.
struct TextValueRecord {
    ValueRecord record;
    char more[120];
};

/// Value records for callers and tests.
ValueRecord ValueRecordOf(const char* name, int32_t integer);
TextValueRecord TextValueRecordOf(const char* name, const char* text);
ValueRecord ValueRecordOf(const char* name, float number);
ValueRecord ValueRecordOfByte(const char* name, uint8_t byte);

/// The link text that names no client.
constexpr const char kNoLinkText[] = "0-0-0-0-0";
/// The registry value that gives the next data-component client its GUID.
constexpr const char kClientGuidValueName[] = "DCClientGUID";

class ClientBase : public goAttachmentClient {
public:
    /// The parm of a data-component client: the attachment client's (placement, joint word)
    /// and the data's.
    struct ClientParmBase : goAttachmentClientParm {
        char* name = nullptr;         // the chunk name after its first '_'
        uint8_t* dataTable = nullptr; // link offsets, then the default data
        Guid guid{};                  // zero when the package gives none
        uint32_t typeIndex = 0;
        uint32_t defaultLength = 0;
        uint32_t dataSize = 0;
        uint32_t dataAlign = 4;
        uint16_t linkCount = 0;
        void* defaultData = nullptr; // inside dataTable; dataSize bytes at least
    };

    /// Places the client under its owner, takes name and id from the parm and registers every
    /// link (other than "0-0-0-0-0") with the current package for resolution; the slots start null.
    ClientBase(const ClientParmBase* parm, goGameObject* owner);
    /// Withdraws the link slots from the package's pending references (unless the package is
    /// unloading as a whole) and frees them.
    virtual ~ClientBase();
    ClientBase(const ClientBase&) = delete;
    ClientBase& operator=(const ClientBase&) = delete;

    // The game-object client's slots (the type and the id path are the base's).
    void* GetData() override = 0;
    bool HasData() override = 0;
    const void* GetDefaultData() override { return parm->defaultData; }
    bool OwnsAddress(const void* address) override = 0;
    bool CreateData(const ValueRecord& record) override = 0;
    void SetData(void* address) override = 0;
    /// Copies dataSize bytes of the default data to `destination`.
    void CopyDefaultData(void* destination) override;

    /// Sets one field or flag of `data` (an instance of the type) by the record's name hash.
    /// False, with the data unchanged, for a name that matches nothing, a zero flag mask or an
    /// unsupported field type.
    static bool ApplyTypeData(int32_t typeIndex, void* data, const ValueRecord& record);
    /// As ApplyTypeData, writing nothing that would reach past `dataSize` bytes of data.
    static bool ApplyTypeDataBounded(int32_t typeIndex, void* data, uint32_t dataSize,
                                     const ValueRecord& record);
    /// As ApplyTypeDataBounded for a script object's typed data, whose class reads a reference
    /// (name-hash) field as the address of the name it refers to: such a field is refused
    /// (logged) rather than given a hash that would be followed as a pointer.
    static bool ApplyScriptTypeData(int32_t typeIndex, void* data, uint32_t dataSize,
                                    const ValueRecord& record);
    /// Binds the owner's data animators to the client's data; true when any were bound.
    bool BindDataAnimators(goGameObject* owner);
    /// The client that link `index` resolved to; null while unresolved, past the parm's link
    /// count, or when the links have no array (no memory, or none to make).
    void* ResolvedLink(uint32_t index) const {
        return links != nullptr && index < parm->linkCount ? links[index] : nullptr;
    }

    const ClientParmBase* parm;
    const char* name;
    void** links = nullptr;
    wadContext* linkPackage = nullptr; // where the links were registered
    uint8_t boundToAnimators = 0;

protected:
    /// The first write's private copy of the default data (dataSize bytes, dataAlign), or null.
    void* MakeOwnCopy();
    void FreeOwnCopy(void* copy);
};

/// The client class of one schema type. `TypeIndex` is T's number in the type table.
template <class T, int32_t TypeIndex = TypeNumberOf<T>::value> class Client : public ClientBase {
public:
    Client(const ClientParmBase* parm, goGameObject* owner)
        : ClientBase(parm, owner), data(static_cast<T*>(parm->defaultData)) {
        if (owner != nullptr) boundToAnimators = BindDataAnimators(owner) ? 1 : 0;
    }
    ~Client() override {
        if (ownsData != 0) FreeOwnCopy(data);
        data = static_cast<T*>(parm->defaultData);
        ownsData = 0;
    }

    void* GetData() override { return data; }
    bool HasData() override { return ownsData != 0 || boundToAnimators != 0; }
    /// Strictly above the start of the data and inside it, while the client has data.
    bool OwnsAddress(const void* address) override {
        const auto* at = static_cast<const uint8_t*>(address);
        const auto* start = reinterpret_cast<const uint8_t*>(data);
        return at > start && at < start + parm->dataSize && HasData();
    }
    bool CreateData(const ValueRecord& record) override {
        if (ownsData == 0) {
            void* copy = MakeOwnCopy();
            if (copy == nullptr) return false;
            data = static_cast<T*>(copy);
            ownsData = 1;
        }
        return ApplyTypeDataBounded(TypeIndex, data, parm->dataSize, record);
    }
    void SetData(void* address) override { data = static_cast<T*>(address); }

    T* data;
    uint8_t ownsData = 0;
};

/// Fills a parm from a package client record (header->length bytes). False, logged, with the
/// parm left empty (no data, no links), when the record does not hold what it announces.
/// Sets defaultData too.
bool InitClientParm(ClientBase::ClientParmBase* parm, const WadChunkHeader* header,
                    const svrClientType* record);
/// A parm for a type without package data: the type's size and alignment, no links, a zero
/// GUID; `dataTable` is the caller's (at least the type's size). False for an unknown type.
bool InitTypeParm(ClientBase::ClientParmBase* parm, uint32_t identity, const char* name, void* dataTable,
                  int32_t typeIndex);
/// A client's name: the chunk name (at most 71 characters) after its first underscore, the whole
/// name when it has none, copied into the current heap (Mem_GlobalFree frees it). Null without
/// memory.
char* CopyClientName(const char* chunkName);
/// Frees what InitClientParm allocated (name and data table); not for InitTypeParm parms,
/// whose name and data table are the caller's.
void ReleaseClientParm(ClientBase::ClientParmBase* parm);

// The setters ApplyTypeData uses, for callers that already hold a field record. Each writes
// the field of `instance`.
/// A name-hash field from a text (its case-insensitive hash).
void SetNameHashField(void* instance, const FieldDesc* field, const char* text);
/// A number field, an enumeration or a flag word from an integer in the field's width.
void SetIntField(void* instance, const FieldDesc* field, int32_t value);
/// A 4-byte float or a 2-byte half float.
void SetFloatField(void* instance, const FieldDesc* field, float value);
/// A fixed text (cut and terminated) or a string object.
void SetTextField(void* instance, const FieldDesc* field, const char* text);
/// Sets or clears the mask's bits in the field's word.
void SetFlagMask(void* instance, const FieldDesc* field, uint64_t mask, bool on);

} // namespace dc
