/*
 * Implements the operations on a single style record, and a bounded stack of named styles. A
 * resolve follows TemplateSymbol from style to style until one has the property's null flag clear,
 * then reads the value from that record; nothing is cached or merged with a parent. Template
 * lookups go through the replaceable finder in text_style.cpp. The stack here is separate from the
 * one TextStyle_PushNamed works on, and pushing on it starts no run.
 */
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "resources/wad_context.h"
#include "ui/text_style.h"

#include <cstring>

namespace {

/// The style of the chain that provides a property: the first that sets it, else (when
/// `orLast`) the last style of the chain, else null.
const tTextStyle* Provider(const tTextStyle* style, uint8_t tTextStyle::*isNull, bool orLast) {
    // One slot for the style itself and one for each of 16 templates.
    const tTextStyle* seen[kTextStyleTemplateLimit + 1];
    int count = 0;
    const tTextStyle* s = style;
    while (true) {
        if (s->*isNull == 0) return s;
        seen[count++] = s;
        const tTextStyle* next = s->GetTemplate();
        bool cycle = false;
        for (int i = 0; next != nullptr && i < count; ++i) cycle = cycle || seen[i] == next;
        // count already includes s, so the walk stops after 17 styles and seen cannot overflow. If
        // A names B, B names A and neither sets the property, count is 2 when A turns up again,
        // and B is the last style.
        if (next == nullptr || cycle || count > kTextStyleTemplateLimit) {
            if (next != nullptr)
                tb::DebugPrintf("text: the template chain of a style loops or runs too long\n");
            return orLast ? s : nullptr;
        }
        s = next;
    }
}

// With orLast true Provider does not return null, so its result is used unchecked. The value may
// come from a record that leaves it unset: a fresh MakeRecord without a template gives Size 1.
template <class T> T Resolve(const tTextStyle* style, T tTextStyle::*value, uint8_t tTextStyle::*isNull) {
    return Provider(style, isNull, true)->*value;
}

template <class T>
bool TryResolve(const tTextStyle* style, T tTextStyle::*value, uint8_t tTextStyle::*isNull, T* out) {
    // Null means that no style reached sets the property; out is then not written, so callers must
    // test the result first.
    const tTextStyle* provider = Provider(style, isNull, false);
    if (provider == nullptr) return false;
    *out = provider->*value;
    return true;
}

} // namespace

tTextStyle tTextStyle::MakeRecord() {
    tTextStyle s = TextStyle_Default(); // the same values, each left to inherit
    // All 19 properties need their flag here; one left out would count as set to the default and
    // hide the template's value.
    for (uint8_t* flag :
         {&s.Font_IsNull, &s.Tint_IsNull, &s.Size_IsNull, &s.CharSpacing_IsNull, &s.WordSpacing_IsNull,
          &s.LineSpacing_IsNull, &s.FixedWidth_IsNull, &s.Stretch_IsNull, &s.Slant_IsNull,
          &s.Alignment_IsNull, &s.VertAlignment_IsNull, &s.CaseTransform_IsNull, &s.SmallCaps_IsNull,
          &s.Kerning_IsNull, &s.ShadowTint_IsNull, &s.ShadowX_IsNull, &s.ShadowY_IsNull, &s.Curvature_IsNull,
          &s.TabWidth_IsNull})
        *flag = 1;
    return s;
}

// A record does not know its package, so null is passed. Going through TextStyle_FindByHash makes
// a finder set by TextStyle_SetFinder apply to templates too.
const tTextStyle* tTextStyle::GetTemplate() const {
    if (TemplateSymbol == nullptr || TemplateSymbol[0] == '\0') return nullptr;
    return TextStyle_FindByHash(nullptr, StringHash64NoCase(TemplateSymbol));
}

// Asks the package directly, so a replaced finder has no effect here.
const tTextStyle* FindTextStyle(const char* name, wadContext* package) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    return static_cast<const tTextStyle*>(Wad_FindAssetByName(name, package, kTextStyleTypeIndex));
}

