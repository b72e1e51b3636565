/*
 * Turns the bracketed names in text markup into values, nested markup or inline icons.
 * Text_Substitute tries a game value first, then key bindings, then sticks and buttons; markup
 * found on the way is parsed again one level deeper, and single glyphs end in Text_AddIcon, which
 * appends an icon to the object and returns the width the pen moves by. Input state comes through
 * the TextGlyphInputs callbacks, with a default where one is null. Apart from layout,
 * RefreshDynamicText keeps an expanded copy of the text to detect changes, and a list tracks
 * objects whose icons come from other packages.
 */
#include "ui/text_glyphs.h"

#include "anim/anm_skeleton.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "render/streaming/ren_model.h"
#include "resources/wad_lookup.h"
#include "ui/lams_text.h"
#include "ui/text_client.h"
#include "ui/text_font.h"
#include "ui/text_layout.h"
#include "ui/text_object.h"
#include "ui/text_seams.h"
#include "ui/text_style.h"
#include "ui/ui_context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The index is shared with kTextPadButtonNames and the pad remap table, so the two lists must keep
// the same order: InteractButton is 5, and entry 5 of the other list is CircleButton.
const char* const kTextActionNames[kTextActionCount] = {
    "AimButton",       "HeavyAttackButton", "BlockButton",     "LightAttackButton",
    "AxeRecallButton", "InteractButton",    "EvadeButton",     "SonActionButton",
    "MapButton",       "SprintButton",      "LockOnButton",    "PauseButton",
    "ArrowTypeButton", "SheatheButton",     "QuickTurnButton", "RidareButton"};
// L3 and R3 lack the word Button, which is why Text_AddIcon tests for them by name.
const char* const kTextPadButtonNames[kTextActionCount] = {
    "L2Button",     "R2Button",     "L1Button", "R1Button", "TriangleButton", "CircleButton", "XButton",
    "SquareButton", "SelectButton", "L3",       "R3",       "StartButton",    "UpButton",     "RightButton",
    "DownButton",   "LeftButton"};

