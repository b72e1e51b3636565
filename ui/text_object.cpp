/*
 * Owns the memory and the lifetime of text objects and brings them up to date each frame.
 * TextSystem_Init must succeed first: it makes one heap and the pools from which objects, glyphs,
 * runs and icons are allocated. An object joins the live list when constructed and the active list
 * only while it is switched on, and TextObjects_UpdateAll walks the active one. For each object,
 * UpdateTransform calls Update, which runs Layout when something changed, and then builds the
 * text-to-world matrix. Setters mostly store a value and set the dirty flag, so their effect shows
 * at the next update. Everything shares the one g_text state without locking.
 */
#include "ui/text_object.h"

#include "anim/anm_skeleton.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/memory/mem_startup.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "ui/text_client.h"
#include "ui/text_font.h"
#include "ui/text_glyphs.h"
#include "ui/text_layout.h"
#include "ui/text_render.h"
#include "ui/text_seams.h"
#include "ui/ui_event.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// A non-null heap marks the system as started. parent and block are kept so that Shutdown returns
// the memory to the heap it came from, even if another heap is current by then.
struct TextSystemState {
    HeapZone* parent = nullptr;
    void* block = nullptr;
    HeapZone* heap = nullptr;
    MemPool* pools[static_cast<int>(eTextPool::kCount)] = {};
    TextList<TextObject> active;
    TextObject* live = nullptr;
    int32_t liveCount = 0;
    uint32_t quota = 0;
    bool relayoutAll = false;
    float frameStep = 0;
    TextObject* current = nullptr;
};
TextSystemState g_text;

// Block sizes of the wrap-node, glyph, run and icon pools.
constexpr uint32_t kPoolBlockSizes[] = {48, sizeof(TextGlyph), sizeof(TextRun), sizeof(TextInlineIcon),
                                        kTextScriptStringBytes};
constexpr uint32_t kScriptStringsMade = 256;
// The size table is indexed by eTextPool, so it must have one entry per pool, in the order of the
// enum.
static_assert(std::size(kPoolBlockSizes) == static_cast<size_t>(eTextPool::kCount));
constexpr int32_t kPoolGrowth = 32;

void Identity(float m[16]) {
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1;
}

// Vectors are rows with the translation in elements 12 to 14, so the result applies a first and
// then b. out must not be a or b, as it is written while both are still being read.
void Multiply(const float a[16], const float b[16], float out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
}

// Only objects with the same material count, and only slots they show; SetActive uses this to
// decide whether a slot may be switched off.
bool SlotUsedByOtherActive(const TextObject* self, const void* texture) {
    for (const TextObject* o = g_text.active.first; o != nullptr; o = o->next) {
        if (o == self || o->material != self->material) continue;
        for (int i = 0; i < o->slotCount; ++i)
            if (o->slots[i].texture == texture && o->slots[i].shown) return true;
    }
    return false;
}

// The object must be on the active list: the count drops without a check. SetActive ensures this
// through kTextActive.
void Unlink(TextObject* object) {
    auto& list = g_text.active;
    (object->prev != nullptr ? object->prev->next : list.first) = object->next;
    (object->next != nullptr ? object->next->prev : list.last) = object->prev;
    object->next = object->prev = nullptr;
    --list.count;
}

} // namespace

// Calling it again after success does nothing. On failure g_text stays untouched, so a later call
// can try again.
bool TextSystem_Init() {
    if (g_text.heap != nullptr) return true;
    HeapZone* parent = Mem_GetCurrentHeap();
    if (parent == nullptr) parent = Mem_GetRootHeap();
    void* block = parent != nullptr ? Mem_HeapAlloc(parent, kTextHeapBytes, kTextHeapAlignment) : nullptr;
    HeapZone* heap = block != nullptr ? Mem_CreateHeap(block, kTextHeapBytes, "Text", nullptr) : nullptr;
    if (heap == nullptr) {
        // The block exists but the heap over it could not be made, so the block goes back to its
        // parent here.
        if (block != nullptr) Mem_HeapFree(parent, block);
        tb::DebugPrintf("text: no room for the \"Text\" heap; no text is laid out\n");
        return false;
    }
    g_text.parent = parent;
    g_text.block = block;
    g_text.heap = heap;
    for (size_t i = 0; i < std::size(kPoolBlockSizes); ++i)
        g_text.pools[i] =
            Mem_CreatePool(heap, kPoolBlockSizes[i],
                           i == static_cast<size_t>(eTextPool::kScriptStrings) ? kScriptStringsMade : 0,
                           kPoolGrowth, 8, 0, 0);
    (void)TextClients_Register();
    (void)TextRender_InitBuffers();
    // The language package's glyph textures become views as draws ask for them.
    TextRender_SetTextureViews(&TextRender_GlyphTextureView);
    return true;
}

