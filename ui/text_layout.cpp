/*
 * Turns marked-up UTF-8 text into positioned glyphs, line by line. Text_ParseMarkup decodes the
 * text, sends tags to the style stack or the layout parameters and brackets to Text_Substitute,
 * and passes other characters to Text_AddGlyph, whose signed advance moves the pen. Text_EndLine
 * measures the finished line and resets the pen and the neighbour state. These steps share one
 * g_layoutState, so only one layout can be in progress at a time. The line counters and the stop
 * flag are not reset here; the caller prepares them through Text_LayoutState before parsing.
 */
#include "ui/text_layout.h"

#include "ui/text_chars.h"
#include "ui/text_font.h"
#include "ui/text_glyphs.h"
#include "ui/text_object.h"
#include "ui/text_style.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

TextLayoutState g_layoutState;
TextReservedArea g_reserved[kTextReservedAreaCount] = {};

// Compares addresses, not contents; the end of an area is exclusive, and a slot with a null begin
// is unused.
bool InReservedArea(const char* text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    for (const TextReservedArea& area : g_reserved) {
        const auto* begin = static_cast<const uint8_t*>(area.begin);
        const auto* end = static_cast<const uint8_t*>(area.end);
        if (begin != nullptr && p >= begin && p < end) return true;
    }
    return false;
}

const TextFont* RunFont(const TextRun* run) {
    if (run == nullptr) return nullptr;
    const TextFontSlot* slot = TextFonts_Slot(run->fontSlot);
    return slot != nullptr ? slot->font : nullptr;
}

// Turns the direction run [first, end) around: its glyphs move to the other side of the
// pen; the shift is minus the run's signed extent.
float TurnRunAround(TextGlyph* first, const TextGlyph* end) {
    float sum = 0;
    for (TextGlyph* g = first; g != end && g != nullptr; g = g->next) sum += g->advance;
    const float shift = -sum;
    for (TextGlyph* g = first; g != end && g != nullptr; g = g->next) g->x += shift;
    return shift;
}

void EndLineOrStop(TextObject* object, TextBreakState* state) {
    TextLayoutState& s = g_layoutState;
    Text_EndLine(object);
    // A negative firstVisibleLine lowers the limit: with maxLines 3 and firstVisibleLine -1 the
    // layout stops once visibleLine reaches 2. A positive one changes nothing here. With maxLines
    // 0 only kTextMaxLines applies.
    const int32_t first = std::min<int32_t>(object->firstVisibleLine, 0);
    if ((object->maxLines != 0 && s.visibleLine >= int32_t(object->maxLines) + first) ||
        s.visibleLine >= kTextMaxLines) {
        s.stopped = true;
        return;
    }
    state->breakAllowed = false;
    state->afterTab = false;
}

// Longer content is cut to kTextTagBytes - 1 bytes; out must hold kTextTagBytes.
void CopyContent(char* out, const char* begin, size_t length) {
    length = std::min<size_t>(length, kTextTagBytes - 1);
    std::memcpy(out, begin, length);
    out[length] = '\0';
}

void ApplyTag(TextObject* object, const char* tag, int styleFloor) {
    if (tag[0] == '\0') return;
    if (tag[0] == '/') {
        TextStyle_PopNamed(object, tag + 1, styleFloor);
    } else if (tag[0] == '*') {
        Text_ParseLayoutParams(tag + 1);
    } else {
        (void)TextStyle_PushNamed(object, tag);
    }
}

void AddCharacter(TextObject* object, uint16_t c, TextBreakState* state) {
    TextLayoutState& s = g_layoutState;
    // Lines above the first visible one add no characters, yet their tags are still applied, so a
    // style opened there carries into the visible text.
    if (s.totalLine < object->firstVisibleLine) return;
    const bool breakBefore = state->breakAllowed && Text_CanBreakBefore(c);
    const float advance = Text_AddGlyph(object, c, s.visibleLine, breakBefore, state->afterTab);
    s.penX += advance;
    state->breakAllowed = Text_CanBreakAfter(c);
    // The tab mark survives spaces and zero-advance characters until a character with an advance
    // has received it: in a tab, a space and "b", the "b" gets it.
    state->afterTab = c == kCharTab || (state->afterTab && (Text_IsSpaceKind(c) || advance == 0));
}

} // namespace

