/*
 * Keeps two lists for each package, one of UI machines and one of UI objects, and handles how
 * those objects are layered, found, spawned and released. Machines come from a record that is
 * checked first; CreateFromRecord then picks slots, requests a machine for each, files it and
 * activates it. Objects enter through UI_SpawnObject or UI_AddObject, get a render layer that also
 * puts them in the UI view, and can then be found by path or walked as a group. UI_List builds a
 * list head on first use, so list access goes through it. Work in other subsystems runs through
 * the UiNeighbours hooks, with a fallback result where one is needed.
 */
#include "ui/ui_context.h"

#include "core/memory/pooled_list.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_multi_context.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/wad_context.h"
#include "ui/detail/ui_scope.h"
#include "ui/ui_event.h"
#include "ui/ui_neighbours.h"

#include <cstring>
#include <strings.h>

namespace {

using namespace ui_detail;

constexpr uint8_t kBehaviourServer = 3;
constexpr int32_t kLayerClientType = 11;
constexpr int32_t kLayerKind = 2;
constexpr int32_t kViewClientType = 12;
constexpr int32_t kViewKind = 3;
constexpr int32_t kAnimationClientType = 2;
constexpr uint32_t kUiViewValue = 4;
constexpr uint8_t kUiObjectView = 3;
constexpr uint32_t kUiTreeFlag = 0x400;
constexpr uint32_t kObjectFlagInstanced = 1u << 2;

// Next runs after fn returns, so fn must leave the component it is given in place; the callers
// here only write its fields.
template <class Fn> void ForEachComponent(goGameObject* object, int32_t type, int32_t kind, Fn&& fn) {
    goClientIterator it;
    for (goClientIterator::StartForTypeAndKind(&it, object, type, kind); it.Current() != nullptr; it.Next())
        fn(it.Current());
}

// Taking a length lets the front part of a path be compared without copying it. The terminator
// test rejects longer names: with length 7, "compass" matches the start of "Compass:Needle" but
// "CompassRose" does not.
bool NameIs(const goGameObject* object, const char* name, size_t length) {
    const char* own = object->GetName();
    return own != nullptr && strncasecmp(own, name, length) == 0 && own[length] == '\0';
}

// The prefix pointer chooses the group of slots: null takes those with a word of zero or more, any
// other pointer, even to an empty string, takes the negative ones. Returns how many machines were
// obtained, 0 when the record or behaviour component cannot be used.
int32_t CreateFromRecord(wadContext* package, const char* recordName, const char* prefix) {
    if (package == nullptr || recordName == nullptr) return 0;
    const auto* record = static_cast<const UiMachineRecord*>(wadContext::LookupByName(package, recordName));
    if (record == nullptr) return 0;
    UiMachineRecordView view;
    if (!UiMachineRecord_Check(record, record->byteSize, &view)) return 0;
    // The package stays current until the function returns, so both creation and activation run
    // inside the scope, and the early return below ends it too.
    PackageScope current(package);
    svrContextBase* behaviour = UI_BehaviourComponent(package);
    if (behaviour == nullptr) return 0;
    const size_t prefixLength = prefix != nullptr ? std::strlen(prefix) : 0;
    int32_t made = 0;
    for (uint32_t slot = 0; slot < view.slotCount; ++slot) {
        const bool onRequest = view.Word(slot) < 0;
        // Skips the slot when its group is not the requested one: word -1 with a null prefix gives
        // true against false, so that machine waits for a prefix request.
        if (onRequest != (prefix != nullptr)) continue;
        // An empty prefix has length 0, which strncmp treats as equal to every name, so it selects
        // all the on-request slots.
        if (prefix != nullptr && std::strncmp(view.Name(slot), prefix, prefixLength) != 0) continue;
        svrClient* machine = UiAsk(UiNeighbours().createMachine, eUiSeam::kBehaviourClients,
                                   static_cast<svrClient*>(nullptr), behaviour, record, int32_t(slot));
        if (machine == nullptr) continue;
        // A failed append is only logged; the machine is still activated and counted, so the
        // result is the number made, not the number listed.
        if (!UI_AppendMachine(package, machine))
            tb::DebugPrintf("UI_CreateMachines: no list node for machine '%s' of '%s'\n", view.Name(slot),
                            package->ChunkName());
        if (svrServerBase* server = svrGetServer(machine->ServerId())) (void)server->Activate(machine);
        ++made;
    }
    return made;
}

// Shared body of the two layer setters. With useRow the table row rewrites flags and layer value
// together; without it only the layer value changes and the row is ignored.
void ApplyLayer(goGameObject* object, bool useRow, uint32_t layer, uint32_t value) {
    const UiNeighbourHooks& n = UiNeighbours();
    if (object->skeleton != nullptr)
        UiDo(n.setSkeletonUiFlag, eUiSeam::kRenderComponents, object->skeleton, true);
    UiDo(n.setObjectView, eUiSeam::kRenderComponents, object, kUiObjectView);
    const UiLayerRow row = UILayer_Row(layer);
    ForEachComponent(object, kLayerClientType, kLayerKind, [&](goClient* c) {
        UiLayerFields* fields =
            UiAsk(n.layerFields, eUiSeam::kRenderComponents, static_cast<UiLayerFields*>(nullptr), c);
        if (fields == nullptr) return;
        if (useRow) {
            // Bits the row does not name survive. For kLayerWorld, flags 0x80C lose 0x808, leaving
            // 0x004, and gain 0x20, ending as 0x024.
            fields->flags &= ~row.clearFlags;
            fields->flags |= row.setFlags;
            fields->layer = row.value;
        } else {
            fields->layer = value;
        }
    });
    // Each layer change ends by entering the UI view, so a caller that wants the object out of the
    // view must call UIObject_LeaveUIView afterwards.
    UIObject_EnterUIView(object);
}

void SetView(goGameObject* object, uint32_t value) {
    ForEachComponent(object, kViewClientType, kViewKind, [&](goClient* c) {
        if (uint32_t* view = UiAsk(UiNeighbours().viewValue, eUiSeam::kRenderComponents,
                                   static_cast<uint32_t*>(nullptr), c))
            *view = value;
    });
}

} // namespace

