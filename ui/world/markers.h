// World markers: the entries a marker element shows (`UIMarkerEntry`, each an instance of an icon
// definition `tMPIcon`), the free-standing markers (`UIMarkerDef`), their creation, commands,
// groups, removals, the per-frame entry update and the output written to the icon, arrow and
// scene objects. Entries and defs are blocks of the UI frame's two pools of 64 (ui/ui_frame.h).
// An element's entries are a list from `uiEntriesFirst` to `uiEntriesLast`. Main thread.
//
//   UIMarkerEntry* e = UIMarkerElement_AddEntry(element, "ICN_Use"_id64nc, 0, kMPIconNoButton);
//   UIMarkerElement_Command(element, MPIcon_ActionFromName("MP_ICON_FADE_OUT"), key, 0);
//   UIMarker_FramePass();             // after the Lua hook queues
//   MarkerPlacement_FramePass();      // at the start of the graphics frame
#pragma once

#include "ui/world/marker_records.h"

#include "core/math/mat44.h"

#include <cstdint>

class goGameObject;
class wadContext;
class UIMarkerElement;

constexpr int32_t kMarkerSubIcons = 8;
constexpr int32_t kMarkerDriverValues = 8;

struct UIMarkerEntry {
    UIMarkerEntry* next;
    UIMarkerEntry* prev;
    goGameObject* iconObject;
    goGameObject* arrowObject;
    goGameObject* sceneObject; // not owned
    UIMarkerEntry* group;
    const tMPIcon* definition;
    uint64_t key;
    float placement[4];
    float arrowAngle;
    int32_t joint; // -1: the element's anchor
    int32_t kind;  // 0 plain, 1 group, 2 sub-icon
    uint8_t clampFlag;
    uint8_t enabled;
    uint8_t closing;
    uint8_t padKeyboardMouse, padGeneric, padThird;
    uint8_t traversalPrompts;
    uint8_t definedButton, resolvedButton, buttonOverride;
    uint8_t onScreenVisible, arrowVisible;
    uint64_t glyphHash;
    float alpha;
    int32_t mashSetting;
    int32_t subIconCount;
    UIMarkerEntry* subIcons[kMarkerSubIcons];
    float driverValues[kMarkerDriverValues];
};

struct UIMarkerDef {
    UIMarkerDef* next;
    UIMarkerDef* prev;
    float position[4];
    UIMarkerEntry* entry;
    float value;  // -1
    uint8_t flag; // 1 for kOffScreen, kBoth, kBothArrowOffScreen
    bool linked;
};

/// The switches of the marker passes.
struct MarkerSwitches {
    bool worldMarkers = true; // markers are processed only while set (the game flow's)
    bool onlyFlagged = false; // only elements with flag 0x40 show entries
    bool hideOffscreenIndicators = false;
};
MarkerSwitches& Marker_Switches();
/// `Marker_EnableAll`: the world-marker switch on, only-flagged off.
void Marker_EnableAll();
/// Active (flag 1), with an object that is present and active.
bool UIMarkerElement_Live(UIMarkerElement* element);
/// The switches let its entries show: world markers on and, with only-flagged, flag 0x40 set.
bool UIMarkerElement_Shows(const UIMarkerElement* element);

/// The entry's start values.
void UIMarkerEntry_Init(UIMarkerEntry* entry);
/// The glyph of the resolved button (0..15) on the icon object, with the pad state stored.
void UIMarkerEntry_RefreshGlyph(UIMarkerEntry* entry);
/// The icon and arrow objects released, the entry back to the pool.
void Entity_DespawnGameObject(UIMarkerEntry* entry);

/// An entry for the definition of `key`, or the existing one (its glyph refreshed when the pad
/// kind or the traversal-prompt state changed); null without a definition, an icon object or a
/// free pool block (logged).
UIMarkerEntry* UIMarkerElement_AddEntry(UIMarkerElement* element, uint64_t key, uint64_t jointHash,
                                        uint8_t buttonOverride);