namespace {

// These two are indices into the action table above and must follow it if it is reordered.
constexpr int kInteractSlot = 5;
constexpr int kEvadeSlot = 6;
constexpr int32_t kIconListCapacity = 256;

// Both pointers are borrowed. An object has to be taken out with TextIcons_Forget before it is
// destroyed, because TextIcons_ReleaseForPackage writes through it.
struct IconPackageEntry {
    TextObject* object;
    wadContext* package;
};

TextGlyphInputs g_inputs = {};
IconPackageEntry g_iconPackages[kIconListCapacity];
int32_t g_iconPackageCount = 0;
// Holds the result of the latest Text_LookupVariable call, which the next call overwrites.
char g_valueBuffer[kTextDynamicBufferBytes];

bool KeyboardAndMouse() {
    return g_inputs.keyboardAndMouse != nullptr && g_inputs.keyboardAndMouse();
}
bool PhotoMode() {
    if (g_inputs.photoMode == nullptr) TextSeam(eTextSeam::kPhotoMode);
    return g_inputs.photoMode != nullptr && g_inputs.photoMode();
}
int32_t CursorMenuCount() {
    if (g_inputs.cursorMenuCount == nullptr) TextSeam(eTextSeam::kUiCursorMenu);
    return g_inputs.cursorMenuCount != nullptr ? g_inputs.cursorMenuCount() : 0;
}
bool NavigationFlag() {
    return g_inputs.navigationFlag != nullptr && g_inputs.navigationFlag();
}
bool InteractUsesEvade() {
    return g_inputs.interactUsesEvadeSlot != nullptr && g_inputs.interactUsesEvadeSlot();
}
int PadRemap(int slot) {
    const uint8_t* remap = g_inputs.padRemap != nullptr ? g_inputs.padRemap() : nullptr;
    // The slot must be 0 to 15. A remap entry outside the action table is ignored and the slot
    // stands for itself.
    return remap != nullptr && remap[slot] < kTextActionCount ? remap[slot] : slot;
}
// Without the lookups (tests) names stand as they are.
const char* ButtonGlyph(const char* name, bool menu) {
    if (g_inputs.buttonGlyphName == nullptr) return name;
    const char* glyph = g_inputs.buttonGlyphName(name, menu);
    // A missing glyph becomes an empty string, so callers can compare it without a null test, and
    // Text_AddIcon shows nothing for it.
    return glyph != nullptr ? glyph : "";
}
const char* BindingGlyph(const char* name) {
    if (g_inputs.bindingGlyphName == nullptr) return name;
    const char* glyph = g_inputs.bindingGlyphName(name);
    return glyph != nullptr ? glyph : "";
}

int ActionIndex(const char* name) {
    for (int i = 0; i < kTextActionCount; ++i)
        if (std::strcmp(kTextActionNames[i], name) == 0) return i;
    return -1;
}

// Clickable text counts as menu text only while a cursor menu is open, text with the UI macro flag
// counts at any time, and photo mode makes any text count.
bool MenuText(const TextObject* object) {
    return ((object->flags & kTextClickable) != 0 && CursorMenuCount() != 0) ||
           (object->flags & kTextUiMacro) != 0 || PhotoMode();
}

void AddToPen(float width) {
    Text_LayoutState().penX += width;
}

void AddIconAtPen(TextObject* object, const char* name, bool disabled) {
    // The icon records the pen position before this addition. An icon that cannot be shown returns
    // 0 and leaves the pen where it was.
    AddToPen(Text_AddIcon(object, name, Text_LayoutState().visibleLine, disabled));
}

// Markup parsed in place of a substitution; the styles it opens close at its end.
void ParseNested(TextObject* object, const char* markup, TextBreakState* state, bool disabled,
                 bool setFallback) {
    TextLayoutState& s = Text_LayoutState();
    // With three styles open the floor is 3, and a tag that the nested markup leaves open at level
    // 4 is popped afterwards.
    const int floor = TextStyle_Depth();
    if (setFallback && g_inputs.setNoSecondaryFallback != nullptr) g_inputs.setNoSecondaryFallback(!disabled);
    // Text_Substitute compares this depth with its limit, which stops a value that contains its
    // own name from recursing without end.
    ++s.depth;
    Text_ParseMarkup(object, markup, state, floor, disabled);
    --s.depth;
    // The setting is put back to false rather than to an earlier value, so an inner parse that
    // uses it also ends it for the rest of the outer one.
    if (setFallback && g_inputs.setNoSecondaryFallback != nullptr) g_inputs.setNoSecondaryFallback(false);
    TextStyle_PopTo(object, floor);
    TextStyle_StartRun(object);
}

bool HasBinding(const char* name) {
    const char* glyph = BindingGlyph(name);
    return glyph[0] != '\0';
}

// Returns the key pair to show for the chosen option, an empty string when either of its keys has
// no binding, or null when the option is neither 1 nor 2. One bound key alone is not shown.
const char* QuickTurnMarkup(bool primary) {
    const int32_t option = g_inputs.quickTurnOption != nullptr ? g_inputs.quickTurnOption() : 0;
    if (option == 1) {
        const char* a = primary ? "PrimaryLightAttackKey" : "SecondaryLightAttackKey";
        const char* b = primary ? "PrimaryHeavyAttackKey" : "SecondaryHeavyAttackKey";
        if (HasBinding(a) && HasBinding(b))
            return primary ? "[PrimaryLightAttackKey] + [PrimaryHeavyAttackKey]"
                           : "[SecondaryLightAttackKey] + [SecondaryHeavyAttackKey]";
        return "";
    }
    if (option == 2) {
        const char* a = primary ? "PrimaryMoveBackwardKey" : "SecondaryMoveBackwardKey";
        const char* b = primary ? "PrimarySprintKey" : "SecondarySprintKey";
        if (HasBinding(a) && HasBinding(b))
            return primary ? "[PrimaryMoveBackwardKey] + [PrimarySprintKey]"
                           : "[SecondaryMoveBackwardKey] + [SecondarySprintKey]";
        return "";
    }
    return nullptr;
}

void SubstituteKey(TextObject* object, const char* content, TextBreakState* state, bool disabled) {
    const char* k = BindingGlyph(content);
    const char* markup = nullptr;
    bool markupDisabled = disabled;
    // The binding lookup can answer with the name of a key combination instead of one key. Such a
    // name is expanded into markup for two keys, drawn disabled whatever state the caller passed.
    if (std::strcmp(k, "blocklightKey") == 0) {
        markup = "<disabled>[PrimaryBlockKey] + [PrimaryLightAttackKey]</disabled>";
        markupDisabled = true;
    } else if (std::strcmp(k, "blockheavyKey") == 0) {
        markup = "<disabled>[PrimaryBlockKey] + [PrimaryHeavyAttackKey]</disabled>";
        markupDisabled = true;
    } else if (std::strcmp(k, "sprintlockKey") == 0) {
        const bool alt = g_inputs.sprintLockAltOption != nullptr && g_inputs.sprintLockAltOption();
        markup = alt ? "<disabled>[PrimaryEvadeKey] + [PrimaryInteractKey]</disabled>"
                     : "<disabled>[PrimarySprintKey] + [PrimaryLockOnKey]</disabled>";
        markupDisabled = true;
    } else {
        const bool hint = g_inputs.sprintHintOption != nullptr && g_inputs.sprintHintOption();
        if (g_inputs.sprintHintOption == nullptr) TextSeam(eTextSeam::kControlOptions);
        const char* whole = Text_LayoutState().wholeText;
        // The message replaces the sprint key only where the whole text has no plus sign. In a
        // combination such as "[PrimaryMoveBackwardKey] + [PrimarySprintKey]" the plain key icon
        // stays.
        if (std::strcmp(content, "PrimarySprintKey") == 0 && hint && !disabled &&
            (whole == nullptr || std::strchr(whole, '+') == nullptr)) {
            markup = "[MSG:44562]";
        } else if (std::strcmp(content, "SecondarySprintKey") == 0 && hint && !disabled) {
            // Empty rather than null: a null would fall through to AddIconAtPen below and draw the
            // secondary key.
            markup = "";
        } else if (std::strcmp(content, "PrimaryQuickTurnKey") == 0) {
            markup = QuickTurnMarkup(true);
            // No quick-turn option is chosen, so neither markup nor a key icon is added.
            if (markup == nullptr) return;
        } else if (std::strcmp(content, "SecondaryQuickTurnKey") == 0) {
            markup = QuickTurnMarkup(false);
            if (markup == nullptr) return;
        }
    }
    if (markup != nullptr) {
        ParseNested(object, markup, state, markupDisabled, true);
        return;
    }
    AddIconAtPen(object, k, disabled);
}

void SubstituteStick(TextObject* object, const char* name, bool menu) {
    const bool kbm = KeyboardAndMouse();
    if (std::strcmp(name, "JoystickLX") == 0) {
        // On a pad the horizontal axis shares the icon of the whole stick, while a keyboard shows
        // separate keys.
        if (!kbm) return AddIconAtPen(object, "JoystickL", false);
        // Menu text takes its glyphs from the menu action lookup, other text from the movement
        // bindings.
        if (menu) {
            const int32_t actions[] = {0, 1};
            return Text_AddMenuKeyIcons(object, actions, 2);
        }
        AddIconAtPen(object, "PrimaryMoveLeftKey", false);
        return AddIconAtPen(object, "PrimaryMoveRightKey", false);
    }
    if (std::strcmp(name, "JoystickL") == 0 && kbm) {
        if (menu) {
            const int32_t actions[] = {2, 0, 3, 1};
            return Text_AddMenuKeyIcons(object, actions, 4);
        }
        for (const char* key :
             {"PrimaryMoveForwardKey", "PrimaryMoveLeftKey", "PrimaryMoveBackwardKey", "PrimaryMoveRightKey"})
            AddIconAtPen(object, key, false);
        return;
    }
    if (std::strcmp(name, "JoystickRY") == 0)
        return AddIconAtPen(object, kbm ? "mouse_middleKey" : "JoystickR", false);
    if (std::strcmp(name, "JoystickR") == 0 && kbm) return AddIconAtPen(object, "mouse_blankKey", false);
    // Names that are not special sticks also arrive here, buttons included: "InteractButton" goes
    // on to Text_AddIcon, which resolves it through ResolveButton.
    AddIconAtPen(object, name, false);
}

// Maps an action or button name to the glyph for the current input device. The answer is copied
// into the caller's scratch, so a later glyph lookup cannot change it.
const char* ResolveButton(const TextObject* object, const char* name, char* scratch, size_t room) {
    const bool kbm = KeyboardAndMouse();
    const bool dialog = (object->flags & kTextDialog) != 0;
    bool menu;
    const char* resolved = name;
    if (std::strcmp(name, "AdvanceButton") == 0 || std::strcmp(name, "BackButton") == 0) {
        // These two names are not in the action table and skip the pad remap. Advance becomes R1
        // only for dialog text on keyboard and mouse with the navigation flag set.
        if (name[0] == 'A')
            resolved = (NavigationFlag() && dialog && kbm) ? "R1Button" : "XButton";
        else
            resolved = "CircleButton";
        menu = CursorMenuCount() != 0 || PhotoMode();
    } else {
        int i = ActionIndex(name);
        if (i >= 0) {
            // The swap to the evade slot applies to keyboard and mouse and the remap to a pad, so
            // one name never goes through both. A name outside the table, such as "R1Button", is
            // kept as it is.
            if (kbm && i == kInteractSlot && InteractUsesEvade()) i = kEvadeSlot;
            if (!kbm) i = PadRemap(i);
            resolved = kTextPadButtonNames[i];
        }
        // Clickable text in an open cursor menu uses menu glyphs, except the start button on
        // keyboard and mouse while the navigation flag is set. Photo mode and the UI macro flag
        // override that exception.
        menu = PhotoMode() || (object->flags & kTextUiMacro) != 0 ||
               ((object->flags & kTextClickable) != 0 && CursorMenuCount() != 0 &&
                !(NavigationFlag() && kbm && std::strcmp(resolved, "StartButton") == 0));
    }
    std::snprintf(scratch, room, "%s", ButtonGlyph(resolved, menu));
    return scratch;
}

} // namespace

