/*
 * Keeps the world markers: entries listed on a UI element, and free-standing marker defs in one
 * global list that own an entry each. Adding an entry looks up its definition, spawns its objects,
 * takes a pool block, then updates and places it. The frame pass runs drivers and visibility over
 * both kinds, while the output step fades alpha and places objects, sub-icons included. An entry's
 * kind is 0 for a plain one, 1 for a group that can hold sub-icons and 2 for a sub-icon in a
 * group. Engine services come through the WorldUi hooks, and missing ones fall back to neutral
 * answers.
 */
#include "ui/world/markers.h"

#include "ui/world/marker_drivers.h"
#include "ui/world/marker_placement.h"
#include "ui/world/world_hooks.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "generated/name_ids.h"
#include "script/entity_server.h"
#include "ui/ui_frame.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <iterator>

using namespace mpicon;

static_assert(sizeof(UIMarkerEntry) <= kUiMarkerEntryBytes, "a block of the marker entry pool");
static_assert(sizeof(UIMarkerDef) <= kUiMarkerDefBytes, "a block of the marker def pool");

using namespace name_ids;

namespace {

constexpr uint32_t kElementActive = 0x1;
constexpr uint32_t kElementFlagged = 0x40;

struct DefList {
    UIMarkerDef* first = nullptr;
    UIMarkerDef* last = nullptr;
};
constinit DefList g_defs{};
constinit MarkerSwitches g_switches{};

// Returns a reference to the element's own field, viewed as an entry pointer, so assigning to the
// result changes the list head in the element.
UIMarkerEntry*& First(UIMarkerElement* element) {
    return *reinterpret_cast<UIMarkerEntry**>(&element->uiEntriesFirst);
}
UIMarkerEntry*& Last(UIMarkerElement* element) {
    return *reinterpret_cast<UIMarkerEntry**>(&element->uiEntriesLast);
}

void Append(UIMarkerElement* element, UIMarkerEntry* entry) {
    entry->next = nullptr;
    entry->prev = Last(element);
    if (entry->prev != nullptr)
        entry->prev->next = entry;
    else
        First(element) = entry;
    Last(element) = entry;
}

// Takes the entry out of the element's list. The head and tail are changed only if they really are
// this entry, so unlinking one that is in no list changes nothing. The links are cleared at the
// end, so a walk must have read `next` before.
void Unlink(UIMarkerElement* element, UIMarkerEntry* entry) {
    if (element == nullptr) return;
    if (entry->prev != nullptr)
        entry->prev->next = entry->next;
    else if (First(element) == entry)
        First(element) = entry->next;
    if (entry->next != nullptr)
        entry->next->prev = entry->prev;
    else if (Last(element) == entry)
        Last(element) = entry->prev;
    entry->next = entry->prev = nullptr;
}

// This and the small wrappers below test their hook before calling it. Without it they answer with
// a default pad state, false, 0 or null, or do nothing; only the frame step has a real substitute,
// the UI's own step.
MarkerPadState Pad() {
    const WorldUiHooks& h = WorldUi();
    return h.padState != nullptr ? h.padState() : MarkerPadState{};
}
bool Traversal() {
    const WorldUiHooks& h = WorldUi();
    return h.traversalPromptsActive != nullptr && h.traversalPromptsActive();
}
int32_t MashSetting() {
    const WorldUiHooks& h = WorldUi();
    return h.mashToHoldSetting != nullptr ? h.mashToHoldSetting() : 0;
}
float FrameStep() {
    const WorldUiHooks& h = WorldUi();
    return h.frameTimeStep != nullptr ? h.frameTimeStep() : UI_FrameTimeStep();
}
bool HasSkeleton(goGameObject* object) {
    const WorldUiHooks& h = WorldUi();
    return object != nullptr && h.hasSkeleton != nullptr && h.hasSkeleton(object);
}
void SetVisible(goGameObject* object, bool on) {
    const WorldUiHooks& h = WorldUi();
    if (object != nullptr && h.setVisible != nullptr) h.setVisible(object, on);
}
void Release(goGameObject* object) {
    const WorldUiHooks& h = WorldUi();
    if (object != nullptr && h.releaseObject != nullptr) h.releaseObject(object);
}
const tMPIcon* FindDef(uint64_t key, goGameObject* object) {
    const WorldUiHooks& h = WorldUi();
    return h.findDef != nullptr ? h.findDef(key, object) : nullptr;
}
// A name of 0 means the definition has no such object and gives null, the same result as a failed
// spawn. Callers that must tell the two apart test the name first.
goGameObject* Spawn(const tMPIcon* def, uint64_t name, goGameObject* owner) {
    const WorldUiHooks& h = WorldUi();
    return name != 0 && h.spawnObject != nullptr ? h.spawnObject(def, name, owner) : nullptr;
}
goGameObject* SceneObject(const tMPIcon* def) {
    const WorldUiHooks& h = WorldUi();
    return def->GoName != nullptr && def->GoName[0] != '\0' && h.findSceneObject != nullptr
               ? h.findSceneObject(def->GoName)
               : nullptr;
}

// Logged once per pool until an allocation succeeds again.
void* PoolAlloc(UiBlockPool* pool, const char* what, bool* logged) {
    void* block = UiBlockPool_Alloc(pool);
    if (block == nullptr && !*logged) {
        tb::DebugPrintf("Markers: the %s pool (%d) is full\n", what, kUiMarkerPoolBlocks);
        *logged = true;
    } else if (block != nullptr) {
        *logged = false;
    }
    return block;
}
bool g_entryFullLogged = false;
bool g_defFullLogged = false;

void TakeViewPointsAndPlace(UIMarkerElement* element, UIMarkerEntry* entry, const Vec4& anchor) {
    // Disabled entries are not placed, so their objects keep their last transform.
    if (entry->enabled == 0) return;
    Vec4 points[2];
    MarkerPlacement_ViewPoints(points);
    MarkerPlacement_PlaceEntry(element, entry, anchor, points);
}

// Destroys one entry; `cursor` (the walk's lookahead) skips the children that go with a group.
void DestroyEntry(UIMarkerElement* element, UIMarkerEntry* entry, UIMarkerEntry** cursor, bool withChildren) {
    if (entry->kind == 1) {
        // The lookahead must leave the children before their blocks go back to the pool. This loop
        // passes the ones directly behind it; the test in the loop below catches a child that the
        // lookahead comes to rest on later.
        if (withChildren && cursor != nullptr)
            while (*cursor != nullptr && (*cursor)->group == entry) *cursor = (*cursor)->next;
        for (int32_t i = 0; i < entry->subIconCount; ++i) {
            UIMarkerEntry* child = entry->subIcons[i];
            // Children that are kept turn into plain entries and stay in the element's list, with
            // no pointer left to the group that is about to be freed.
            child->group = nullptr;
            child->kind = 0;
            if (withChildren) {
                if (cursor != nullptr && *cursor == child) *cursor = child->next;
                Unlink(element, child);
                Entity_DespawnGameObject(child);
            }
        }
        entry->subIconCount = 0;
    } else if (entry->kind == 2) {
        // Leaving the group first removes this entry from the group's sub-icon array, which would
        // otherwise keep a pointer to a freed block.
        UIMarkerEntry_SetGroup(entry, nullptr);
    }
    // Unlinking comes before the despawn, because the despawn gives the block back to the pool and
    // the links may not be read after that.
    Unlink(element, entry);
    Entity_DespawnGameObject(entry);
}

// The position in this table is the action number that UIMarkerElement_Command switches on:
// MP_ICON_OFF is 0 and MP_ICON_FADE_OUT is 6. Reordering the names changes what they do.
constexpr uint64_t kActionIds[] = {
    "MP_ICON_OFF"_id64nc,    "MP_ICON_TWEAK"_id64nc,   "MP_ICON_VIS_OFF"_id64nc,  "MP_ICON_VIS_ON"_id64nc,
    "MP_ICON_PARENT"_id64nc, "MP_ICON_FADE_IN"_id64nc, "MP_ICON_FADE_OUT"_id64nc,
};

// A definition with NeverHide ignores both directions. Disabling also hides the objects at once,
// while enabling only sets the flag and shows nothing by itself.
void ApplyEnabled(UIMarkerEntry* entry, bool enabled) {
    if (entry->definition != nullptr && entry->definition->NeverHide != 0) return;
    entry->enabled = enabled ? 1 : 0;
    if (!enabled) UIMarkerEntry_Show(entry, false, false);
}

} // namespace

