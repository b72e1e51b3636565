/*
 * Turns style names into complete style values and keeps them on one global stack. A named push
 * finds the style, merges it and its templates over the top entry through a small cache, stores
 * the result and appends a run to the object. A named pop drops entries and starts a run from what
 * is then on top, so the stack has to change before the run is made. Separately, an object's from-
 * and to-style are blended over time into a base style.
 */
#include "ui/text_style.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "resources/wad_context.h"
#include "ui/text_font.h"
#include "ui/text_layout.h"
#include "ui/text_object.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <type_traits>

namespace {

struct StyleEntry {
    tTextStyle record;
    char name[kTextStyleNameSize];
};

struct CacheEntry {
    const tTextStyle* parent;
    const tTextStyle* style;
    tTextStyle resolved;
};

StyleEntry g_stack[kTextStyleStackCapacity];
int g_top = -1;
CacheEntry g_cache[kTextStyleCacheSize];
int g_cacheCount = 0;

const tTextStyle* PackageStyle(wadContext* package, uint64_t nameHash) {
    return static_cast<const tTextStyle*>(Wad_FindAsset(nameHash, package, kTextStyleTypeIndex));
}
// Not null at any time: TextStyle_SetFinder puts PackageStyle back when given null, so lookups
// call it unchecked.
TextStyleFinder g_finder = &PackageStyle;

tTextStyle MakeDefault() {
    // Zeroing leaves every _IsNull byte 0, so all properties count as set and a resolve that
    // starts from this record has no gaps.
    tTextStyle s{};
    s.Tint[0] = s.Tint[1] = s.Tint[2] = s.Tint[3] = 1;
    s.Size = 1;
    s.LineSpacing = 1;
    s.Stretch = 1;
    s.Kerning = 1;
    s.TabWidth = 8;
    return s;
}
const tTextStyle g_default = MakeDefault();

const tTextStyle* FindTemplate(const tTextStyle* style, wadContext* package) {
    const char* name = style->TemplateSymbol;
    if (name == nullptr || name[0] == '\0') return nullptr;
    return g_finder(package, StringHash64NoCase(name));
}

// Copies one field (value and flag) from the first style of the chain that sets it.
template <class T>
void Inherit(tTextStyle& out, const tTextStyle* style, wadContext* package, T tTextStyle::*value,
             uint8_t tTextStyle::*isNull) {
    const tTextStyle* s = style;
    // The depth counts the style itself, so at most it and 15 templates are read, and a cycle ends
    // there. If none sets the property, out keeps what it held. Example: Size unset in the style,
    // 2 in its template and 1 in the parent gives 2; without the template it stays 1.
    for (int depth = 0; s != nullptr && depth < kTextStyleTemplateLimit;
         ++depth, s = FindTemplate(s, package)) {
        if (s->*isNull == 0) {
            if constexpr (std::is_array_v<T>)
                std::memcpy(&(out.*value), &(s->*value), sizeof(T));
            else
                out.*value = s->*value;
            out.*isNull = 0;
            return;
        }
    }
}

// Each property walks the chain on its own, so a style may give the Size and its template the
// Tint. A property added to tTextStyle needs a line here and a flag in MakeRecord.
void ResolveInto(tTextStyle& out, const tTextStyle* style, wadContext* package) {
    Inherit(out, style, package, &tTextStyle::Font, &tTextStyle::Font_IsNull);
    Inherit(out, style, package, &tTextStyle::Tint, &tTextStyle::Tint_IsNull);
    Inherit(out, style, package, &tTextStyle::Size, &tTextStyle::Size_IsNull);
    Inherit(out, style, package, &tTextStyle::CharSpacing, &tTextStyle::CharSpacing_IsNull);
    Inherit(out, style, package, &tTextStyle::WordSpacing, &tTextStyle::WordSpacing_IsNull);
    Inherit(out, style, package, &tTextStyle::LineSpacing, &tTextStyle::LineSpacing_IsNull);
    Inherit(out, style, package, &tTextStyle::FixedWidth, &tTextStyle::FixedWidth_IsNull);
    Inherit(out, style, package, &tTextStyle::Stretch, &tTextStyle::Stretch_IsNull);
    Inherit(out, style, package, &tTextStyle::Slant, &tTextStyle::Slant_IsNull);
    Inherit(out, style, package, &tTextStyle::Alignment, &tTextStyle::Alignment_IsNull);
    Inherit(out, style, package, &tTextStyle::VertAlignment, &tTextStyle::VertAlignment_IsNull);
    Inherit(out, style, package, &tTextStyle::CaseTransform, &tTextStyle::CaseTransform_IsNull);
    Inherit(out, style, package, &tTextStyle::SmallCaps, &tTextStyle::SmallCaps_IsNull);
    Inherit(out, style, package, &tTextStyle::Kerning, &tTextStyle::Kerning_IsNull);
    Inherit(out, style, package, &tTextStyle::ShadowTint, &tTextStyle::ShadowTint_IsNull);
    Inherit(out, style, package, &tTextStyle::ShadowX, &tTextStyle::ShadowX_IsNull);
    Inherit(out, style, package, &tTextStyle::ShadowY, &tTextStyle::ShadowY_IsNull);
    Inherit(out, style, package, &tTextStyle::Curvature, &tTextStyle::Curvature_IsNull);
    Inherit(out, style, package, &tTextStyle::TabWidth, &tTextStyle::TabWidth_IsNull);
    // The chain is folded in by now, so a symbol copied from the parent must not be followed
    // again.
    out.TemplateSymbol = nullptr;
}

// name must not be null. When all 16 entries are in use, the stack and the runs stay untouched.
bool Push(TextObject* object, const tTextStyle& record, const char* name) {
    if (g_top + 1 >= kTextStyleStackCapacity) {
        tb::DebugPrintf("text: the style stack holds %d styles; \"%.55s\" is not pushed\n",
                        kTextStyleStackCapacity, name);
        return false;
    }
    StyleEntry& entry = g_stack[++g_top];
    entry.record = record;
    strncpy(entry.name, name, kTextStyleNameSize - 1);
    // strncpy writes no terminator when the name has 55 characters or more.
    entry.name[kTextStyleNameSize - 1] = '\0';
    if (object != nullptr) TextStyle_StartRun(object);
    return true;
}

void AfterPop(TextObject* object) {
    // While the layout is still above the first visible line, the earlier runs are dropped. This
    // comes before the new run is appended, so that one stays.
    if (object != nullptr && Text_LayoutState().totalLine < object->firstVisibleLine) object->FreeRuns();
    if (g_top < 0) {
        g_stack[0].record = g_default;
        g_stack[0].name[0] = '\0';
        g_top = 0;
    }
    if (object != nullptr) TextStyle_StartRun(object);
}

// This form gives exactly a at t 0 and exactly b at t 1.
float Mix(float a, float b, float t) {
    return a * (1 - t) + b * t;
}

} // namespace

