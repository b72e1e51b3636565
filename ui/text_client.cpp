/*
 * Connects text objects and text boxes to game objects as two kinds of script client.
 * TextClients_Register installs their callbacks. For a text, the parm callback checks the record
 * and chooses the update mode, the create callback finds a primitive with a text material and
 * builds the block kept in client->instance, and later callbacks reach the text through that
 * block. A text box keeps its own state in the same field, made on its first update, and fits
 * joints of its owner's skeleton to a text found by name. A text can be destroyed before the
 * client or box that refers to it, so the stored pointers are tested with TextObject_IsLive before
 * use.
 */
#include "ui/text_client.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_script.h"
#include "render/ren/materials/ren_material.h"
#include "render/streaming/prim_resources.h"
#include "render/streaming/ren_model.h"
#include "resources/name_registry.h"
#include "resources/wad_lookup.h"
#include "ui/text_object.h"
#include "ui/text_seams.h"
#include "ui/ui_context.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr char kTextObjectKind[] = "SCR_TextObject";
constexpr char kTextBoxKind[] = "SCR_TextBox";
constexpr char kSdfRatioParameter[] = "$material.cst_TextSdfRangeRatio";
constexpr uint16_t kPrimitiveSecondMode = 0x20;
constexpr int32_t kTextObjectType = dc::TypeNumberOf<dc::tTextObject>::value;
constexpr int32_t kTextBoxType = dc::TypeNumberOf<dc::tTextBox>::value;
// Package data is accepted by its schema type and then cast to the UI structs, so the two
// declarations must keep the same size.
static_assert(sizeof(dc::tTextObject) == sizeof(tTextObject) && sizeof(dc::tTextBox) == sizeof(tTextBox));

/// What a text client keeps: its text object and the material its draws read.
struct TextClientBlock {
    // May point at a text that is already gone; go through TextObject_OfClient, which checks.
    TextObject* object;
    // The text object holds a pointer into this member, so the block must stay where it is and
    // outlive the text.
    TextClientMaterial material;
};

// Running totals. A text destroyed by its package's teardown is not added to g_destroyed, so the
// difference between the two is not the number of live texts.
uint32_t g_made = 0;
uint32_t g_destroyed = 0;

// Missing data and data too short for the record both come back as null, which leaves callers a
// single test.
const tTextObject* RecordOf(const void* data, uint64_t size) {
    return data != nullptr && size >= sizeof(tTextObject) ? static_cast<const tTextObject*>(data) : nullptr;
}

TextClientBlock* BlockOf(const goScript* client) {
    return client != nullptr ? static_cast<TextClientBlock*>(client->instance) : nullptr;
}

// The node's world matrix: the owner's model root (a text carried by another joint of a
// skeleton takes the root's as well: the skeleton's joints are the animation module's).
void NodeWorld(const TextObject* object, float out[16]) {
    auto* owner = static_cast<goGameObject*>(const_cast<void*>(object->owner));
    // Without an owner the output is left as it was.
    if (owner == nullptr) return;
    TextSeam(eTextSeam::kModelInstances);
    Mat44 world;
    owner->GetModelWorldMatrix(&world, true);
    std::memcpy(out, &world, sizeof world);
}

// The primitive's bounds in its plane, when its vertices cannot be read.
void BoxFrame(const renPrimitive* p, float frame[4][3]) {
    // The four corners all take the centre's z, so any depth or tilt of the primitive is lost.
    // They run along x first and then y: (x0,y0), (x1,y0), (x0,y1), (x1,y1).
    const float x0 = p->centre[0] - p->halfExtents[0], x1 = p->centre[0] + p->halfExtents[0];
    const float y0 = p->centre[1] - p->halfExtents[1], y1 = p->centre[1] + p->halfExtents[1];
    const float z = p->centre[2];
    const float corners[4][3] = {{x0, y0, z}, {x1, y0, z}, {x0, y1, z}, {x1, y1, z}};
    std::memcpy(frame, corners, sizeof corners);
}