void TextGlyphs_SetInputs(const TextGlyphInputs& inputs) {
    g_inputs = inputs;
}

const TextGlyphInputs& TextGlyphs_Inputs() {
    return g_inputs;
}

// Null means the name is unknown, whereas an empty string is a known value. Text_Substitute then
// shows nothing instead of trying the name as a key or button.
const char* Text_LookupVariable(const char* name) {
    if (g_inputs.lookupValue == nullptr) {
        TextSeam(eTextSeam::kLevelScript_ResolveText);
        return nullptr;
    }
    g_valueBuffer[0] = '\0';
    if (!g_inputs.lookupValue(name, g_valueBuffer, sizeof g_valueBuffer)) return nullptr;
    // Terminates the text even if the callback filled the buffer to its last byte.
    g_valueBuffer[sizeof g_valueBuffer - 1] = '\0';
    return g_valueBuffer;
}

void Text_Substitute(TextObject* object, const char* content, TextBreakState* state, bool disabled) {
    TextLayoutState& s = Text_LayoutState();
    if (s.depth >= kTextSubstitutionDepth) return; // deeper brackets show nothing
    if (const char* value = Text_LookupVariable(content)) {
        // The value buffer is shared: nested values write it again.
        char copy[sizeof g_valueBuffer];
        std::snprintf(copy, sizeof copy, "%s", value);
        ParseNested(object, copy, state, false, false);
        return;
    }
    // The match is case-sensitive and comes after the value lookup, so a game value wins over a
    // key of the same name.
    if (std::strstr(content, "Key") != nullptr) return SubstituteKey(object, content, state, disabled);
    SubstituteStick(object, content, MenuText(object));
}

