// Text styles: the `tTextStyle` record (type 279), its resolution over a parent entry through
// the template chain with a 24-entry merge cache, the style stack that a text's tags push and
// pop (16 entries), and the runs made from its top entry. Main thread, one layout at a time.
//
//   TextStyle_PushNamed(object, "title");   // a "<title>" tag
//   TextStyle_PopNamed(object, "title", 0); // "</title>"
#pragma once

#include <cstddef>
#include <cstdint>

class TextObject;
class wadContext;

constexpr int32_t kTextStyleTypeIndex = 279;
constexpr int kTextStyleStackCapacity = 16;
constexpr int kTextStyleNameSize = 56; // compared on 55 characters
constexpr int kTextStyleCacheSize = 24;
// Template chains are short; a cycle in package data must not hang a resolver.
constexpr int kTextStyleTemplateLimit = 16;

enum eTextAlign : uint8_t { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2, kAlignCredits = 3 };
enum eTextVertAlign : uint8_t { kVAlignTop = 0, kVAlignCenter = 1, kVAlignBottom = 2 };
enum eTextCase : uint8_t { kCaseNone = 0, kCaseLower = 1, kCaseCapitalize = 2, kCaseUpper = 3 };

/// The style record as packages store it; a set `_IsNull` byte means "inherit".
struct alignas(16) tTextStyle {
    const char* TemplateSymbol;
    uint64_t Font;
    uint8_t Font_IsNull;
    uint8_t pad17[15];
    float Tint[4];
    uint8_t Tint_IsNull;
    uint8_t pad49[3];
    float Size;
    uint8_t Size_IsNull;
    uint8_t pad57[3];
    float CharSpacing;
    uint8_t CharSpacing_IsNull;
    uint8_t pad65[3];
    float WordSpacing;
    uint8_t WordSpacing_IsNull;
    uint8_t pad73[3];
    float LineSpacing;
    uint8_t LineSpacing_IsNull;
    uint8_t pad81[3];
    float FixedWidth;
    uint8_t FixedWidth_IsNull;
    uint8_t pad89[3];
    float Stretch;
    uint8_t Stretch_IsNull;
    uint8_t pad97[3];
    float Slant;
    uint8_t Slant_IsNull;
    uint8_t Alignment;
    uint8_t Alignment_IsNull;
    uint8_t VertAlignment;
    uint8_t VertAlignment_IsNull;
    uint8_t CaseTransform;
    uint8_t CaseTransform_IsNull;
    uint8_t SmallCaps;
    uint8_t SmallCaps_IsNull;
    uint8_t Kerning;
    uint8_t Kerning_IsNull;
    uint8_t pad115[13];
    float ShadowTint[4];
    uint8_t ShadowTint_IsNull;
    uint8_t pad145[3];
    float ShadowX;
    uint8_t ShadowX_IsNull;
    uint8_t pad153[3];
    float ShadowY;
    uint8_t ShadowY_IsNull;
    uint8_t pad161[3];
    float Curvature;
    uint8_t Curvature_IsNull;
    uint8_t pad169[3];
    float TabWidth;
    uint8_t TabWidth_IsNull;
    uint8_t pad177[15];

    // Record operations. The default record holds the defaults with every null flag set, so an
    // empty style inherits everything. A setter stores its value and clears the null flag, except
    // SetTint and SetShadowTint, which copy the colour and leave the flag. Resolve* walks the
    // template chain for the first style that sets the property and falls back to the last
    // style's own value; TryResolve* fails instead. A chain ends at a missing template, at a
    // style met before, or after 16 templates.
    static tTextStyle MakeRecord();
    /// The template named by TemplateSymbol in the current package context, or null.
    const tTextStyle* GetTemplate() const;
    void SetFont(uint64_t font);
    void SetTint(const float colour[4]);
    void SetShadowTint(const float colour[4]);
    uint64_t ResolveFont() const;
    bool TryResolveFont(uint64_t* out) const;
    const float* ResolveTint() const;
    bool TryResolveTint(const float** out) const;
    const float* ResolveShadowTint() const;
    bool TryResolveShadowTint(const float** out) const;
    void SetSize(float value);
    float ResolveSize() const;
    bool TryResolveSize(float* out) const;
    void SetCharSpacing(float value);
    float ResolveCharSpacing() const;
    bool TryResolveCharSpacing(float* out) const;
    void SetWordSpacing(float value);
    float ResolveWordSpacing() const;
    bool TryResolveWordSpacing(float* out) const;
    void SetLineSpacing(float value);
    float ResolveLineSpacing() const;
    bool TryResolveLineSpacing(float* out) const;
    void SetFixedWidth(float value);
    float ResolveFixedWidth() const;
    bool TryResolveFixedWidth(float* out) const;
    void SetStretch(float value);
    float ResolveStretch() const;
    bool TryResolveStretch(float* out) const;
    void SetSlant(float value);
    float ResolveSlant() const;
    bool TryResolveSlant(float* out) const;
    void SetAlignment(uint8_t value);
    uint8_t ResolveAlignment() const;
    bool TryResolveAlignment(uint8_t* out) const;
    void SetVertAlignment(uint8_t value);
    uint8_t ResolveVertAlignment() const;
    bool TryResolveVertAlignment(uint8_t* out) const;
    void SetCaseTransform(uint8_t value);
    uint8_t ResolveCaseTransform() const;
    bool TryResolveCaseTransform(uint8_t* out) const;
    void SetSmallCaps(uint8_t value);
    uint8_t ResolveSmallCaps() const;
    bool TryResolveSmallCaps(uint8_t* out) const;
    void SetKerning(uint8_t value);
    uint8_t ResolveKerning() const;
    bool TryResolveKerning(uint8_t* out) const;
    void SetShadowX(float value);
    float ResolveShadowX() const;
    bool TryResolveShadowX(float* out) const;
    void SetShadowY(float value);
    float ResolveShadowY() const;
    bool TryResolveShadowY(float* out) const;
    void SetCurvature(float value);
    float ResolveCurvature() const;
    bool TryResolveCurvature(float* out) const;
    void SetTabWidth(float value);
    float ResolveTabWidth() const;
    bool TryResolveTabWidth(float* out) const;
};
static_assert(sizeof(tTextStyle) == 192);
static_assert(offsetof(tTextStyle, Tint) == 32 && offsetof(tTextStyle, Size) == 52);
static_assert(offsetof(tTextStyle, Slant) == 100 && offsetof(tTextStyle, Kerning_IsNull) == 114);
static_assert(offsetof(tTextStyle, ShadowTint) == 128 && offsetof(tTextStyle, TabWidth_IsNull) == 176);

