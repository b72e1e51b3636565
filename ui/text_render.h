// Text rendering: one shared dynamic vertex buffer (4,096 glyphs of four 48-byte vertices) and
// one static index buffer; per text object up to eight draws, one per font texture; the frame
// fill writes shadows first, then the text, with tint, slant, curvature and hover.
// Main thread (the render thread reads the other pass).
#pragma once

#include <cstddef>
#include <cstdint>

class TextObject;
struct DxBuffer;
struct DxGfxContext;
struct TextFont;
struct TextInlineIcon;
struct renDrawMaterial;
struct renShaderSet;
struct TextDrawSlot;

constexpr uint32_t kTextVertexBytes = 48;
constexpr uint32_t kTextVertexBufferBytes = 786432;
constexpr uint32_t kTextIndexBufferBytes = 49152;

struct TextVertex {
    float position[3]; // z -1 for a shadow quad, 0 for text
    float normal[3];   // (0, 0, 1)
    float uv[2];
    float colour[4];
};
static_assert(sizeof(TextVertex) == kTextVertexBytes);

/// The shared index buffer's contents: quad k is (4k+2, 4k, 4k+1), (4k+1, 4k, 4k+3).
void TextRender_BuildIndices(uint16_t* out, uint32_t quads);
/// Makes the shared buffers: the dynamic vertex buffer of 786,432 bytes (CreateAsync) and the
/// index buffer of 4,096 quads, whose CPU copy is freed once the device holds it. False (logged)
/// without a device; text is then laid out but not drawn.
bool TextRender_InitBuffers();
void TextRender_ShutdownBuffers();
/// The shared buffers, or null while they are not made.
const DxBuffer* TextRender_VertexBuffer();
const DxBuffer* TextRender_IndexBuffer();

/// A text material as its draws take it: the renderer's material record, its shader variants
/// (chosen by the draws' flags), the pass kinds it has and its constants.
struct TextMaterial {
    const renDrawMaterial* material;
    const renShaderSet* variants;
    uint32_t variantCount;
    uint32_t passKinds; // bit k: the material has a pass of kind k
    uint32_t flags;     // the material's own draw flags
    const void* constants;
    uint32_t constantBytes;
    int32_t sdfRatioOffset; // byte offset of "material.cst_TextSdfRangeRatio"; -1: none
};
/// 512, or 1536 in the primitive's second mode, plus 0x10 for a pass of kind 9 or 10, 0x40 for
/// kind 12, 0x80 for 13, 0x100 for 14, with the material's flags; bits 0-13 and 22-30 kept.
uint32_t TextDraw_Flags(const TextMaterial& material, bool secondMode);
/// The variant whose key equals `flags`, or null.
const renShaderSet* TextDraw_FindVariant(const TextMaterial& material, uint32_t flags);
/// The shader view a draw binds for a font texture (the loader's texture record). Null: none.
using TextTextureViewFn = void* (*)(const void* texture);
void TextRender_SetTextureViews(TextTextureViewFn views);
/// The views of the language package's glyph textures ("WTEX" assets the font load checked):
/// each made on the device the first time a draw asks for it, kept until the fonts unload.
/// Null without a device or when the device refuses the texture (logged).
void* TextRender_GlyphTextureView(const void* texture);
/// Releases the glyph textures made so far (the fonts unload, or the device goes).
void TextRender_ReleaseGlyphTextures();

/// The per-font draw slots of a laid-out object.
void TextObject_UpdateFontDraws(TextObject* object);
/// (height x 8) / (2 x margin); 65,536 for margin 0.
float TextDraw_SdfRatio(uint16_t textureHeight, uint16_t margin);
/// The draw's range ratio from the font, into the material's parameter when it has one.
void TextDraw_SetSdfRatio(const TextObject* object, TextDrawSlot* slot, const TextFont* font);
/// Frees the draws' own blocks (destruction).
void TextObject_FreeDraws(TextObject* object);

/// The clickable-text hover: the hovered object and the icons left and right of the cursor.
struct TextHoverState {
    const TextObject* object;
    const TextInlineIcon* left;
    const TextInlineIcon* right;
    bool cursorActive;
};
TextHoverState& TextHover_State();

/// Fills `vertices` (room for `quota` glyphs) with the quads of every active object in order;
/// an object that does not fit whole is skipped. Answers the glyphs written.
uint32_t TextRender_FillInto(TextVertex* vertices, uint32_t quota);
/// WriteUiTextQuads: maps the shared buffer (discard, on the frame's main context) and fills it
/// for the frame's quota. Without the buffers the objects only turn their pass records over.
uint32_t TextRender_FillVertices();
/// The same on a given context (null: the objects only turn their pass records over).
uint32_t TextRender_FillVerticesOn(DxGfxContext* gfx);
/// After the fill: every active object drawn this frame handed to the renderer as its text-object
/// list (renSetTextObjectList). Answers the objects listed.
uint32_t TextRender_PublishDraws();
/// Takes a destroyed object out of the renderer's list.
void TextRender_Forget(const TextObject* object);
/// One object's quads into [*write, end): the caller's counters move on.
void TextObject_WriteGlyphQuads(TextObject* object, TextVertex* base, uint32_t quota, uint32_t* written);