float Text_AddIcon(TextObject* object, const char* name, int32_t line, bool disabled) {
    TextLayoutState& s = Text_LayoutState();
    // Lines above the first visible one take no icon and no width, and no pool entry is spent on
    // them.
    if (s.totalLine < object->firstVisibleLine || name == nullptr || name[0] == '\0') return 0;
    char scratch[kTextTagBytes];
    const char* glyph = name;
    if (std::strstr(name, "Button") != nullptr) {
        glyph = ResolveButton(object, name, scratch, sizeof scratch);
    } else if (std::strstr(name, "Key") != nullptr) {
        std::snprintf(scratch, sizeof scratch, "%s", BindingGlyph(name));
        glyph = scratch;
    } else if (std::strcmp(name, "L3") == 0 || std::strcmp(name, "R3") == 0 ||
               std::strcmp(name, "TouchPad") == 0) {
        std::snprintf(scratch, sizeof scratch, "%s", ButtonGlyph(name, MenuText(object)));
        glyph = scratch;
    }
    if (glyph[0] == '\0') return 0;
    char templateName[kTextTagBytes + 2];
    // The template is found by the glyph name with "go" in front: XButton is looked up as
    // goXButton.
    std::snprintf(templateName, sizeof templateName, "go%s", glyph);
    const uint64_t templateHash = StringHash64NoCase(templateName);
    float percent = 0;
    // Without a finder of its own the current package's chain and the permanent names answer.
    const void* source = g_inputs.findIconTemplate != nullptr
                             ? g_inputs.findIconTemplate(object->package, glyph, templateHash, &percent)
                             : wadLookupByHash(templateHash);
    if (source == nullptr) return 0;
    // An icon's "Next" joint or model gives its width; without either the finder's measure stands.
    auto* spawned = goGameObject_AcquireFromPool(static_cast<const svrClientParm*>(source));
    if (spawned != nullptr) (void)TextIcon_MeasureWidth(spawned, &percent);

    const TextRun* run = object->runs.last;
    const TextFontSlot* slot = run != nullptr ? TextFonts_Slot(run->fontSlot) : nullptr;
    // The measure is a percentage of the line height: 150 percent at a horizontal scale of 1 and a
    // line height of 32 gives 48. Without a run the scale is 1, and without a font the height is
    // 1.
    const float width = percent * (run != nullptr ? run->hscale : 1) *
                        TextFont_LineHeight(slot != nullptr ? slot->font : nullptr) * 0.01f;
    auto* icon = static_cast<TextInlineIcon*>(TextPools_Alloc(eTextPool::kIcons));
    if (icon == nullptr) {
        // No icon entry will hold the spawned object, so it has to be released here.
        if (spawned != nullptr) goGameObject_Release(spawned);
        return 0;
    }
    *icon = TextInlineIcon{};
    icon->source = source;
    icon->object = spawned;
    icon->width = width;
    icon->x = s.penX;
    icon->line = float(line);
    icon->opacity = disabled ? kHalfOpacityDisabled : kHalfOpacityOne;
    if (spawned != nullptr) {
        TextIcon_SetSortLayer(spawned, object->materialLayer);
        if (disabled) spawned->factors[0] = kHalfOpacityDisabled;
        UIObject_SetLayerValue(spawned, object->layerMask);
    }
    object->icons.Append(icon);
    return width;
}

