// Photo subjects: the focus targets with their eye points, the visibility switches applied to
// the subjects' models and children, and the hide list the renderer and effects consult.
#include "core/system/debug_output.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/camera/photo/photo_internal.h"

#include <cstdio>
#include <cstring>

namespace photo {

namespace {

// The host's hook takes precedence over the object's own link. The object must not be null, as the
// fallback dereferences it.
goGameObject* ParentOf(const goGameObject* object) {
    const Host& host = PhotoMode_GetHost();
    return host.parentOf != nullptr ? host.parentOf(object) : object->Parent();
}
goGameObject* OwnerOf(const goGameObject* object) {
    const Host& host = PhotoMode_GetHost();
    return host.ownerOf != nullptr ? host.ownerOf(object) : object->owner;
}

bool Listed(const goGameObject* object) {
    const PhotoModeRecord& p = PhotoMode();
    for (int32_t i = 0; i < p.hiddenCount; ++i)
        if (p.hidden[i] == object) return true;
    return false;
}

// The object or one of its parents is listed; bounded against a cycle in bad links.
bool ListedUp(const goGameObject* object) {
    for (int32_t depth = 0; object != nullptr && depth < 256; ++depth, object = ParentOf(object))
        if (Listed(object)) return true;
    return false;
}

// Switches the models of an object and its descendants. The depth limit ends the recursion if
// child links form a loop.
void SetTreeVisible(goGameObject* object, bool visible, int32_t depth = 0) {
    const Host& host = PhotoMode_GetHost();
    if (object == nullptr || depth > 64) return;
    if (host.setModelsVisible != nullptr) host.setModelsVisible(object, visible);
    if (host.forEachChild == nullptr) return;
    // The callback captures nothing, so its state travels through the user pointer. Walk lives on
    // this stack frame, so forEachChild has to finish its calls before it returns.
    struct Walk {
        bool visible;
        int32_t depth;
    } walk{visible, depth + 1};
    host.forEachChild(
        object,
        [](goGameObject* child, void* user) {
            const auto* w = static_cast<const Walk*>(user);
            SetTreeVisible(child, w->visible, w->depth);
        },
        &walk);
}

void AddChildren(goGameObject* object, int32_t depth) {
    const Host& host = PhotoMode_GetHost();
    if (host.forEachChild == nullptr || depth > 64) return;
    struct Walk {
        int32_t depth;
    } walk{depth + 1};
    host.forEachChild(
        object,
        [](goGameObject* child, void* user) {
            // PhotoMode_AddHidden ignores duplicates, but the descent goes on even for a child
            // already listed, so its own children are still reached.
            PhotoMode_AddHidden(child);
            AddChildren(child, static_cast<const Walk*>(user)->depth);
        },
        &walk);
}

// Models the game itself hid stay as they are: photo mode shows only what it hid.
void ApplySubject(FocusTarget& target, bool visible) {
    if (!visible) {
        // hiddenByPhotoMode makes the model switch happen once, while the list entry is added on
        // each call because PhotoMode_ApplyVisibility empties the list first.
        if (!target.hiddenByPhotoMode) SetTreeVisible(target.object, false);
        target.hiddenByPhotoMode = true;
        PhotoMode_AddHidden(target.object);
    } else if (target.hiddenByPhotoMode) {
        SetTreeVisible(target.object, true);
        target.hiddenByPhotoMode = false;
    }
}

} // namespace

void PhotoMode_AddFocusTarget(goSoldier* creature, goGameObject* object, const char* name) {
    PhotoModeRecord& p = PhotoMode();
    if (p.targetCount >= kMaxFocusTargets) return;
    FocusTarget& t = p.targets[p.targetCount++];
    std::snprintf(t.name, sizeof t.name, "%s", name != nullptr ? name : "");
    t.creature = creature;
    t.object = object;
    // Each target owns a run of the shared point pool, from firstPoint for pointCount entries.
    // Points must therefore be added for one target at a time.
    t.firstPoint = p.pointCount;
    t.pointCount = 0;
    t.hiddenByPhotoMode = false;
    const Host& host = PhotoMode_GetHost();
    if (host.eyeJoints == nullptr || object == nullptr) return;
    int32_t joints[kMaxFocusPoints];
    const int32_t n = host.eyeJoints(object, joints, kMaxFocusPoints);
    // When the pool is full, a later target gets fewer points or none; it stays selectable, but
    // PhotoMode_UpdateDofFocus then leaves the focus alone.
    for (int32_t i = 0; i < n && p.pointCount < kMaxFocusPoints; ++i) {
        p.points[p.pointCount++] = FocusPoint{joints[i], 0.0f, 0.0f, 0.0f};
        ++t.pointCount;
    }
}

// Rebuilds the target table in a fixed order: hero, son, then the rest, whatever order the host
// reports. PhotoMode_ApplyVisibility finds subjects by that order. Rebuilding also clears
// hiddenByPhotoMode, so hidden subjects must be shown first or their models would not be switched
// back on.
void CollectFocusTargets() {
    PhotoModeRecord& p = PhotoMode();
    p.targetCount = 0;
    p.pointCount = 0;
    p.heroPresent = p.sonPresent = false;
    const Host& host = PhotoMode_GetHost();
    if (host.subjects == nullptr) return;
    Subject subjects[kMaxFocusTargets + 8];
    // The host's count is capped at the array size, in case it reports more subjects than fit.
    const int32_t n = std::min<int32_t>(host.subjects(subjects, kMaxFocusTargets + 8), kMaxFocusTargets + 8);
    for (int32_t i = 0; i < n; ++i)
        if (subjects[i].kind == kSubjectHero && !p.heroPresent) {
            PhotoMode_AddFocusTarget(subjects[i].creature, subjects[i].object, "Hero");
            p.heroPresent = true;
        }
    for (int32_t i = 0; i < n; ++i)
        if (subjects[i].kind == kSubjectCompanion && !p.sonPresent) {
            PhotoMode_AddFocusTarget(subjects[i].creature, subjects[i].object, "Son");
            p.sonPresent = true;
        }
    int32_t monster = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (subjects[i].kind != kSubjectOther) continue;
        char name[16];
        std::snprintf(name, sizeof name, "Monster %d", ++monster);
        PhotoMode_AddFocusTarget(subjects[i].creature, subjects[i].object, name);
    }
}

