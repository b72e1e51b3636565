/*
 * Switches a game object's clients on and off by walking its per-type lists and asking each type's
 * server to activate, deactivate or cancel a request. Go_SetVisible is the core: it applies the
 * own-hidden flag, switches the types in a set order, syncs the breakable record and recurses into
 * the children. Go_SetShown and the script entry points decide whether that walk runs. The object
 * itself keeps the results: a mask bit per client type in state and the own-hidden bit in
 * groupWord. A neighbour hook that is not installed is reported through CineSeam and counts as a
 * no or as nothing to do.
 */
#include "cinematics/visibility.h"
#include "cinematics/script_references.h"

#include "cinematics/cine_neighbours.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "ui/text_object.h"

namespace {

constexpr int32_t kTypeChildren = 1;
constexpr int32_t kTypeCollision = 4;
constexpr int32_t kTypeScript = 5;
constexpr int32_t kTypeWaypoint = 6;
constexpr int32_t kTypeCamera = 7;
constexpr int32_t kTypeLight = 9;
constexpr int32_t kTypeMaterial = 10;
constexpr int32_t kTypeModel = 12;
constexpr int32_t kTypeParticle = 13;
constexpr int32_t kTypeDecal = 14;
constexpr uint8_t kWaypointKeptKind = 5;
// The types switched the same way on show and hide, in order.
constexpr int32_t kSwitchedTypes[] = {kTypeLight, kTypeCamera,   kTypeCollision, 15,
                                      18,         kTypeWaypoint, kTypeScript,    11};

constexpr int32_t kSaveChangeLevelEntity = 10;
constexpr int32_t kSaveChangeOther = 9;
constexpr int32_t kSaveShown = 1;
constexpr int32_t kSaveHidden = 2;

// The type is added to the shift as it stands, without taking off 1 as the client lists do, so
// kGoStateEnabledShift + type has to stay below 32.
uint32_t MaskBit(int32_t type) {
    return 1u << (kGoStateEnabledShift + type);
}
void SetMaskBit(goGameObject* object, int32_t type, bool on) {
    object->state = on ? (object->state | MaskBit(type)) : (object->state & ~MaskBit(type));
}
bool OwnHidden(const goGameObject* object) {
    return (object->groupWord & kGoGroupOwnHidden) != 0;
}
void SetOwnHidden(goGameObject* object, bool hidden) {
    object->groupWord =
        hidden ? (object->groupWord | kGoGroupOwnHidden) : (object->groupWord & ~kGoGroupOwnHidden);
}
// A queued destroy counts as a deactivation, so showing an object cancels that request too.
bool DeactivationQueued(const goClient* c) {
    return c->PendingRequest() == kSvrRequestDeactivate || c->PendingRequest() == kSvrRequestDestroy;
}
// Types count from 1 and the lists from 0, so lights (type 9) are in clientLists[8]. A type out of
// range gives null, which makes a loop over it do nothing.
goClient* FirstOfType(const goGameObject* object, int32_t type) {
    return type >= 1 && type <= kGoClientListCount ? object->clientLists[type - 1] : nullptr;
}

template <class Fn> void ForEachOfType(goGameObject* object, int32_t type, Fn&& fn) {
    for (goClient* c = FirstOfType(object, type); c != nullptr;) {
        goClient* next = c->objectLink; // an action may unlink the client
        fn(c);
        c = next;
    }
}

// Null means either that the hook is not installed or that it returned no record; the callers
// treat both as an object without one.
goBreakableOrProp* RecordOf(goGameObject* object) {
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.breakableOrProp == nullptr) {
        CineSeam(eCineSeam::kBreakables);
        return nullptr;
    }
    return n.breakableOrProp(object);
}
// A record with a non-zero override takes the object out of the rule that a hidden parent holds
// its children: both Go_SetShown and Go_IsParentChainVisible stop looking at hidden flags when
// they meet it.
bool KeepsOwnVisibility(goGameObject* object) {
    const goBreakableOrProp* record = RecordOf(object);
    return record != nullptr && record->visibilityOverride != 0;
}