void OnActivate(goScript* client, svrClient*, uintptr_t, uintptr_t) {
    // A text whose visible flag is off is left alone here and in OnDeactivate.
    if (TextObject* text = TextObject_OfClient(client); text != nullptr && (text->flags & kTextVisible) != 0)
        text->SetActive(true);
}

void OnDeactivate(goScript* client, svrClient*, uintptr_t, uintptr_t) {
    if (TextObject* text = TextObject_OfClient(client); text != nullptr && (text->flags & kTextVisible) != 0)
        text->SetActive(false);
}

// If the new data is missing or too short, the text keeps the record it had.
void OnRecordChanged(goScript* client) {
    TextObject* text = TextObject_OfClient(client);
    const tTextObject* record = RecordOf(client->data, client->dataSize);
    if (text != nullptr && record != nullptr) text->SetRecord(record);
}

void OnDestroy(goScript* client) {
    TextClientBlock* block = BlockOf(client);
    // Clients that never found a text primitive have no block, and nothing to undo.
    if (block == nullptr) return;
    // A package's UI teardown may have destroyed the object before its client goes.
    if (TextObject* text = TextObject_OfClient(client)) {
        // The text goes before the block because it points at the material stored there.
        TextObject_Destroy(text);
        ++g_destroyed;
    }
    block->~TextClientBlock();
    TextHeap_Free(block);
    // Makes a second call return early instead of freeing the block again.
    client->instance = nullptr;
}

void CameraHook(goScript* client) {
    const tTextObject* record = RecordOf(client->data, client->dataSize);
    // The record is looked up afresh on each update, since its data can change after the hook was
    // chosen.
    if (record != nullptr && client->owner != nullptr)
        UIObject_PlaceInCameraSpace(client->owner, record->Camera, Mat44_Identity());
}

const tTextBox* BoxRecordOf(const void* data, uint64_t size) {
    return data != nullptr && size >= sizeof(tTextBox) ? static_cast<const tTextBox*>(data) : nullptr;
}

void TextBox_Update(goScript* client) {
    const tTextBox* record = BoxRecordOf(client->data, client->dataSize);
    if (record == nullptr || client->owner == nullptr) return;
    auto* state = static_cast<TextBoxState*>(client->instance);
    // This kind registers no create callback, so the first update makes the state. If the
    // allocation fails, instance stays null and the next update tries again.
    if (state == nullptr) {
        state = static_cast<TextBoxState*>(TextHeap_Alloc(sizeof(TextBoxState), alignof(TextBoxState)));
        if (state == nullptr) return;
        TextBoxState_Init(state);
        client->instance = state;
    }
    (void)TextBox_Step(state, *record, client->owner->skeleton);
}

void TextBox_OnDestroy(goScript* client) {
    TextHeap_Free(client->instance);
    client->instance = nullptr;
}

// A package's record is read as the class's record only when it is typed so: its pointer
// fields were then checked against its fix-ups when it was unpacked. Data of another type
// (or none) is let go; the client gets none.
void KeepRecordOfType(goScriptParm* parm, const char* kind, int32_t type) {
    // Only data flagged as packed is checked by type; data without that flag is kept as it is.
    if ((parm->flags & kGoScriptPackedData) == 0 || parm->data == nullptr || parm->dataType == type) return;
    tb::DebugPrintf("text: the %s record \"%s\" holds data of type %d, not %d; its data is let go\n", kind,
                    parm->tag, parm->dataType, type);
    goScriptParm::ReleaseData(parm);
}

void TextBox_PrepareClient(goScriptParm* parm) {
    if (parm != nullptr) KeepRecordOfType(parm, kTextBoxKind, kTextBoxType);
}