// Clearing the flag is what makes the value win: from then on a resolve of the font stops at this
// record and does not consult its template.
void tTextStyle::SetFont(uint64_t font) {
    Font = font;
    Font_IsNull = 0;
}

// colour must point to four floats. While Tint_IsNull is set, a resolve walks on past this colour
// and ResolveTint returns it only if the chain ends here; clear the flag to make it win over a
// template.
void tTextStyle::SetTint(const float colour[4]) {
    std::memcpy(Tint, colour, sizeof Tint);
}

void tTextStyle::SetShadowTint(const float colour[4]) {
    std::memcpy(ShadowTint, colour, sizeof ShadowTint);
}

uint64_t tTextStyle::ResolveFont() const {
    return Resolve(this, &tTextStyle::Font, &tTextStyle::Font_IsNull);
}

bool tTextStyle::TryResolveFont(uint64_t* out) const {
    return TryResolve(this, &tTextStyle::Font, &tTextStyle::Font_IsNull, out);
}

// Points into the record that provides the colour, this one or a template, so it is valid only as
// long as that record and shows later changes to it.
const float* tTextStyle::ResolveTint() const {
    return Provider(this, &tTextStyle::Tint_IsNull, true)->Tint;
}

bool tTextStyle::TryResolveTint(const float** out) const {
    const tTextStyle* provider = Provider(this, &tTextStyle::Tint_IsNull, false);
    if (provider != nullptr) *out = provider->Tint;
    return provider != nullptr;
}

const float* tTextStyle::ResolveShadowTint() const {
    return Provider(this, &tTextStyle::ShadowTint_IsNull, true)->ShadowTint;
}

// On failure out is not written, and no default colour takes its place.
bool tTextStyle::TryResolveShadowTint(const float** out) const {
    const tTextStyle* provider = Provider(this, &tTextStyle::ShadowTint_IsNull, false);
    if (provider != nullptr) *out = provider->ShadowTint;
    return provider != nullptr;
}

void tTextStyle::SetSize(float value) {
    Size = value;
    Size_IsNull = 0;
}

float tTextStyle::ResolveSize() const {
    return Resolve(this, &tTextStyle::Size, &tTextStyle::Size_IsNull);
}

bool tTextStyle::TryResolveSize(float* out) const {
    return TryResolve(this, &tTextStyle::Size, &tTextStyle::Size_IsNull, out);
}

void tTextStyle::SetCharSpacing(float value) {
    CharSpacing = value;
    CharSpacing_IsNull = 0;
}

float tTextStyle::ResolveCharSpacing() const {
    return Resolve(this, &tTextStyle::CharSpacing, &tTextStyle::CharSpacing_IsNull);
}

bool tTextStyle::TryResolveCharSpacing(float* out) const {
    return TryResolve(this, &tTextStyle::CharSpacing, &tTextStyle::CharSpacing_IsNull, out);
}

void tTextStyle::SetWordSpacing(float value) {
    WordSpacing = value;
    WordSpacing_IsNull = 0;
}

float tTextStyle::ResolveWordSpacing() const {
    return Resolve(this, &tTextStyle::WordSpacing, &tTextStyle::WordSpacing_IsNull);
}

bool tTextStyle::TryResolveWordSpacing(float* out) const {
    return TryResolve(this, &tTextStyle::WordSpacing, &tTextStyle::WordSpacing_IsNull, out);
}

void tTextStyle::SetLineSpacing(float value) {
    LineSpacing = value;
    LineSpacing_IsNull = 0;
}

float tTextStyle::ResolveLineSpacing() const {
    return Resolve(this, &tTextStyle::LineSpacing, &tTextStyle::LineSpacing_IsNull);
}

bool tTextStyle::TryResolveLineSpacing(float* out) const {
    return TryResolve(this, &tTextStyle::LineSpacing, &tTextStyle::LineSpacing_IsNull, out);
}

// 0 counts as set, since the flag decides and not the value: SetFixedWidth(0) overrides a
// template's width of 12.
void tTextStyle::SetFixedWidth(float value) {
    FixedWidth = value;
    FixedWidth_IsNull = 0;
}