// Without the presence hook an active element that has an object counts as live. The element must
// not be null.
bool UIMarkerElement_Live(UIMarkerElement* element) {
    if ((element->flags & kElementActive) == 0 || element->object == nullptr) return false;
    const WorldUiHooks& h = WorldUi();
    return h.objectPresentAndActive == nullptr || h.objectPresentAndActive(element->object);
}

bool UIMarkerElement_Shows(const UIMarkerElement* element) {
    // The first switch governs all markers; the second narrows them to elements that carry the
    // flagged bit.
    return g_switches.worldMarkers && (!g_switches.onlyFlagged || (element->flags & kElementFlagged) != 0);
}

MarkerSwitches& Marker_Switches() {
    return g_switches;
}

void Marker_EnableAll() {
    g_switches.worldMarkers = true;
    g_switches.onlyFlagged = false;
}

// Clears the whole block, then sets the fields whose neutral value is not zero: no joint is -1, no
// button is kMPIconNoButton, and the driver values start at the lowest finite float. It must run
// before other fields are filled in, as it wipes them.
void UIMarkerEntry_Init(UIMarkerEntry* entry) {
    std::memset(entry, 0, sizeof *entry);
    entry->joint = -1;
    entry->enabled = 1;
    entry->alpha = 1.0f;
    entry->definedButton = kMPIconNoButton;
    entry->resolvedButton = kMPIconNoButton;
    entry->buttonOverride = kMPIconNoButton;
    for (float& v : entry->driverValues) v = -FLT_MAX;
    entry->onScreenVisible = 1;
    entry->arrowVisible = 1;
}

