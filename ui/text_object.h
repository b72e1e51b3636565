// Text objects: the text of one game object, laid out when something changed (text_layout.h)
// and drawn from the shared buffers (text_render.h). The text system owns the "Text" heap
// (512 KB, 16 KB aligned) with its four pools, the active list and the frame's glyph quota.
// Main thread.
//
//   TextSystem_Init();
//   TextObject* text = TextObject_Create(&record, package, frame, layerMask);
//   text->SetText("Score: [*score]", true);
//   text->SetVisible(true);         // active: laid out and drawn every frame
//   TextObjects_UpdateAll(dt);      // UpdateUiText
#pragma once

struct anmSkeleton;

#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_text_draws.h"
#include "render/ren/materials/ren_material.h"
#include "ui/text_style.h"

#include <cstddef>
#include <cstdint>

struct HeapZone;
struct MemPool;
class wadContext;
struct TextMaterial;

constexpr uint32_t kTextHeapBytes = 512 * 1024;
constexpr uint32_t kTextHeapAlignment = 16 * 1024;
constexpr uint32_t kTextGlyphQuota = 4096;
constexpr uint32_t kTextGlyphVertexBytes = 192;
constexpr int kTextDrawSlots = 8;
constexpr uint32_t kTextDynamicBufferBytes = 2048;

// Flags of a text object.
constexpr uint16_t kTextDirty = 0x0001;
constexpr uint16_t kTextDynamic = 0x0002;
constexpr uint16_t kTextVisible = 0x0004;
constexpr uint16_t kTextActive = 0x0008;
constexpr uint16_t kTextHasShadow = 0x0010;
constexpr uint16_t kTextForeignIcons = 0x0020;
constexpr uint16_t kTextOwnedText = 0x0040;
constexpr uint16_t kTextClickable = 0x0080;
constexpr uint16_t kTextUiMacro = 0x0100;
constexpr uint16_t kTextDialog = 0x0200;

// Flags of a glyph.
constexpr uint16_t kGlyphSmall = 0x01;
constexpr uint16_t kGlyphBreakBefore = 0x02;
constexpr uint16_t kGlyphTabFollows = 0x04;
constexpr uint16_t kGlyphAfterTab = 0x08;
constexpr uint16_t kGlyphHidden = 0x10;

enum eUILayer : uint32_t { kLayerHUD = 0, kLayerHUD1 = 1, kLayerWorld = 6, kLayerWorldUI = 7 };

/// The component record of a text object (48 bytes).
struct tTextObject {
    int32_t MsgID; // 0 none, -1 the empty text
    uint32_t pad4;
    const char* Text;
    const char* Style;
    float Size;
    uint8_t Wrap;
    uint8_t pad29[3];
    uint32_t Layer;
    uint8_t Pause;
    uint8_t pad37[3];
    const char* Camera;
};
static_assert(sizeof(tTextObject) == 48);

/// The text box record (40 bytes).
struct tTextBox {
    const char* BoxObject;
    float BoxHeight;
    uint32_t pad12;
    const char* TextObject;
    float TextHeight;
    uint32_t pad28;
    const char* NextTransform;
};
static_assert(sizeof(tTextBox) == 40);

struct TextGlyph {
    TextGlyph* next;
    TextGlyph* prev;
    const TextRun* run;
    float normalisation;
    float width;
    float advance; // signed: negative in a right-to-left run
    float x;
    float line; // the line index while laying out; the baseline y afterwards
    uint16_t code;
    uint16_t glyphIndex;
    uint16_t flags;
};

struct TextInlineIcon {
    TextInlineIcon* next;
    TextInlineIcon* prev;
    const void* source; // the template found for the glyph name
    void* object;       // the spawned object, or null
    float width;
    float x;
    float line;
    uint16_t opacity; // half float given to the object: 0x3C00, 0x34CC when disabled
};

/// An intrusive list in insertion order.
template <class T> struct TextList {
    T* first = nullptr;
    T* last = nullptr;
    uint32_t count = 0;
    void Append(T* item) {
        item->next = nullptr;
        item->prev = last;
        (last != nullptr ? last->next : first) = item;
        last = item;
        ++count;
    }
};