// Measures an icon in percent of the line height, preferring the x of its "Next" joint over the
// size of its model. On false *percent is not written, which lets Text_AddIcon keep the finder's
// value.
bool TextIcon_MeasureWidth(const goGameObject* icon, float* percent) {
    if (icon->skeleton != nullptr) {
        const int32_t next = anmSkeleton_FindJoint(icon->skeleton, "Next");
        if (next >= 0) {
            *percent = Vec4_GetLane(anmSkeleton_BindPose(icon->skeleton, next).r[3], 0);
            return true;
        }
    }
    const renModel* model = TextClient_ModelOf(icon);
    const renModelClientParm* parm = model != nullptr ? model->Parm() : nullptr;
    if (parm == nullptr) return false;
    const renModelData data = parm->Data();
    float sphere[4];
    data.Sphere(sphere);
    float scale = 1;
    if (icon->skeleton != nullptr) {
        // The joint comes from the model's data, not the icon's skeleton: it may name none of it.
        const int32_t joint = data.RootJoint();
        // The index is checked against this skeleton because it was read from the model. An index
        // past the end leaves the scale at 1.
        if (joint < icon->skeleton->jointCount)
            scale = Vec4_GetLane(Vec4_Length3(anmSkeleton_BindPose(icon->skeleton, joint).r[0]), 0);
        else
            tb::DebugPrintf("text: the icon's model names joint %d, its skeleton has %d: scale 1\n",
                            int(joint), int(icon->skeleton->jointCount));
    }
    *percent = 2 * sphere[0] * scale + 20;
    return true;
}