void UIMarkerEntry_RefreshGlyph(UIMarkerEntry* entry) {
    // Only buttons 0 to 15 get a glyph, which also rules out kMPIconNoButton (32). On this early
    // return the stored pad state stays as it was.
    if (entry->resolvedButton > 15 || entry->iconObject == nullptr || !HasSkeleton(entry->iconObject)) return;
    const MarkerPadState pad = Pad();
    const bool traversal = Traversal();
    // The state the glyph was chosen for is kept, so that adding the same key again can tell
    // whether the glyph is out of date.
    entry->padKeyboardMouse = pad.keyboardMouse;
    entry->padGeneric = pad.generic;
    entry->padThird = pad.third;
    entry->traversalPrompts = traversal;
    const WorldUiHooks& h = WorldUi();
    if (h.applyGlyph != nullptr) h.applyGlyph(entry->iconObject, entry->resolvedButton, pad, traversal);
}

// Releases the spawned icon and arrow and returns the entry's block to the pool. The scene object
// was looked up by name and not spawned here, so it is not released. The entry must already be out
// of its list and its group, and is invalid afterwards.
void Entity_DespawnGameObject(UIMarkerEntry* entry) {
    Release(entry->iconObject);
    Release(entry->arrowObject);
    entry->iconObject = entry->arrowObject = nullptr;
    UiBlockPool_Free(&UI_FrameState().markerEntries, entry);
}

// With keyboard and mouse the defined button is used as it is; otherwise the hook may map it to
// another one. `definedButton` must be set before the call.
uint8_t UIMarkerEntry_ResolveButton(const UIMarkerEntry* entry) {
    const uint8_t button = entry->definedButton;
    if (button == kMPIconNoButton || Pad().keyboardMouse) return button;
    const WorldUiHooks& h = WorldUi();
    return h.remapButton != nullptr ? h.remapButton(button) : button;
}

bool UIMarkerEntry_ButtonChanged(const UIMarkerEntry* entry) {
    return UIMarkerEntry_ResolveButton(entry) != entry->resolvedButton;
}

// The hold icon replaces the mash icon only if the definition names one and the setting is exactly
// 1. The choice is made at spawn time, which is why UIMarkerEntry_Update re-creates an entry when
// the setting changes.
uint64_t MPIcon_IconNameFor(const tMPIcon* def) {
    if (def->IsMashButton != 0 && def->MashToHoldIconName != 0 && MashSetting() == 1)
        return def->MashToHoldIconName;
    return def->IconName;
}

// Only the boss health bar and combat HUD kinds depend on a user setting; other kinds are visible.
// A setting of 1 shows them, 2 shows them while the touch timer is below its end, and other values
// hide them. A missing hook counts as 1.
bool MPIcon_UserDisplayVisible(uint8_t kind) {
    if (kind != kBossHealthBar && kind != kCombatHUD) return true;
    const WorldUiHooks& h = WorldUi();
    const int32_t value = h.userDisplaySetting != nullptr ? h.userDisplaySetting(kind) : 1;
    if (value == 2)
        return (h.touchTimer != nullptr ? h.touchTimer() : UI_FrameState().touchTimer) < kUiTouchEndSeconds;
    return value == 1;
}

UIMarkerEntry* UIMarkerElement_FindEntry(UIMarkerElement* element, uint64_t key) {
    if (element == nullptr) return nullptr;
    for (UIMarkerEntry* e = First(element); e != nullptr; e = e->next)
        if (e->key == key) return e;
    return nullptr;
}