// An unset query answers false, so without the visibilityAware hook no script client is switched,
// and without pauseContextClient no object counts as being under a pause context.
bool ScriptClientIs(bool (*query)(const goClient*), const goClient* client) {
    if (query == nullptr) {
        CineSeam(eCineSeam::kScriptClients);
        return false;
    }
    return query(client);
}

// The filter narrows only collision, cameras, particles and waypoints. Scripts are chosen by the
// hook whatever the filter says, and the types in the default case are always taken.
bool TakenByFilter(const goClient* c, int32_t type, int32_t filter) {
    switch (type) {
    case kTypeCollision:
        // The collision clients' parameters (their group word) come with the physics module.
        return filter == kGoClientsEveryKind;
    case kTypeCamera:
    case kTypeParticle:
        return filter == kGoClientsEveryKind || c->SubKind() == filter;
    case kTypeWaypoint:
        return c->SubKind() != kWaypointKeptKind && (filter == kGoClientsEveryKind || c->SubKind() == filter);
    case kTypeScript:
        return ScriptClientIs(CineNeighbours().visibilityAware, c);
    default:
        return true;
    }
}

/// Show of materials and models: queued deactivations cancelled, idle inactive clients
/// activated at once (or queued when `immediate` is false), the mask bit set.
void ShowType(goGameObject* object, int32_t type, bool immediate) {
    svrServerBase* server = svrGetServer(uint32_t(type));
    if (server != nullptr)
        ForEachOfType(object, type, [&](goClient* c) {
            // The cancel comes before the next test, which reads the pending request again. An
            // active client with a queued deactivation loses the request here and then returns
            // below, still active.
            if (DeactivationQueued(c)) server->CancelRequest(c);
            if (c->IsActive() || c->PendingRequest() != kSvrRequestNone) return;
            if (immediate)
                server->Activate(c);
            else
                server->QueueActivate(c);
        });
    // Set even when the type has no server or the object has no such client: the mask records what
    // was asked for, not what was switched.
    SetMaskBit(object, type, true);
}

void ShowParticles(goGameObject* object, bool immediate) {
    // Without particle clients the mask bit is left as it was, unlike in ShowType.
    if (FirstOfType(object, kTypeParticle) == nullptr) return;
    if (!Go_ChainHasPauseContext(object)) return ShowType(object, kTypeParticle, immediate);
    // Under a pause context the effects stay off.
    const bool wasEnabled = goGameObject_IsClientTypeEnabled(object, kTypeParticle, false);
    if (svrServerBase* server = svrGetServer(uint32_t(kTypeParticle)))
        ForEachOfType(object, kTypeParticle, [&](goClient* c) {
            // An activation still in the queue is withdrawn, a running effect is turned off, and
            // one whose deactivation is already queued is left to it.
            if (c->PendingRequest() == kSvrRequestActivate) {
                server->CancelRequest(c);
            } else if (c->IsActive() && c->PendingRequest() == kSvrRequestNone) {
                if (immediate)
                    server->Deactivate(c);
                else
                    server->QueueDeactivate(c);
            }
        });
    if (wasEnabled) SetMaskBit(object, kTypeParticle, false);
}

void MarkSaveState(goGameObject* object, bool visible) {
    const CineNeighbourHooks& n = CineNeighbours();
    // The kind sets changes made while a level entity runs apart from all others.
    const int32_t kind = Cine_LevelEntityRunning() ? kSaveChangeLevelEntity : kSaveChangeOther;
    if (n.markSaveState == nullptr) {
        CineSeam(eCineSeam::kSaveState);
        return;
    }
    n.markSaveState(object, kind, visible ? kSaveShown : kSaveHidden);
}