void TextIcon_SetSortLayer(goGameObject* icon, int32_t layer) {
    // Layers outside the range go to its nearest end: 20 becomes 15 and -1 becomes 0. The kind
    // test in the loop guards the cast, since the list can hold clients that are not models.
    const int32_t order = std::clamp(layer, 0, 15);
    for (goClient* c = icon->FirstClient(kRenModelServerId); c != nullptr; c = c->objectLink)
        if (c->SubKind() == kRenModelKindModel) static_cast<renModel*>(c)->drawOrderOverride = order;
}

// Follows the same slot rules as ResolveButton but stops at the pad button name, without a glyph
// lookup. A name that is no action is returned as the caller's own pointer.
const char* Text_ActionToPadButton(const char* name) {
    int i = ActionIndex(name);
    if (i < 0) return name;
    const bool kbm = KeyboardAndMouse();
    if (kbm && i == kInteractSlot && InteractUsesEvade()) i = kEvadeSlot;
    return kTextPadButtonNames[kbm ? i : PadRemap(i)];
}

void Text_AddMenuKeyIcons(TextObject* object, const int32_t* menuActions, int count) {
    for (int i = 0; i < count; ++i) {
        const char* name =
            g_inputs.menuKeyGlyphName != nullptr ? g_inputs.menuKeyGlyphName(menuActions[i]) : nullptr;
        if (name == nullptr) continue;
        char copy[kTextTagBytes];
        // Copied because adding the icon calls other glyph lookups while the name is still needed.
        std::snprintf(copy, sizeof copy, "%s", name);
        AddIconAtPen(object, copy, false);
    }
}

// Writes no terminator and returns the full length even when it exceeds the capacity, so the
// caller has to clamp it. "HP [hp]!" with the value 75 becomes "HP 75!" and returns 6.
size_t Text_ExpandSubstitutions(const TextObject* object, const char* text, char* buffer, size_t capacity) {
    (void)object;
    size_t length = 0;
    auto emit = [&](const char* bytes, size_t count) {
        for (size_t k = 0; k < count; ++k, ++length)
            if (length < capacity) buffer[length] = bytes[k];
    };
    if (text == nullptr) return 0;
    int level = 0;
    size_t start = 0, i = 0;
    for (; text[i] != '\0'; ++i) {
        const char c = text[i];
        if (c == '[') {
            // Only the outermost bracket marks a start, so "[a[b]]" is looked up once, as "a[b]".
            if (level++ == 0) start = i;
            continue;
        }
        if (c == ']' && level > 0) {
            if (--level == 0) {
                char content[kTextTagBytes];
                // For "[hp]" at index 0 the closing bracket is at 3, which gives 3 - 0 - 1 = 2
                // characters. Longer names are cut to fit the buffer.
                const size_t n = std::min<size_t>(i - start - 1, kTextTagBytes - 1);
                std::memcpy(content, text + start + 1, n);
                content[n] = '\0';
                const char* value = Text_LookupVariable(content[0] == '*' ? content + 1 : content);
                // A name without a value keeps its brackets in the output, so "[InteractButton]"
                // stays as written.
                if (value != nullptr)
                    emit(value, std::strlen(value));
                else
                    emit(text + start, i - start + 1);
            }
            continue;
        }
        if (level == 0) emit(&c, 1);
    }
    if (level > 0) emit(text + start, i - start); // an unclosed bracket is copied as it is
    return length;
}