// Adds the entry for a key, or returns the one already there. In that case the joint and button
// arguments are ignored and at most the glyph is refreshed, so a key is added to an element's list
// once. Null means that the definition, its icon or a pool block could not be had.
UIMarkerEntry* UIMarkerElement_AddEntry(UIMarkerElement* element, uint64_t key, uint64_t jointHash,
                                        uint8_t buttonOverride) {
    if (element == nullptr) return nullptr;
    // 1.
    if (UIMarkerEntry* existing = UIMarkerElement_FindEntry(element, key)) {
        const MarkerPadState pad = Pad();
        if (pad.keyboardMouse == (existing->padKeyboardMouse != 0) &&
            pad.generic == (existing->padGeneric != 0) && Traversal() == (existing->traversalPrompts != 0))
            return existing;
        UIMarkerEntry_RefreshGlyph(existing);
        return existing;
    }
    // 2. and 3.
    const tMPIcon* def = FindDef(key, element->object);
    if (def == nullptr) return nullptr;
    const uint8_t defined = buttonOverride != kMPIconNoButton ? buttonOverride : def->Button;
    // 4.
    goGameObject* icon = nullptr;
    // An icon name of 0 is valid and leaves the entry without an icon. A named icon that fails to
    // spawn ends the call here, before a pool block is taken.
    if (def->IconName != 0) {
        icon = Spawn(def, MPIcon_IconNameFor(def), element->object);
        if (icon == nullptr) return nullptr;
    }
    // 5.
    auto* entry = static_cast<UIMarkerEntry*>(
        PoolAlloc(&UI_FrameState().markerEntries, "marker entry", &g_entryFullLogged));
    // No entry owns the icon yet, so it has to be released here or it would stay behind.
    if (entry == nullptr) {
        Release(icon);
        return nullptr;
    }
    UIMarkerEntry_Init(entry);
    entry->iconObject = icon;
    entry->definedButton = defined;
    entry->definition = def;
    entry->key = key;
    entry->buttonOverride = buttonOverride;
    // An override is taken as given, without the remapping that the definition's own button goes
    // through.
    entry->resolvedButton =
        buttonOverride == kMPIconNoButton ? UIMarkerEntry_ResolveButton(entry) : buttonOverride;
    // 6.
    entry->arrowObject = Spawn(def, def->ArrowName, element->object);
    entry->clampFlag = 1;
    entry->sceneObject = SceneObject(def);
    entry->kind = def->SupportsSubIcons != 0 ? 1 : 0;
    // A positive FadeRate starts invisible and UIMarkerEntry_WriteOutput raises the alpha over
    // time; otherwise the entry starts fully opaque.
    entry->alpha = def->FadeRate > 0 ? 0.0f : 1.0f;
    // UIMarkerEntry_Update compares this with the current setting. Without it a fresh entry could
    // look outdated and be re-created.
    if (def->IsMashButton != 0) entry->mashSetting = MashSetting();
    // 7.
    const WorldUiHooks& h = WorldUi();
    if (jointHash != 0 && HasSkeleton(element->object) && h.jointIndex != nullptr)
        entry->joint = h.jointIndex(element->object, jointHash);
    // 8.
    UIMarkerEntry_RefreshGlyph(entry);
    Vec4 anchor = Vec4_Set(0, 0, 0, 1);
    MarkerPlacement_Anchor(element, entry, &anchor);
    // 10. (appended first, so that the update's re-creation finds it in the list)
    Append(element, entry);
    // 9.
    bool recreated = false;
    // The update may free `entry` and return another one, so only `live` may be used from here on.
    // A re-created entry was already placed by the nested call, and null means that the
    // re-creation failed.
    UIMarkerEntry* live = UIMarkerEntry_Update(element, entry, &recreated);
    if (live != nullptr && !recreated) TakeViewPointsAndPlace(element, live, anchor);
    return live;
}

UIMarkerEntry* UIMarkerElement_AddEntryFadeIn(UIMarkerElement* element, uint64_t key, uint64_t jointHash) {
    UIMarkerEntry* entry = UIMarkerElement_AddEntry(element, key, jointHash, kMPIconNoButton);
    // If the entry already existed and was fading out, clearing this flag turns the fade around
    // from its present alpha instead of starting again at zero.
    if (entry != nullptr) entry->closing = 0;
    return entry;
}

// Compares case-insensitive hashes. A null or unknown name gives -1, which UIMarkerElement_Command
// ignores.
int32_t MPIcon_ActionFromName(const char* name) {
    if (name == nullptr) return -1;
    const uint64_t id = StringHash64NoCase(name);
    for (size_t i = 0; i < std::size(kActionIds); ++i)
        if (kActionIds[i] == id) return static_cast<int32_t>(i);
    return -1;
}

// Runs one action by its number in kActionIds. `extra` is the joint hash for the two adding
// actions (1 and 5) and the second key for pairing (4). A key of 0 addresses every entry when
// removing (0) or switching visibility (2 and 3).
void UIMarkerElement_Command(UIMarkerElement* element, int32_t action, uint64_t key, uint64_t extra) {
    if (element == nullptr) return;
    switch (action) {
    case 0:
        UIMarkerElement_RemoveEntries(element, key, true);
        break;
    case 1:
        UIMarkerElement_AddEntry(element, key, extra, kMPIconNoButton);
        break;
    case 2:
    case 3:
        for (UIMarkerEntry* e = First(element); e != nullptr; e = e->next) {
            if (key != 0 && e->key != key) continue;
            ApplyEnabled(e, action == 3);
            if (key != 0) break;
        }
        break;
    case 4:
        UIMarkerElement_PairEntries(element, key, extra);
        break;
    case 5:
        UIMarkerElement_AddEntryFadeIn(element, key, extra);
        break;
    case 6:
        UIMarkerElement_RemoveEntry(element, key);
        break;
    default:
        break;
    }
}

