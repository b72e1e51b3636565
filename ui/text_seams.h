// What the text system calls in modules and parts not built yet. Each seam does nothing but
// count (and answers the neutral value); app/seams.cpp lists this table under its owners.
#pragma once

#include <cstdint>

enum class eTextSeam : uint8_t {
    kFontAssetBytes,          // the byte count of a package's "TBF_%d" asset
    kGo_SetVisible,           // icon objects shown with their children
    kLevelScript_ResolveText, // script values by name ("%g", "%zd", true/false, strings)
    kControlOptions,          // quick-turn, sprint hint, sprint-lock alternatives
    kUiCursorMenu,            // UiCursorMenuCount
    kPhotoMode,               // PhotoMode_IsActive
    kModelInstances,          // a text client's model shown up its chain; a skeleton joint's world
    kCount
};

void TextSeam(eTextSeam seam);
uint64_t TextSeam_CallCount(eTextSeam seam);
const char* TextSeam_Name(eTextSeam seam);
