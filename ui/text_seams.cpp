/*
 * Counts the calls the text system makes into features it only stubs, in one shared table. Callers
 * report through TextSeam, and the total and label are read back by the same enum value.
 */
#include "ui/text_seams.h"

#include "ui/detail/seam_counters.h"

#include <iterator>

namespace {

constexpr const char* kTextSeamNames[] = {
    "the byte count of a package's TBF_%d font asset",
    "Go_SetVisible of glyph icons",
    "LevelScript_ResolveText (script values inside text)",
    "Controls_QuickTurnOption, Controls_SprintHintOption, Controls_SprintLockAltOption",
    "UiCursorMenuCount",
    "PhotoMode_IsActive",
    "the shown state of a text client's model instance, the world matrix of a skeleton joint",
};
// This checks only the number of names; their order has to follow eTextSeam by hand.
static_assert(std::size(kTextSeamNames) == static_cast<size_t>(eTextSeam::kCount));

ui_detail::SeamCounters<eTextSeam, std::size(kTextSeamNames)> g_textSeams{kTextSeamNames};

} // namespace

void TextSeam(eTextSeam seam) {
    g_textSeams.Count(seam);
}

uint64_t TextSeam_CallCount(eTextSeam seam) {
    return g_textSeams.Calls(seam);
}

const char* TextSeam_Name(eTextSeam seam) {
    return g_textSeams.Name(seam);
}
