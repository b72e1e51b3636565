// Button and key glyphs inside text: bracket substitutions become script values, inline icons
// of pad buttons and keys, or the markup of combined bindings; the dynamic-text expansion; the
// text objects whose icons come from other packages. Main thread, inside one layout.
#pragma once

#include <cstddef>
#include <cstdint>

class TextObject;
class goGameObject;
class wadContext;
struct TextBreakState;

constexpr int kTextActionCount = 16;
constexpr uint16_t kHalfOpacityDisabled = 0x34CC; // about 0.3
constexpr uint16_t kHalfOpacityOne = 0x3C00;
constexpr int32_t kSprintHintMessage = 44562;

extern const char* const kTextActionNames[kTextActionCount];
extern const char* const kTextPadButtonNames[kTextActionCount];

/// What the glyph rules read of the rest of the game. Every entry may be null (the neutral
/// answer: no value, pad input, no menu, the name unchanged). Tests and later modules set it.
struct TextGlyphInputs {
    /// A script value written out ("%g", "%zd", "true"/"false", a string); false when unknown.
    bool (*lookupValue)(const char* name, char* out, size_t room);
    bool (*keyboardAndMouse)();
    bool (*photoMode)();
    int32_t (*cursorMenuCount)();
    bool (*navigationFlag)();
    bool (*interactUsesEvadeSlot)();
    const uint8_t* (*padRemap)(); // 16 pad-button indices by action slot
    const char* (*buttonGlyphName)(const char* name, bool menu);
    const char* (*bindingGlyphName)(const char* name);
    const char* (*menuKeyGlyphName)(int32_t menuAction);
    void (*setNoSecondaryFallback)(bool on);
    int32_t (*quickTurnOption)();
    bool (*sprintHintOption)();
    bool (*sprintLockAltOption)();
    /// The icon template of a "go" + name hash, searched from the package; the width it gives in
    /// percent of a line (an icon's Next joint or model overrides it). Null when found nowhere.
    /// Unset: wadLookupByHash finds the template.
    const void* (*findIconTemplate)(wadContext* package, const char* glyphName, uint64_t nameHash,
                                    float* widthPercent);
};
void TextGlyphs_SetInputs(const TextGlyphInputs& inputs);
const TextGlyphInputs& TextGlyphs_Inputs();

/// One bracket substitution (its content after a leading "*" was dropped).
void Text_Substitute(TextObject* object, const char* content, TextBreakState* state, bool disabled);
/// Inserts one icon at the pen on `line`; its width in text units (0 when nothing was added).
float Text_AddIcon(TextObject* object, const char* name, int32_t line, bool disabled);
/// An icon object's width in percent of a line: its skeleton's "Next" joint x, else twice its
/// model's bounding radius times its reference joint's x scale, plus 20; false with neither.
bool TextIcon_MeasureWidth(const goGameObject* icon, float* percent);
/// Every render model of the icon object draws at `layer` clamped to 0-15 in its sort keys.
void TextIcon_SetSortLayer(goGameObject* icon, int32_t layer);
const char* Text_ActionToPadButton(const char* name);
void Text_AddMenuKeyIcons(TextObject* object, const int32_t* menuActions, int count);
/// A script value as text, or null. The written forms share one buffer.
const char* Text_LookupVariable(const char* name);
/// Copies `text` with known values expanded; never writes past `capacity`. The length of the
/// whole expansion (it may exceed the capacity).
size_t Text_ExpandSubstitutions(const TextObject* object, const char* text, char* buffer, size_t capacity);

void TextIcons_Remember(TextObject* object, wadContext* package);
void TextIcons_Forget(TextObject* object);
void TextIcons_EraseRange(int32_t first, int32_t last);
void TextIcons_ReleaseForPackage(wadContext* package);
int32_t TextIcons_Count();