void UIMarkerElement_SetEntriesEnabled(UIMarkerElement* element, bool enabled, uint64_t key) {
    if (element == nullptr) return;
    for (UIMarkerEntry* e = First(element); e != nullptr; e = e->next)
        if (key == 0 || e->key == key) ApplyEnabled(e, enabled);
}

// Destroys the entries for which the test accepts the definition, icon or arrow. A group that goes
// takes its sub-icons with it, even those the test would have kept. The definition is passed
// without a null check, so the test has to cope with null.
void UIMarkerElement_PurgeEntries(UIMarkerElement* element, bool (*test)(const void*, void*), void* context) {
    if (element == nullptr || test == nullptr) return;
    UIMarkerEntry* look = nullptr;
    for (UIMarkerEntry* e = First(element); e != nullptr; e = look) {
        look = e->next;
        const bool goes = test(e->definition, context) ||
                          (e->iconObject != nullptr && test(e->iconObject, context)) ||
                          (e->arrowObject != nullptr && test(e->arrowObject, context));
        if (goes) DestroyEntry(element, e, &look, true);
    }
}

void UIMarkerElement_RemoveEntries(UIMarkerElement* element, uint64_t key, bool withChildren) {
    if (element == nullptr) return;
    UIMarkerEntry* look = nullptr;
    for (UIMarkerEntry* e = First(element); e != nullptr; e = look) {
        // The next entry is saved because this one may be freed, and it is passed on by address
        // because destroying a group may free that one too.
        look = e->next;
        if (key == 0 || e->key == key) DestroyEntry(element, e, &look, withChildren);
    }
}

// A negative FadeRate means that the entry does not fade, so it goes at once with its sub-icons.
// Otherwise it is only marked, and UIMarkerElement_UpdateEntries removes it once its alpha has
// reached zero.
void UIMarkerElement_RemoveEntry(UIMarkerElement* element, uint64_t key) {
    UIMarkerEntry* entry = UIMarkerElement_FindEntry(element, key);
    if (entry == nullptr) return;
    if (entry->definition->FadeRate < 0)
        UIMarkerElement_RemoveEntries(element, key, true);
    else
        entry->closing = 1;
}

// Puts entry A into group B. If keyB is 0 or not found, `b` stays null and the call takes A out of
// its present group instead.
void UIMarkerElement_PairEntries(UIMarkerElement* element, uint64_t keyA, uint64_t keyB) {
    if (element == nullptr) return;
    UIMarkerEntry* a = nullptr;
    UIMarkerEntry* b = nullptr;
    for (UIMarkerEntry* e = First(element); e != nullptr; e = e->next) {
        if (a == nullptr && e->key == keyA) a = e;
        if (b == nullptr && keyB != 0 && e->key == keyB) b = e;
    }
    if (a == nullptr) return;
    UIMarkerEntry_SetGroup(a, b);
}

void UIMarkerEntry_SetGroup(UIMarkerEntry* entry, UIMarkerEntry* group) {
    if (group != nullptr) {
        // Joining is refused silently if the entry is a group or already a sub-icon, or if the
        // target is no group or is full. Moving to another group therefore needs a call with a
        // null group first. Since groups cannot join groups, nesting is one level deep.
        if (entry->kind == 1 || entry->kind == 2 || group->kind != 1 ||
            group->subIconCount >= kMarkerSubIcons)
            return;
        entry->kind = 2;
        entry->group = group;
        group->subIcons[group->subIconCount++] = entry;
        // The highest SubIconSortIndex comes first, and equal ones keep the order they joined in:
        // an entry with 3 joining [5, 1] gives [5, 3, 1]. UIMarkerEntry_WriteOutput lays the row
        // out in this order.
        std::stable_sort(group->subIcons, group->subIcons + group->subIconCount,
                         [](const UIMarkerEntry* x, const UIMarkerEntry* y) {
                             return x->definition->SubIconSortIndex > y->definition->SubIconSortIndex;
                         });
        return;
    }
    if (entry->kind != 2) return;
    if (UIMarkerEntry* g = entry->group) {
        // Closes the gap in place and keeps the order: taking b out of [a, b, c] leaves [a, c]
        // with a count of 2.
        int32_t out = 0;
        for (int32_t i = 0; i < g->subIconCount; ++i)
            if (g->subIcons[i] != entry) g->subIcons[out++] = g->subIcons[i];
        g->subIconCount = out;
    }
    entry->group = nullptr;
    entry->kind = 0;
}

