/*
 * Binds one material record by passing a single cursor through its parts, so each part takes the
 * slots that follow those of the part before it. The stage entry points begin a cursor, run the
 * matching cursor version and commit the result, while the cursor versions alone serve a table
 * nested inside another. The two descriptors expose the entry points through untyped record
 * pointers.
 */
#include "render/ren/materials/ren_material_srt.h"

#include "render/dx11/dx_gfx_context.h"

namespace {

// The callback receives the live cursor, so it can bind at the current position and move later
// parts along.
void RunCallback(DxGfxContext* context, DxSrtCursor* cursor, const renSrtCallback* callback) {
    if (callback != nullptr && callback->function != nullptr)
        callback->function(context, cursor, callback->user);
}

void BindMaterialBlock(DxGfxContext* context, DxSrtCursor* cursor, const renMaterialSrtBlock* block) {
    context->BindConstants(cursor, block != nullptr ? block->constants : nullptr,
                           block != nullptr ? kMaterialBlockConstants : 0, false);
    context->BindTextures(cursor, block != nullptr ? block->textures : nullptr, kMaterialBlockTextures);
}

void BindViewBlock(DxGfxContext* context, DxSrtCursor* cursor, const renMaterialSrtView* view) {
    context->BindConstants(cursor, view != nullptr ? view->constants : nullptr,
                           view != nullptr ? kMaterialViewConstants : 0, false);
    context->BindTextures(cursor, view != nullptr ? view->textures : nullptr, kMaterialViewTextures);
    // A missing view still uses up its nine sampler slots: a cursor at sampler slot 2 goes on at
    // 11, so samplers bound afterwards keep their numbers.
    if (view != nullptr)
        context->BindSamplers(cursor, view->samplers, kMaterialViewSamplers);
    else
        cursor->samplerSlot += kMaterialViewSamplers;
}

// A null table, or a zero size or count, makes no bind call and leaves the cursor where it was.
void BindExtraTable(DxGfxContext* context, DxSrtCursor* cursor, const renSrtExtraTable* extra) {
    if (extra == nullptr) return;
    if (extra->constantSize != 0)
        context->BindConstants(cursor, extra->constants, extra->constantSize, false);
    if (extra->textureCount != 0) context->BindTextures(cursor, extra->textures, extra->textureCount);
}

// The cast is unchecked: the record behind the pointer must be a MaterialVS.
void BindVS(DxGfxContext* context, uint8_t stage, const void* record) {
    renBindMaterialVS(context, stage, static_cast<const MaterialVS*>(record));
}

void BindPS(DxGfxContext* context, uint8_t stage, const void* record) {
    renBindMaterialPS(context, stage, static_cast<const MaterialPS*>(record));
}

} // namespace

const renMaterialSrtDesc kMaterialVSDesc = {&BindVS, sizeof(MaterialVS), "MaterialVS"};
const renMaterialSrtDesc kMaterialPSDesc = {&BindPS, sizeof(MaterialPS), "MaterialPS"};

void renBindMaterialVSAt(DxGfxContext* context, DxSrtCursor* cursor, const MaterialVS* record) {
    if (context == nullptr || cursor == nullptr || record == nullptr) return;
    // The order of these calls decides the slot numbers; moving one shifts whatever is bound after
    // it.
    RunCallback(context, cursor, record->callbackA);
    if (record->nested != nullptr && record->nested->member != nullptr)
        renSrtBindNested(context, cursor, *record->nested->member, record->nested->data);
    BindMaterialBlock(context, cursor, record->material);
    RunCallback(context, cursor, record->callbackB);
    BindViewBlock(context, cursor, record->view);
    BindExtraTable(context, cursor, record->extra);
}

void renBindMaterialPSAt(DxGfxContext* context, DxSrtCursor* cursor, const MaterialPS* record) {
    if (context == nullptr || cursor == nullptr || record == nullptr) return;
    RunCallback(context, cursor, record->callbackA);
    BindMaterialBlock(context, cursor, record->material);
    RunCallback(context, cursor, record->callbackB);
    BindViewBlock(context, cursor, record->view);
    BindExtraTable(context, cursor, record->extra);
}

void renBindMaterialVS(DxGfxContext* context, uint8_t stage, const MaterialVS* record) {
    // A null record returns before a cursor exists, so nothing is committed and the stage keeps
    // its bindings.
    if (context == nullptr || record == nullptr) return;
    DxSrtCursor cursor = DxSrtCursor::Begin(stage);
    renBindMaterialVSAt(context, &cursor, record);
    context->CommitBindings(&cursor);
}

void renBindMaterialPS(DxGfxContext* context, uint8_t stage, const MaterialPS* record) {
    if (context == nullptr || record == nullptr) return;
    DxSrtCursor cursor = DxSrtCursor::Begin(stage);
    renBindMaterialPSAt(context, &cursor, record);
    // Commit comes last because it needs the final cursor to know which slots were used.
    context->CommitBindings(&cursor);
}
