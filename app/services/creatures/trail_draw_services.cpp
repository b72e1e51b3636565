/*
 * Carries the weapon trails from the game update to the renderer. The style lookup turns a model
 * name into a render object and keeps it in a table; the update then fills one list slot per
 * trail, and the graphics frame walks those slots, finds each style by the draw's model pointer
 * and hands the quads to the renderer. The list, the style table and the totals are shared state
 * without a lock, so the steps depend on their order: styles loaded, BeginUpdate, the listing,
 * WriteVertices, then Submit.
 */
#include "app/services/creatures/trail_draw_services.h"

#include "core/system/debug_output.h"
#include "framework/server/svr_client.h"
#include "gameplay/weapons/trail_system.h"
#include "render/dx11/dx_frame.h"
#include "render/streaming/ren_model.h"
#include "render/streaming/ren_trail_draws.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cstring>

namespace {

struct StyleModel {
    const void* parm;
    renModel* model;
    renLinkPart part;
    bool resolved; // the part was found: the model's buffers are there
};

struct Listed {
    bool listed;
    trails::TrailDraw draw;
};

StyleModel g_models[trails::kTrailStyleCapacity];
int32_t g_modelCount = 0;
Listed g_listed[trails::kTrailCount];
TrailDrawTotals g_totals{};

StyleModel* ModelOf(const void* model) {
    for (int32_t i = 0; i < g_modelCount; ++i)
        if (g_models[i].model == model) return &g_models[i];
    return nullptr;
}

} // namespace

const void* TrailDrawServices_FindStyleModel(const char* modelName) {
    wadServer* server = wadServer_Get();
    wadContext* perm = server != nullptr ? server->FindContextByName("WAD_R_Perm") : nullptr;
    const void* found =
        perm != nullptr && modelName != nullptr ? wadContext::LookupByName(perm, modelName) : nullptr;
    if (found == nullptr) {
        tb::DebugPrintf("trails: no model \"%s\" in the permanent package; its style draws nothing\n",
                        modelName != nullptr ? modelName : "");
        return nullptr;
    }
    // Two styles may name the same model. The parm pointer is the key, so the second style gets
    // the first one's render object and takes no new entry.
    for (int32_t i = 0; i < g_modelCount; ++i)
        if (g_models[i].parm == found) return g_models[i].model;
    const auto* parm = static_cast<const svrClientParm*>(found);
    if (parm->ServerId() != kRenModelServerId || parm->Kind() != kRenModelKindModel) {
        tb::DebugPrintf("trails: \"%s\" is not a render model; its style draws nothing\n", modelName);
        return nullptr;
    }
    // The full table is tested before the render object is made: one made here would have no
    // entry, and Shutdown could not destroy it.
    if (g_modelCount == trails::kTrailStyleCapacity) return nullptr;
    // The registry holds the parm's base: the cast from it finds the whole parm.
    renModel* model = renModel_Create(static_cast<const renModelClientParm*>(parm), nullptr);
    if (model == nullptr) {
        tb::DebugPrintf("trails: no room for the render object of \"%s\"\n", modelName);
        return nullptr;
    }
    // The part starts empty and unresolved; WriteVertices fills it in the first frame in which the
    // model's buffers can be found.
    g_models[g_modelCount++] = StyleModel{found, model, {}, false};
    ++g_totals.styleModels;
    return model;
}

bool TrailDrawServices_MakeIndexBuffer() {
    if (!trails::TrailSystem::IndexBufferBuilt()) return false;
    return renTrailDraws_Init(trails::TrailSystem::IndexBuffer(), trails::kTrailIndexCount);
}

void TrailDrawServices_List(const trails::TrailDraw& draw) {
    if (draw.trail < 0 || draw.trail >= trails::kTrailCount) return;
    // One slot per trail: a second draw of the same trail before the next graphics frame replaces
    // the first.
    g_listed[draw.trail] = Listed{true, draw};
    ++g_totals.listed;
}

void TrailDrawServices_BeginUpdate() {
    // Clearing the flag is enough. The old draw stays in its slot, but WriteVertices passes over
    // it until the trail is listed again.
    for (Listed& l : g_listed) l.listed = false;
    g_totals.listed = 0;
}

uint32_t TrailDrawServices_WriteVertices() {
    // Reset before the early return, so a frame without a context or trail buffers does not report
    // the count of the frame before.
    g_totals.written = 0;
    DxGfxContext* gfx = Render_MainContext();
    if (gfx == nullptr || !renTrailDraws_Ready()) return 0;
    for (const Listed& l : g_listed) {
        if (!l.listed) continue;
        StyleModel* style = ModelOf(l.draw.model);
        if (style == nullptr) continue;
        // The model's buffers may still be on their way: its part is looked for until found.
        if (!style->resolved) {
            style->resolved = renTrailStyle_FromModel(style->model, &style->part);
            // An unresolved style costs its trail this frame alone; the search is repeated in the
            // next one.
            if (!style->resolved) continue;
            // The styles of this model build edge directions from now on when its layout takes them.
            for (int32_t i = 0; i < trails::TrailSystem::StyleCount(); ++i)
                if (trails::TrailSystem::StyleModel(i) == style->model)
                    trails::TrailSystem::SetStyleEdgeDirections(
                        i, renTrailStyle_UsesEdgeDirections(style->part));
        }
        // The cast below reads Vec4 arrays as rows of four floats, which holds while Vec4 has no
        // padding.
        static_assert(sizeof(Vec4) == 4 * sizeof(float));
        const auto floats = [](const Vec4* v) { return reinterpret_cast<const float(*)[4]>(v); };
        const renTrailQuads quads{floats(l.draw.positions),
                                  l.draw.uvs,
                                  static_cast<uint32_t>(l.draw.vertexCount),
                                  {floats(l.draw.edges[0]), floats(l.draw.edges[1])}};
        if (renTrailDraws_Write(gfx, static_cast<uint32_t>(l.draw.trail), quads, style->part))
            ++g_totals.written;
    }
    return g_totals.written;
}

uint32_t TrailDrawServices_Submit() {
    g_totals.packets = renTrailDraws_Submit();
    return g_totals.packets;
}

TrailDrawTotals TrailDrawServices_Totals() {
    return g_totals;
}

void TrailDrawServices_Shutdown() {
    renTrailDraws_Shutdown();
    // Pointers handed out by the style lookup are dead after this loop. Whoever holds them must
    // load the styles again before the next update.
    for (int32_t i = 0; i < g_modelCount; ++i) renModel_Destroy(g_models[i].model);
    g_modelCount = 0;
    for (Listed& l : g_listed) l.listed = false;
    g_totals = TrailDrawTotals{};
}