bool Register(const char* name, const goScriptDesc& callbacks) {
    // A kind that is already registered counts as success and keeps its existing callbacks, so
    // registering twice does no harm.
    if (goScriptDesc_Find(name) != nullptr) return true; // an earlier start-up's
    goScriptDesc* desc = Registry_AllocEntry();
    if (desc == nullptr) return false;
    *desc = callbacks;
    if (goScriptDesc_Register(name, desc)) return true;
    // The registry did not take the entry, so it has to be given back here or it would be lost.
    Registry_FreeEntry(desc);
    return false;
}

} // namespace

// Walks the owner's clients on the model server and returns the first of the model kind, skipping
// other kinds; null when there is none.
renModel* TextClient_ModelOf(const goGameObject* owner) {
    for (goClient* c = owner->FirstClient(kRenModelServerId); c != nullptr; c = c->objectLink)
        if (c->SubKind() == kRenModelKindModel) return static_cast<renModel*>(c);
    return nullptr;
}

bool TextClients_Register() {
    if (NameRegistry_Current() == nullptr) return false; // no registry yet: nothing to register in
    // Value-initialised, so the callbacks not assigned below stay null.
    goScriptDesc text{};
    text.onInitParm = &TextObject_PrepareClient;
    text.onCreate = &TextObject_CreateClient;
    text.onActivate = &OnActivate;
    text.onDeactivate = &OnDeactivate;
    text.onDataChanged = &OnRecordChanged;
    text.onDestroy = &OnDestroy;
    goScriptDesc box{};
    box.onInitParm = &TextBox_PrepareClient;
    box.onUpdate = &TextBox_Update;
    box.onDestroy = &TextBox_OnDestroy;
    bool ok = true;
    // A failure does not end the loop: the other kind is still registered, and the result is false
    // if either one failed.
    for (const auto& [name, desc] : {std::pair{kTextObjectKind, &text}, std::pair{kTextBoxKind, &box}}) {
        if (Register(name, *desc)) continue;
        tb::DebugPrintf("text: the client kind \"%s\" could not be registered\n", name);
        ok = false;
    }
    return ok;
}

void TextObject_PrepareClient(goScriptParm* parm) {
    // Has to run before the record is read, because it may release the data; RecordOf then sees
    // what is left and the function stops.
    if (parm != nullptr) KeepRecordOfType(parm, kTextObjectKind, kTextObjectType);
    const tTextObject* record = parm != nullptr ? RecordOf(parm->data, parm->dataSize) : nullptr;
    if (record == nullptr) return;
    if (record->Layer != kLayerWorld) (void)UI_CreateSMIMachines(wadCurrentContext());
    // A record that names a camera gets an update hook that places its owner again on each update.
    // The others have nothing to do per update and are flagged to be skipped.
    if (record->Camera != nullptr && record->Camera[0] != '\0')
        parm->desc.onUpdate = &CameraHook;
    else
        parm->flags |= kGoScriptSkipUpdates;
}