float tTextStyle::ResolveFixedWidth() const {
    return Resolve(this, &tTextStyle::FixedWidth, &tTextStyle::FixedWidth_IsNull);
}

bool tTextStyle::TryResolveFixedWidth(float* out) const {
    return TryResolve(this, &tTextStyle::FixedWidth, &tTextStyle::FixedWidth_IsNull, out);
}

void tTextStyle::SetStretch(float value) {
    Stretch = value;
    Stretch_IsNull = 0;
}

float tTextStyle::ResolveStretch() const {
    return Resolve(this, &tTextStyle::Stretch, &tTextStyle::Stretch_IsNull);
}

bool tTextStyle::TryResolveStretch(float* out) const {
    return TryResolve(this, &tTextStyle::Stretch, &tTextStyle::Stretch_IsNull, out);
}

void tTextStyle::SetSlant(float value) {
    Slant = value;
    Slant_IsNull = 0;
}

float tTextStyle::ResolveSlant() const {
    return Resolve(this, &tTextStyle::Slant, &tTextStyle::Slant_IsNull);
}

bool tTextStyle::TryResolveSlant(float* out) const {
    return TryResolve(this, &tTextStyle::Slant, &tTextStyle::Slant_IsNull, out);
}

// The byte is stored unchecked; eTextAlign names the values 0 to 3.
void tTextStyle::SetAlignment(uint8_t value) {
    Alignment = value;
    Alignment_IsNull = 0;
}

uint8_t tTextStyle::ResolveAlignment() const {
    return Resolve(this, &tTextStyle::Alignment, &tTextStyle::Alignment_IsNull);
}

bool tTextStyle::TryResolveAlignment(uint8_t* out) const {
    return TryResolve(this, &tTextStyle::Alignment, &tTextStyle::Alignment_IsNull, out);
}

void tTextStyle::SetVertAlignment(uint8_t value) {
    VertAlignment = value;
    VertAlignment_IsNull = 0;
}

uint8_t tTextStyle::ResolveVertAlignment() const {
    return Resolve(this, &tTextStyle::VertAlignment, &tTextStyle::VertAlignment_IsNull);
}

bool tTextStyle::TryResolveVertAlignment(uint8_t* out) const {
    return TryResolve(this, &tTextStyle::VertAlignment, &tTextStyle::VertAlignment_IsNull, out);
}

void tTextStyle::SetCaseTransform(uint8_t value) {
    CaseTransform = value;
    CaseTransform_IsNull = 0;
}

uint8_t tTextStyle::ResolveCaseTransform() const {
    return Resolve(this, &tTextStyle::CaseTransform, &tTextStyle::CaseTransform_IsNull);
}

bool tTextStyle::TryResolveCaseTransform(uint8_t* out) const {
    return TryResolve(this, &tTextStyle::CaseTransform, &tTextStyle::CaseTransform_IsNull, out);
}

void tTextStyle::SetSmallCaps(uint8_t value) {
    SmallCaps = value;
    SmallCaps_IsNull = 0;
}

uint8_t tTextStyle::ResolveSmallCaps() const {
    return Resolve(this, &tTextStyle::SmallCaps, &tTextStyle::SmallCaps_IsNull);
}

bool tTextStyle::TryResolveSmallCaps(uint8_t* out) const {
    return TryResolve(this, &tTextStyle::SmallCaps, &tTextStyle::SmallCaps_IsNull, out);
}

void tTextStyle::SetKerning(uint8_t value) {
    Kerning = value;
    Kerning_IsNull = 0;
}

uint8_t tTextStyle::ResolveKerning() const {
    return Resolve(this, &tTextStyle::Kerning, &tTextStyle::Kerning_IsNull);
}

bool tTextStyle::TryResolveKerning(uint8_t* out) const {
    return TryResolve(this, &tTextStyle::Kerning, &tTextStyle::Kerning_IsNull, out);
}

void tTextStyle::SetShadowX(float value) {
    ShadowX = value;
    ShadowX_IsNull = 0;
}

