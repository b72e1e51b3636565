/*
 * Generates a colour table by compute shader for a layer that has no file table, then mixes up to
 * eight tables into one blended table. Both passes meet in one function-static state: the layer
 * records and photo settings that callers fill through the Ref accessors, the chosen filter's
 * table and the blended table. The blend reads the tables of the registered layer pass, so the
 * layer dispatches have to be recorded before it. BeginFrame settles the filter that the blend's
 * Execute later reads.
 */
#include "render/passes/ren_pass_lut.h"

#include "core/system/debug_output.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/passes/ren_pass_screen.h"
#include "render/ren/lights/ren_light_clients.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_view.h"
#include "resources/wad_lookup.h"

#include <algorithm>
#include <cstring>

namespace {

// The position is the filter index that the photo state carries, so reordering changes which
// resource an index loads; index 5 gives pm_Sepia.
constexpr const char* kLutFilterNames[kRenPhotoFilterCount] = {
    "pm_Lioren",  "pm_Bw",   "pm_Cool",     "pm_Cross", "pm_Varek",  "pm_Sepia",
    "pm_Vibrant", "pm_Warm", "pm_Blurange", "pm_Old",   "pm_Pastel", "pm_Silhouette"};

struct LutState {
    renColourLayers layers;
    renPhotoFilterState photo;
    const DxTexture* filterTables[2] = {};
    // The selection BeginFrame last acted on; -1 stands for no filter, so a first frame without
    // one does no lookup.
    int32_t lastFilter = -1;
    DxTexture blended = {};
    bool blendedMade = false;
    // Borrowed, not owned: the layer pass registers itself on construction and withdraws on
    // destruction.
    const PassColorCorrectionLUT* layerPass = nullptr;
};
LutState& LutG() {
    static LutState s;
    return s;
}

// Without a device the descriptor stays zeroed, so ready is 0 and the destructors skip the
// release.
void MakeTable(DxTexture* t) {
    std::memset(t, 0, sizeof *t);
    if (!DxIsInitialized()) return;
    t->dimension = 2;
    t->format = kPixelR10G10B10A2;
    t->width = t->height = t->depth = kRenLutEdge;
    t->arraySize = 1;
    t->mipCount = 1;
    t->flags = kDxTexUnorderedAccess;
    DxTexture::Create3D(t, nullptr, 0, nullptr, 0);
}

// Stores the pointer value itself, not what it points to; memcpy puts no alignment demand on the
// offset.
void LutPutHandle(uint8_t* b, uint32_t at, const void* h) {
    std::memcpy(b + at, &h, sizeof h);
}

} // namespace

renColourLayers& renColourLayersRef() {
    return LutG().layers;
}
renPhotoFilterState& renPhotoFilterRef() {
    return LutG().photo;
}
const char* renPhotoFilterName(int32_t index) {
    return index >= 0 && index < kRenPhotoFilterCount ? kLutFilterNames[index] : nullptr;
}
const DxTexture* renPhotoFilterTable(int32_t view) {
    return view == 0 || view == 1 ? LutG().filterTables[view] : nullptr;
}
const DxTexture* renBlendedLut() {
    return LutG().blendedMade ? &LutG().blended : nullptr;
}

// With i * scale + bias, indices 0 to 63 run from the centre of the source's first texel to the
// centre of its last. Edge 16: scale = (15/16) / 63 = 0.01488 and bias = 1/32, so index 63 lands
// on 31/32. Edge 1 gives scale 0 and bias 0.5, the single texel's centre.
void renLutScaleBias(int32_t edge, float* scale, float* bias) {
    if (edge <= 0) {
        static bool logged = false;
        if (!logged) tb::DebugPrintf("renLut: a colour table without an edge length is taken as 1\n");
        logged = true;
        edge = 1;
    }
    const float s = static_cast<float>(edge);
    *scale = (1.0f - 1.0f / s) / static_cast<float>(kRenLutEdge - 1);
    *bias = 0.5f / s;
}