TextLayoutState& Text_LayoutState() {
    return g_layoutState;
}

// Replaces the whole table: slots beyond count are cleared, a null array clears them all, and
// entries past the table size are ignored. Only the addresses are kept.
void Text_SetReservedAreas(const TextReservedArea* areas, int32_t count) {
    for (int32_t i = 0; i < kTextReservedAreaCount; ++i)
        g_reserved[i] = areas != nullptr && i < count ? areas[i] : TextReservedArea{nullptr, nullptr};
}

// Finds lw= and tw= anywhere in the text and skips what it does not know. In "lw=12.5 tw=3" the
// scan resumes on the last digit of 12.5, so the loop's increment lands on the space. A key
// without a number stores 0.
void Text_ParseLayoutParams(const char* text) {
    TextLayoutState& s = g_layoutState;
    for (const char* p = text; *p != '\0'; ++p) {
        if ((p[0] == 'l' || p[0] == 't') && p[1] == 'w' && p[2] == '=') {
            char* end = nullptr;
            const float value = std::strtof(p + 3, &end);
            (p[0] == 'l' ? s.lw : s.tw) = value;
            if (end != nullptr && end > p + 3) p = end - 1;
        }
    }
}

void Text_ParseMarkup(TextObject* object, const char* text, TextBreakState* state, int styleFloor,
                      bool disabled) {
    TextLayoutState& s = g_layoutState;
    if (text == nullptr || InReservedArea(text)) return;
    size_t i = 0;
    // Both bracket kinds share one depth. Content runs from the outermost opener to the closer
    // that brings the depth back to 0, and that closer's kind decides between tag and
    // substitution. Inner brackets stay in the content, and an unclosed opener swallows the rest
    // of the text.
    int level = 0;
    size_t contentStart = 0;
    char content[kTextTagBytes];
    while (!s.stopped && text[i] != '\0') {
        // Decoding moves i past the character, so the closer's own offset is kept to end the
        // content before it.
        const size_t at = i;
        const uint16_t c = Text_DecodeUtf8(text, &i);
        if (c == '<' || c == '[') {
            if (level == 0) contentStart = i;
            ++level;
            continue;
        }
        if ((c == '>' || c == ']') && level > 0) {
            if (--level == 0) {
                CopyContent(content, text + contentStart, at - contentStart);
                if (c == '>') {
                    ApplyTag(object, content, styleFloor);
                } else {
                    const char* name = content;
                    if (name[0] == '*') {
                        object->flags |= kTextDynamic;
                        ++name;
                    }
                    Text_Substitute(object, name, state, disabled);
                }
            }
            continue;
        }
        // Must stay ahead of the escape handling: backslashes inside brackets are not interpreted.
        // A stray closer at depth 0 gets past this and is laid out as text.
        if (level > 0) continue;
        if (c == '\\') {
            const char next = text[i];
            if (next == '\0') {
                AddCharacter(object, '\\', state);
            } else if (next == 'n') {
                ++i;
                EndLineOrStop(object, state);
            } else if (next == 't') {
                ++i;
                AddCharacter(object, kCharTab, state);
            } else if (next == 'x') {
                // Takes as many hex digits as follow and keeps the low 16 bits, so braces are
                // needed before text that looks like a digit: \x{41}B gives code 0x41 and then
                // "B", while \x41B gives the single code 0x41B.
                ++i;
                if (text[i] == '{') ++i;
                uint16_t value = 0;
                while (Text_IsHexDigit(text[i]))
                    value = static_cast<uint16_t>(value * 16 + Text_HexDigitValue(text[i++]));
                if (text[i] == '}') ++i;
                AddCharacter(object, value, state);
            } else {
                ++i;
                AddCharacter(object, static_cast<unsigned char>(next), state);
            }
            continue;
        }
        if (c == '\n') {
            EndLineOrStop(object, state);
            continue;
        }
        AddCharacter(object, c, state);
    }
}

void Text_ParseAndEndLine(TextObject* object, const char* text) {
    TextBreakState state{false, false};
    Text_ParseMarkup(object, text, &state, 0, false);
    // The last line has no newline to end it. After a stop the line has already been ended by
    // EndLineOrStop, and ending it again would count an extra one.
    if (!g_layoutState.stopped) Text_EndLine(object);
}