void SyncBreakable(goGameObject* object, bool visible) {
    goBreakableOrProp* record = RecordOf(object);
    if (record == nullptr || record->kind != kBreakableKind) return;
    const bool hidden = (record->flags & kBreakableHiddenFlag) != 0;
    // Leaves when the flag already agrees, so the reset and save hooks run only on a real change.
    // Hiding twice sets the flag and calls them the first time; the second time visible is false,
    // hidden is true and nothing happens.
    if (visible == !hidden) return;
    // Stored before the hooks below are called, so they find the new state in the record.
    record->flags = static_cast<uint8_t>(visible ? (record->flags & ~kBreakableHiddenFlag)
                                                 : (record->flags | kBreakableHiddenFlag));
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.breakableReset != nullptr)
        n.breakableReset(object);
    else
        CineSeam(eCineSeam::kBreakables);
    if (n.breakableSaveSync != nullptr)
        n.breakableSaveSync(object);
    else
        CineSeam(eCineSeam::kSaveState);
}

} // namespace

// The mask bit and the return value answer different questions: the bit follows the mode for the
// whole type, while the result says only whether a client was switched or had a request cancelled.
bool Go_SetClientsActive(goGameObject* object, int32_t mode, int32_t clientType, bool immediate,
                         int32_t filter) {
    if (mode == kGoClientsNothing || object == nullptr || clientType < 1 || clientType > kGoClientListCount)
        return false;
    const bool wasEnabled = goGameObject_IsClientTypeEnabled(object, clientType, false);
    // A toggle flips the type's bit here, but below each client flips from its own state: with one
    // active and one idle client in the list, the two swap.
    const bool enabled = mode == kGoClientsEnable ? true : mode == kGoClientsDisable ? false : !wasEnabled;
    bool changed = false;
    svrServerBase* server = svrGetServer(uint32_t(clientType));
    if (server != nullptr)
        ForEachOfType(object, clientType, [&](goClient* c) {
            if (!TakenByFilter(c, clientType, filter)) return;
            const uint8_t pending = c->PendingRequest();
            if (pending == kSvrRequestNone) {
                if (c->IsActive() && (mode == kGoClientsDisable || mode == kGoClientsToggle)) {
                    if (immediate)
                        server->Deactivate(c);
                    else
                        server->QueueDeactivate(c);
                    changed = true;
                } else if (!c->IsActive() && (mode == kGoClientsEnable || mode == kGoClientsToggle)) {
                    if (immediate)
                        server->Activate(c);
                    else
                        server->QueueActivate(c);
                    changed = true;
                }
                return;
            }
            // A request that already goes the wanted way is left in the queue, even when immediate
            // is set. An opposing one is only cancelled, which leaves the client in its present
            // state, and a toggle cancels whatever is pending.
            const bool deactivating = pending == kSvrRequestDeactivate || pending == kSvrRequestDestroy;
            if (mode == kGoClientsToggle || (mode == kGoClientsEnable && deactivating) ||
                (mode == kGoClientsDisable && pending == kSvrRequestActivate)) {
                server->CancelRequest(c);
                changed = true;
            }
        });
    // The bit covers the type as a whole, so it changes even when the filter took only some
    // clients or none.
    if (enabled != wasEnabled) SetMaskBit(object, clientType, enabled);
    return changed;
}

bool Go_SetClientsActiveNow(goGameObject* object, int32_t mode, int32_t clientType, int32_t filter) {
    return Go_SetClientsActive(object, mode, clientType, true, filter);
}

bool Go_SetClientsActiveQueued(goGameObject* object, int32_t mode, int32_t clientType, int32_t filter) {
    return Go_SetClientsActive(object, mode, clientType, false, filter);
}