// Lists

PooledListHead* UI_List(wadContext* package, eUiList list) {
    if (package == nullptr) return nullptr;
    PooledListHead* head = list == eUiList::kMachines ? &package->uiMachines : &package->uiObjects;
    // A null next means the head was never made; a made but empty list points at itself. The pool
    // is fetched before anything is written, so a failure leaves the head unmade and the next call
    // tries again.
    if (head->next == nullptr) {
        MemPool* pool = Mem_GetGlobalListNodePool();
        if (pool == nullptr) return nullptr;
        head->next = head->prev = head;
        // In the head, value holds the node pool; in the other nodes it holds the listed machine
        // or object.
        head->value = pool;
    }
    return head;
}

// Machine records

int32_t UiMachineRecordView::Word(uint32_t slot) const {
    int32_t word;
    // The slot is not checked here, so callers must stay below slotCount. Slots follow the 20-byte
    // header: slot 2 has its word at byte 20 + 2 * 8 = 36 and its name offset at byte 40. Copying
    // avoids any alignment demand.
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(record + 1) + slot * kUiMachineSlotBytes, 4);
    return word;
}

const char* UiMachineRecordView::Name(uint32_t slot) const {
    uint32_t offset;
    std::memcpy(&offset, reinterpret_cast<const uint8_t*>(record + 1) + slot * kUiMachineSlotBytes + 4, 4);
    // Offsets count from the start of the record, not from the end of the slot table;
    // UiMachineRecord_Check has already proved that they land on a terminated name.
    return reinterpret_cast<const char*>(record) + offset;
}