// Runs the drivers and sets the visibility of one entry. It may replace the entry, so callers must
// go on with the returned pointer, which is null only if a re-creation failed. `element` is null
// for the entries of marker defs, and those are never re-created.
UIMarkerEntry* UIMarkerEntry_Update(UIMarkerElement* element, UIMarkerEntry* entry, bool* recreated) {
    if (recreated != nullptr) *recreated = false;
    const tMPIcon* def = entry->definition;
    const WorldUiHooks& h = WorldUi();
    // 1.
    if (def->IsMashButton != 0 && entry->mashSetting != MashSetting() && element != nullptr &&
        HasSkeleton(element->object)) {
        // The key and joint are copied out before the removal frees the entry. The joint index is
        // turned back into a name hash because that is what adding takes.
        const uint64_t key = entry->key;
        const uint64_t jointHash = entry->joint >= 0 && h.jointNameHash != nullptr
                                       ? h.jointNameHash(element->object, entry->joint)
                                       : 0;
        UIMarkerElement_RemoveEntries(element, key, true);
        if (recreated != nullptr) *recreated = true;
        // The new entry stores the current mash setting, so the update inside this call finds no
        // difference and the re-creation does not repeat itself.
        entry = UIMarkerElement_AddEntry(element, key, jointHash, kMPIconNoButton);
        if (entry == nullptr) return nullptr;
        def = entry->definition;
    }
    // 2.
    goGameObject* objects[] = {entry->iconObject, entry->arrowObject, entry->sceneObject};
    for (goGameObject* object : objects)
        if (object != nullptr) MPIcon_RunDrivers(element, entry, object);
    // 3. and 4.
    const bool visible = def->FadeRate < 0 ? MPIcon_UserDisplayVisible(def->UserDisplaySetting) : true;
    // Only entries with a negative FadeRate are switched off here by the user setting. The others
    // count as visible, because UIMarkerEntry_WriteOutput lowers their alpha instead.
    bool on = entry->onScreenVisible != 0 && visible;
    bool arrow = entry->arrowVisible != 0 && visible;
    // A sub-icon shows only what its group shows as well, whatever its own flags say.
    if (entry->kind == 2 && entry->group != nullptr) {
        on = on && entry->group->onScreenVisible != 0;
        arrow = arrow && entry->group->arrowVisible != 0;
    }
    UIMarkerEntry_Show(entry, on, arrow);
    return entry;
}

void UIMarkerEntry_Show(UIMarkerEntry* entry, bool on, bool arrow) {
    SetVisible(entry->iconObject, on);
    SetVisible(entry->arrowObject, arrow);
    SetVisible(entry->sceneObject, on);
    if (entry->kind != 1) return;
    for (int32_t i = 0; i < entry->subIconCount; ++i) {
        UIMarkerEntry* sub = entry->subIcons[i];
        // The group's state is written into the sub-icon's flags, so the sub-icon's own update
        // later starts from the same answer. Its arrow is always switched off here.
        sub->onScreenVisible = on ? 1 : 0;
        sub->arrowVisible = 0;
        UIMarkerEntry_Show(sub, on, false);
    }
}

void UIMarkerElement_UpdateEntries(UIMarkerElement* element) {
    if (!UIMarkerElement_Live(element) || First(element) == nullptr) return;
    // 2.
    if (!UIMarkerElement_Shows(element)) {
        // The entries are hidden but kept, and are updated again once the switches allow it.
        for (UIMarkerEntry* e = First(element); e != nullptr; e = e->next)
            UIMarkerEntry_Show(e, false, false);
        return;
    }
    // 3. The saved next entry is re-read when the update re-created the entry: the removal
    // frees its sub-icons, which may be the saved one.
    for (UIMarkerEntry* e = First(element); e != nullptr;) {
        UIMarkerEntry* next = e->next;
        // In a list G, s1, s2, X with both s entries in group G, `next` is s1 and `safe` becomes
        // X. If G is re-created, s1 and s2 are freed while X is still valid. The new G is appended
        // at the tail.
        UIMarkerEntry* safe = next;
        while (safe != nullptr && safe->group == e) safe = safe->next;
        bool recreated = false;
        UIMarkerEntry* live = UIMarkerEntry_Update(element, e, &recreated);
        if (recreated) {
            e = safe;
            continue;
        }
        // `live` cannot be null here, as the update returns null only after setting `recreated`. A
        // sub-icon follows its group's closing flag, not its own, as long as it is in the group.
        const UIMarkerEntry* owner = live->kind == 2 && live->group != nullptr ? live->group : live;
        if (owner->closing != 0 && live->alpha <= 0.0f) {
            // The group is removed without its sub-icons, so they take over the closing flag and
            // can finish their own fade as plain entries. Because they are not freed, the plain
            // `next` is still valid below.
            if (live->kind == 1)
                for (int32_t i = 0; i < live->subIconCount; ++i) live->subIcons[i]->closing = 1;
            UIMarkerElement_RemoveEntries(element, live->key, false);
        }
        e = next;
    }
}

