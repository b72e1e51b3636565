// The second half of a layout: word wrap, line metrics, alignment, scroll, the text-block
// matrix and the icons, once the markup walk has measured every line.
#include "ui/lams_text.h"
#include "ui/text_chars.h"
#include "ui/text_font.h"
#include "ui/text_glyphs.h"
#include "ui/text_layout.h"
#include "ui/text_object.h"
#include "ui/text_render.h"
#include "ui/text_seams.h"
#include "ui/text_style.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct Vec3 {
    float x, y, z;
};
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator*(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length(Vec3 a) {
    return std::sqrt(Dot(a, a));
}
// A zero-length vector gives a zero vector instead of a division by zero, so a frame with a
// collapsed edge gets a zero axis in Layout.
Vec3 Unit(Vec3 a) {
    const float l = Length(a);
    return l > 0 ? a * (1 / l) : Vec3{0, 0, 0};
}
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Point(const float p[3]) {
    return {p[0], p[1], p[2]};
}
void Store(float out[3], Vec3 v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

const TextFont* FontOf(const TextRun* run) {
    const TextFontSlot* slot = run != nullptr ? TextFonts_Slot(run->fontSlot) : nullptr;
    return slot != nullptr ? slot->font : nullptr;
}

// A glyph or an icon in the merged wrap order.
struct WrapNode {
    // line and x are copies taken when the node is filled and serve only as sort keys. X() and
    // Line() reach the glyph or icon itself, so wrapping moves the real item while the sort order
    // stays as it was.
    float line;
    float x;
    uint32_t order; // glyphs first at equal line and x, then text order
    TextGlyph* glyph;
    TextInlineIcon* icon;
    float& X() { return glyph != nullptr ? glyph->x : icon->x; }
    float& Line() { return glyph != nullptr ? glyph->line : icon->line; }
    float Width() const { return glyph != nullptr ? glyph->width : icon->width; }
    bool BreakAllowed() const { return icon != nullptr || (glyph->flags & kGlyphBreakBefore) != 0; }
};

void SetLineWidth(int32_t line, float width) {
    if (line >= 0 && line < kTextMaxLines) Text_LayoutState().lineWidths[line] = width;
}

// Walks the items in line and x order and splits a line at the latest allowed break once an item
// reaches boxWidth, which is in text units like the positions. If the node array can't be
// allocated, the lines stay as the markup walk left them.
void WordWrap(TextObject* object, float boxWidth, bool rtl) {
    const uint32_t count = object->glyphs.count + object->icons.count;
    if (count == 0) return;
    auto* nodes = static_cast<WrapNode*>(TextHeap_Alloc(count * sizeof(WrapNode), 8));
    if (nodes == nullptr) return;
    uint32_t n = 0;
    for (TextGlyph* g = object->glyphs.first; g != nullptr; g = g->next, ++n)
        nodes[n] = {g->line, g->x, n, g, nullptr};
    for (TextInlineIcon* i = object->icons.first; i != nullptr; i = i->next, ++n)
        nodes[n] = {i->line, i->x, n, nullptr, i};
    std::sort(nodes, nodes + n, [](const WrapNode& a, const WrapNode& b) {
        if (a.line != b.line) return a.line < b.line;
        if (a.x != b.x) return a.x < b.x;
        return a.order < b.order; // glyphs were numbered first
    });

    int32_t sourceLine = -1, inserted = 0;
    float right = 0, shift = 0, candidateRight = 0;
    int64_t candidate = -1;
    for (uint32_t k = 0; k < n; ++k) {
        WrapNode& node = nodes[k];
        const auto line = static_cast<int32_t>(node.Line());
        if (line > sourceLine) {
            if (sourceLine >= 0) SetLineWidth(sourceLine + inserted, right);
            candidate = -1;
            shift = 0;
            sourceLine = line;
        } else if (node.BreakAllowed()) {
            // The first item of a source line never gets here, so a break can't leave an empty
            // line before it. candidateRight keeps the extent before this item, which is the width
            // of the line if it breaks here.
            candidate = k;
            candidateRight = right;
        }
        node.X() -= shift;
        node.Line() += float(inserted);
        right = rtl ? -node.X() : node.X() + node.Width();
        // A break never makes line 256: the rest overflows the last line.
        if (candidate >= 0 && right >= boxWidth && sourceLine + inserted + 1 < kTextMaxLines) {
            SetLineWidth(sourceLine + inserted, candidateRight);
            const float s = rtl ? node.X() + node.Width() : nodes[candidate].X();
            // Items from the candidate up to this one were already placed with the old shift, so
            // they are moved here; later items on the same source line get the move through shift.
            for (int64_t j = candidate; j <= int64_t(k); ++j) {
                nodes[j].X() -= s;
                nodes[j].Line() += 1;
            }
            ++inserted;
            right -= s;
            shift += s;
            candidate = -1;
        }
    }
    SetLineWidth(sourceLine + inserted, right);
    // The inserted lines must be counted here, or the second WidestLine call in Layout would miss
    // them.
    Text_LayoutState().visibleLine = sourceLine + inserted + 1;
    TextHeap_Free(nodes);
}

float WidestLine() {
    const TextLayoutState& s = Text_LayoutState();
    float m = 0;
    const int32_t lines = std::min(s.visibleLine, kTextMaxLines);
    for (int32_t i = 0; i < lines; ++i) m = std::max(m, s.lineWidths[i]);
    return m;
}

// A glyph's line is a float; it is truncated and held to [0, count - 1], and to 0 when count is 0,
// so the result can index the line arrays.
int32_t LineOf(float line, int32_t count) {
    return std::clamp(static_cast<int32_t>(line), 0, std::max(count - 1, 0));
}

// Heights are in text units with y growing upwards from 0 at the top of the first line, so
// baselines and bottom are normally negative.
struct Metrics {
    float textTop = 0;
    float bottom = 0;   // U
    float ascentA = 0;  // A of the current run
    float advanceV = 0; // V of the current run
    int32_t count = 0;
};

// Works in three passes: the largest ascent and advance of each line, then baselines in glyph
// order, then baselines for lines the glyphs did not reach. It needs the final line numbers, so it
// runs after WordWrap and before Layout turns those numbers into heights.
Metrics LineMetrics(TextObject* object) {
    TextLayoutState& s = Text_LayoutState();
    Metrics m;
    const TextRun* current = object->runs.last;
    const TextFont* currentFont = FontOf(current);
    // lineA and lineV start uninitialised; an entry may be read only once lineHas is set for its
    // line.
    float lineA[kTextMaxLines], lineV[kTextMaxLines];
    bool lineHas[kTextMaxLines] = {};
    auto runMetrics = [&](const TextRun* run, float* a, float* v) {
        const TextFont* font = FontOf(run);
        if (font == nullptr) font = currentFont;
        const float size = run != nullptr ? run->size : 1;
        const float spacing = run != nullptr ? run->lineSpacing : 1;
        const float scale = s.baseLineHeight / TextFont_LineHeight(font) * size;
        *a = (font != nullptr ? font->ascent : 0) * scale / 8;
        *v = std::max(((font != nullptr ? font->descent : 0) * scale / 8 + *a) * spacing, *a);
    };
    int32_t largest = -1;
    for (TextGlyph* g = object->glyphs.first; g != nullptr; g = g->next) {
        const int32_t line = std::clamp(static_cast<int32_t>(g->line), 0, kTextMaxLines - 1);
        float a, v;
        runMetrics(g->run, &a, &v);
        lineA[line] = lineHas[line] ? std::max(lineA[line], a) : a;
        lineV[line] = lineHas[line] ? std::max(lineV[line], v) : v;
        lineHas[line] = true;
        largest = std::max(largest, line);
    }
    for (TextInlineIcon* i = object->icons.first; i != nullptr; i = i->next)
        largest = std::max(largest, std::clamp(static_cast<int32_t>(i->line), 0, kTextMaxLines - 1));
    std::fill(s.baselines, s.baselines + kTextMaxLines, 0.0f);

    float top = 0;
    int32_t closed = 0;
    bool first = true;
    // Gives a baseline to each line below `line` that has none yet. closed only grows, so a line
    // is placed once. With ascent 10 and advance 12 the first two baselines are -10 and -22.
    auto closeUpTo = [&](int32_t line, const TextRun* reaching) {
        for (; closed < line; ++closed) {
            float a, v;
            if (lineHas[closed]) {
                a = lineA[closed];
                v = lineV[closed];
            } else {
                // A line without glyphs takes its height from the run of the glyph that moved past
                // it.
                runMetrics(reaching, &a, &v);
            }
            s.baselines[closed] = top - a;
            top -= v;
        }
    };
    const TextGlyph* last = nullptr;
    for (TextGlyph* g = object->glyphs.first; g != nullptr; g = g->next) {
        if (first) {
            m.textTop = top;
            first = false;
        }
        closeUpTo(std::clamp(static_cast<int32_t>(g->line), 0, kTextMaxLines - 1), g->run);
        last = g;
    }
    // closeUpTo stops short of its argument, hence the + 1 that closes the last glyph's own line
    // too.
    if (last != nullptr)
        closeUpTo(std::clamp(static_cast<int32_t>(last->line), 0, kTextMaxLines - 1) + 1, last->run);

    m.count = largest + 1;
    const float z = current != nullptr ? current->size : 1;
    const float spacing = current != nullptr ? current->lineSpacing : 1;
    const float ascent = currentFont != nullptr ? currentFont->ascent : 0;
    const float descent = currentFont != nullptr ? currentFont->descent : 0;
    m.ascentA = ascent * z / 8;
    m.advanceV = std::max((ascent + descent) * z / 8 * spacing, m.ascentA);
    float h = 0;
    for (int32_t line = 0; line < m.count; ++line) {
        // Zero marks a baseline not set yet, as for a last line that holds only icons. From a set
        // baseline, h becomes the top of the following line: -10 with ascent 10 and advance 12
        // gives -12, so an unset next line lands at -22.
        if (s.baselines[line] != 0) {
            h = s.baselines[line] - m.advanceV + m.ascentA;
        } else {
            s.baselines[line] = h - m.ascentA;
            h -= m.advanceV;
        }
    }
    m.bottom = m.count > 0 ? s.baselines[m.count - 1] - descent * z / 8 : 0;
    return m;
}

// One kCredits line: [first, last] on line `line`.
void AlignCreditsLine(TextGlyph* first, TextGlyph* last, int32_t line, float tabWidthTop, float unit,
                      bool rtl) {
    // The number of tabs picks the layout: none centres the line, one aligns the text around the
    // tab, two or more make columns. A tab before the first glyph shows only in that glyph's flag,
    // so it is counted apart. last must be reachable from first through next.
    int32_t tabs = (first->flags & kGlyphAfterTab) != 0 ? 1 : 0;
    for (TextGlyph* g = first;; g = g->next) {
        if ((g->flags & kGlyphTabFollows) != 0) ++tabs;
        if (g == last) break;
    }
    // The last glyph's run decides for the whole line: its tw and lw win over the style's tab
    // width and the computed width when they are not zero. With two tabs, tab width 10 and unit 3,
    // the computed width is 90 and the offset -45.
    const float tabWidth = last->run->tw != 0 ? last->run->tw : tabWidthTop;
    float width;
    if (tabs < 2)
        width = Text_LayoutState().lineWidths[line];
    else
        width = last->run->lw != 0 ? last->run->lw * unit : float(tabs + 1) * tabWidth * unit;
    if (width == 0) return;
    const float offset = -0.5f * width;
    if (tabs == 0) {
        for (TextGlyph* g = first;; g = g->next) {
            g->x += offset;
            if (g == last) break;
        }
    } else if (tabs == 1) {
        // The first glyph after the tab lands on x 0 and the text before it runs to the left. If
        // nothing follows the tab, the right edge of the last glyph lands on 0 instead.
        float anchor = 0;
        bool found = false;
        for (TextGlyph* g = first;; g = g->next) {
            if ((g->flags & kGlyphAfterTab) != 0) {
                anchor = g->x;
                found = true;
                break;
            }
            if (g == last) break;
        }
        if (!found && (last->flags & kGlyphTabFollows) != 0) anchor = last->x + last->width;
        for (TextGlyph* g = first;; g = g->next) {
            g->x -= anchor;
            if (g == last) break;
        }
        // The closing bar is hidden only after it has served in finding the anchor.
        if (last->code == '|') last->flags |= kGlyphHidden;
    } else {
        const float step = tabWidth * unit;
        float shift = 0;
        for (TextGlyph* g = first;; g = g->next) {
            g->x += shift;
            if ((g->flags & kGlyphAfterTab) != 0 && step > 0) {
                // Moves the glyph to the next column, measured from the line's start because
                // offset is added later. With step 30, x 40 goes to 60, and an x already at 60
                // goes on to 90. shift carries the gap to the rest of the line.
                const float gap = step - std::fmod(g->x, step);
                g->x += gap;
                shift += gap;
            }
            g->x += offset;
            if (g == last) break;
        }
    }
    if (rtl)
        for (TextGlyph* g = first;; g = g->next) {
            g->x += width;
            if (g == last) break;
        }
}

} // namespace

// Rebuilds all results from the text: styles, markup walk, wrap, line metrics, alignment, then
// matrix and bounds. Old results go first, so without loaded fonts the object ends up empty and
// keeps its dirty flag for a later try.
void TextObject::Layout() {
    ClearResults();
    if (!TextFonts_AreLoaded()) return;

    // The record's style name is looked up only while no style is set, so a style chosen by
    // BlendToStyle is not replaced on the next layout.
    if (fromStyle == nullptr && record != nullptr && record->Style != nullptr && record->Style[0] != '\0') {
        fromStyle = toStyle = TextStyle_FindForObject(this, record->Style);
    }
    TextStyle_ResetStack();
    TextStyle_ClearCache();
    TextLayoutState& s = Text_LayoutState();
    s = TextLayoutState{};
    // ClearResults emptied the run list, so the base style is pushed before baseLineHeight is read
    // from the first run.
    const tTextStyle base = TextObject_ResolveBaseStyle(this, TextObjects_FrameStep());
    (void)TextStyle_PushRecord(this, base);
    s.baseLineHeight = TextFont_LineHeight(FontOf(runs.first));

    char message[32];
    const char* source = nullptr;
    // A MsgID other than 0 wins over any text set on the object. -1 shows nothing, and an id whose
    // lookup returns 0 without a string shows as "Msg 1234". With 0 the object's own text is used,
    // then the record's.
    const int32_t msgId = record != nullptr ? record->MsgID : 0;
    if (msgId != 0) {
        if (msgId == -1) {
            source = "";
        } else if (Lams_LookupText(msgId, &source) == 0 && source == nullptr) {
            std::snprintf(message, sizeof message, "Msg %d", msgId);
            source = message;
        }
    } else {
        source = text != nullptr ? text : (record != nullptr ? record->Text : nullptr);
    }
    if (source != nullptr) {
        s.wholeText = source;
        Text_ParseAndEndLine(this, source);
    }

    // Frame and scale.
    const Vec3 p0 = Point(frame[0]), p1 = Point(frame[1]), p2 = Point(frame[2]), p3 = Point(frame[3]);
    // p0 is the corner both axes start from; p1 lies along x and p2 along y, so p2 and p3 are the
    // top corners.
    const Vec3 xAxis = Unit(p1 - p0), yAxis = Unit(p2 - p0), normal = Cross(xAxis, yAxis);
    const float boxWidth = Length(p1 - p0);
    const float size = record != nullptr ? record->Size : 1;
    // Text units times scale are frame units: Size 2 over a line height of 40 gives 0.05, so a
    // frame 10 wide holds 200 text units.
    const float scale = size / TextFont_LineHeight(FontOf(runs.last));
    Store(axes[0], xAxis * scale);
    Store(axes[1], yAxis * scale);
    Store(axes[2], normal * scale);

    const bool rtl = Text_Language() == kTextLanguageRightToLeft;
    float m = WidestLine();
    // scale must be positive before boxWidth is divided by it; both sides of the comparison are in
    // text units.
    if (record != nullptr && record->Wrap != 0 && scale > 0 && m > boxWidth / scale) {
        WordWrap(this, boxWidth / scale, rtl);
        m = WidestLine();
    }

    const Metrics metrics = LineMetrics(this);
    lineCount = static_cast<uint16_t>(metrics.count > 0 ? metrics.count : 0);
    if (glyphs.count == 0 && icons.count == 0) lineCount = 0;

    // Alignment and scroll.
    const tTextStyle& top = TextStyle_Top();
    uint8_t align = top.Alignment;
    if (rtl && align == kAlignLeft)
        align = kAlignRight;
    else if (rtl && align == kAlignRight)
        align = kAlignLeft;
    float factor;
    Vec3 org;
    if (align == kAlignLeft) {
        factor = 0;
        org = p2;
    } else if (align == kAlignCenter || align == kAlignCredits) {
        factor = -0.5f;
        org = (p2 + p3) * 0.5f;
    } else {
        factor = -1;
        org = p3;
    }
    const float depth = -metrics.bottom;
    const float height = metrics.textTop - metrics.bottom;
    // Baselines are later raised by vfactor times depth. With depth 24, centring puts the top at
    // 12 and the bottom at -12 around an origin at mid-frame height.
    float vfactor = 0;
    Vec3 topLeft = org + xAxis * (factor * m * scale);
    if (top.VertAlignment == kVAlignCenter) {
        vfactor = 0.5f;
        org.y = ((p0 + p2) * 0.5f).y;
        topLeft = topLeft - ((p2 - p0) - yAxis * (depth * scale)) * 0.5f;
    } else if (top.VertAlignment == kVAlignBottom) {
        vfactor = 1;
        org.y = p0.y;
        topLeft = topLeft - ((p2 - p0) - yAxis * (depth * scale));
    }
    Store(origin, org);
    // Scrolling counts in line advances, and only a negative firstVisibleLine moves the text:
    // advance 12, offset 1.5 and first line -1 give 18 - 12 = 6.
    float scroll = metrics.advanceV * scrollOffset;
    if (firstVisibleLine < 0) scroll += metrics.advanceV * float(firstVisibleLine);

    const int32_t count = std::max<int32_t>(metrics.count, 1);
    const TextLayoutState& st = Text_LayoutState();
    if (align == kAlignCredits) {
        // Takes runs of neighbouring glyphs with the same line number, so the numbers must still
        // be intact here.
        for (TextGlyph* g = glyphs.first; g != nullptr;) {
            TextGlyph* last = g;
            while (last->next != nullptr && last->next->line == g->line) last = last->next;
            TextGlyph* after = last->next;
            AlignCreditsLine(g, last, LineOf(g->line, count), top.TabWidth, metrics.ascentA, rtl);
            g = after;
        }
    } else {
        for (TextGlyph* g = glyphs.first; g != nullptr; g = g->next) {
            const float w = st.lineWidths[LineOf(g->line, count)];
            g->x += factor * w + (rtl ? w : 0);
        }
    }
    bool any = false;
    for (TextGlyph* g = glyphs.first; g != nullptr; g = g->next) {
        // From here on line holds the baseline height instead of a line number, so each lookup by
        // line number has to come before this write. The same goes for the icons below.
        g->line = vfactor * depth + st.baselines[LineOf(g->line, count)] + scroll;
        minX = any ? std::min(minX, g->x) : g->x;
        maxRight = any ? std::max(maxRight, g->x + g->width) : g->x + g->width;
        any = true;
    }
    for (TextInlineIcon* i = icons.first; i != nullptr; i = i->next) {
        const float w = st.lineWidths[LineOf(i->line, count)];
        i->x += factor * w + (rtl ? w : 0);
        i->line = vfactor * depth + st.baselines[LineOf(i->line, count)] + scroll;
    }

    // Text-block matrix relative to the frame, and the bounds.
    const Vec3 blockX = xAxis * (m * scale), blockY = yAxis * (height * scale);
    const Vec3 centre = topLeft + xAxis * (0.5f * m * scale) - yAxis * ((depth - 0.5f * height) * scale);
    const Vec3 f1 = p1 - p0, f2 = p2 - p0, fo = (p0 + p3) * 0.5f;
    // Expresses a vector as fractions of the frame's edges: 5 units along an edge of 10 gives 0.5.
    // An edge of zero length gives 0.
    auto inFrame = [&](Vec3 v, float* out) {
        const float l1 = Dot(f1, f1), l2 = Dot(f2, f2);
        out[0] = l1 > 0 ? Dot(v, f1) / l1 : 0;
        out[1] = l2 > 0 ? Dot(v, f2) / l2 : 0;
        out[2] = Dot(v, normal);
    };
    std::fill(blockMatrix, blockMatrix + 16, 0.0f);
    inFrame(blockX, blockMatrix + 0);
    inFrame(blockY, blockMatrix + 4);
    blockMatrix[10] = 1;
    // The translation runs from the middle of the frame to the middle of the text. TextBox_Place
    // reads this matrix for its size ratios and vertical offset.
    inFrame(centre - fo, blockMatrix + 12);
    blockMatrix[15] = 1;
    // The bounding sphere sits in the middle of the text block and reaches its corners;
    // UpdateTransform carries it into world space.
    const Vec3 bounds = topLeft + (xAxis * (m * scale) - yAxis * (depth * scale)) * 0.5f;
    Store(boundsCentre, bounds);
    boundsRadius = Length(bounds - topLeft);

    // Icons: their objects are placed by the game-object core once it spawns them.
    for (TextInlineIcon* i = icons.first; i != nullptr; i = i->next)
        if (i->object != nullptr) TextSeam(eTextSeam::kGo_SetVisible);
    if (icons.count > 0 && (flags & kTextVisible) != 0) iconFade = -1;

    TextObject_UpdateFontDraws(this);

    // Update lays the object out on each call while blendDuration is above 0, so clearing it when
    // the blend is done ends that.
    if (blendElapsed >= blendDuration) blendElapsed = blendDuration = 0;
    TextStyle_ResetStack();
    bool shadow = false;
    // One run with a visible shadow is enough to set the flag, which makes TextObjects_UpdateAll
    // count the object's glyphs twice.
    for (TextRun* r = runs.first; r != nullptr; r = r->next) shadow = shadow || r->shadowTint[3] > 0;
    flags = static_cast<uint16_t>(shadow ? (flags | kTextHasShadow) : (flags & ~kTextHasShadow));
    flags &= static_cast<uint16_t>(~kTextDirty);
}