void PhotoMode_AddHidden(goGameObject* object) {
    PhotoModeRecord& p = PhotoMode();
    if (object == nullptr || Listed(object)) return;
    if (p.hiddenCount >= kMaxHidden) {
        // Logged once, since the visibility pass can hit the full list many times over.
        if (!p.hiddenOverflowLogged)
            tb::DebugPrintf("PhotoMode_AddHidden: the hide list holds %d objects; more show\n", kMaxHidden);
        p.hiddenOverflowLogged = true;
        return;
    }
    p.hidden[p.hiddenCount++] = object;
}

bool PhotoMode_IsObjectShown(const goGameObject* object) {
    const PhotoModeRecord& p = PhotoMode();
    if (p.hiddenCount == 0 || object == nullptr) return true;
    if (ListedUp(object)) return false;
    // The owner's chain is checked too, so an object owned by a hidden subject is hidden even when
    // it is not its child. Without an owner, ListedUp gets null and returns false.
    return !ListedUp(OwnerOf(object));
}

void PhotoMode_ClearHideList() {
    PhotoMode().hiddenCount = 0;
}

// Rebuilds the hide list from the three visibility flags, then checks the camera against it.
// Needed after a change to any of these flags.
void PhotoMode_ApplyVisibility() {
    PhotoModeRecord& p = PhotoMode();
    // Whether the camera went through a subject hidden until now.
    goGameObject* passed[kMaxHidden];
    const int32_t passedCount = p.passedHiddenCount;
    std::memcpy(passed, p.passedHidden, sizeof(goGameObject*) * size_t(passedCount));

    PhotoMode_ClearHideList();
    int32_t i = 0;
    // The index advances just for subjects that are present: with no hero, the son is at 0 and the
    // others start at 1.
    if (p.heroPresent && i < p.targetCount) ApplySubject(p.targets[i++], p.heroVisible);
    if (p.sonPresent && i < p.targetCount) ApplySubject(p.targets[i++], p.sonVisible);
    for (; i < p.targetCount; ++i) ApplySubject(p.targets[i], p.enemiesVisible);
    // The count is fixed here because AddChildren appends to the same list. Subjects were all
    // added before any child, so they get their places first if the list fills up.
    const int32_t listed = p.hiddenCount;
    for (int32_t k = 0; k < listed && p.hiddenCount < kMaxHidden; ++k) AddChildren(p.hidden[k], 0);

    // A subject shown again must never contain the camera.
    for (int32_t k = 0; k < passedCount; ++k)
        if (!Listed(passed[k])) {
            p.passedHiddenCount = 0;
            PhotoMode_ResetCamera();
            break;
        }
}

void PhotoMode_SetHeroVisibility(bool on) {
    // Outside photo mode the request is dropped and the flag keeps its value.
    if (!PhotoMode_IsActive()) return;
    PhotoMode().heroVisible = on;
    PhotoMode_ApplyVisibility();
}
void PhotoMode_SetSonVisibility(bool on) {
    if (!PhotoMode_IsActive()) return;
    PhotoMode().sonVisible = on;
    PhotoMode_ApplyVisibility();
}
void PhotoMode_SetEnemyVisibility(bool on) {
    if (!PhotoMode_IsActive()) return;
    PhotoMode().enemiesVisible = on;
    PhotoMode_ApplyVisibility();
}
void PhotoMode_SetDynamicFx(bool on) {
    PhotoMode().dynamicFx = on;
}

// Restores the models photo mode hid and forgets what the camera passed through, without resetting
// it. The visibility flags are untouched, so a later PhotoMode_ApplyVisibility would hide the same
// subjects again.
void PhotoMode_ShowAllSubjects() {
    PhotoModeRecord& p = PhotoMode();
    for (int32_t i = 0; i < p.targetCount; ++i) ApplySubject(p.targets[i], true);
    PhotoMode_ClearHideList();
    p.passedHiddenCount = 0;
}

} // namespace photo