void UIMarker_FramePass() {
    const WorldUiHooks& h = WorldUi();
    if (h.forEachElement != nullptr)
        h.forEachElement([](UIMarkerElement* element, void*) { UIMarkerElement_UpdateEntries(element); },
                         nullptr);
    // The entries of linked defs belong to no element, so they need this pass of their own. A def
    // that has not been linked is not reached.
    for (UIMarkerDef* def = g_defs.first; def != nullptr; def = def->next)
        if (def->entry != nullptr) UIMarkerEntry_Update(nullptr, def->entry);
}

// Moves the entry's alpha by one frame and places its objects, then does the same for its
// sub-icons. `maximumAlpha` caps the result; a sub-icon gets its group's alpha here and so is
// never more opaque than the group.
void UIMarkerEntry_WriteOutput(UIMarkerElement* element, UIMarkerEntry* entry, const Mat44& transform,
                               float scale, float maximumAlpha) {
    const tMPIcon* def = entry->definition;
    // 1.
    if (def->FadeRate > -1.0f) {
        const bool visible = MPIcon_UserDisplayVisible(def->UserDisplaySetting);
        // Closing or hiding by the user setting reverses the fade. With a FadeRate of 2 and a step
        // of 0.1, an alpha of 0.95 goes to 1.15 and is cut to a maximum of 1, or falls to 0.75
        // when closing.
        const float rate = entry->closing != 0 || !visible ? -def->FadeRate : def->FadeRate;
        entry->alpha = std::min(std::max(entry->alpha + FrameStep() * rate, 0.0f), maximumAlpha);
        const WorldUiHooks& h = WorldUi();
        if (!visible && h.instantHide != nullptr && h.instantHide()) entry->alpha = 0.0f;
    }
    // 2.
    if (entry->arrowObject != nullptr)
        UIMarkerEntry_PlaceObject(entry, entry->arrowObject, transform, entry->alpha);
    // 3. and 4.
    Mat44 m = transform;
    // Icon and scene object keep only the position of `transform` and get a uniform scale. The
    // arrow was placed above with the full matrix, so only it takes a rotation from there.
    m.r[0] = Vec4_Set(scale, 0, 0, 0);
    m.r[1] = Vec4_Set(0, scale, 0, 0);
    m.r[2] = Vec4_Set(0, 0, scale, 0);
    if (entry->iconObject != nullptr) UIMarkerEntry_PlaceObject(entry, entry->iconObject, m, entry->alpha);
    if (entry->sceneObject != nullptr) UIMarkerEntry_PlaceObject(entry, entry->sceneObject, m, entry->alpha);
    // 5.
    if (entry->kind != 1 || entry->subIconCount == 0) return;
    const float sx = MPIcon_Half(def->SubIconsStartOffset[0]), sy = MPIcon_Half(def->SubIconsStartOffset[1]);
    const float dx = MPIcon_Half(def->SubIconsExpandDirection[0]),
                dy = MPIcon_Half(def->SubIconsExpandDirection[1]);
    // Offsets are in units of the group's scale. With a scale of 2, a start of 0.5 and a direction
    // of 1 along x, the row starts 1 to the right of the group and advances by 2, so the third
    // sub-icon (index 2) sits at 5.
    const Vec4 start = Vec4_Add(Vec4_Add(Vec4_Scale(m.r[0], sx), Vec4_Scale(m.r[1], sy)), m.r[3]);
    const Vec4 step = Vec4_Add(Vec4_Scale(m.r[0], dx), Vec4_Scale(m.r[1], dy));
    for (int32_t i = 0; i < entry->subIconCount; ++i) {
        Mat44 sub = m;
        sub.r[3] = Vec4_Add(start, Vec4_Scale(step, static_cast<float>(i)));
        UIMarkerEntry_WriteOutput(element, entry->subIcons[i], sub, scale * def->SubIconScale, entry->alpha);
    }
}

void UIMarkerEntry_PlaceObject(UIMarkerEntry* entry, goGameObject* object, const Mat44& transform,
                               float alpha) {
    const WorldUiHooks& h = WorldUi();
    if (h.placeObject != nullptr) h.placeObject(object, transform, alpha, entry->definition);
}