const tTextStyle& TextStyle_Default() {
    return g_default;
}

const tTextStyle* TextStyle_FindByHash(wadContext* package, uint64_t nameHash) {
    return g_finder(package, nameHash);
}

void TextStyle_SetFinder(TextStyleFinder finder) {
    g_finder = finder != nullptr ? finder : &PackageStyle;
}

const tTextStyle* TextStyle_FindForObject(const TextObject* object, const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    return g_finder(object != nullptr ? object->package : nullptr, StringHash64NoCase(name));
}

void TextStyle_ResetStack() {
    g_top = -1;
}

int TextStyle_Depth() {
    return g_top + 1;
}

const tTextStyle& TextStyle_Top() {
    return g_top >= 0 ? g_stack[g_top].record : g_default;
}

bool TextStyle_PushNamed(TextObject* object, const char* name) {
    const tTextStyle* style = TextStyle_FindForObject(object, name);
    if (style == nullptr) return false;
    wadContext* package = object != nullptr ? object->package : nullptr;
    // Copied by value, since the cache may shift its entries on a later resolve.
    const tTextStyle resolved =
        TextStyle_Resolve(g_top >= 0 ? &g_stack[g_top].record : nullptr, style, package);
    return Push(object, resolved, name);
}

bool TextStyle_PushRecord(TextObject* object, const tTextStyle& record) {
    return Push(object, record, "");
}

// Unlike TextStyle_PopNamed, this starts no run and puts no default entry back, so depth 0 leaves
// the stack empty.
void TextStyle_PopTo(TextObject* object, int depth) {
    (void)object;
    if (g_top + 1 <= depth) return;
    g_top = depth - 1;
}

// floor is the number of entries to protect: with floor 2 and three entries, an empty name pops
// index 2 and a second call does nothing. Entries from TextStyle_PushRecord have an empty name, so
// a named pop does not stop at them but can remove them on the way down.
void TextStyle_PopNamed(TextObject* object, const char* name, int floor) {
    if (name == nullptr || name[0] == '\0') {
        if (g_top + 1 <= floor) return;
        --g_top;
    } else {
        int found = -1;
        for (int i = g_top; i >= floor && i >= 0; --i) {
            if (strncasecmp(g_stack[i].name, name, kTextStyleNameSize - 1) == 0) {
                found = i;
                break;
            }
        }
        if (found < 0) return;
        // Entries opened above the match go too: with title, bold and italic open, popping bold
        // leaves only title.
        g_top = found - 1;
    }
    AfterPop(object);
}

// The result refers into the cache, so copy it before resolving again: once 24 entries are held,
// each miss moves them down one place and the oldest is lost.
const tTextStyle& TextStyle_Resolve(const tTextStyle* parent, const tTextStyle* style, wadContext* package) {
    for (int i = g_cacheCount - 1; i >= 0; --i)
        if (g_cache[i].parent == parent && g_cache[i].style == style) return g_cache[i].resolved;
    if (g_cacheCount == kTextStyleCacheSize) {
        std::memmove(g_cache, g_cache + 1, sizeof(CacheEntry) * (kTextStyleCacheSize - 1));
        --g_cacheCount;
    }
    CacheEntry& entry = g_cache[g_cacheCount++];
    entry.parent = parent;
    entry.style = style;
    entry.resolved = parent != nullptr ? *parent : g_default;
    ResolveInto(entry.resolved, style, package);
    return entry.resolved;
}

