// Game-object clients: the owner's lists, ids in the package registry, attachment placement.
#include "gameobjects/go_client.h"

#include "framework/server/svr_context_base.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/tagged_mat44.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"

#include <cstring>

namespace {

constexpr uint64_t kSentinelIdA = 0xBAAAAAAAAAAAAAAAull;
constexpr uint64_t kSentinelIdB = 0xBADBADBADBADBAD0ull;

bool IsZero(const Guid& id) {
    return id.w0 == 0 && id.w1 == 0 && id.w2 == 0 && id.w3 == 0;
}

// Maps client types 1 to 20 to positions 0 to 19: type 5 gives 4, while types 0 and 21 give -1.
// Callers take -1 as "no list" and still set or clear the owner.
int32_t ListIndexOf(const goClient* client) {
    const int32_t index = static_cast<int32_t>(client->ClientType()) - 1;
    return index >= 0 && index < kGoClientListCount ? index : -1;
}

// A whole-package unload takes its registry with it: entries are not removed one by one.
bool PackageGoesAsAWhole(const wadContext* wad) {
    return wad->GoesAsAWhole();
}

} // namespace

// goClient

goClient::goClient(const svrClientParm* params, goGameObject* ownerObject)
    : svrClientList(params != nullptr ? params->typeWord : 0), parameters(params) {
    stateFlags = 0;
    pendingRequest = 0;
    ownerIndex = kSvrNoIndex;
    // The attachment flag is still clear here, so goGameObject_AddClient links the client into its
    // list and returns before its downcast. That matters because a derived client's transform is
    // not constructed until this constructor has finished.
    if (ownerObject != nullptr) goGameObject_AddClient(ownerObject, this);
}

goClient::~goClient() {
    // An attachment client has already detached in its own destructor, so this call finds no
    // registry and no owner. Its attachment flag is still set, so detaching for the first time
    // here would reset a node whose lifetime has ended.
    Detach();
}

void goClient::Detach() {
    LeaveIdRegistry();
    if (owner != nullptr) goGameObject_RemoveClient(owner, this);
}

void goClient::LeaveIdRegistry() {
    wadContext* registry = idRegistry;
    // Cleared before any early return, so a second call does nothing.
    idRegistry = nullptr;
    if (registry == nullptr) return;
    wadServer* wads = wadServer_Get();
    // Holds is asked first because the package may already be gone; only a package the server
    // still holds is dereferenced by the test after it.
    if (wads == nullptr || !wads->Holds(registry) || PackageGoesAsAWhole(registry)) return;
    // Uses the key stored at entry rather than a fresh hash, since the owner's path may have
    // changed in the meantime.
    wadContext::IndexClientHash(registry, this, idKey, false);
}

void goClient::GetIdPath(GuidList* out) {
    if (owner != nullptr) owner->GetGuidPath(out);
    GuidList_Append(out, id);
}

void goClient::SetId(const Guid& newId) {
    // Only the first two words decide: w0 = 0xBAAAAAAA with w1 = 0xAAAAAAAA forms kSentinelIdA,
    // whatever w2 and w3 hold.
    const uint64_t head = (uint64_t(newId.w0) << 32) | newId.w1;
    if (head == kSentinelIdA || head == kSentinelIdB) return;
    if (IsZero(newId) && IsZero(id)) return;
    // Must run before the id changes hands. A zero id on a client that had one therefore removes
    // the old entry and stops below without making a new one.
    LeaveIdRegistry();
    id = newId;
    if (IsZero(id)) return;
    // Ids are entered with the package being processed, and leave the package they entered.
    wadContext* wad = wadCurrentContext();
    // Without a current package the client keeps its new id but is entered nowhere, and idRegistry
    // stays null.
    if (wad == nullptr) return;
    GuidList path{};
    // Relies on id being assigned already, as GetIdPath appends it after the owner's path; without
    // an owner the path is the id alone.
    GetIdPath(&path);
    idKey = GuidList_Hash(path);
    idRegistry = wad;
    wadContext::IndexClientHash(wad, this, idKey, true);
}

// goAttachmentClient

goAttachmentClient::goAttachmentClient(const goAttachmentClientParm* params, goGameObject* ownerObject)
    : goClient(params, ownerObject) {
    // The word is read as signed: 1 gives 1, while 0 and 0xFFFF (-1) both give 0.
    attachment = params != nullptr && static_cast<int16_t>(params->auxIndex) > 0 ? 1 : 0;
    transform.Init();
    // Set only once the transform is initialised, because from here on adding or removing the
    // client also touches its node.
    stateFlags |= kGoClientAttachment;
    if (ownerObject != nullptr && params != nullptr) {
        Mat44 placement;
        TaggedMat44_Unpack(params->localTransform, &placement);
        transform.Place(ownerObject, params->animChannelFirst, placement);
    }
}

goAttachmentClient::goAttachmentClient(const svrClientParm* record, goGameObject* ownerObject, NoPlacement)
    : goClient(record, ownerObject) {
    attachment = 0;
    transform.Init();
    stateFlags |= kGoClientAttachment;
}

goAttachmentClient::~goAttachmentClient() {
    transform.node.Destroy();
    Detach(); // while the transform is still this client's
}