// The view is emptied first, so a refused record leaves a null pointer and no slots. On success
// the view points into data without copying it, so data must outlive the view.
bool UiMachineRecord_Check(const void* data, size_t available, UiMachineRecordView* out) {
    *out = UiMachineRecordView{};
    if (data == nullptr || available < sizeof(UiMachineRecord)) return false;
    UiMachineRecord head;
    std::memcpy(&head, data, sizeof head);
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint64_t size = head.byteSize;
    // The sum is done in 64 bits so that a huge slot count cannot wrap to a small table size.
    // Three slots give 20 + 24 = 44, which is also the lowest name offset accepted below.
    const uint64_t table = sizeof(UiMachineRecord) + uint64_t(head.slotCount) * kUiMachineSlotBytes;
    const char* problem = nullptr;
    if (size > available || size < sizeof(UiMachineRecord))
        problem = "its byte size lies outside the record";
    else if (head.slotCount > kUiMachineMaxSlots)
        problem = "more slots than a record may list";
    else if (table > size)
        problem = "its slot table runs past its end";
    // The loop starts only if the size tests passed, because it reads slots that are known to be
    // in range only once the table fits inside the record.
    for (uint32_t slot = 0; problem == nullptr && slot < head.slotCount; ++slot) {
        uint32_t offset;
        std::memcpy(&offset, bytes + sizeof(UiMachineRecord) + slot * kUiMachineSlotBytes + 4, 4);
        // A name may not begin inside the header or table, and the search for its terminator stops
        // at the record's end. The offset test comes first so that size - offset cannot go below
        // 1.
        if (offset < table || offset >= size ||
            std::memchr(bytes + offset, '\0', size_t(size - offset)) == nullptr)
            problem = "a machine name lies outside the record or has no end";
    }
    if (problem != nullptr) {
        tb::DebugPrintf("UI: a machine record is refused: %s\n", problem);
        return false;
    }
    out->record = static_cast<const UiMachineRecord*>(data);
    out->slotCount = head.slotCount;
    return true;
}

// The UI context object

svrContextBase* UI_ContextObject(wadContext* package) {
    if (package == nullptr) return nullptr;
    if (goServerContext* ui = goServerContext_FindClientByName(package, "CXT_UI")) return ui;
    return static_cast<svrContextBase*>(package->GetGoContext());
}

// Looks only at the object UI_ContextObject chose: if "CXT_UI" exists but has no such client, the
// game-object context is not tried.
svrContextBase* UI_BehaviourComponent(wadContext* package) {
    svrContextBase* object = UI_ContextObject(package);
    return object != nullptr ? static_cast<svrContextBase*>(object->FindClient(kBehaviourServer)) : nullptr;
}

int32_t UI_CreateMachines(wadContext* package, const char* recordName) {
    return CreateFromRecord(package, recordName, nullptr);
}

int32_t UI_CreateMachinesWithPrefix(wadContext* package, const char* recordName, const char* prefix) {
    // Null becomes an empty string because CreateFromRecord would read a null prefix as a request
    // for the other group of slots.
    return CreateFromRecord(package, recordName, prefix != nullptr ? prefix : "");
}

// Layers and the UI view

UiLayerRow UILayer_Row(uint32_t layer) {
    switch (layer) {
    case kLayerHUD1:
        return UiLayerRow{8, 0x800, 0x08};
    case kLayerWorld:
        return UiLayerRow{1, 0x808, 0x20};
    case kLayerWorldUI:
        return UiLayerRow{4, 0x08, 0x800};
    default:
        return UiLayerRow{2, 0x800, 0x08};
    }
}

// Differs from UILayer_Row for layers not listed here: the row falls back to value 2, while text
// gets 0.
uint32_t UILayer_TextValue(uint32_t layer) {
    switch (layer) {
    case kLayerHUD:
    case kLayerHUD1:
    case kLayerWorld:
    case kLayerWorldUI:
        return UILayer_Row(layer).value;
    default:
        return 0;
    }
}