// Scaling the layers by 1 - h makes room for the filter's weight: layers of 0.75 and 0.25 with a
// filter at h = 0.5 become 0.375, 0.125 and 0.5. An entry's table is null when a layer has neither
// a file table nor a generated one.
int32_t renLutBlendInputs(const renColourLayers& layers, const DxTexture* const generated[kRenLutLayerSlots],
                          const DxTexture* filter, float strength, renLutInput out[kRenLutInputs]) {
    // weights and out hold eight entries, so a larger count is cut to eight and a negative one to
    // zero.
    const int32_t count = std::clamp(layers.count, 0, kRenLutInputs);
    // Without layers the filter is not applied either: the result is 0 and out stays untouched.
    if (count == 0) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const DxTexture* own = layers.records[i].fileTable;
        const DxTexture* table = own != nullptr ? own : generated[i];
        renLutInput& in = out[n++];
        in.table = table;
        in.weight = layers.weights[i];
        renLutScaleBias(table != nullptr ? table->width : kRenLutEdge, &in.scale, &in.bias);
    }
    if (filter == nullptr) return n;
    const float h = std::clamp(strength, 0.0f, 1.0f);
    // At h = 1 each layer weighs 0; the search below compares strictly, so such a tie drops index
    // 0.
    for (int32_t i = 0; i < n; ++i) out[i].weight *= 1.0f - h;
    if (n == kRenLutInputs) {
        // No room for the filter: the layer that counts least gives up its place.
        int32_t weakest = 0;
        for (int32_t i = 1; i < n; ++i)
            if (out[i].weight < out[weakest].weight) weakest = i;
        // Closing the gap keeps the remaining layers in order and frees the last place for the
        // filter.
        for (int32_t i = weakest; i + 1 < n; ++i) out[i] = out[i + 1];
        --n;
    }
    renLutInput& in = out[n++];
    in.table = filter;
    in.weight = h;
    renLutScaleBias(filter->width, &in.scale, &in.bias);
    return n;
}

PassColorCorrectionLUT::PassColorCorrectionLUT() {
    for (DxTexture& t : tables) MakeTable(&t);
    LutG().layerPass = this;
}

PassColorCorrectionLUT::~PassColorCorrectionLUT() {
    for (DxTexture& t : tables)
        if (t.ready != 0) DxTexture::Release(&t);
    // Unregisters only itself, so a pass constructed later stays registered when an older one
    // goes.
    if (LutG().layerPass == this) LutG().layerPass = nullptr;
}

const DxTexture* PassColorCorrectionLUT::Table(int32_t slot) const {
    return slot >= 0 && slot < kRenLutLayerSlots ? &tables[slot] : nullptr;
}

void PassColorCorrectionLUT::LoadShaders() {
    shader = renFindShader("tonemapping_lut.hlsl", 0, 0);
}

void PassColorCorrectionLUT::Prepare(const renFrameView& view) {
    const int32_t layer = view.value;
    // marks has five entries although there are nine slots, hence the extra bound.
    if (layer < 0 || layer >= kRenLutLayerSlots || layer >= 5) return;
    if (LutG().layers.records[layer].fileTable == nullptr) marks[layer] = 0;
}

void PassColorCorrectionLUT::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    const int32_t layer = view.value;
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr || layer < 0 || layer >= kRenLutLayerSlots) return;
    const renColourLayerRecord& record = LutG().layers.records[layer];
    // A table from a file is the layer's table as it stands; without the shader (logged at the
    // lookup) nothing is recorded.
    if (record.fileTable != nullptr || shader == nullptr) return;
    const renSrtDesc* desc = renFindSrt("ToneMappingLUTsrt");
    const uint32_t bytes = renSrtBlockBytes(desc->members[0]);
    auto* b = static_cast<uint8_t*>(gfx->AllocFrameMemory(bytes, 64));
    if (b == nullptr) return;
    std::memset(b, 0, bytes);
    // Seventeen floats, 68 bytes: the 14 grading values, the flag converted to float, then the two
    // extras. This order is the shader's input layout, so both must change together.
    float values[17];
    std::memcpy(values, record.grading, sizeof record.grading);
    values[14] = static_cast<float>(record.flag);
    values[15] = record.extra[0];
    values[16] = record.extra[1];
    std::memcpy(b, values, sizeof values);
    LutPutHandle(b, renSrtHandleOffset(kRenToneMappingLutBytes), tables[layer].uav);
    gfx->SetComputeShader(static_cast<const DxShader*>(shader), 0);
    const void* args[1] = {b};
    renSrtBindCompute(gfx, *desc, args, 0);
    // Literal group counts, not derived from kRenLutEdge: a change of the edge has to be carried
    // over here by hand.
    gfx->Dispatch(8, 8, 64, 0);
}

