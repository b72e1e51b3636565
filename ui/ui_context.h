// The HUD and UI contexts: per package the UI machines and the UI objects (wadContext::
// uiMachines, uiObjects: circular lists whose nodes come from the shared list-node pool,
// appended at the tail), the package's "CXT_UI" context object, the interface render layers,
// lookups by name path, desaturation, mesh quads, releases and the two view points of the
// marker passes. Main thread; every push of a package has its pop on the same path.
//
//   UI_CreateMachines(package, "SMI_R_Hud");       // slots with a negative word wait
//   UI_AddObject(package, meter, kLayerHUD, true);
//   goGameObject* icon = UI_FindObject("Compass:Needle");
#pragma once

#include "core/math/mat44.h"
#include "ui/text_object.h"

#include <cstddef>
#include <cstdint>

class goGameObject;
class svrContextBase;
class wadContext;
struct PooledListNode;
using PooledListHead = PooledListNode;

enum class eUiList : uint8_t { kMachines, kObjects };
/// The package's list, its head made on first use over the shared node pool; null without a
/// package or a pool.
PooledListHead* UI_List(wadContext* package, eUiList list);

/// The record that lists a package's UI machines: the framework's 12-byte header, the record's
/// byte size (names included), the slot count, then per slot {i32 word, u32 offset of the
/// NUL-terminated name from the record's start}. A negative word: made only on request.
struct UiMachineRecord {
    uint32_t header[3];
    uint32_t byteSize;
    uint32_t slotCount;
};
static_assert(sizeof(UiMachineRecord) == 20);
constexpr uint32_t kUiMachineSlotBytes = 8;
constexpr uint32_t kUiMachineMaxSlots = 1024;

/// A checked record: every slot and name lies inside byteSize, which lies inside `available`.
struct UiMachineRecordView {
    const UiMachineRecord* record = nullptr;
    uint32_t slotCount = 0;
    int32_t Word(uint32_t slot) const;
    const char* Name(uint32_t slot) const;
};
/// False (logged once per record) for a record that does not hold what it announces.
bool UiMachineRecord_Check(const void* data, size_t available, UiMachineRecordView* out);

/// The package's "CXT_UI" context (GUID key: the name hash's halves high, low, high, low), else
/// its game-object context; null without either.
svrContextBase* UI_ContextObject(wadContext* package);
/// That object's behaviour component (its client of server 3), or null.
svrContextBase* UI_BehaviourComponent(wadContext* package);

/// The record's machines whose slot word is not negative, each appended to the package's
/// machines and activated; the number made (0: no record).
int32_t UI_CreateMachines(wadContext* package, const char* recordName);
/// The machines of negative slots whose names begin with `prefix` (case-sensitive).
int32_t UI_CreateMachinesWithPrefix(wadContext* package, const char* recordName, const char* prefix);

/// The interface render layers (eUILayer 0-7).
struct UiLayerRow {
    uint32_t value;
    uint32_t clearFlags;
    uint32_t setFlags;
};
/// kHUD and every value other than 1, 6, 7: {2, 0x800, 0x08}; kHUD1 {8, 0x800, 0x08}; kWorld
/// {1, 0x808, 0x20}; kWorld_UI {4, 0x08, 0x800}.
UiLayerRow UILayer_Row(uint32_t layer);
/// A text object's layer value: 2, 8, 1, 4 for 0, 1, 6, 7; 0 for the rest.
uint32_t UILayer_TextValue(uint32_t layer);

/// The skeleton flag 0x400, view 3, then the layer row on each layer component, then the view.
void UIObject_SetRenderLayer(goGameObject* object, uint32_t layer);
/// SetRenderLayer, the text layer value on the object's text objects, then each child, recursively.
void UIObject_SetRenderLayerTree(goGameObject* object, uint32_t layer);
/// As SetRenderLayer, with the given layer value and the flags left alone.
void UIObject_SetLayerValue(goGameObject* object, uint32_t value);
/// View value 4 (0 on leaving) on the object's components of client type 12, kind 3.
void UIObject_EnterUIView(goGameObject* object);
void UIObject_LeaveUIView(goGameObject* object);
/// The UI flag (group word) on the object and every descendant.
void UIObject_MarkUITree(goGameObject* object);
/// The object's half-float render factors (core/reflection/half_float.h, truncating): the
/// desaturation, on the descendants too when asked, and the alpha.
void UIObject_SetDesaturation(goGameObject* object, float amount, bool withDescendants);
void UIObject_SetAlpha(goGameObject* object, float alpha);

/// The first quad of the first mesh bound to the joint (any mesh for a null or empty name; the
/// joint name hashed case-sensitively): writes x, y, z of the four corners, or reads them with
/// w = 1. False, corners untouched, without a model or a quad.
bool UIObject_AccessMeshQuad(goGameObject* object, const char* jointName, float corners[4][4], bool read);

/// "Parent:Child", "Parent::Child" (further colons skipped), "Parent:*" (the first child), or a
/// plain name, against the package's UI objects; names compared ignoring case.
goGameObject* UI_FindObjectInPackage(const char* path, wadContext* package);
/// The current package, then every active package in order.
goGameObject* UI_FindObject(const char* path);
bool UI_HasObject(wadContext* package, const goGameObject* object);

/// Spawns an interface object from the first active package that has the template: kWorld_UI,
/// its clients moved into the package's "CXT_UI", activated. Null when none or its pool is empty.
goGameObject* UI_SpawnObject(uint64_t nameHash);
/// Puts an object into the package's UI objects (once) with a layer.
void UI_AddObject(wadContext* package, goGameObject* object, uint32_t layer, bool clearFlag0);
void UI_SetAllObjectsVisible(bool visible);

/// Animation client out, detached, out of the UI view, deactivated, reset and released.
void UIObject_Release(goGameObject* object);
/// The purge, the machines destroyed, the text objects of the UI objects released, the lists freed.
void UI_ReleasePackageUI(wadContext* package);

/// The preview of a pickup slot: the held object and the item it was made for.
struct UiPickupPreview {
    goGameObject* object = nullptr;
    int32_t item = -1;
};
/// A template when the slot's item changed, else null.
const void* UI_RefreshPickupPreview(UiPickupPreview* holder, const char* slotName);

void UIObject_AttachToOwnerJoint(goGameObject* owner, goGameObject* object, const char* jointName);
/// out[0]: the player's world position, out[1]: the active camera's (zero when absent).
void UI_GetViewPoints(Vec4 out[2]);