void UIObject_SetRenderLayer(goGameObject* object, uint32_t layer) {
    if (object != nullptr) ApplyLayer(object, true, layer, 0);
}

void UIObject_SetLayerValue(goGameObject* object, uint32_t value) {
    if (object != nullptr) ApplyLayer(object, false, 0, value);
}

// Works from the parent down. The text mask is set at every level because UIObject_SetRenderLayer
// reaches only the layer components of the one object.
void UIObject_SetRenderLayerTree(goGameObject* object, uint32_t layer) {
    if (object == nullptr) return;
    UIObject_SetRenderLayer(object, layer);
    TextObjects_SetLayerMask(object, UILayer_TextValue(layer));
    ForEachChild(object, [&](goGameObject* child) { UIObject_SetRenderLayerTree(child, layer); });
}

void UIObject_EnterUIView(goGameObject* object) {
    if (object != nullptr) SetView(object, kUiViewValue);
}

void UIObject_LeaveUIView(goGameObject* object) {
    if (object != nullptr) SetView(object, 0);
}

void UIObject_MarkUITree(goGameObject* object) {
    if (object == nullptr) return;
    object->flags |= kUiTreeFlag;
    ForEachChild(object, [](goGameObject* child) { UIObject_MarkUITree(child); });
}

void UIObject_SetDesaturation(goGameObject* object, float amount, bool withDescendants) {
    if (object == nullptr) return;
    object->factors[1] = HalfFromFloat(amount);
    // Descendants are always passed true, so the whole subtree gets the amount, not just the
    // direct children.
    if (withDescendants)
        ForEachChild(object, [&](goGameObject* child) { UIObject_SetDesaturation(child, amount, true); });
}

void UIObject_SetAlpha(goGameObject* object, float alpha) {
    // Factor 0 is the alpha and factor 1 the desaturation; the alpha is not passed on to children.
    if (object != nullptr) object->factors[0] = HalfFromFloat(alpha);
}

// Mesh quads

bool UIObject_AccessMeshQuad(goGameObject* object, const char* jointName, float corners[4][4], bool read) {
    if (object == nullptr) return false;
    const UiModelView* model =
        UiAsk(UiNeighbours().model, eUiSeam::kModels, static_cast<const UiModelView*>(nullptr), object);
    if (model == nullptr) return false;
    const bool anyMesh = jointName == nullptr || jointName[0] == '\0';
    // The 0 is never compared, since the test below skips the hash when any mesh will do.
    const uint64_t hash = anyMesh ? 0 : StringHash64(jointName);
    for (int32_t m = 0; m < model->meshCount; ++m) {
        const UiMeshView& mesh = model->meshes[m];
        if (!anyMesh && mesh.jointNameHash != hash) continue;
        for (int32_t p = 0; p < mesh.partCount; ++p) {
            const UiPartView& part = mesh.parts[p];
            for (int32_t q = 0; q < part.primitiveCount; ++q) {
                const UiPrimitiveView& primitive = part.primitives[q];
                // Four vertices are needed for the corners, and a stride of at least 12 leaves
                // room for three floats in each vertex. A primitive that fails is passed over and
                // the search goes on.
                if (primitive.kind != 4 || primitive.positions == nullptr || primitive.vertexCount < 4 ||
                    primitive.stride < 12)
                    continue;
                for (int corner = 0; corner < 4; ++corner) {
                    // Vertices may carry more than a position, so corners are a stride apart: with
                    // a stride of 32, corner 3 starts at byte 96.
                    uint8_t* vertex = primitive.positions + size_t(corner) * primitive.stride;
                    if (read) {
                        std::memcpy(corners[corner], vertex, 12);
                        corners[corner][3] = 1.0f;
                    } else {
                        // Only x, y and z are written; the fourth value of each corner is ignored
                        // and the rest of the vertex keeps its data.
                        std::memcpy(vertex, corners[corner], 12);
                    }
                }
                return true;
            }
        }
    }
    return false;
}

