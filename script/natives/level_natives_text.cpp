// Text natives over the UI text elements of named objects (text, style, scroll, clickable and
// re-layout flags) and the object's own clickable flag. The text elements are the UI's text objects: each
// native acts on every one the object owns.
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

sliNativeEntry g_textBodies[] = {
    {"SetText", &NSetText, "i_ss...", 0},
    {"SetTextStyle", &NSetTextStyle, "i_ss...", 0},
    {"SetTextScroll", &NSetTextScroll, "i_si...", 0},
    {"SetTextIsClickable", &NSetTextIsClickable, "i_s", 0},
    {"UpdateText", &NUpdateText, "i_s...", 0},
    {"SetIsClickable", &NSetIsClickable, "i_sb", 0},
};

} // namespace

const sliNativeEntry* LevelNatives_TextBodies(size_t* count) {
    *count = std::size(g_textBodies);
    return g_textBodies;
}
