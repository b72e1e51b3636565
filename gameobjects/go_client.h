// Game-object clients: every component an engine module attaches to a game object is a
// goClient, kept by its server's context and by the object in the list of its client type. A
// client with a place in the world is a goAttachmentClient, whose goTransform hangs from its
// owner or a joint of the owner's skeleton. Construction, attachment, ids and destruction take
// no locks (main thread, or the loader's fiber); transforms may be read from any thread.
//
//   goAttachmentClientParm parm;                     // parm.typeWord = server id | sub-kind << 16
//   parm.animChannelFirst = 0xFFFF;                  // joint word -1: world-placed
//   auto* client = new MyClient(&parm, object);      // last of its type in the object's list
//   client->SetId(guid);                             // registered with the current package
#pragma once

#include "core/text/guid.h"
#include "framework/server/svr_client.h"
#include "gameobjects/go_transform.h"

#include <cstdint>

class goGameObject;
struct goClientLists;
class wadContext;
struct LuaClassDesc;
namespace dc {
struct ValueRecord;
}

/// Client flags (the svrClient state byte): bit 0 active belongs to the server.
constexpr uint8_t kGoClientAttachment = 0x02;
constexpr uint8_t kGoClientGameObject = 0x04;
/// Child flags: a game object made as the child of its owner.
constexpr uint16_t kGoClientCreatedAsChild = 0x1;

/// Client types with a list in their object: 1 to 20 (list index = type - 1).
constexpr int32_t kGoClientListCount = 20;

/// The creation parameters of attachment clients: the packed placement, the attachment value
/// (byte 34: positive sets the attachment byte) and the joint word of the placement (byte 36).
struct goAttachmentClientParm : svrMultiClientParm {
    void* localTransform = nullptr; // TaggedMat44_Pack; null is the identity
    uint16_t animChannelCount = 0;
    uint16_t auxIndex = 0;
    uint16_t animChannelFirst = 0;
};
// The placement at byte 24, the count at 32, the attachment value at 34, the joint word at 36.
static_assert(sizeof(goAttachmentClientParm) == 40);

class goClient : public svrClientList {
public:
    /// Type word from the parameters (bit 30 set); appended to the owner's list when given.
    goClient(const svrClientParm* parameters, goGameObject* owner);
    /// Leaves the id registry and the owner's list.
    virtual ~goClient();
    goClient(const goClient&) = delete;
    goClient& operator=(const goClient&) = delete;

    // Virtual operations, in slot order after the destructor.
    /// The class under which scripts see the client; null.
    virtual const LuaClassDesc* GetType() { return nullptr; }
    virtual void* GetData() { return nullptr; }
    virtual bool HasData() { return false; }
    virtual const void* GetDefaultData() { return nullptr; }
    virtual bool OwnsAddress(const void* address) {
        (void)address;
        return false;
    }
    /// Makes the data block when there is none, then applies the record's value; false.
    virtual bool CreateData(const dc::ValueRecord& record) {
        (void)record;
        return false;
    }
    /// The owner object's GUID path followed by the client's own id.
    virtual void GetIdPath(GuidList* out);

    /// Sentinel ids (first eight bytes 0xBAAAAAAAAAAAAAAA or 0xBADBADBADBADBAD0) and a zero id on
    /// a client without one are ignored; otherwise the client leaves the registry under its old
    /// id and enters the current package's under the new one.
    void SetId(const Guid& newId);
    uint8_t ClientType() const { return ServerId(); }
    uint8_t SubKind() const { return Kind(); }
    bool IsGameObject() const { return (stateFlags & kGoClientGameObject) != 0; }
    bool IsAttachmentClient() const { return (stateFlags & kGoClientAttachment) != 0; }

    goClient* objectLink = nullptr; // next client of this type in the owner's list
    goGameObject* owner = nullptr;
    const svrClientParm* parameters;
    void* data = nullptr;
    Guid id{};
    int16_t clientIndex = -1;
    uint16_t childFlags = 0;
    // Where the id was entered, so that it leaves the same registry under the same key.
    wadContext* idRegistry = nullptr;
    uint64_t idKey = 0;

protected:
    /// Leaves the id registry and the owner's list once; the destructors call it while the
    /// client is still whole.
    void Detach();
    /// Removes the id from the package it was entered in (not when that package goes as a whole).
    void LeaveIdRegistry();
};

class goAttachmentClient : public goClient {
public:
    /// goClient, the attachment byte, an initialised transform, then with an owner the placement
    /// from the parameters.
    goAttachmentClient(const goAttachmentClientParm* parameters, goGameObject* owner);
    /// Unlinks the node, then leaves the registry and the owner's list.
    ~goAttachmentClient() override;

    // Virtual operations after goClient's.
    virtual void SetData(void* pointer) { (void)pointer; }
    virtual void CopyDefaultData(void* out) { (void)out; }

    /// Places the client so that its world matrix becomes `world`.
    void SetWorldMatrix(const Mat44& world);
    /// Takes over another node's link, first baking a live link into the local matrix.
    void SetTransformNode(const goTransformNode& other);

    uint8_t attachment = 0;
    goTransform transform;

protected:
    struct NoPlacement {};
    /// The game object's form: no placement, attachment byte 0.
    goAttachmentClient(const svrClientParm* record, goGameObject* owner, NoPlacement);
};

/// What a transform node reads of the attachment record it follows (kind 4): a client of type 4
/// of another object with its own list of child nodes, a state (1: the link is inactive) and a
/// flag word (bit 0: active). The collision clients that carry attachments derive from it.
class AttachmentRecord : public goAttachmentClient {
public:
    using goAttachmentClient::goAttachmentClient;
    /// Nodes that follow the record keep their world placement.
    ~AttachmentRecord() override;
    bool IsLive() const { return (recordFlags & 1) != 0 && recordState != 1; }

    goTransformNode* childNodes = nullptr;
    uint32_t recordState = 0;
    uint32_t recordFlags = 0;
};

/// Appends the client to the object's list for its type; an attachment client's node follows
/// the object (model root) unless it already has the object as parent. A null object only
/// resets the node.
void goGameObject_AddClient(goGameObject* object, goClient* client);
/// Unlinks the client from the object's list, resets an attachment client's node, clears the
/// owner.
void goGameObject_RemoveClient(goGameObject* object, goClient* client);
/// Bumps the change count of the object's lists and of every owner above it.
void goGameObject_NoteClientListChange(goGameObject* object);

/// Walks an object's client lists [first, last], optionally one sub-kind only.
///
///   goClientIterator it = goClientIterator::Over(object, 0, 19, -1);
///   for (goClient* c = it.Next(); c != nullptr; c = it.Next()) ...
struct goClientIterator {
    goClient* const* lists;
    int16_t lastList;
    int16_t currentList;
    int32_t subKind; // -1 any
    goClient* link;

    static goClientIterator Over(const goGameObject* object, int16_t firstList, int16_t lastList,
                                 int32_t subKind);
    /// The next matching client, or null at the end.
    goClient* Next();
    /// The client the iterator stands on (after a Start or a Next), or null at the end.
    goClient* Current() const { return link; }

    // Started iterators stand on their first client:
    //   goClientIterator it;
    //   for (goClientIterator::StartForType(&it, object, type); it.Current(); it.Next()) ...
    static void StartAll(goClientIterator* it, const goClientLists* record);
    static void StartForObject(goClientIterator* it, const goGameObject* object);
    static void StartForType(goClientIterator* it, const goGameObject* object, int32_t clientType);
    static void StartForTypeAndKind(goClientIterator* it, const goGameObject* object, int32_t clientType,
                                    int32_t kind);
};