/// One draw of the object's text material, bound to one font texture.
struct TextDrawSlot {
    const void* texture; // null: the empty texture
    int32_t firstIndex[2];
    uint32_t indexCount[2];
    bool shown;
    bool made;   // the draw exists (its variant, constants and inputs)
    bool queued; // waiting in the refresh list
    float sdfRatio;
    uint32_t drawFlags[2];
    renPartDrawSlot input[2]; // per pass: the variant, the shared index buffer, the range drawn
    void* textureView;        // the texture's shader view (null: none)
    uint8_t* constants;       // the draw's copy of the material's constants (text heap)
    renMaterialConstantBlock materialData;
};

constexpr uint32_t kTextStreamBlockBytes = 384;

struct TextPassRecord {
    float textToWorld[16];
    bool ready;
    alignas(16) uint8_t streams[kTextStreamBlockBytes]; // binds the shared vertex buffer
};

class TextObject {
public:
    TextObject(const tTextObject* record, wadContext* package, const float frame[4][3], uint32_t layerMask);
    ~TextObject();
    TextObject(const TextObject&) = delete;
    TextObject& operator=(const TextObject&) = delete;

    /// Frees the results of the last layout (runs, icons, glyphs) and the stored expansion.
    void Clear();
    /// The results only: a layout starts here and keeps the stored expansion.
    void ClearResults();
    void FreeRuns();
    /// Lays out when needed; false ("not ready") while nothing can be drawn this frame.
    bool Update();
    void UpdateTransform();
    void SetActive(bool active);
    void SetVisible(bool visible);
    /// A no-op for byte-equal text of the same ownership; an owned text is copied to the heap.
    void SetText(const char* text, bool owned);
    void SetScroll(int16_t firstVisibleLine, uint16_t maxLines, float offset);
    void SetOpacity(float value) { opacity = value; }
    void SetRecord(const tTextObject* record);
    void SetFrame(const float (*points)[3]);
    void BlendToStyle(const char* name, float duration);
    /// Expands the dynamic text; true when the stored expansion changed.
    bool RefreshDynamicText();
    void Layout();
    void MarkDirty() { flags |= kTextDirty; }

    // Read by layout, rendering and tests.
    TextObject* next = nullptr;
    TextObject* prev = nullptr;
    uint32_t layerMask;
    TextPassRecord passes[2] = {};
    uint8_t parity = 0;
    TextDrawSlot slots[kTextDrawSlots] = {};
    int32_t slotCount = 0;
    TextList<TextRun> runs;
    TextList<TextGlyph> glyphs;
    TextList<TextInlineIcon> icons;
    float axes[3][3] = {};      // scaled x axis, y axis, normal
    float origin[3] = {};       // where text-space (0, 0) lies in model space
    float blockMatrix[16] = {}; // the text block relative to the frame
    float boundsCentre[3] = {};
    float boundsRadius = 0;
    float worldCentre[3] = {};
    float worldRadius = 0;
    float frame[4][3] = {};
    bool customFrame = false;
    const tTextObject* record;
    const tTextStyle* fromStyle = nullptr;
    const tTextStyle* toStyle = nullptr;
    wadContext* package;
    const char* text = nullptr;
    char* expansion = nullptr;
    uint32_t expansionSize = 0;
    float opacity = 1;
    float appliedOpacity = -1;
    float iconFade = -1;
    float blendElapsed = 0;
    float blendDuration = 0;
    float minX = 0;
    float maxRight = 0;
    float scrollOffset = 0;
    int16_t firstVisibleLine = 0;
    uint16_t maxLines = 0;
    uint32_t fontGeneration = 0;
    uint16_t lineCount = 0;
    uint16_t flags = kTextDirty;
    float worldMatrix[16] = {};             // the node's world matrix (identity until models carry text)
    const TextMaterial* material = nullptr; // objects of one material share its draws
    uint32_t drawFlags = 0;                 // the owner flags its items take (0x20: opaque)
    uint8_t secondMode = 0;                 // the primitive draws in the second mode
    // The layer value of the material's draws: their items' user value, and the sort layer
    // its icons take. Material data carries none, so 0 unless the creator sets one.
    int32_t materialLayer = 0;
    renPartRecord primitive = {};
    renTextStyleRecord drawStyle = {};
    renTextObjectPart drawParts[kTextDrawSlots] = {};
    renTextObjectRecord drawRecord = {};
    const void* owner = nullptr; // the game object whose text client made this object
    int32_t node = -1;           // the joint that carries the text
    /// Reads the node's world matrix into worldMatrix each transform update; null keeps the
    /// matrix the creator set.
    void (*nodeWorld)(const TextObject* object, float out[16]) = nullptr;
    TextObject* nextLive = nullptr; // every live object, newest first
    TextObject* prevLive = nullptr;
};