// Tears down in reverse: objects give back their glyphs, runs and icons while the pools exist,
// pools go before the heap they were made in, and the heap before its block. Each SetActive(false)
// unlinks the head of the list, which is what ends the loop.
void TextSystem_Shutdown() {
    while (g_text.active.first != nullptr) g_text.active.first->SetActive(false);
    TextFonts_Unload();
    TextRender_ShutdownBuffers();
    for (MemPool*& pool : g_text.pools) {
        if (pool != nullptr) Mem_DestroyPool(pool);
        pool = nullptr;
    }
    if (g_text.heap != nullptr) Mem_DestroyHeap(g_text.heap);
    if (g_text.block != nullptr) Mem_HeapFree(g_text.parent, g_text.block);
    g_text = TextSystemState{};
}

bool TextSystem_IsReady() {
    return g_text.heap != nullptr && TextFonts_AreLoaded();
}

HeapZone* TextHeap() {
    return g_text.heap;
}

// Returns null before Init and after Shutdown as well as when the heap is full, so callers have to
// check.
void* TextHeap_Alloc(uint32_t bytes, uint32_t alignment) {
    return g_text.heap != nullptr ? Mem_HeapAlloc(g_text.heap, bytes, alignment) : nullptr;
}

void TextHeap_Free(void* block) {
    if (block != nullptr && g_text.heap != nullptr) Mem_HeapFree(g_text.heap, block);
}

// A pool that does not exist gives null, the same as a failed allocation.
void* TextPools_Alloc(eTextPool pool) {
    MemPool* p = g_text.pools[static_cast<int>(pool)];
    return p != nullptr ? Mem_PoolAlloc(p) : nullptr;
}

bool TextPools_Owns(eTextPool pool, const void* block) {
    const MemPool* p = g_text.pools[static_cast<int>(pool)];
    return p != nullptr && block != nullptr && Mem_PoolOwns(p, block);
}

void TextPools_Free(eTextPool pool, void* block) {
    MemPool* p = g_text.pools[static_cast<int>(pool)];
    if (p != nullptr && block != nullptr) Mem_PoolFree(p, block);
}

// The object is constructed inside a block of the text heap, so it must end through
// TextObject_Destroy and not through delete.
TextObject* TextObject_Create(const tTextObject* record, wadContext* package, const float frame[4][3],
                              uint32_t layerMask) {
    void* block = TextHeap_Alloc(sizeof(TextObject), alignof(TextObject));
    if (block == nullptr) return nullptr;
    return new (block) TextObject(record, package, frame, layerMask);
}

void TextObject_Destroy(TextObject* object) {
    if (object == nullptr) return;
    object->~TextObject();
    TextHeap_Free(object);
}

int32_t TextObjects_LiveCount() {
    return g_text.liveCount;
}

// Compares addresses without reading through the argument, so a pointer to a destroyed object may
// be passed. It can't tell a new object at the same address from the old one.
bool TextObject_IsLive(const TextObject* object) {
    for (const TextObject* o = g_text.live; o != nullptr && object != nullptr; o = o->nextLive)
        if (o == object) return true;
    return false;
}

TextObject* TextObject_CreateFor(const void* owner, int32_t node, const tTextObject* record,
                                 wadContext* package, const float frame[4][3], uint32_t layerMask) {
    TextObject* object = TextObject_Create(record, package, frame, layerMask);
    if (object == nullptr) return nullptr;
    object->owner = owner;
    object->node = node;
    // A world text shows at once; the others wait for their UI.
    if (record != nullptr && record->Layer == kLayerWorld) object->SetVisible(true);
    return object;
}