// Expands the text again and returns whether the stored copy changed. A nonzero MsgID takes
// precedence over the object's own text, which in turn takes precedence over the record's.
bool TextObject::RefreshDynamicText() {
    const char* source = text != nullptr ? text : (record != nullptr ? record->Text : nullptr);
    if (record != nullptr && record->MsgID != 0) {
        // Set before the lookup so that the id -1, or a lookup that leaves the pointer alone,
        // yields empty text.
        source = kLamsEmptyText;
        if (record->MsgID != -1) (void)Lams_LookupText(record->MsgID, &source);
    }
    char buffer[kTextDynamicBufferBytes];
    size_t length = Text_ExpandSubstitutions(this, source, buffer, kTextDynamicBufferBytes - 1);
    // The returned length may be larger than what was written, so it is limited before the
    // terminator is placed.
    length = std::min<size_t>(length, kTextDynamicBufferBytes - 1);
    buffer[length] = '\0';
    if (expansion != nullptr && expansionSize == length + 1 &&
        std::memcmp(expansion, buffer, length + 1) == 0)
        return false;
    if (expansion != nullptr && length + 1 <= expansionSize) {
        std::memcpy(expansion, buffer, length + 1);
        // The size records the bytes in use, not those allocated. After shrinking from 20 to 10, a
        // text that needs 15 gets a new block.
        expansionSize = static_cast<uint32_t>(length + 1);
        return true;
    }
    TextHeap_Free(expansion);
    expansion = static_cast<char*>(TextHeap_Alloc(static_cast<uint32_t>(length + 1), 8));
    // If the allocation fails the copy is null with size 0. The call still reports a change, and
    // the next one tries again.
    expansionSize = expansion != nullptr ? static_cast<uint32_t>(length + 1) : 0;
    if (expansion != nullptr) std::memcpy(expansion, buffer, length + 1);
    return true;
}

void TextIcons_Remember(TextObject* object, wadContext* package) {
    // A full list is logged and the object is left out, so TextIcons_ReleaseForPackage will not
    // reach it.
    if (g_iconPackageCount >= kIconListCapacity) {
        tb::DebugPrintf(
            "text: %d text objects already show icons of other packages; one more is not tracked\n",
            kIconListCapacity);
        return;
    }
    g_iconPackages[g_iconPackageCount++] = {object, package};
}

// Removes every entry of the object by compacting the list in place, which keeps the order of the
// others. An object that is not listed changes nothing.
void TextIcons_Forget(TextObject* object) {
    int32_t kept = 0;
    for (int32_t i = 0; i < g_iconPackageCount; ++i)
        if (g_iconPackages[i].object != object) g_iconPackages[kept++] = g_iconPackages[i];
    g_iconPackageCount = kept;
}

void TextIcons_EraseRange(int32_t first, int32_t last) {
    // Both ends are inclusive and clamped to the list. Erasing 1 to 2 of five entries moves
    // entries 3 and 4 down to 1 and 2; on an empty list last becomes -1 and nothing happens.
    first = std::max(first, 0);
    last = std::min(last, g_iconPackageCount - 1);
    if (first > last) return;
    const int32_t removed = last - first + 1;
    // The source and destination can overlap, which memmove allows and memcpy does not.
    std::memmove(g_iconPackages + first, g_iconPackages + last + 1,
                 sizeof(IconPackageEntry) * size_t(g_iconPackageCount - last - 1));
    g_iconPackageCount -= removed;
}

void TextIcons_ReleaseForPackage(wadContext* package) {
    // The index advances only past entries that stay, because a removal moves later entries down.
    for (int32_t i = 0; i < g_iconPackageCount;) {
        if (g_iconPackages[i].package != package) {
            ++i;
            continue;
        }
        // Read before TextIcons_Forget, which overwrites or drops this entry.
        TextObject* object = g_iconPackages[i].object;
        TextIcons_Forget(object);
        object->flags &= static_cast<uint16_t>(~kTextForeignIcons);
        object->Clear(); // runs, the object's entries, icons (released), glyphs, the expansion
        // Marked after the clear, so the emptied object is laid out again.
        object->flags |= kTextDirty;
    }
}

int32_t TextIcons_Count() {
    return g_iconPackageCount;
}