float tTextStyle::ResolveShadowX() const {
    return Resolve(this, &tTextStyle::ShadowX, &tTextStyle::ShadowX_IsNull);
}

bool tTextStyle::TryResolveShadowX(float* out) const {
    return TryResolve(this, &tTextStyle::ShadowX, &tTextStyle::ShadowX_IsNull, out);
}

void tTextStyle::SetShadowY(float value) {
    ShadowY = value;
    ShadowY_IsNull = 0;
}

float tTextStyle::ResolveShadowY() const {
    return Resolve(this, &tTextStyle::ShadowY, &tTextStyle::ShadowY_IsNull);
}

bool tTextStyle::TryResolveShadowY(float* out) const {
    return TryResolve(this, &tTextStyle::ShadowY, &tTextStyle::ShadowY_IsNull, out);
}

void tTextStyle::SetCurvature(float value) {
    Curvature = value;
    Curvature_IsNull = 0;
}

float tTextStyle::ResolveCurvature() const {
    return Resolve(this, &tTextStyle::Curvature, &tTextStyle::Curvature_IsNull);
}

bool tTextStyle::TryResolveCurvature(float* out) const {
    return TryResolve(this, &tTextStyle::Curvature, &tTextStyle::Curvature_IsNull, out);
}

void tTextStyle::SetTabWidth(float value) {
    TabWidth = value;
    TabWidth_IsNull = 0;
}

// If no style sets the width, the last record's stored one is returned: 8 when that record is
// fresh from MakeRecord.
float tTextStyle::ResolveTabWidth() const {
    return Resolve(this, &tTextStyle::TabWidth, &tTextStyle::TabWidth_IsNull);
}

bool tTextStyle::TryResolveTabWidth(float* out) const {
    return TryResolve(this, &tTextStyle::TabWidth, &tTextStyle::TabWidth_IsNull, out);
}

// The record is copied with its TemplateSymbol pointer, not the text behind it, so that string
// must outlive this entry.
NamedTextStyle::NamedTextStyle(const tTextStyle& from, const char* withName) : style(from) {
    SetName(withName);
}

void NamedTextStyle::SetName(const char* withName) {
    // Cut to 55 characters; memmove, as the name may be this entry's own.
    const size_t length = withName != nullptr ? strnlen(withName, kTextStyleNameSize - 1) : 0;
    // A null or empty name skips the copy, so memmove does not receive null. A 60-character name
    // keeps 55 and gets its terminator at index 55.
    if (length != 0) std::memmove(name, withName, length);
    name[length] = '\0';
}

// Rewrites the slots and not just the index, because Top reads entry 0 even while the stack is
// empty.
void TextStyleStack::Reset() {
    for (NamedTextStyle& entry : entries_) entry = NamedTextStyle();
    top_ = -1;
}

// The style is stored as given, not merged over the entry below. Pushing Top() onto an empty stack
// copies entry 0 onto itself, which the memmove in SetName allows.
bool TextStyleStack::Push(const NamedTextStyle& style) {
    if (top_ + 1 >= kTextStyleStackCapacity) {
        tb::DebugPrintf("text: the style stack holds %d styles; \"%.55s\" is not pushed\n",
                        kTextStyleStackCapacity, style.name);
        return false;
    }
    NamedTextStyle& entry = entries_[++top_];
    entry.style = style.style;
    entry.SetName(style.name);
    return true;
}

// Only the index moves: after the last entry is popped, Top still shows that entry until a push or
// Reset replaces it.
void TextStyleStack::Pop() {
    if (top_ >= 0) --top_;
}

// Index 0 is the oldest entry. On an empty stack top_ is -1, so every index fails and out is
// untouched.
bool TextStyleStack::Get(int index, NamedTextStyle* out) const {
    if (index < 0 || index > top_) return false;
    out->style = entries_[index].style;
    out->SetName(entries_[index].name);
    return true;
}

// A local static is built on the first call rather than at startup, where the order between source
// files is not fixed; its entries copy TextStyle_Default, a global of text_style.cpp.
TextStyleStack& TextStyleStack_Global() {
    static TextStyleStack stack;
    return stack;
}