namespace {
// The next pointer is read before f runs, so f may destroy the object it is given but not the one
// after it. A null owner matches nothing, so objects without an owner are not reached this way.
template <class F> void ForEachOf(const void* owner, F&& f) {
    for (TextObject* o = g_text.live; o != nullptr;) {
        TextObject* next_ = o->nextLive; // f may destroy o
        if (owner != nullptr && o->owner == owner) f(o);
        o = next_;
    }
}
} // namespace

void TextObjects_DestroyForObject(const void* owner) {
    ForEachOf(owner, [](TextObject* o) { TextObject_Destroy(o); });
}
void TextObjects_SetVisible(const void* owner, bool visible) {
    ForEachOf(owner, [visible](TextObject* o) { o->SetVisible(visible); });
}
void TextObjects_SetClickable(const void* owner, bool clickable) {
    ForEachOf(owner, [clickable](TextObject* o) {
        o->flags =
            static_cast<uint16_t>(clickable ? (o->flags | kTextClickable) : (o->flags & ~kTextClickable));
    });
}
void TextObjects_SetScroll(const void* owner, int16_t firstVisibleLine, uint16_t maxLines, float offset) {
    ForEachOf(owner, [&](TextObject* o) { o->SetScroll(firstVisibleLine, maxLines, offset); });
}
void TextObjects_BlendToStyle(const void* owner, const char* name, float duration) {
    ForEachOf(owner, [&](TextObject* o) { o->BlendToStyle(name, duration); });
}
// With owned false, all matching objects keep the same pointer; with owned true, each makes its
// own copy.
void TextObjects_SetText(const void* owner, const char* text, bool owned) {
    ForEachOf(owner, [&](TextObject* o) { o->SetText(text, owned); });
}
void TextObjects_SetOpacity(const void* owner, float opacity) {
    ForEachOf(owner, [opacity](TextObject* o) { o->SetOpacity(opacity); });
}
void TextObjects_MarkDirty(const void* owner) {
    ForEachOf(owner, [](TextObject* o) { o->MarkDirty(); });
}
void TextObjects_SetLayerMask(const void* owner, uint32_t layerMask) {
    ForEachOf(owner, [layerMask](TextObject* o) { o->layerMask = layerMask; });
}

// -1 accepts any node. Later matches overwrite earlier ones, so the walk runs through the whole
// list.
TextObject* TextObject_FindByNode(const void* owner, int32_t node) {
    TextObject* found = nullptr; // the oldest match: the live list is newest first
    ForEachOf(owner, [&](TextObject* o) {
        if (node == -1 || o->node == node) found = o;
    });
    return found;
}

// Finds the first joint whose name hash matches, then the text on it. If the name, the joint or a
// text on that joint is missing, the owner's oldest text is returned instead, so a result does not
// prove that the name matched.
TextObject* TextObject_FindByName(const void* owner, const anmSkeleton* skeleton, const char* name) {
    if (name != nullptr && name[0] != '\0' && skeleton != nullptr && skeleton->jointNameHashes != nullptr) {
        const uint64_t wanted = StringHash64NoCase(name);
        for (int32_t joint = 0; joint < skeleton->jointCount; ++joint) {
            if (skeleton->jointNameHashes[joint] != wanted) continue;
            if (TextObject* found = TextObject_FindByNode(owner, joint)) return found;
            break;
        }
    }
    return TextObject_FindByNode(owner, -1);
}

TextObject* TextObject_FindByJoint(const void* owner, int32_t joint) {
    return TextObject_FindByNode(owner, joint);
}

// A render view from 0 to 17 alone decides the mask: view 0 gives 256 and view 3 gives 2048.
// Otherwise a non-zero override replaces the mesh layer only when that is exactly 1, 2, 4 or 8; a
// mesh layer of 3 stays 3.
uint32_t TextObject_LayerMask(uint32_t meshLayer, uint32_t instanceOverride, int32_t renderView) {
    if (renderView >= 0 && renderView < 18) return 256u << renderView;
    const bool single = meshLayer == 1 || meshLayer == 2 || meshLayer == 4 || meshLayer == 8;
    return single && instanceOverride != 0 ? instanceOverride : meshLayer;
}