// Lookups

bool UI_HasObject(wadContext* package, const goGameObject* object) {
    PooledListHead* head = UI_List(package, eUiList::kObjects);
    return head != nullptr && PooledList::Find(head, object) != nullptr;
}

// Searches in two steps, first the listed objects for the part before the colon, then that
// object's children for the rest. The first parent that matches is final: if it lacks the child,
// later objects of the same name are not tried.
goGameObject* UI_FindObjectInPackage(const char* path, wadContext* package) {
    PooledListHead* head = UI_List(package, eUiList::kObjects);
    if (path == nullptr || head == nullptr) return nullptr;
    const char* colon = std::strchr(path, ':');
    // Both "Compass:Needle" and "Compass::Needle" give length 7; the extra colon is skipped when
    // the child name is taken.
    const size_t length = colon != nullptr ? size_t(colon - path) : std::strlen(path);
    goGameObject* parent = nullptr;
    for (PooledListNode* node = head->next; node != head && parent == nullptr; node = node->next) {
        auto* object = static_cast<goGameObject*>(node->value);
        if (object != nullptr && NameIs(object, path, length)) parent = object;
    }
    if (parent == nullptr || colon == nullptr) return parent;
    const char* child = colon;
    while (*child == ':') ++child;
    goGameObject* found = nullptr;
    const bool first = std::strcmp(child, "*") == 0;
    ForEachChild(parent, [&](goGameObject* c) {
        // ForEachChild carries on after a match, so the null test is what keeps the first child
        // found.
        if (found == nullptr && (first || NameIs(c, child, std::strlen(child)))) found = c;
    });
    return found;
}

// The current package wins when several hold the same name. It is skipped in the loop because it
// has already been searched.
goGameObject* UI_FindObject(const char* path) {
    svrMultiContext* wads = Packages();
    if (wads == nullptr) return nullptr;
    auto* current = static_cast<wadContext*>(wads->GetCurrentContext());
    if (goGameObject* found = UI_FindObjectInPackage(path, current)) return found;
    for (int32_t i = 0; i < wads->activeContexts.count; ++i) {
        auto* package = static_cast<wadContext*>(wads->activeContexts.entries[i]);
        if (package == current) continue;
        if (goGameObject* found = UI_FindObjectInPackage(path, package)) return found;
    }
    return nullptr;
}

// Objects

goGameObject* UI_SpawnObject(uint64_t nameHash) {
    svrMultiContext* wads = Packages();
    if (wads == nullptr || nameHash == 0) return nullptr;
    wadContext* owner = nullptr;
    for (int32_t i = 0; i < wads->activeContexts.count && owner == nullptr; ++i) {
        auto* package = static_cast<wadContext*>(wads->activeContexts.entries[i]);
        wadContext* found = nullptr;
        // A hit in the package's own tree makes it the owner. Only after a miss is the lookup
        // widened, and then the owner is the package holding the record, which may differ from the
        // one searched. If no owner comes out, the loop moves to the next package.
        if (wadContext::LookupInTree(package, nameHash, &found, 0) != nullptr) {
            owner = package;
        } else if (void* record = wadContext::LookupInTree(package, nameHash, &found,
                                                           kWadLookupDependencies | kWadLookupPermanent)) {
            owner = found != nullptr ? found : static_cast<wadServer*>(wads)->FindContextOwning(record);
        }
    }
    if (owner == nullptr) return nullptr;
    goGameObject* object = nullptr;
    {
        // The inner block ends the scope as soon as the object is acquired, so the later steps do
        // not run under it.
        PackageScope current(owner);
        const auto* templateRecord =
            static_cast<const svrClientParm*>(wadContext::LookupByHash(owner, nameHash));
        if (templateRecord != nullptr) object = goGameObject_AcquireFromPool(templateRecord);
    }
    if (object == nullptr) return nullptr;
    if ((object->state & kGoStateRegistered) == 0)
        (void)GameObjectPool_RegisterInPackagePool(object, nullptr);
    // An object may already be listed for this package; the test keeps it from being listed twice,
    // and its layer is then left as it is.
    if (!UI_HasObject(owner, object)) {
        if (PooledListHead* head = UI_List(owner, eUiList::kObjects);
            head == nullptr || !PooledList::PushBack(head, object))
            tb::DebugPrintf("UI_SpawnObject: no list node for an object of '%s'\n", owner->ChunkName());
        UIObject_SetRenderLayer(object, kLayerWorldUI);
    }
    if (auto* ui = static_cast<svrContextBase*>(goServerContext_FindClientByName(owner, "CXT_UI"))) {
        svrServerBase* server = ui->Server();
        if (server != nullptr) {
            // MoveClientToCurrent targets the server's current context, so the UI context is
            // pushed around the moves and popped once they are done.
            server->PushContext(ui);
            server->MoveClientToCurrent(object);
            ForEachChild(object, [&](goGameObject* child) {
                // A child on a different server cannot be moved through this one, so it stays
                // where it is.
                if (child->ServerId() == object->ServerId()) server->MoveClientToCurrent(child);
            });
            server->PopContext();
        }
    }
    // Activation waits until the object has its layer and context.
    if (svrServerBase* server = svrGetServer(object->ServerId())) (void)server->Activate(object);
    return object;
}