float Text_AddGlyph(TextObject* object, uint16_t c, int32_t line, bool breakBefore, bool afterTab) {
    TextLayoutState& s = g_layoutState;
    // A tab takes no width here; it only marks the last glyph, if that is on the same line.
    if (c == kCharTab) {
        TextGlyph* last = object->glyphs.last;
        if (last != nullptr && last->line == float(line)) last->flags |= kGlyphTabFollows;
        return 0;
    }
    const TextRun* run = object->runs.last;
    const TextFont* font = RunFont(run);
    if (run == nullptr || font == nullptr) return 0;
    const tTextStyle& top = TextStyle_Top();
    const int32_t language = Text_Language();

    switch (top.CaseTransform) {
    case kCaseLower:
        c = Text_ToLower(c, language);
        break;
    case kCaseUpper:
        c = Text_ToUpper(c, language);
        break;
    case kCaseCapitalize: {
        // A word starts at the line's start or after a separator. An apostrophe inside a word does
        // not count: in "don't" the "t" follows an apostrophe preceded by "n" and stays as it is,
        // while in " 'tis" the apostrophe follows a space and the "t" is raised.
        bool capital = s.prevGlyph == nullptr;
        if (!capital && Text_IsWordSeparator(s.prevGlyph->code))
            capital = !(s.prevGlyph->code == '\'' && s.prevPrevGlyph != nullptr &&
                        !Text_IsWordSeparator(s.prevPrevGlyph->code));
        if (capital) c = Text_ToUpper(c, language);
        break;
    }
    default:
        break;
    }

    int index = TextFont_FindGlyph(font, c);
    bool small = false;
    // A character the font lacks, or any under small caps, is tried as its capital, drawn smaller.
    // A no-break space borrows the plain space's glyph. What is still not found is dropped with no
    // advance.
    if (index < 0 || top.SmallCaps != 0) {
        const uint16_t upper = Text_ToUpper(c, language);
        if (upper != c) {
            index = TextFont_FindGlyph(font, upper);
            c = upper;
            small = true;
        } else if (c == kCharNoBreakSpace && index < 0) {
            index = TextFont_FindGlyph(font, kCharSpace);
        }
    }
    if (index < 0) return 0;
    const TextFontGlyph& glyph = font->glyphs[index];

    // Brings fonts of different heights to one size: with a base height of 20, a font of line
    // height 40 gets 0.5.
    const float normalisation = s.baseLineHeight / TextFont_LineHeight(font);
    const float f = small ? 0.8f : normalisation;
    const float k = (c >= 0x01EA && c <= 0x01ED) ? 0.1125f : 0.125f;
    const float scale = f * k * run->hscale;

    float kern = 0;
    // Pair indices belong to one font, so kerning needs the same font on both sides. The early
    // break relies on pairs sorted by ascending second code.
    if (top.Kerning != 0 && s.prevGlyph != nullptr && s.prevFont == font) {
        for (uint32_t p = 0; p < s.prevGlyph->pairCount; ++p) {
            const TextKernPair& pair = font->pairs[s.prevGlyph->firstPair + p];
            if (pair.second == c) {
                kern = pair.amount * scale;
                break;
            }
            if (pair.second > c) break;
        }
    }

    const float natural = glyph.advance * scale;
    float extent = kern + natural;
    float offset = kern;
    const float ascent = font->ascent;
    // Fixed width centres the glyph in a cell: natural 6 in a cell of 10 shifts it by 2. While a
    // run blends to fixed width at 0.25, the cell is 6 * 0.75 + 10 * 0.25 = 7.
    if (extent > 0 && top.FixedWidth > 0) {
        float cell = scale * top.FixedWidth * ascent;
        const float t = run->blend;
        if ((run->blendFlags & kRunBlendToFixed) != 0)
            cell = natural * (1 - t) + cell * t;
        else if ((run->blendFlags & kRunBlendFromFixed) != 0)
            cell = cell * (1 - t) + natural * t;
        extent = cell + kern;
        offset += (cell - natural) / 2;
    }
    const bool spaceKind = Text_IsSpaceKind(c);
    if (extent > 0) extent += (spaceKind ? top.WordSpacing : top.CharSpacing) * scale * ascent;
    if (glyph.advance <= 0 && c != kCharSpace && c != kCharIdeographicSpace && glyph.left > 0 &&
        glyph.right < 0)
        offset -= top.CharSpacing * scale * ascent;

    const bool rtl = Text_IsRightToLeftIn(c, language);
    float signedAdvance = rtl ? -extent : extent;
    // A space moves the pen without storing a glyph, but it becomes the previous character for
    // capitalisation and kerning. It leaves the direction run open.
    if (spaceKind) {
        s.prevPrevGlyph = s.prevGlyph;
        s.prevGlyph = &glyph;
        s.prevFont = font;
        return signedAdvance;
    }

    auto* g = static_cast<TextGlyph*>(TextPools_Alloc(eTextPool::kGlyphs));
    if (g == nullptr) return 0;
    g->run = run;
    g->normalisation = normalisation;
    g->width = glyph.right * scale;
    g->advance = signedAdvance;
    g->x = s.penX + offset - (rtl ? extent : 0);
    g->line = float(line);
    g->code = c;
    g->glyphIndex = static_cast<uint16_t>(index);
    g->flags = static_cast<uint16_t>((small ? kGlyphSmall : 0) | (breakBefore ? kGlyphBreakBefore : 0) |
                                     (afterTab ? kGlyphAfterTab : 0));
    object->glyphs.Append(g);

    const bool paragraphRtl = language == kTextLanguageRightToLeft;
    if (s.prevGlyph != nullptr) {
        // Entering a run against the paragraph direction only records its first glyph. Once the
        // text returns to the paragraph direction the run is turned, and the new glyph and the pen
        // move by twice the shift: a pen that went from 10 to 2 over the run gets +16 and stands
        // at 18.
        if (rtl != s.rightToLeft) {
            if (s.runFirst != nullptr && rtl == paragraphRtl) {
                const float shift = TurnRunAround(s.runFirst, g);
                g->x += 2 * shift;
                signedAdvance += 2 * shift;
            }
            s.runFirst = g;
        }
    } else {
        s.runFirst = g;
    }
    s.rightToLeft = rtl;
    s.prevPrevGlyph = s.prevGlyph;
    s.prevGlyph = &glyph;
    s.prevFont = font;
    return signedAdvance;
}