TextObject* TextObjects_FirstLive() {
    return g_text.live;
}

TextObject* TextObjects_FirstActive() {
    return g_text.active.first;
}

// Puts the object at the head of the live list but not on the active one, so nothing is laid out
// until it is made visible or active.
TextObject::TextObject(const tTextObject* record_, wadContext* package_, const float frame_[4][3],
                       uint32_t layerMask_)
    : layerMask(layerMask_), record(record_), package(package_) {
    if (frame_ != nullptr) std::memcpy(frame, frame_, sizeof frame);
    Identity(worldMatrix);
    Identity(blockMatrix);
    Identity(passes[0].textToWorld);
    Identity(passes[1].textToWorld);
    for (TextDrawSlot& slot : slots) slot = TextDrawSlot{nullptr, {-1, -1}, {0, 0}, false};
    axes[0][0] = axes[1][1] = axes[2][2] = 1;
    nextLive = g_text.live;
    if (nextLive != nullptr) nextLive->prevLive = this;
    g_text.live = this;
    ++g_text.liveCount;
}

// SetActive does nothing for an object that is already inactive, so Clear is called again to free
// whatever such an object still holds.
TextObject::~TextObject() {
    SetActive(false);
    Clear();
    TextRender_Forget(this);
    TextObject_FreeDraws(this);
    if ((flags & kTextOwnedText) != 0) TextHeap_Free(const_cast<char*>(text));
    text = nullptr;
    // Keeps TextObjects_Current from handing out a pointer to this object once it is gone.
    if (g_text.current == this) g_text.current = nullptr;
    (prevLive != nullptr ? prevLive->nextLive : g_text.live) = nextLive;
    if (nextLive != nullptr) nextLive->prevLive = prevLive;
    --g_text.liveCount;
}

// Glyphs point to their runs, so after this call the remaining glyphs must be freed before their
// run is read; ClearResults does both.
void TextObject::FreeRuns() {
    for (TextRun* r = runs.first; r != nullptr;) {
        TextRun* next_ = r->next;
        TextPools_Free(eTextPool::kRuns, r);
        r = next_;
    }
    runs = {};
}

// Layout calls ClearResults and not this, so the expansion buffer lasts through a relayout and is
// freed only here.
void TextObject::Clear() {
    ClearResults();
    TextHeap_Free(expansion);
    expansion = nullptr;
    expansionSize = 0;
}

void TextObject::ClearResults() {
    FreeRuns();
    if ((flags & kTextForeignIcons) != 0) {
        TextIcons_Forget(this);
        flags &= static_cast<uint16_t>(~kTextForeignIcons);
    }
    for (TextInlineIcon* i = icons.first; i != nullptr;) {
        TextInlineIcon* next_ = i->next;
        if (auto* icon = static_cast<goGameObject*>(i->object); icon != nullptr) {
            // UpdateTransform writes the text's opacity into the icon object, so full opacity is
            // put back before it is released.
            icon->factors[0] = kHalfOpacityOne;
            goGameObject_Release(icon);
        }
        TextPools_Free(eTextPool::kIcons, i);
        i = next_;
    }
    icons = {};
    for (TextGlyph* g = glyphs.first; g != nullptr;) {
        TextGlyph* next_ = g->next;
        TextPools_Free(eTextPool::kGlyphs, g);
        g = next_;
    }
    glyphs = {};
    lineCount = 0;
}