void TextStyle_ClearCache() {
    g_cacheCount = 0;
}

int TextStyle_CacheCount() {
    return g_cacheCount;
}

TextRun* TextRun_Init(TextRun* run, const TextObject* object) {
    const tTextStyle& top = TextStyle_Top();
    const TextLayoutState& layout = Text_LayoutState();
    *run = TextRun{};
    run->fontSlot = TextFonts_SlotOfHash(top.Font);
    std::memcpy(run->tint, top.Tint, sizeof run->tint);
    run->hscale = top.Size * top.Stretch;
    run->size = top.Size;
    // Pi over 90 doubles the angle in degrees: Slant 15 gives the sine of 30 degrees, 0.5.
    run->shear = top.Slant != 0 ? std::sin(top.Slant * 3.14159265358979f / 90) : 0;
    run->lineSpacing = top.LineSpacing;
    run->curvature = top.Curvature;
    std::memcpy(run->shadowTint, top.ShadowTint, sizeof run->shadowTint);
    run->shadowX = top.ShadowX;
    run->shadowY = top.ShadowY;
    run->lw = layout.lw;
    run->tw = layout.tw;
    if (object != nullptr && object->blendDuration > 0) {
        run->blend = object->blendElapsed / object->blendDuration;
        if (object->fromStyle != nullptr && object->toStyle != nullptr) {
            const float from = object->fromStyle->FixedWidth, to = object->toStyle->FixedWidth;
            // A width of 0 means no fixed width here: 0 to 12 sets kRunBlendToFixed, 12 to 0 sets
            // the other flag, 10 to 12 sets neither.
            if (from == 0 && to > 0) run->blendFlags |= kRunBlendToFixed;
            if (from > 0 && to == 0) run->blendFlags |= kRunBlendFromFixed;
        }
    }
    return run;
}

void TextStyle_StartRun(TextObject* object) {
    auto* run = static_cast<TextRun*>(TextPools_Alloc(eTextPool::kRuns));
    // With no run to be had, the object keeps just its earlier runs.
    if (run == nullptr) return;
    TextRun_Init(run, object);
    object->runs.Append(run);
}

tTextStyle TextObject_ResolveBaseStyle(TextObject* object, float step) {
    const tTextStyle* from = object->fromStyle;
    const tTextStyle* to = object->toStyle;
    if (from == nullptr || to == nullptr) return g_default;
    if (from != to && object->blendDuration > 0) {
        const float t = object->blendElapsed / object->blendDuration;
        tTextStyle a = g_default, b = g_default;
        ResolveInto(a, from, object->package);
        ResolveInto(b, to, object->package);
        tTextStyle out = t < 0.5f ? a : b; // values that switch at the half
        for (int i = 0; i < 4; ++i) {
            out.Tint[i] = Mix(a.Tint[i], b.Tint[i], t);
            out.ShadowTint[i] = Mix(a.ShadowTint[i], b.ShadowTint[i], t);
        }
        out.Size = Mix(a.Size, b.Size, t);
        out.CharSpacing = Mix(a.CharSpacing, b.CharSpacing, t);
        out.WordSpacing = Mix(a.WordSpacing, b.WordSpacing, t);
        out.LineSpacing = Mix(a.LineSpacing, b.LineSpacing, t);
        out.Stretch = Mix(a.Stretch, b.Stretch, t);
        out.Slant = Mix(a.Slant, b.Slant, t);
        out.ShadowX = Mix(a.ShadowX, b.ShadowX, t);
        out.ShadowY = Mix(a.ShadowY, b.ShadowY, t);
        out.Curvature = Mix(a.Curvature, b.Curvature, t);
        out.TabWidth = Mix(a.TabWidth, b.TabWidth, t);
        // Mixing with 0 would shrink the width towards nothing, so a lone width holds for the
        // whole blend: 0 to 12 at t 0.25 gives 12, not 3.
        if (a.FixedWidth != 0 && b.FixedWidth != 0)
            out.FixedWidth = Mix(a.FixedWidth, b.FixedWidth, t);
        else
            out.FixedWidth = a.FixedWidth != 0 ? a.FixedWidth : b.FixedWidth;
        out.TemplateSymbol = nullptr;
        // Capped so that t ends at 1: elapsed 0.4 plus step 0.2 with duration 0.5 gives 0.5.
        object->blendElapsed = std::fmin(object->blendElapsed + step, object->blendDuration);
        return out;
    }
    // Reached with equal styles or no duration; clearing the timer makes TextRun_Init leave blend
    // at 0.
    object->blendElapsed = object->blendDuration = 0;
    tTextStyle out = g_default; // unset values of the stored record come from its templates
    ResolveInto(out, to, object->package);
    return out;
}