// Creates a marker at a fixed position, without an element. The result is not in the global list
// yet; UIMarkerDef_Link puts it there, and UIMarkerDef_Destroy frees it either way.
UIMarkerDef* UIMarkerDef_Create(uint64_t key, const float position[4]) {
    // 1.
    const tMPIcon* def = FindDef(key, nullptr);
    if (def == nullptr) return nullptr;
    UiFrameState& ui = UI_FrameState();
    auto* record = static_cast<UIMarkerDef*>(PoolAlloc(&ui.markerDefs, "marker def", &g_defFullLogged));
    if (record == nullptr) return nullptr;
    auto* entry =
        static_cast<UIMarkerEntry*>(PoolAlloc(&ui.markerEntries, "marker entry", &g_entryFullLogged));
    if (entry == nullptr) {
        // Both blocks are taken before an object is spawned, so a full entry pool needs only the
        // record given back.
        UiBlockPool_Free(&ui.markerDefs, record);
        return nullptr;
    }
    // 2.
    UIMarkerEntry_Init(entry);
    entry->definition = def;
    entry->key = key;
    entry->definedButton = def->Button;
    entry->resolvedButton = UIMarkerEntry_ResolveButton(entry);
    // Unlike UIMarkerElement_AddEntry, a failed icon spawn does not end the creation; the entry
    // then has no icon object.
    entry->iconObject = Spawn(def, def->IconName, nullptr);
    entry->arrowObject = Spawn(def, def->ArrowName, nullptr);
    entry->sceneObject = SceneObject(def);
    UIMarkerEntry_RefreshGlyph(entry);
    // 3.
    std::memset(record, 0, sizeof *record);
    record->value = -1.0f;
    record->entry = entry;
    std::memcpy(record->position, position, sizeof record->position);
    // Set for the three modes that involve the off-screen case (1 to 3); kOnScreen (0) and values
    // above 3 give 0.
    record->flag = def->WhereVis >= kOffScreen && def->WhereVis <= kBothArrowOffScreen ? 1 : 0;
    // 4.
    TakeViewPointsAndPlace(nullptr, entry, Vec4_Load(record->position));
    return record;
}

void UIMarkerDef_Link(UIMarkerDef* def) {
    // Linking twice does nothing; a second append would overwrite the links and break the list.
    if (def == nullptr || def->linked) return;
    def->next = nullptr;
    def->prev = g_defs.last;
    if (g_defs.last != nullptr)
        g_defs.last->next = def;
    else
        g_defs.first = def;
    g_defs.last = def;
    def->linked = true;
}

void UIMarkerDef_Destroy(UIMarkerDef* def) {
    if (def == nullptr) return;
    // Defs that were never linked skip this, as their null neighbours would otherwise reset the
    // list's head and tail.
    if (def->linked) {
        if (def->prev != nullptr)
            def->prev->next = def->next;
        else
            g_defs.first = def->next;
        if (def->next != nullptr)
            def->next->prev = def->prev;
        else
            g_defs.last = def->prev;
        def->linked = false;
    }
    if (def->entry != nullptr) Entity_DespawnGameObject(def->entry);
    def->entry = nullptr;
    UiBlockPool_Free(&UI_FrameState().markerDefs, def);
}

UIMarkerDef* UIMarkerDef_First() {
    return g_defs.first;
}

// Ends because destroying the first def moves the head to the next. Defs that were not linked are
// not reached and stay with their holder.
void UIMarkerDef_DestroyAll() {
    while (g_defs.first != nullptr) UIMarkerDef_Destroy(g_defs.first);
}

// Destroys the markers whose icon, arrow or definition lies in the given package, so that none of
// them points into it afterwards. Linked defs are handled first, then the entries of the elements.
// Without the `inPackage` hook nothing can be told apart and nothing is removed.
void UIMarker_ReleasePackage(wadContext* package) {
    const WorldUiHooks& h = WorldUi();
    if (h.inPackage == nullptr) return;
    auto in = [&](const void* p) { return p != nullptr && h.inPackage(p, package); };
    for (UIMarkerDef* def = g_defs.first; def != nullptr;) {
        // Read before the destroy, which returns the def's block to the pool.
        UIMarkerDef* next = def->next;
        const UIMarkerEntry* e = def->entry;
        if (e != nullptr && (in(e->iconObject) || in(e->arrowObject) || in(e->definition)))
            UIMarkerDef_Destroy(def);
        def = next;
    }
    if (h.forEachElement == nullptr) return;
    h.forEachElement(
        [](UIMarkerElement* element, void* context) {
            // The lambdas capture nothing, so the package travels through the context pointer. The
            // hook was tested at the top of the function and is called here without another check.
            UIMarkerElement_PurgeEntries(
                element,
                [](const void* p, void* c) {
                    return p != nullptr && WorldUi().inPackage(p, static_cast<wadContext*>(c));
                },
                context);
        },
        package);
}

// Sorts a name by its first character: '$' gives 0, '%' gives 1 and others give -1, so "%spin"
// gives 1. A null name is treated like '$'.
int32_t MPIcon_PlayAnimNameRule(const char* name) {
    if (name == nullptr) return 0;
    if (name[0] == '$') return 0;
    if (name[0] == '%') return 1;
    return -1;
}