// Returns true only if the object can be drawn this time. A hidden or fully transparent object
// returns early with its dirty flag kept, so the pending layout runs once it shows again.
bool TextObject::Update() {
    if (!TextFonts_AreLoaded()) {
        Clear();
        return false;
    }
    if ((flags & kTextVisible) == 0 || opacity == 0) return false;
    // The slots' textures belong to the earlier fonts and are dropped. This call returns false and
    // the layout follows on the next one, so the object misses one update.
    if (fontGeneration != TextFonts_Generation()) {
        for (int i = 0; i < slotCount; ++i) slots[i].texture = slots[i].textureView = nullptr;
        flags |= kTextDirty;
        fontGeneration = TextFonts_Generation();
        return false;
    }
    // The previous object is put back afterwards, so an update started inside another one leaves
    // the outer one current.
    TextObject* saved = g_text.current;
    g_text.current = this;
    // Stored in a variable first, so that the refresh runs even when the dirty flag alone would
    // already decide the test below.
    const bool dynamicChanged = (flags & kTextDynamic) != 0 && RefreshDynamicText();
    if ((flags & kTextDirty) != 0 || g_text.relayoutAll || dynamicChanged || blendDuration > 0) Layout();
    if (g_text.relayoutAll) UI_PostEvent(kUiEvtPadChanged);
    g_text.current = saved;
    return true;
}

void TextObject::UpdateTransform() {
    TextPassRecord& pass = passes[parity];
    // Cleared before any early return, so a pass that is not rebuilt can't be taken for a ready
    // one.
    pass.ready = false;
    if (!Update() || (glyphs.count == 0 && icons.count == 0)) return;
    if (opacity != appliedOpacity) {
        const uint16_t half = HalfFromFloat(opacity);
        for (TextInlineIcon* i = icons.first; i != nullptr; i = i->next)
            if (i->object != nullptr) static_cast<goGameObject*>(i->object)->factors[0] = half;
        appliedOpacity = opacity;
    }
    // The rows are the three scaled axes and the origin that Layout stored, which takes glyph
    // positions to the object's model space.
    float textToModel[16] = {};
    for (int r = 0; r < 3; ++r) std::memcpy(textToModel + r * 4, axes[r], sizeof axes[r]);
    std::memcpy(textToModel + 12, origin, sizeof origin);
    textToModel[15] = 1;
    // Without this callback worldMatrix keeps its last value, which is the identity after
    // construction.
    if (nodeWorld != nullptr) nodeWorld(this, worldMatrix);
    const float* w = worldMatrix;
    for (int c = 0; c < 3; ++c)
        worldCentre[c] =
            boundsCentre[0] * w[c] + boundsCentre[1] * w[4 + c] + boundsCentre[2] * w[8 + c] + w[12 + c];
    // Only the length of the first row scales the radius, so the matrix is taken to scale alike on
    // all axes. A first row of (2, 0, 0) doubles it.
    worldRadius = boundsRadius * std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    Multiply(textToModel, worldMatrix, pass.textToWorld);
    pass.ready = true;
}

// Switching on lays the text out at once, if it is visible, and then joins the active list.
// Switching off unlinks first, hides the slots no other active object uses, and frees the results
// last.
void TextObject::SetActive(bool active) {
    const bool isActive = (flags & kTextActive) != 0;
    if (active && !isActive) {
        flags |= kTextDirty;
        if (Update()) {
            for (int i = 0; i < slotCount; ++i) slots[i].shown = slots[i].texture != nullptr;
        }
        g_text.active.Append(this);
        flags |= kTextActive;
    } else if (!active && isActive) {
        Unlink(this);
        flags &= static_cast<uint16_t>(~kTextActive);
        for (int i = 0; i < slotCount; ++i)
            if (slots[i].shown && !SlotUsedByOtherActive(this, slots[i].texture)) slots[i].shown = false;
        Clear();
    }
}

// The flag must change before SetActive, because Update refuses to lay out an object that is not
// visible.
void TextObject::SetVisible(bool visible) {
    if (((flags & kTextVisible) != 0) == visible) return;
    flags = static_cast<uint16_t>(visible ? (flags | kTextVisible) : (flags & ~kTextVisible));
    SetActive(visible);
}