void Go_SetVisible(goGameObject* object, bool visible, bool immediate, int32_t depth) {
    if (object == nullptr) return;
    // The object's own flag wins over the request, and the changed value is what the children
    // receive below. Showing a room with an own-hidden lamp in it therefore hides the lamp and
    // everything under it.
    if (visible && OwnHidden(object)) visible = false;
    // Placed after the override above, so the state recorded is the one applied and not the one
    // asked for.
    if (depth == 0 && Cine_InterfaceScriptPackage() == nullptr) MarkSaveState(object, visible);
    if (visible) {
        // Materials go on before models here and off after them in the other branch; keep the two
        // orders mirrored when adding a type.
        ShowType(object, kTypeMaterial, true);
        TextObjects_SetVisible(object, true);
        ShowType(object, kTypeModel, true);
        ShowType(object, kTypeDecal, immediate);
        ShowParticles(object, immediate);
    } else {
        Go_SetClientsActive(object, kGoClientsDisable, kTypeParticle, immediate, kGoClientsEveryKind);
        Go_SetClientsActive(object, kGoClientsDisable, kTypeDecal, immediate, kGoClientsEveryKind);
        // Models and materials go at once whatever the caller asked for.
        Go_SetClientsActive(object, kGoClientsDisable, kTypeModel, true, kGoClientsEveryKind);
        TextObjects_SetVisible(object, false);
        Go_SetClientsActive(object, kGoClientsDisable, kTypeMaterial, true, kGoClientsEveryKind);
    }
    // Taken from the value after the own-hidden override, like the branch above.
    const int32_t mode = visible ? kGoClientsEnable : kGoClientsDisable;
    for (int32_t type : kSwitchedTypes)
        Go_SetClientsActive(object, mode, type, immediate, kGoClientsEveryKind);
    SyncBreakable(object, visible);
    // The cast relies on the list of type 1 holding only game objects. The greater depth keeps
    // children from marking the save state themselves.
    ForEachOfType(object, kTypeChildren, [&](goClient* c) {
        Go_SetVisible(static_cast<goGameObject*>(c), visible, immediate, depth + 1);
    });
}

void Go_SetVisibleNow(goGameObject* object, bool visible) {
    Go_SetVisible(object, visible, true, 0);
}

void Go_SetVisibleQueued(goGameObject* object, bool visible) {
    Go_SetVisible(object, visible, false, 0);
}

// With a depth other than 0 the caller switches the whole subtree without marking the save state.
void Go_SetVisibleAtDepth(goGameObject* object, bool visible, int32_t depth) {
    Go_SetVisible(object, visible, true, depth);
}

void Go_SetShown(goGameObject* object, bool shown) {
    if (object == nullptr) return;
    // The flag must change first: Go_SetVisible reads it, and a flag still set would turn this
    // show into a hide.
    SetOwnHidden(object, !shown);
    // The chain test starts above the object it is given, so the parent's own flag needs its
    // separate check. A parent that keeps its own visibility holds nothing back.
    goGameObject* parent = object->Parent();
    // Under a hidden parent only the flag changes: the object follows its parent later.
    if (parent != nullptr && !KeepsOwnVisibility(parent) &&
        (OwnHidden(parent) || !Go_IsParentChainVisible(parent)))
        return;
    Go_SetVisible(object, shown, false, 0);
}

void Go_SetShownRecursive(goGameObject* object, bool shown) {
    if (object == nullptr) return;
    // Set before the descent because each child's Go_SetShown looks at it. On a show the children
    // find their parent's flag already clear; on a hide they normally change only their flags, and
    // the Go_SetShown of the topmost object then switches the whole subtree.
    SetOwnHidden(object, !shown);
    ForEachOfType(object, kTypeChildren,
                  [&](goClient* c) { Go_SetShownRecursive(static_cast<goGameObject*>(c), shown); });
    Go_SetShown(object, shown);
}

// Climbs from the nearest ancestor up and does not look at the object's own flag. An ancestor that
// keeps its own visibility ends the climb with true, before its own hidden flag or anything above
// it is read.
bool Go_IsParentChainVisible(const goGameObject* object) {
    if (object == nullptr) return true;
    for (goGameObject* p = object->Parent(); p != nullptr; p = p->Parent()) {
        if (KeepsOwnVisibility(p)) return true;
        if (OwnHidden(p)) return false;
    }
    return true;
}