UIMarkerEntry* UIMarkerElement_AddEntryFadeIn(UIMarkerElement* element, uint64_t key, uint64_t jointHash);
UIMarkerEntry* UIMarkerElement_FindEntry(UIMarkerElement* element, uint64_t key);
/// Actions 0 "MP_ICON_OFF" .. 6 "MP_ICON_FADE_OUT"; other actions and a null element do nothing.
void UIMarkerElement_Command(UIMarkerElement* element, int32_t action, uint64_t key, uint64_t extra);
/// The action of a name, any letter case; -1 for any other (the Lua error below).
int32_t MPIcon_ActionFromName(const char* name);
constexpr const char kMPIconActionError[] = "Invalid MP icon action: %s";
void UIMarkerElement_SetEntriesEnabled(UIMarkerElement* element, bool enabled, uint64_t key);
/// Every entry whose definition, icon or arrow object the test accepts.
void UIMarkerElement_PurgeEntries(UIMarkerElement* element, bool (*test)(const void* pointer, void* context),
                                  void* context);
/// Key 0: every entry. A group's children go with it (withChildren) or stay as plain entries.
void UIMarkerElement_RemoveEntries(UIMarkerElement* element, uint64_t key, bool withChildren);
/// A negative fade rate removes at once; otherwise the entry closes and the frame pass removes it.
void UIMarkerElement_RemoveEntry(UIMarkerElement* element, uint64_t key);
/// keyB 0 or not found dissolves keyA's pairing.
void UIMarkerElement_PairEntries(UIMarkerElement* element, uint64_t keyA, uint64_t keyB);
/// With a group: a sub-icon of it (at most 8, sorted by SubIconSortIndex, higher first).
void UIMarkerEntry_SetGroup(UIMarkerEntry* entry, UIMarkerEntry* group);
/// Runs drivers and user display; *recreated when the mash re-creation replaced the entry. The
/// entry that stands afterwards (null when the re-creation failed).
UIMarkerEntry* UIMarkerEntry_Update(UIMarkerElement* element, UIMarkerEntry* entry,
                                    bool* recreated = nullptr);
void UIMarkerElement_UpdateEntries(UIMarkerElement* element);
void UIMarkerEntry_Show(UIMarkerEntry* entry, bool on, bool arrow);
void UIMarker_FramePass();
/// Fades, then places the arrow, icon, scene object and the group's sub-icons.
void UIMarkerEntry_WriteOutput(UIMarkerElement* element, UIMarkerEntry* entry, const Mat44& transform,
                               float scale, float maximumAlpha);
void UIMarkerEntry_PlaceObject(UIMarkerEntry* entry, goGameObject* object, const Mat44& transform,
                               float alpha);
uint8_t UIMarkerEntry_ResolveButton(const UIMarkerEntry* entry);
bool UIMarkerEntry_ButtonChanged(const UIMarkerEntry* entry);
bool MPIcon_UserDisplayVisible(uint8_t kind);
uint64_t MPIcon_IconNameFor(const tMPIcon* definition);

UIMarkerDef* UIMarkerDef_Create(uint64_t key, const float position[4]);
void UIMarkerDef_Link(UIMarkerDef* def);
void UIMarkerDef_Destroy(UIMarkerDef* def);
UIMarkerDef* UIMarkerDef_First();
/// Every def whose entry's objects lie in the package, and every element entry the test accepts,
/// destroyed (the def back to its pool too).
void UIMarker_ReleasePackage(wadContext* package);
/// Every def destroyed (shutdown and tests).
void UIMarkerDef_DestroyAll();

/// `MPIcon::PlayAnim`'s show step and `MPIcon_PlayAnimByName`'s name rule: '$' 0, '%' 1, else -1
/// (look the object up and play).
int32_t MPIcon_PlayAnimNameRule(const char* name);
constexpr uint32_t kMPIconPlayFlags = 0x400;