// Equal text with equal ownership returns without a relayout. A borrowed buffer edited in place
// therefore looks unchanged and needs MarkDirty, and a borrowed pointer to equal text is not
// adopted: the earlier one stays in use and must stay valid.
void TextObject::SetText(const char* newText, bool owned) {
    const bool wasOwned = (flags & kTextOwnedText) != 0;
    if (text != nullptr && newText != nullptr && wasOwned == owned && std::strcmp(text, newText) == 0) return;
    if (wasOwned) TextHeap_Free(const_cast<char*>(text));
    text = nullptr;
    if (newText != nullptr && owned) {
        const size_t length = std::strlen(newText);
        auto* copy = static_cast<char*>(TextHeap_Alloc(static_cast<uint32_t>(length + 1), 8));
        // If the copy can't be allocated, text stays null and Layout falls back to the record's
        // text.
        if (copy != nullptr) std::memcpy(copy, newText, length + 1);
        text = copy;
    } else {
        text = newText;
    }
    // The flag is set only when a copy exists, so a borrowed pointer is never freed.
    flags = static_cast<uint16_t>((owned && text != nullptr) ? (flags | kTextOwnedText)
                                                             : (flags & ~kTextOwnedText));
    flags |= kTextDirty;
}

void TextObject::SetScroll(int16_t firstVisible, uint16_t maxLineCount, float offset) {
    scrollOffset = offset;
    firstVisibleLine = firstVisible;
    maxLines = maxLineCount;
    flags |= kTextDirty;
}

// Only the pointer is kept, so the record must outlive its use here. A style already found is kept
// too, since Layout looks one up only when none is set.
void TextObject::SetRecord(const tTextObject* newRecord) {
    record = newRecord;
    flags |= kTextDirty;
}

// Null ends the custom frame but leaves the last points in place.
void TextObject::SetFrame(const float (*points)[3]) {
    customFrame = points != nullptr;
    if (points != nullptr) std::memcpy(frame, points, sizeof frame);
    flags |= kTextDirty;
}

// The blend starts from the previous target, even if an earlier blend had not finished.
void TextObject::BlendToStyle(const char* name, float duration) {
    fromStyle = toStyle;
    toStyle = TextStyle_FindForObject(this, name);
    flags |= kTextDirty;
    blendDuration = duration;
    blendElapsed = 0;
}

uint32_t TextObjects_UpdateAll(float frameStep) {
    // Stored before the loop because Layout reads it through TextObjects_FrameStep when it
    // resolves the base style.
    g_text.frameStep = frameStep;
    if (!TextSystem_IsReady()) return g_text.quota = 0;
    uint64_t quota = 0;
    for (TextObject* o = g_text.active.first; o != nullptr; o = o->next) {
        o->UpdateTransform();
        // A shadowed text counts its glyphs twice: 100 with a shadow and 50 without make 250. The
        // 64-bit sum is cut to kTextGlyphQuota only at the end, so it can't wrap first.
        quota += uint64_t(o->glyphs.count) * ((o->flags & kTextHasShadow) != 0 ? 2 : 1);
    }
    // Cleared only after each active object has seen it. The early return above leaves it set, so
    // a request made before the fonts are loaded still takes effect.
    g_text.relayoutAll = false;
    g_text.quota = static_cast<uint32_t>(std::min<uint64_t>(quota, kTextGlyphQuota));
    return g_text.quota;
}

uint32_t TextObjects_FrameQuota() {
    return g_text.quota;
}

void Text_SetRelayoutAll(bool relayout) {
    g_text.relayoutAll = relayout;
}

float TextObjects_FrameStep() {
    return g_text.frameStep;
}

TextObject* TextObjects_Current() {
    return g_text.current;
}

// Fits a box to the laid-out text using the ratios in blockMatrix. Without any lines it returns
// false and leaves out untouched, so the caller must check the result.
bool TextBox_Place(const tTextBox& box, const TextObject& object, TextBoxPlacement* out) {
    if (object.lineCount == 0) return false;
    const float sx = object.blockMatrix[0], sy = object.blockMatrix[5], ty = object.blockMatrix[13];
    const float h = box.BoxHeight;
    // The box grows by the text height beyond one TextHeight. With sy 3, TextHeight 10 and
    // BoxHeight 20, g is 40, scaleY is 2 and nextOffsetY is -20.
    const float g = (sy - 1) * box.TextHeight + h;
    // Adds a small margin and keeps a minimum width: 0.5 becomes 0.52, while 0.1 becomes 0.333.
    out->scaleX = std::max(sx + 0.02f, 0.333f);
    out->scaleY = h != 0 ? g / h : 1;
    out->boxOffsetY = ty;
    out->nextOffsetY = h - g;
    return true;
}