// Solves for the local matrix. With local set to identity, the world matrix read back is the
// parent's alone, and multiplying `world` by its inverse leaves the local part. With a parent
// moved 10 along x and a wanted position of 12, local becomes a move of 2. The parent's matrix
// must be affine and invertible.
void goAttachmentClient::SetWorldMatrix(const Mat44& world) {
    transform.local = Mat44_Identity();
    transform.node.Touch();
    Mat44 current, inverse;
    transform.GetWorldMatrix(&current);
    Mat44_InverseAffine(&inverse, current);
    Mat44::Mul(world, transform.local, inverse);
    transform.node.Touch();
}

void goAttachmentClient::SetTransformNode(const goTransformNode& other) {
    if (transform.node.HasActiveParent()) {
        Mat44 world;
        // Read before local and the link change, since the result depends on both.
        transform.GetWorldMatrix(&world);
        transform.local = world;
        transform.node.Reset();
    }
    transform.node.CopyFrom(other);
}

AttachmentRecord::~AttachmentRecord() {
    // Runs before the base destructor destroys this record's own node, so the followers can still
    // be baked against its placement.
    if (childNodes != nullptr) childNodes->BakeChildList();
}

// The owner's lists

void goGameObject_NoteClientListChange(goGameObject* object) {
    // The owner chain is short; the cap only guards a broken one.
    int32_t depth = 0;
    // The object itself is depth 0, so a change in a grandchild's lists bumps three counts: its
    // own, its parent's and its grandparent's.
    for (goGameObject* o = object; o != nullptr && depth < 256; o = o->owner, ++depth)
        ++o->clientLists.changes;
}

void goGameObject_AddClient(goGameObject* object, goClient* client) {
    // The client must not be in another list at this point: its owner and link are overwritten
    // without unlinking it first.
    client->owner = object;
    client->objectLink = nullptr;
    if (object != nullptr) {
        if (const int32_t index = ListIndexOf(client); index >= 0) {
            // Walks the address of each link, so an empty list and a tail append are the same
            // store, and clients stay in the order they were added.
            goClient** link = &object->clientLists[index];
            while (*link != nullptr) link = &(*link)->objectLink;
            *link = client;
            goGameObject_NoteClientListChange(object);
        }
    }
    if (!client->IsAttachmentClient()) return;
    goTransformNode& node = static_cast<goAttachmentClient*>(client)->transform.node;
    if (object == nullptr)
        node.Reset();
    else if (node.parent != object)
        node.AttachToObject(object, 0xFFFF);
}

void goGameObject_RemoveClient(goGameObject* object, goClient* client) {
    if (object != nullptr) {
        if (const int32_t index = ListIndexOf(client); index >= 0) {
            // Holding the address of the link lets the head be removed like any other client. The
            // change count moves only if the client was found; the resets after the loop happen
            // either way.
            for (goClient** link = &object->clientLists[index]; *link != nullptr;
                 link = &(*link)->objectLink) {
                if (*link == client) {
                    *link = client->objectLink;
                    goGameObject_NoteClientListChange(object);
                    break;
                }
            }
        }
    }
    client->objectLink = nullptr;
    if (client->IsAttachmentClient()) static_cast<goAttachmentClient*>(client)->transform.node.Reset();
    client->owner = nullptr;
}

// Iteration

goClientIterator goClientIterator::Over(const goGameObject* object, int16_t firstList, int16_t lastList,
                                        int32_t subKind) {
    // Starts one list before the first with no link, because Next advances currentList before it
    // reads a head.
    return {object->clientLists.lists, lastList, static_cast<int16_t>(firstList - 1), subKind, nullptr};
}

void goClientIterator::StartAll(goClientIterator* it, const goClientLists* record) {
    *it = {record->lists, kGoClientListCount - 1, -1, -1, nullptr};
    it->Next();
}

void goClientIterator::StartForObject(goClientIterator* it, const goGameObject* object) {
    StartAll(it, &object->clientLists);
}

void goClientIterator::StartForType(goClientIterator* it, const goGameObject* object, int32_t clientType) {
    StartForTypeAndKind(it, object, clientType, -1);
}

void goClientIterator::StartForTypeAndKind(goClientIterator* it, const goGameObject* object, int32_t clientType,
                                           int32_t kind) {
    // A type without a list starts at the end.
    const bool listed = clientType >= 1 && clientType <= kGoClientListCount;
    // Type 5 gives position 4 with currentList 3, so Next enters list 4 and no other. An unlisted
    // type gives -1 for both, and Next ends at once.
    const auto position = static_cast<int16_t>(listed ? clientType - 1 : -1);
    *it = {object->clientLists.lists, position, listed ? static_cast<int16_t>(position - 1) : int16_t(-1), kind,
           nullptr};
    it->Next();
}

goClient* goClientIterator::Next() {
    // The link is read from the client returned last, so that client must still be linked when
    // Next is called. If it was removed meanwhile, its link is null and the rest of its list is
    // skipped; fetch the next client before removing one.
    goClient* c = link != nullptr ? link->objectLink : nullptr;
    for (;;) {
        while (c != nullptr && subKind != -1 && static_cast<int32_t>(c->SubKind()) != subKind)
            c = c->objectLink;
        if (c != nullptr) {
            link = c;
            return c;
        }
        // The second test keeps the index below 20 even when lastList is larger. At the end
        // currentList stays put, so further calls keep returning null.
        if (currentList >= lastList || currentList + 1 >= kGoClientListCount) {
            link = nullptr;
            return nullptr;
        }
        ++currentList;
        c = lists[currentList];
    }
}
