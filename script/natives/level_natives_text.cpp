// Text natives over the UI text elements of named objects (text, style, scroll, clickable and
// re-layout flags), the object's own clickable flag, and the UI package list that `UIWads`
// keeps. The text elements are the UI's text objects: each native acts on every one the object
// owns.
#include "cinematics/script_references.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "script/natives/level_native_args.h"
#include "script/natives/level_native_bodies.h"
#include "ui/text_object.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace {

UiPackageList g_uiPackages{};

goGameObject* TextOwnerNamed(const NativeArgs& a, int32_t k) {
    return a.IsString(k) ? LevelScript_FindGameObject(a.String(k)) : nullptr;
}

int32_t NSetText(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    goGameObject* object = TextOwnerNamed(a, 0);
    if (object == nullptr) return kSliInt;
    // The element always keeps its own copy, whatever the third argument asks: a run-time
    // string is released after the call, and a constant goes with its script's package.
    TextObjects_SetText(object, a.String(1), true);
    return kSliInt;
}

int32_t NSetTextStyle(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    goGameObject* object = TextOwnerNamed(a, 0);
    const char* style = a.String(1);
    // The style is found in the element's package; a switch at once, marked for re-layout.
    if (object != nullptr && style != nullptr) TextObjects_BlendToStyle(object, style, 0.0f);
    return kSliInt;
}

int32_t NSetTextScroll(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    goGameObject* object = TextOwnerNamed(a, 0);
    if (object == nullptr) return kSliInt;
    const int32_t start = std::clamp<int32_t>(a.Int(1), INT16_MIN, INT16_MAX);
    const auto second = static_cast<uint16_t>(static_cast<uint32_t>(a.Int(2)));
    TextObjects_SetScroll(object, static_cast<int16_t>(start), second, a.Float(3));
    return kSliInt;
}

int32_t NSetTextIsClickable(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    if (goGameObject* object = TextOwnerNamed(NativeArgs(interp), 0)) TextObjects_SetClickable(object, true);
    return kSliInt;
}

int32_t NUpdateText(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    for (int32_t k = 0; k < a.Count(); ++k)
        if (goGameObject* object = TextOwnerNamed(a, k)) TextObjects_MarkDirty(object);
    return kSliInt;
}

int32_t NSetIsClickable(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    goGameObject* object = TextOwnerNamed(a, 0);
    if (object == nullptr) return kSliInt;
    if (a.Bool(1))
        object->flags |= kLevelNativeObjectClickable;
    else
        object->flags &= ~kLevelNativeObjectClickable;
    return kSliInt;
}

bool UiPackageNameValid(const char* name) {
    const size_t length = std::strlen(name);
    if (length == 0 || length > kUiPackageNameChars || std::strstr(name, "..") != nullptr) return false;
    for (const char* c = name; *c != '\0'; ++c) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                        *c == '_' || *c == '-' || *c == '.';
        if (!ok) return false;
    }
    return true;
}

bool NamedAmong(const NativeArgs& a, const char* entryName) {
    for (int32_t k = 0; k < a.Count(); ++k) {
        const char* name = a.String(k);
        if (name != nullptr && strcasecmp(name, entryName) == 0) return true;
    }
    return false;
}

int32_t NUIWads(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    UiPackageList& list = g_uiPackages;
    for (int32_t i = 0; i < list.count; ++i) {
        UiPackageEntry& entry = list.entries[i];
        if (NamedAmong(a, entry.name))
            entry.flags |= kUiPackageActive;
        else
            entry.flags &= ~kUiPackageActive;
    }
    for (int32_t k = 0; k < a.Count(); ++k) {
        const char* name = a.String(k);
        if (name == nullptr) continue;
        if (UiPackageList_Find(name) != nullptr) continue;
        // The names go to package streaming: package names only, nothing that reaches elsewhere.
        if (!UiPackageNameValid(name)) {
            tb::DebugPrintf("UIWads: '%.64s' is not a package name; not listed\n", name);
            continue;
        }
        if (list.count >= kUiPackageListMax) {
            tb::DebugPrintf("UIWads: the UI package list is full (%d); '%s' is not listed\n",
                            kUiPackageListMax, name);
            continue;
        }
        UiPackageEntry& entry = list.entries[list.count++];
        entry = UiPackageEntry{};
        std::memcpy(entry.name, name, std::strlen(name) + 1);
        entry.flags = kUiPackageActive;
    }
    return kSliInt;
}

sliNativeEntry g_textBodies[] = {
    {"SetText", &NSetText, "i_ss...", 0},
    {"SetTextStyle", &NSetTextStyle, "i_ss...", 0},
    {"SetTextScroll", &NSetTextScroll, "i_si...", 0},
    {"SetTextIsClickable", &NSetTextIsClickable, "i_s", 0},
    {"UpdateText", &NUpdateText, "i_s...", 0},
    {"SetIsClickable", &NSetIsClickable, "i_sb", 0},
    {"UIWads", &NUIWads, "i_...", 0},
};

} // namespace

const sliNativeEntry* LevelNatives_TextBodies(size_t* count) {
    *count = std::size(g_textBodies);
    return g_textBodies;
}

UiPackageList& UiPackageList_Get() {
    return g_uiPackages;
}

UiPackageEntry* UiPackageList_Find(const char* name) {
    if (name == nullptr) return nullptr;
    for (int32_t i = 0; i < g_uiPackages.count; ++i)
        if (strcasecmp(g_uiPackages.entries[i].name, name) == 0) return &g_uiPackages.entries[i];
    return nullptr;
}

void UiPackageList_Clear() {
    g_uiPackages = UiPackageList{};
}