void TextObject_CreateClient(goScript* client) {
    // Acts only while the client is being constructed and only once; an instance that is already
    // set is never replaced.
    if (client == nullptr || (client->flags & kGoScriptConstructing) == 0 || client->instance != nullptr)
        return;
    const tTextObject* record = RecordOf(client->data, client->dataSize);
    goGameObject* owner = client->owner;
    if (record == nullptr || owner == nullptr) {
        tb::DebugPrintf("text: a %s client without %s makes no text object\n", kTextObjectKind,
                        record == nullptr ? "a 48-byte record" : "an owner");
        return;
    }
    wadContext* package = wadCurrentContext();
    if (record->Layer != kLayerWorld) {
        UI_AddObject(package, owner, record->Layer, record->Layer != kLayerWorldUI);
        // An event callback the owner already has is not overwritten.
        if (owner->eventCallback == nullptr) UI_InstallReleaseHook(owner, false);
    }
    renModel* model = TextClient_ModelOf(owner);
    const renModelClientParm* parm = model != nullptr ? model->Parm() : nullptr;
    if (parm == nullptr) return; // no model: no text material, no text object
    const renModelData data = parm->Data();
    const uint64_t geometryBytes = renModelRecord_BlockBytes(parm->modelData);
    // The geometry address is read only when the data block reaches 8 bytes past its offset.
    // Otherwise geometry is null, TextClient_MeshFrame refuses it and the frame comes from the
    // primitive's bounds.
    const auto* geometry = data.size >= kModelDataGeometry + 8 && geometryBytes > 0
                               ? reinterpret_cast<const uint8_t*>(LoadLe64(data.bytes + kModelDataGeometry))
                               : nullptr;
    const int32_t node = client->firstNode;
    renModelData_ForEach(model->modelData, [&](const renModelPrimitiveRef& ref) {
        // The walk cannot be stopped, so once a text exists the remaining primitives return here
        // and the first usable one wins. A negative node accepts primitives of any node. When an
        // attempt below fails, instance is still null and the next primitive gets its turn.
        if (client->instance != nullptr || (node >= 0 && ref.node != static_cast<uint32_t>(node))) return;
        const renPrimitive* p = ref.primitive;
        const renMaterialClientParm* definition = model->SlotMaterial(p->materialSlot);
        if (definition == nullptr || !definition->IsTextMaterial()) return;
        void* memory = TextHeap_Alloc(sizeof(TextClientBlock), alignof(TextClientBlock));
        if (memory == nullptr) return;
        // Built in place in raw heap memory, so giving it up takes an explicit destructor call
        // followed by the free.
        auto* block = new (memory) TextClientBlock{};
        (void)TextClientMaterial_Init(definition, &block->material);
        float frame[4][3];
        // The real vertices give the exact plane and corners; the bounds are only the fallback.
        if (!TextClient_MeshFrame(geometry, geometryBytes, p, ref.recordBytes, frame)) BoxFrame(p, frame);
        const uint32_t layerMask =
            TextObject_LayerMask(static_cast<uint32_t>(model->parameterWords[0]), 0, -1);
        TextObject* text = TextObject_Create(record, package, frame, layerMask);
        if (text == nullptr) {
            block->~TextClientBlock();
            TextHeap_Free(block);
            return;
        }
        text->owner = owner;
        text->node = static_cast<int32_t>(ref.node);
        text->nodeWorld = &NodeWorld;
        text->material = &block->material.text;
        text->drawFlags = model->flags;
        text->secondMode = (p->flags & kPrimitiveSecondMode) != 0 ? 1 : 0;
        text->primitive.flags = p->flags;
        // Needs text->owner, set above. It gives the text its place at once, without waiting for
        // the nodeWorld callback.
        NodeWorld(text, text->worldMatrix);
        block->object = text;
        // Set only after the text is fully wired up; it hands the block to the client and ends the
        // search.
        client->instance = block;
        ++g_made;
        // World texts are shown as soon as they are made; texts on the other layers are not
        // switched on here.
        if (record->Layer == kLayerWorld && (text->flags & kTextVisible) == 0) text->SetVisible(true);
    });
}

// Null covers both a client that made no text and one whose text has since been destroyed, so
// callers need no liveness check of their own.
TextObject* TextObject_OfClient(const goScript* client) {
    const TextClientBlock* block = BlockOf(client);
    return block != nullptr && TextObject_IsLive(block->object) ? block->object : nullptr;
}

uint32_t TextClients_Made() {
    return g_made;
}

uint32_t TextClients_Destroyed() {
    return g_destroyed;
}