void UI_AddObject(wadContext* package, goGameObject* object, uint32_t layer, bool clearFlag0) {
    // An object already in the list is left entirely alone, so this call cannot be used to change
    // its layer.
    if (package == nullptr || object == nullptr || UI_HasObject(package, object)) return;
    PooledListHead* head = UI_List(package, eUiList::kObjects);
    if (head == nullptr || !PooledList::PushBack(head, object)) {
        tb::DebugPrintf("UI_AddObject: no list node for an object of '%s'\n", package->ChunkName());
        return;
    }
    // The flag goes to the whole subtree, whereas the layer set below touches only the object
    // itself.
    if (layer != kLayerWorld && layer != kLayerWorldUI) UIObject_MarkUITree(object);
    if (clearFlag0) object->flags &= ~1u;
    UIObject_SetRenderLayer(object, layer);
}

void UI_SetAllObjectsVisible(bool visible) {
    svrMultiContext* wads = Packages();
    if (wads == nullptr) return;
    for (int32_t i = 0; i < wads->activeContexts.count; ++i) {
        PooledListHead* head =
            UI_List(static_cast<wadContext*>(wads->activeContexts.entries[i]), eUiList::kObjects);
        if (head == nullptr) continue;
        // The next link is read after the hook returns, so the hook must not unlink the node being
        // visited.
        for (PooledListNode* node = head->next; node != head; node = node->next)
            if (node->value != nullptr && UiNeighbours().setVisible != nullptr)
                UiNeighbours().setVisible(static_cast<goGameObject*>(node->value), visible, true);
    }
}

// The order matters: the steps that still need the object, its server and its children come first,
// and goGameObject_Release hands it over last. Does not take it off a package's UI list.
void UIObject_Release(goGameObject* object) {
    if (object == nullptr) return;
    const UiNeighbourHooks& n = UiNeighbours();
    if (object->FirstClient(kAnimationClientType) != nullptr)
        UiDo(n.removeAnimationClient, eUiSeam::kAnimation, object);
    object->DetachFromParent();
    UIObject_LeaveUIView(object);
    svrServerBase* server = svrGetServer(object->ServerId());
    if (object->IsActive() && server != nullptr) (void)server->Deactivate(object);
    UiDo(n.resetPooledState, eUiSeam::kObjects, object);
    ForEachChild(object, [&](goGameObject* child) { UiDo(n.resetPooledState, eUiSeam::kObjects, child); });
    goGameObject_Release(object);
}

