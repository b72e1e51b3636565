// The script-object client kinds of the text system: "SCR_TextObject" turns the text material of
// its owner's model into a text object, laid out across the mesh's first four vertices and drawn
// with that material; "SCR_TextBox" stretches a box model around a text object. Both are
// registered by TextSystem_Init. Main thread.
//
//   TextClients_Register();          // in the current client registry
//   // a package's SCR_TextObject record on an object whose model carries a text material:
//   TextObject* text = TextObject_OfClient(client);
#pragma once

#include "core/math/mat44.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/materials/ren_shader_set.h"
#include "ui/text_render.h"

#include <cstdint>

class goScript;
class goGameObject;
class renModel;
class TextObject;
struct goScriptParm;
struct renMaterialClientParm;
struct renPrimitive;
struct tTextObject;
struct tTextBox;
struct anmSkeleton;

/// A text draw's material as one text client keeps it: the TextMaterial the draws read, the
/// renderer's material fields and a copy of the definition's shader variants.
struct TextClientMaterial {
    static constexpr uint32_t kVariants = 32;
    TextMaterial text;
    renDrawMaterial draw;
    renShaderSet variants[kVariants];
    int32_t textureParameter; // the definition's first binding of kind 4; -1: none
};

/// Registers both kinds in the current client registry (Registry_AllocEntry); false (logged)
/// when a kind cannot be registered.
bool TextClients_Register();

/// The preparation call (framework bit 13 clear: the parm is being made): for a layer other
/// than kWorld the package's UI machines are made; a record naming a camera gets the camera
/// hook as its update; any other object is never updated.
void TextObject_PrepareClient(goScriptParm* parm);
/// The creation call (bit 13 set): joins the package's UI objects for a layer other than
/// kWorld, then makes the text object of the first text material among the primitives of the
/// client's node in the owner's model; a kWorld object is shown at once.
void TextObject_CreateClient(goScript* client);
/// The client's text object, or null (a model without a text material).
TextObject* TextObject_OfClient(const goScript* client);
/// The object's first render model client, or null.
renModel* TextClient_ModelOf(const goGameObject* owner);
/// Text objects the clients made and destroyed over the run.
uint32_t TextClients_Made();
uint32_t TextClients_Destroyed();

/// The draw material of a text material definition (its variants, pass kinds, constants, the
/// range-ratio parameter and the texture binding); false for a definition that is none.
bool TextClientMaterial_Init(const renMaterialClientParm* definition, TextClientMaterial* out);
/// The text frame of a primitive: its first four vertex positions, read from the model's
/// geometry block through its vertex stream's stride. False (nothing written) when the
/// primitive has fewer than four vertices or its stream does not lie in the block.
bool TextClient_MeshFrame(const uint8_t* geometry, uint64_t geometryBytes, const renPrimitive* primitive,
                          uint64_t recordBytes, float frame[4][3]);

/// What a "SCR_TextBox" client keeps between updates: the two joints' rest matrices, the
/// measured text object and the joint indices (-1 until found).
struct TextBoxState {
    Mat44 boxRest;
    Mat44 nextRest;
    TextObject* text;
    int32_t boxJoint;
    int32_t nextJoint;
};
void TextBoxState_Init(TextBoxState* state);
/// The first text object of the live object whose owner's name, after its first two
/// characters, hashes (case-insensitive) to that of the record's TextObject; null when none.
TextObject* TextBox_FindText(const tTextBox& record);
/// One update: finds the text object and joints while unknown, then stretches the box joint
/// and moves the next joint for the measured text; the skeleton goes stale. False when nothing
/// was moved (no text object yet, no lines, no skeleton).
bool TextBox_Step(TextBoxState* state, const tTextBox& record, anmSkeleton* skeleton);