// Resets the output before looking at the definition, so even after false it is a consistent empty
// material with both lookups at -1. The result points into itself (draw and variants) and must
// therefore be filled where it will stay; a plain copy would still refer to the first one.
bool TextClientMaterial_Init(const renMaterialClientParm* definition, TextClientMaterial* out) {
    *out = TextClientMaterial{};
    out->textureParameter = -1;
    out->text.sdfRatioOffset = -1;
    out->text.material = &out->draw;
    out->text.variants = out->variants;
    if (definition == nullptr || !definition->IsTextMaterial()) return false;
    out->textureParameter = definition->TextTextureBinding();
    out->draw.flags = definition->Flags();
    // Its bit 13 keeps the glyphs' discard in the depth pre-passes: without it they write each
    // glyph's whole cell.
    out->draw.secondFlags = definition->FeatureWord();
    out->draw.materialKey = renMaterialKey(definition->identifier);
    uint32_t count = 0;
    // Null variants take up no slot, and the pass kinds gather only from the variants copied. With
    // kVariants already filled, the rest are ignored.
    for (int32_t i = 0; i < definition->shaderVariantCount && count < TextClientMaterial::kVariants; ++i) {
        const renShaderSet* set = definition->shaderVariants[i];
        if (set == nullptr) continue;
        out->variants[count++] = *set;
        out->text.passKinds |= set->passMask;
    }
    out->text.variantCount = count;
    out->text.flags = definition->FeatureWord();
    // Points at the definition's own defaults without copying them, so the definition has to
    // outlive this material.
    out->text.constants = definition->defaults;
    out->text.constantBytes = definition->defaults != nullptr ? definition->constantSize : 0;
    out->text.sdfRatioOffset = definition->ConstantOffsetOf(kSdfRatioParameter);
    return true;
}

// Reads the positions of the first four vertices straight from the model's geometry. It returns
// false for a layout it cannot read, and frame is written only after the last check, so a failure
// leaves it untouched.
bool TextClient_MeshFrame(const uint8_t* geometry, uint64_t geometryBytes, const renPrimitive* primitive,
                          uint64_t recordBytes, float frame[4][3]) {
    const char* why = nullptr;
    if (geometry == nullptr || primitive == nullptr || primitive->vertexCount < 4 ||
        !renPrimitive_CheckRecord(primitive, recordBytes, &why))
        return false;
    const auto* record = reinterpret_cast<const uint8_t*>(primitive);
    const auto* attributes =
        reinterpret_cast<const renVertexAttribute*>(record + primitive->attributeTableOffset);
    // Offsets within a vertex follow the attributes' order in their stream.
    uint32_t stride[16] = {}, positionAt = 0;
    int32_t positionStream = -1;
    for (uint32_t a = 0; a < primitive->attributeCount; ++a) {
        // Copied out because the table's place in the record need not be aligned for direct
        // access.
        renVertexAttribute attribute;
        std::memcpy(&attribute, attributes + a, sizeof attribute);
        // Keeps the index within the 16 strides above.
        if (attribute.stream >= 15) return false;
        const uint32_t component = renVertexComponentBytes(attribute.format);
        // The first attribute with usage 0 is taken as the position. Its offset is the stride
        // gathered so far: after four 1-byte components in the same stream it is 4. The loop goes
        // on because later attributes still widen the stride.
        if (attribute.usage == 0 && positionStream < 0) {
            if (component != 4 || attribute.count < 3) return false; // positions as floats
            positionStream = attribute.stream;
            positionAt = stride[attribute.stream];
        }
        stride[attribute.stream] += uint32_t{attribute.count} * component;
    }
    if (positionStream < 0) return false;
    uint32_t used = 0; // the stream table lists the used streams in order
    // Streams without attributes have no table entry. With streams 0 and 2 in use and positions in
    // 2, used is 1 and the entry lies 4 bytes into the table.
    for (int32_t s = 0; s < positionStream; ++s) used += stride[s] != 0 ? 1 : 0;
    const uint64_t table = primitive->streamTableOffset + uint64_t{used} * 4;
    if (table + 4 > recordBytes) return false;
    const uint64_t start = LoadLe32(record + table);
    // The end of the fourth vertex's position, the furthest byte read: with a stride of 20 and an
    // offset of 4 that is start + 60 + 4 + 12. The sum is done in 64 bits so that a large start
    // cannot wrap past the check.
    const uint64_t end = start + uint64_t{stride[positionStream]} * 3 + positionAt + 12;
    if (end > geometryBytes) return false;
    for (int v = 0; v < 4; ++v)
        std::memcpy(frame[v], geometry + start + uint64_t{stride[positionStream]} * v + positionAt,
                    sizeof frame[v]);
    return true;
}