void Text_EndLine(TextObject* object) {
    TextLayoutState& s = g_layoutState;
    if (s.totalLine < object->firstVisibleLine) {
        ++s.totalLine;
        return;
    }
    ++s.totalLine;
    const bool paragraphRtl = Text_Language() == kTextLanguageRightToLeft;
    // A run still open at the end of the line has no later glyph to turn it, so it is turned here,
    // before the width is measured.
    if (s.rightToLeft != paragraphRtl && s.runFirst != nullptr)
        s.penX += 2 * TurnRunAround(s.runFirst, nullptr);
    if (s.visibleLine >= 0 && s.visibleLine < kTextMaxLines) {
        const float line = float(s.visibleLine);
        float left = 0, right = 0;
        bool any = false;
        auto span = [&](float x, float advance) {
            const float a = std::min(x, x + advance), b = std::max(x, x + advance);
            left = any ? std::min(left, a) : a;
            right = any ? std::max(right, b) : b;
            any = true;
        };
        // Glyphs and icons are walked back from the tail until another line appears, which relies
        // on both lists being in line order. A line with neither, such as one of spaces, takes the
        // pen position as its width.
        for (TextGlyph* g = object->glyphs.last; g != nullptr && g->line == line; g = g->prev)
            span(g->x, g->advance);
        for (TextInlineIcon* n = object->icons.last; n != nullptr && n->line == line; n = n->prev)
            span(n->x, n->width);
        s.lineWidths[s.visibleLine] = any ? right - left : s.penX;
    }
    s.penX = 0;
    ++s.visibleLine;
    s.prevGlyph = s.prevPrevGlyph = nullptr;
    s.prevFont = nullptr;
    s.runFirst = nullptr;
    s.rightToLeft = false;
}

// Wraps the line around a circle, treating the distance from centreX as arc length. With radius
// 100, a point 50 from the centre has the angle 0.5 and lands about 47.9 away, with y lower by
// about 12.2. The radius must not be 0; a negative one bends the other way.
void Text_BendPoint(float point[2], float radius, float centreX) {
    float s, c;
    Text_SinCos((point[0] - centreX) / radius, &s, &c);
    const float y = point[1] + radius * (c - 1);
    point[0] = centreX + radius * s;
    point[1] = y;
}