PassBlendLUT::~PassBlendLUT() {
    LutState& s = LutG();
    if (s.blendedMade && s.blended.ready != 0) DxTexture::Release(&s.blended);
    s.blendedMade = false;
    // With lastFilter back at -1, a pass created later looks an active filter up again instead of
    // keeping the null table set below.
    s.lastFilter = -1;
    s.filterTables[0] = s.filterTables[1] = nullptr;
}

void PassBlendLUT::LoadShaders() {
    shader = renFindShader("LUTblend.hlsl", 0, 0);
    LutState& s = LutG();
    // Loading shaders again must not make the table twice: MakeTable zeroes the descriptor and
    // would lose the first texture unreleased.
    if (!s.blendedMade) {
        MakeTable(&s.blended);
        s.blendedMade = true;
    }
}

void PassBlendLUT::BeginFrame(const renFrameView&) {
    LutState& s = LutG();
    // Switching photo mode off makes wanted -1, whose name is null, and so clears the table. An
    // unchanged selection costs no lookup.
    const int32_t wanted = s.photo.active ? s.photo.filter : -1;
    if (wanted == s.lastFilter) return;
    s.lastFilter = wanted;
    const char* name = renPhotoFilterName(wanted);
    s.filterTables[0] = name != nullptr ? renLightServer_TextureView(wadLookupByName(name)) : nullptr;
}

void PassBlendLUT::Prepare(const renFrameView& view) {
    if (view.value == 1) {
        // The grading debug display has no switch yet: nothing to list.
        marks[1] = -1;
        return;
    }
    // Agrees with renLutBlendInputs, which yields no inputs for a count of zero or less.
    marks[0] = LutG().layers.count > 0 ? 0 : -1;
}

void PassBlendLUT::Execute(renPassContext& context, renFrameView& frameView, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr || frameView.value == 1) return;
    LutState& s = LutG();
    const DxTexture* generated[kRenLutLayerSlots] = {};
    for (int32_t i = 0; i < kRenLutLayerSlots; ++i)
        generated[i] = s.layerPass != nullptr ? s.layerPass->Table(i) : nullptr;
    const renView* view = renFrameViewRecord(frameView);
    // A missing view record counts as view 0.
    const int32_t which = view != nullptr && view->viewId == 1 ? 1 : 0;
    renLutInput inputs[kRenLutInputs];
    const int32_t n =
        renLutBlendInputs(s.layers, generated, s.filterTables[which], s.photo.strength[which], inputs);
    // Nothing is dispatched then, so the blended table keeps its previous contents.
    if (n == 0 || shader == nullptr) return;
    const renSrtDesc* desc = renFindSrt("LUTblendSRT");
    const uint32_t bytes = renSrtBlockBytes(desc->members[0]);
    auto* b = static_cast<uint8_t*>(gfx->AllocFrameMemory(bytes, 64));
    if (b == nullptr) return;
    std::memset(b, 0, bytes);
    // Layout: floats 0 to 7 are weights, 8 to 23 scale and bias pairs, byte 96 the input count,
    // bytes 104 to 167 eight source handles, byte 168 the output handle.
    auto* f = reinterpret_cast<float*>(b);
    const DxTexture* placeholder = renDefaultTexture(kRenDefault3D);
    for (int32_t i = 0; i < kRenLutInputs; ++i) {
        // Unused places get the default 3D texture's handle; their weights stay 0 from the memset.
        const DxTexture* table = i < n ? inputs[i].table : placeholder;
        if (i < n) {
            f[i] = inputs[i].weight;
            f[8 + 2 * i] = inputs[i].scale;
            f[9 + 2 * i] = inputs[i].bias;
        }
        LutPutHandle(b, kRenLutBlendBytes + 8 * static_cast<uint32_t>(i),
                     table != nullptr ? static_cast<const void*>(table->srv) : nullptr);
    }
    std::memcpy(b + 96, &n, 4);
    LutPutHandle(b, kRenLutBlendBytes + 64,
                 s.blendedMade ? static_cast<const void*>(s.blended.uav) : nullptr);
    const void* args[1] = {b};
    renSrtBindCompute(gfx, *desc, args, 0);
    gfx->SetComputeShader(static_cast<const DxShader*>(shader), 0);
    gfx->Dispatch(kRenLutEdge / 4, kRenLutEdge / 4, kRenLutEdge / 4, 0);
}