// A joint of -1 tells TextBox_Step to look it up; while it is negative that joint is not moved.
void TextBoxState_Init(TextBoxState* state) {
    state->boxRest = state->nextRest = Mat44_Identity();
    state->text = nullptr;
    state->boxJoint = state->nextJoint = -1;
}

// Goes through the live texts and compares a case-insensitive hash of each owner's name, without
// its first two characters, with the name in the record. A record naming "Title" thus finds an
// owner called "xxTitle". The first match decides, even if that owner then yields no text.
TextObject* TextBox_FindText(const tTextBox& record) {
    if (record.TextObject == nullptr || record.TextObject[0] == '\0') return nullptr;
    const uint64_t wanted = StringHash64NoCase(record.TextObject);
    for (TextObject* o = TextObjects_FirstLive(); o != nullptr; o = o->nextLive) {
        const auto* owner = static_cast<const goGameObject*>(o->owner);
        if (owner == nullptr) continue;
        const char* name = owner->GetName();
        // Names shorter than two characters are skipped, as name + 2 would point past their
        // terminator.
        if (name[0] == '\0' || name[1] == '\0') continue;
        if (StringHash64NoCase(name + 2) == wanted) return TextObject_FindByNode(owner, -1);
    }
    return nullptr;
}

// Finds whatever is still missing, asks TextBox_Place for the fit and writes the joints. False
// means that no joint was changed: there was no text, no skeleton or no placement. A later call
// tries again.
bool TextBox_Step(TextBoxState* state, const tTextBox& record, anmSkeleton* skeleton) {
    // The text object may have gone with its package since it was found.
    if (state->text != nullptr && !TextObject_IsLive(state->text)) state->text = nullptr;
    if (state->text == nullptr) state->text = TextBox_FindText(record);
    if (state->text == nullptr || skeleton == nullptr) return false;
    // The rest matrix is taken once, from the bind pose, and each step starts from it. Building on
    // the previous step's matrix instead would pile up the scale and offset.
    if (state->boxJoint == -1 && record.BoxObject != nullptr) {
        state->boxJoint = anmSkeleton_FindJoint(skeleton, record.BoxObject);
        if (state->boxJoint >= 0) state->boxRest = anmSkeleton_BindPose(skeleton, state->boxJoint);
    }
    if (state->nextJoint == -1 && record.NextTransform != nullptr) {
        state->nextJoint = anmSkeleton_FindJoint(skeleton, record.NextTransform);
        if (state->nextJoint >= 0) state->nextRest = anmSkeleton_BindPose(skeleton, state->nextJoint);
    }
    TextBoxPlacement place{};
    if (!TextBox_Place(record, *state->text, &place)) return false;
    if (state->boxJoint >= 0) {
        // Scales x and y, keeps z, and carries the vertical offset in the last row, which holds
        // the translation.
        const Mat44 stretch = Mat44_FromRows(Vec4_Set(place.scaleX, 0, 0, 0), Vec4_Set(0, place.scaleY, 0, 0),
                                             Vec4_UnitZ(), Vec4_Set(0, place.boxOffsetY, 0, 1));
        Mat44 local;
        Mat44::Mul(state->boxRest, local, stretch);
        skeleton->SetJointLocalMatrix(state->boxJoint, local);
    }
    if (state->nextJoint >= 0) {
        Mat44 local = state->nextRest;
        // Only the translation changes; the joint keeps the rotation and scale of its rest pose.
        local.r[3] = Vec4_Add(local.r[3], Vec4_Set(0, place.nextOffsetY, 0, 0));
        skeleton->SetJointLocalMatrix(state->nextJoint, local);
    }
    // Comes after both joints are written, so that world matrices are worked out from the new
    // local ones.
    skeleton->MarkWorldDirty();
    return true;
}
