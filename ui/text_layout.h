// Text layout: the markup walk of a text object's text (style tags, parameter tags, bracket
// substitutions, escapes), glyph measuring, line ends, word wrap, line metrics, alignment and
// the text-block matrix. One global layout state: main thread, one layout at a time.
#pragma once

#include <cmath>
#include <cstdint>

class TextObject;
struct TextFontGlyph;
struct TextFont;
struct TextGlyph;

constexpr int kTextMaxLines = 256;
constexpr int kTextTagBytes = 128;        // contents cut to 127 bytes
constexpr int kTextSubstitutionDepth = 8; // deeper brackets show nothing

struct TextLayoutState {
    float baseLineHeight;
    int32_t visibleLine;
    int32_t totalLine;
    float penX;
    const TextFontGlyph* prevGlyph;
    const TextFontGlyph* prevPrevGlyph;
    const TextFont* prevFont;
    bool rightToLeft;
    TextGlyph* runFirst;
    float lw;
    float tw;
    bool stopped;          // the maximum line count (or line 256) was reached
    int32_t depth;         // substitution nesting
    const char* wholeText; // the object's text (the sprint hint looks for "+")
    float lineWidths[kTextMaxLines];
    float baselines[kTextMaxLines];
};
TextLayoutState& Text_LayoutState();

/// The line-breaking state a nested text carries on.
struct TextBreakState {
    bool breakAllowed;
    bool afterTab;
};

void Text_ParseMarkup(TextObject* object, const char* text, TextBreakState* state, int styleFloor,
                      bool disabled);
/// Measures one character with the current run and appends its glyph; the signed advance.
float Text_AddGlyph(TextObject* object, uint16_t c, int32_t line, bool breakBefore, bool afterTab);
void Text_EndLine(TextObject* object);
void Text_ParseAndEndLine(TextObject* object, const char* text);
/// Reads "lw=" and "tw=" numbers into the layout state.
void Text_ParseLayoutParams(const char* text);
/// (x, y) bent around a circle of radius r centred over x = c.
void Text_BendPoint(float point[2], float radius, float centreX);
/// Sine and cosine together (the bends of every curved quad): quadrant reduction in two steps
/// (pi/2 split high and low), Taylor to r^9 and r^8 on [-pi/4, pi/4], within 3e-8 of the
/// library's result; no branch on the quadrant, whose order along a line is not predictable.
inline void Text_SinCos(float angle, float* s, float* c) {
    if (!(std::fabs(angle) < 1e5f)) { // far outside any text; also NaN
        *s = std::sin(angle);
        *c = std::cos(angle);
        return;
    }
    const int q = static_cast<int>(angle * 0.636619772f + (angle >= 0 ? 0.5f : -0.5f));
    const float qf = static_cast<float>(q);
    const float r = (angle - qf * 1.5703125f) - qf * 4.83826794897e-4f;
    const float r2 = r * r;
    const float sinR =
        r + r * r2 * (-1.0f / 6 + r2 * (1.0f / 120 + r2 * (-1.0f / 5040 + r2 * (1.0f / 362880))));
    const float cosR = 1 + r2 * (-0.5f + r2 * (1.0f / 24 + r2 * (-1.0f / 720 + r2 * (1.0f / 40320))));
    const bool swap = (q & 1) != 0;
    *s = (swap ? cosR : sinR) * ((q & 2) != 0 ? -1.0f : 1.0f);
    *c = (swap ? sinR : cosR) * (((q + 1) & 2) != 0 ? -1.0f : 1.0f);
}

/// An address range [begin, end).
struct TextReservedArea {
    const void* begin;
    const void* end;
};
constexpr int32_t kTextReservedAreaCount = 3;
/// The address ranges that the localised-text loader reserves (its three table blocks); a text
/// lying inside one is not laid out. None by default; at most three are kept.
void Text_SetReservedAreas(const TextReservedArea* areas, int32_t count);