/// The defaults: white, size 1, line spacing 1, stretch 1, left, top, kerned, tab width 8;
/// every value set (no flag), no template.
const tTextStyle& TextStyle_Default();

/// A style with its name (at most 55 characters kept).
struct NamedTextStyle {
    tTextStyle style = tTextStyle::MakeRecord();
    char name[kTextStyleNameSize] = {};

    NamedTextStyle() = default;
    /// The style copied whole, the name cut to 55 characters; null gives an empty name.
    NamedTextStyle(const tTextStyle& from, const char* withName);
    void SetName(const char* withName);
};

/// A stack of up to 16 open named styles. Push on a full stack fails and Pop on an empty one
/// does nothing.
class TextStyleStack {
public:
    TextStyleStack() { Reset(); }
    /// Every entry back to the default record with an empty name; empty.
    void Reset();
    void Clear() { top_ = -1; }
    bool IsEmpty() const { return top_ < 0; }
    int Count() const { return top_ + 1; }
    /// The top entry; the first entry's while empty.
    const NamedTextStyle& Top() const { return entries_[top_ < 0 ? 0 : top_]; }
    bool Push(const NamedTextStyle& style);
    void Pop();
    /// Copies entry `index` (below the count); false otherwise.
    bool Get(int index, NamedTextStyle* out) const;

private:
    NamedTextStyle entries_[kTextStyleStackCapacity];
    int top_ = -1;
};
/// The global stack of the record operations.
TextStyleStack& TextStyleStack_Global();

/// The style record of that name in the package (the current context when null), or null.
const tTextStyle* FindTextStyle(const char* name, wadContext* package = nullptr);

/// A run: the style values in force from one point of a text onwards.
struct TextRun {
    TextRun* next;
    TextRun* prev;
    int32_t fontSlot;
    float tint[4];
    float hscale; // Size x Stretch
    float size;
    float shear; // sin(Slant x pi / 90)
    float lineSpacing;
    float curvature;
    float shadowTint[4];
    float shadowX;
    float shadowY;
    float blend;        // progress of the object's style blend, 0 without one
    uint8_t blendFlags; // kRunBlendToFixed, kRunBlendFromFixed
    float lw;
    float tw;
};
constexpr uint8_t kRunBlendToFixed = 0x01;
constexpr uint8_t kRunBlendFromFixed = 0x02;

/// What a style name finds: the package's style assets (type 279). Tests replace it.
using TextStyleFinder = const tTextStyle* (*)(wadContext* package, uint64_t nameHash);
void TextStyle_SetFinder(TextStyleFinder finder);
/// The style of that name hash through the finder (null package: the current context).
const tTextStyle* TextStyle_FindByHash(wadContext* package, uint64_t nameHash);
/// The style of that name in the object's package; null for an empty name or none.
const tTextStyle* TextStyle_FindForObject(const TextObject* object, const char* name);

void TextStyle_ResetStack();
int TextStyle_Depth();
const tTextStyle& TextStyle_Top();
/// Pushes the named style (resolved over the top entry); false for an empty or unknown name
/// and when the stack is full (logged).
bool TextStyle_PushNamed(TextObject* object, const char* name);
bool TextStyle_PushRecord(TextObject* object, const tTextStyle& record);
void TextStyle_PopTo(TextObject* object, int depth);
/// "" pops the top above `floor`; a name pops back to the newest entry of that name above the
/// floor. Emptied, the stack takes the default entry; a new run starts after any pop.
void TextStyle_PopNamed(TextObject* object, const char* name, int floor);
/// The style resolved over the parent record through its template chain (cached).
const tTextStyle& TextStyle_Resolve(const tTextStyle* parent, const tTextStyle* style, wadContext* package);
void TextStyle_ClearCache();
int TextStyle_CacheCount();

/// Fills a run from the top entry (and the object's blend, when given).
TextRun* TextRun_Init(TextRun* run, const TextObject* object);
/// Appends a run made from the top entry to the object's runs.
void TextStyle_StartRun(TextObject* object);
/// The blend of the object's from- and to-style at its progress (advancing the elapsed time by
/// `step` seconds), or the default record.
tTextStyle TextObject_ResolveBaseStyle(TextObject* object, float step);