// The result only says that there was an object to ask. The answer goes to *shown, which stays
// untouched for a null object and may itself be null.
bool Go_IsShown(const goGameObject* object, bool* shown) {
    if (object == nullptr) return false;
    if (shown != nullptr) *shown = !OwnHidden(object);
    return true;
}

// Switches no client: the flag takes effect the next time Go_SetVisible reaches the object, where
// a set flag turns a show into a hide.
void Go_SetShownFlag(goGameObject* object, bool shown) {
    if (object != nullptr) SetOwnHidden(object, !shown);
}

void Go_SetShownFlagUnlessUnloading(goGameObject* object, bool shown) {
    if (object != nullptr && !Cine_PackageUnloading(goGameObject_GetPackageContext(object)))
        SetOwnHidden(object, !shown);
}

// The object's own script clients count as well as those of its ancestors.
bool Go_ChainHasPauseContext(const goGameObject* object) {
    for (const goGameObject* o = object; o != nullptr; o = o->Parent())
        for (const goClient* c = FirstOfType(o, kTypeScript); c != nullptr; c = c->objectLink)
            if (ScriptClientIs(CineNeighbours().pauseContextClient, c)) return true;
    return false;
}

void LevelScript_SetObjectShown(const char* name, bool shown) {
    if (name == nullptr) return;
    // "%lamp" asks for the light named "lamp"; other names go to the object search with every
    // character kept.
    if (name[0] != '%') {
        goGameObject* object = LevelScript_FindGameObject(name);
        if (object != nullptr && !Cine_PackageUnloading(goGameObject_GetPackageContext(object)))
            Go_SetShown(object, shown);
        return;
    }
    // A light is switched directly at its server, so its owner's mask bit, own-hidden flag and
    // save state do not change. A later Go_SetVisible on the owner can switch it again.
    goClient* light = LevelScript_FindLightByName(name + 1);
    if (light == nullptr) return;
    const wadContext* package =
        light->owner != nullptr ? goGameObject_GetPackageContext(light->owner) : nullptr;
    svrServerBase* server = svrGetServer(uint32_t(kTypeLight));
    if (server == nullptr || Cine_PackageUnloading(package)) return;
    // A light already in the wanted state gets no call.
    if (shown && !light->IsActive())
        server->Activate(light);
    else if (!shown && light->IsActive())
        server->Deactivate(light);
}

// The hash is looked up in the wad context that is current at the call, so the caller has to make
// the right package current first, as LevelScript_FindLightByName does.
goClient* Light_FindByTemplateHash(uint64_t nameHash) {
    wadServer* wads = wadServer_Get();
    auto* current = wads != nullptr ? static_cast<wadContext*>(wads->GetCurrentContext()) : nullptr;
    const void* record = current != nullptr ? wadContext::LookupByHash(current, nameHash) : nullptr;
    if (record == nullptr) return nullptr;
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.findLightForTemplate == nullptr) {
        CineSeam(eCineSeam::kLights);
        return nullptr;
    }
    return n.findLightForTemplate(record);
}

goClient* LevelScript_FindLightByName(const char* name) {
    wadContext* package = Cine_InterfaceScriptPackage();
    wadServer* wads = wadServer_Get();
    // All checks come before the push, so no early return can leave the package on the context
    // stack.
    if (name == nullptr || package == nullptr || wads == nullptr) return nullptr;
    // Makes the script's package the one that Light_FindByTemplateHash searches; without the push
    // it would search whichever context was current. The hash ignores case, so "Lamp" and "lamp"
    // find the same light.
    wads->PushContext(package);
    goClient* light = Light_FindByTemplateHash(StringHash64NoCase(name));
    wads->PopContext();
    return light;
}