/// Heap, pools, buffers; false when the heap could not be made.
bool TextSystem_Init();
void TextSystem_Shutdown();
/// Fonts loaded and the system made.
bool TextSystem_IsReady();
HeapZone* TextHeap();
void* TextHeap_Alloc(uint32_t bytes, uint32_t alignment);
void TextHeap_Free(void* block);

/// kScriptStrings: the script string heap's short strings (count byte, text, NUL in 32 bytes),
/// 256 made with the heap.
enum class eTextPool : uint8_t { kWrapNodes, kGlyphs, kRuns, kIcons, kScriptStrings, kCount };
constexpr uint32_t kTextScriptStringBytes = 32;
void* TextPools_Alloc(eTextPool pool);
void TextPools_Free(eTextPool pool, void* block);
bool TextPools_Owns(eTextPool pool, const void* block);

TextObject* TextObject_Create(const tTextObject* record, wadContext* package, const float frame[4][3],
                              uint32_t layerMask);
/// As TextObject_Create, for the text client of `owner` (a game object) at node `node`.
TextObject* TextObject_CreateFor(const void* owner, int32_t node, const tTextObject* record,
                                 wadContext* package, const float frame[4][3], uint32_t layerMask);
void TextObject_Destroy(TextObject* object);
int32_t TextObjects_LiveCount();
/// Whether the object is alive (not destroyed since it was made).
bool TextObject_IsLive(const TextObject* object);

// Per game object: each applies to every text object of the owner.
void TextObjects_DestroyForObject(const void* owner);
void TextObjects_SetVisible(const void* owner, bool visible); // also the objects' "shown for object"
void TextObjects_SetClickable(const void* owner, bool clickable);
void TextObjects_SetScroll(const void* owner, int16_t firstVisibleLine, uint16_t maxLines, float offset);
void TextObjects_BlendToStyle(const void* owner, const char* name, float duration);
void TextObjects_SetText(const void* owner, const char* text, bool owned);
void TextObjects_SetOpacity(const void* owner, float opacity);
void TextObjects_MarkDirty(const void* owner);
/// The interface layer value (2, 8, 1, 4, or 0) of every text object of the owner.
void TextObjects_SetLayerMask(const void* owner, uint32_t layerMask);
/// The owner's first text object at `node` (any for -1), or null.
TextObject* TextObject_FindByNode(const void* owner, int32_t node);
/// The owner's text object at the joint of `skeleton` whose name has the 64-bit no-case hash of
/// `name`; no name, no skeleton, no such joint or no text object there: the first text object.
TextObject* TextObject_FindByName(const void* owner, const anmSkeleton* skeleton, const char* name);
/// The owner's text object at the joint (any for -1), or null.
TextObject* TextObject_FindByJoint(const void* owner, int32_t joint);
/// The render-layer mask of a mesh: its layer value, the instance's override for the single
/// layers 1, 2, 4 and 8, or 256 << i for render view i (-1: none).
uint32_t TextObject_LayerMask(uint32_t meshLayer, uint32_t instanceOverride, int32_t renderView);
TextObject* TextObjects_FirstActive();
/// The newest live text object (walk on with nextLive), or null.
TextObject* TextObjects_FirstLive();

/// UpdateUiText: every active object's update and transform; sums the frame's glyph quota
/// (twice for a shadow, clamped to 4,096). Answers the quota.
uint32_t TextObjects_UpdateAll(float frameStep);
uint32_t TextObjects_FrameQuota();
/// Set for one frame when every text must lay out again (a pad change).
void Text_SetRelayoutAll(bool relayout);
/// The frame step the style blends advance by (set by TextObjects_UpdateAll).
float TextObjects_FrameStep();
/// The text object being updated, or null.
TextObject* TextObjects_Current();

/// Text box: the box joint's scale and the next joint's offset for a measured text object.
struct TextBoxPlacement {
    float scaleX;
    float scaleY;
    float boxOffsetY; // the box joint's translation y (the block's origin)
    float nextOffsetY;
};
/// False when the object has no lines (nothing changes).
bool TextBox_Place(const tTextBox& record, const TextObject& object, TextBoxPlacement* out);