// Text objects are destroyed before FreeAll because the walk needs the list nodes. The UI objects
// themselves are not released here, only their list entries.
void UI_ReleasePackageUI(wadContext* package) {
    if (package == nullptr) return;
    if (UiNeighbours().purgePendingReferences != nullptr) UiNeighbours().purgePendingReferences(package);
    UI_DestroyMachines(package);
    PooledListHead* head = UI_List(package, eUiList::kObjects);
    if (head == nullptr) return;
    for (PooledListNode* node = head->next; node != head; node = node->next)
        if (node->value != nullptr) TextObjects_DestroyForObject(node->value);
    PooledList::FreeAll(head);
}

// Null means either that nothing changed or that there is nothing to show; holder->object tells
// them apart, being kept in the first case and cleared in the second. With item 5 held, a slot
// still at 5 changes nothing, while a slot now at 7 releases the old preview and looks up the
// template for 7.
const void* UI_RefreshPickupPreview(UiPickupPreview* holder, const char* slotName) {
    const UiNeighbourHooks& n = UiNeighbours();
    const int32_t slot = UiAsk(n.findSlotIdByName, eUiSeam::kPickups, -1, slotName);
    const int32_t item = slot >= 0 ? UiAsk(n.playerItemInSlot, eUiSeam::kPickups, -1, slot) : -1;
    // Without a held object the lookup runs again even for the same item, so a preview that could
    // not be made is retried.
    if (holder->object != nullptr && item == holder->item) return nullptr;
    UIObject_Release(holder->object);
    holder->object = nullptr;
    holder->item = item;
    if (item < 0) return nullptr;
    const char* name = UiAsk(n.itemTemplateName, eUiSeam::kPickups, static_cast<const char*>(nullptr), item);
    if (name == nullptr) return nullptr;
    svrMultiContext* wads = Packages();
    auto* current = wads != nullptr ? static_cast<wadContext*>(wads->GetCurrentContext()) : nullptr;
    // Only the template is returned; holder->object stays null until the caller stores the object
    // it makes.
    return UiAsk(n.findTemplate, eUiSeam::kPickups, static_cast<const void*>(nullptr), current, name);
}

void UIObject_AttachToOwnerJoint(goGameObject* owner, goGameObject* object, const char* jointName) {
    if (owner == nullptr || object == nullptr || owner->skeleton == nullptr) return;
    const int32_t joint =
        UiAsk(UiNeighbours().jointIndex, eUiSeam::kAnimation, -1, owner->skeleton, jointName);
    // The joint is resolved before the detach, so an unknown name leaves the object attached where
    // it was.
    if (joint < 0) return;
    object->DetachFromParent();
    goTransformNode node;
    node.Init();
    node.AttachToObject(owner, static_cast<uint16_t>(joint));
    object->ReattachTo(node);
    // The node only carries the joint binding into ReattachTo, so it is destroyed once the object
    // has been attached.
    node.Destroy();
    if (object->Parent() != nullptr && (object->flags & kObjectFlagInstanced) != 0)
        goGameObject_RefreshInheritedState(object);
}

void UI_GetViewPoints(Vec4 out[2]) {
    out[0] = out[1] = Vec4_Set(0, 0, 0, 0);
    const UiNeighbourHooks& n = UiNeighbours();
    Mat44 camera;
    // The camera is handled before the player test so that a missing player does not cost the
    // caller the camera point.
    if (UiAsk(n.activeCameraMatrix, eUiSeam::kCamera, false, &camera)) out[1] = camera.r[3];
    goGameObject* player = UiAsk(n.player, eUiSeam::kPlayer, static_cast<goGameObject*>(nullptr));
    if (player == nullptr) return;
    Mat44 parent, world;
    player->transform.node.GetParentWorldMatrix(&parent, Thread_IsMainThread());
    // The world matrix is local times parent, with the translation in the last row, which is why
    // row 3 is the position.
    Mat44::Mul(player->transform.local, world, parent);
    out[0] = world.r[3];
}
