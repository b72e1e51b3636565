/*
 * Builds, for each view, the parameter tables that a draw bucket's material shaders read, then
 * opens the view for the draws that follow. SetupView picks a layout by shaderSlot, takes zeroed
 * frame memory for one or two tables, fills in what is known at set-up and stores them in the
 * view. Prepare finds the first table again through its header and copies in light data from the
 * sets published by renSetChunkLightSets. Execute touches no table and only binds targets and
 * device state. SetupView therefore has to run before Prepare, and the light sets have to be
 * published before Prepare reads them.
 */
#include "render/ren/draw/ren_chunks.h"

#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_state.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/reflections/ren_mirror_view.h"
#include "render/ren/ren_shader.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"

#include <algorithm>
#include <cstring>

namespace renchunks {

// Both hold the caller's pointer, not a copy, so a published set must stay alive while Prepare can
// read it. Null is allowed and leads to default or zero data.
constinit const renChunkLightSet* g_set0 = nullptr;
constinit const renChunkLightSet* g_set23 = nullptr;

// Forward table (slots 5, 6, 15, 18), data offsets.
constexpr uint32_t kForwardBytes = 13896;
// Offsets count from the end of the 24-byte header. Regions follow one another, so resizing one
// moves those after it: light data at 928 plus 12240 bytes ends at 13168, where the view constants
// begin.
constexpr uint32_t kLightEnvironment = 32;
constexpr uint32_t kLightData = 928;
constexpr uint32_t kLightDataBytes = 12240;
constexpr uint32_t kViewConstants = 13168;
constexpr uint32_t kViewMatrix = 13488;
constexpr uint32_t kViewPosition = 13552;
constexpr uint32_t kViewValues = 13564;
constexpr uint32_t kShadingConstants = 13584;
constexpr uint32_t kGlobalConstants = 13712;
constexpr uint32_t kTextures = 13744;
// Eleven 8-byte handles come first, so the four shadow maps span 13832 to 13864. The uav after
// them ends at 13872, which with the header makes the 13896 bytes of renChunkTableSizes.
constexpr uint32_t kShadowTextures = kTextures + 11 * 8;
constexpr uint32_t kUav = 13864;
// Mirror table (slot 9).
constexpr uint32_t kMirrorLight = 896;
constexpr uint32_t kMirrorCameraRows = 1296;
constexpr uint32_t kMirrorPlane = 1392;
constexpr uint32_t kLightEntryBytes = 80;
constexpr int32_t kLightListEntries = 64;
constexpr uint32_t kSceneRows = 320;

constexpr uint32_t kForwardSlots = 295008u; // slots 5, 6, 15 and 18 as a bit mask
static_assert(kForwardSlots == ((1u << 5) | (1u << 6) | (1u << 15) | (1u << 18)));

// The range test comes first because shifting a 32-bit value by 32 or more is undefined. Slot 6
// leaves 295008 >> 6 = 4609, odd, so it is forward; slot 7 leaves 2304, even, so it is not.
bool IsForward(uint32_t slot) {
    return slot < 32 && ((kForwardSlots >> slot) & 1u) != 0;
}

const float kQualitySizes[4][3] = {{1024.0f, 8192.0f, 4096.0f},
                                   {2048.0f, 8192.0f, 4096.0f},
                                   {3072.0f, 12288.0f, 6144.0f},
                                   {4096.0f, 16384.0f, 8192.0f}};

} // namespace renchunks

void renShadowSizeRow(int32_t qualityLevel, float out[6]) {
    const float* q = renchunks::kQualitySizes[std::clamp(qualityLevel, 0, 3)];
    // Level 1 gives 2048, 1/2048, 8192, 4096, 1/8192, 1/4096. The first size is followed directly
    // by its reciprocal, the other two come as a pair before theirs.
    const float row[6] = {q[0], 1.0f / q[0], q[1], q[2], 1.0f / q[1], 1.0f / q[2]};
    std::memcpy(out, row, sizeof row);
}

namespace renchunks {

// The argument's type decides how many bytes are written: a handle fills 8, an int32_t fills 4.
template <typename T> void Put(uint8_t* data, uint32_t offset, const T& value) {
    std::memcpy(data + offset, &value, sizeof value);
}
const void* Srv(const DxRenderTarget* target) {
    return target != nullptr ? target->srv : nullptr;
}
const void* Uav(int32_t targetId) {
    const DxRenderTarget* target = renGetTargetDescriptor(targetId, false);
    return target != nullptr ? target->uav : nullptr;
}
const void* DefaultTexture() {
    const DxTexture* t = renDefaultTexture(kRenDefault2D);
    return t != nullptr ? t->srv : nullptr;
}

// A: the block's extra input for ids 21 and 22 or with state bit 25; B: with bit 26 a texture of
// the renderer core (none yet); else the shared default.
const void* SourceA(const renFrameView& view) {
    const bool extra = view.passId == 21 || view.passId == 22 || ((view.state >> 25) & 1u) != 0;
    // The default stands in only when the view has no target block. A block whose extraInput is
    // null yields a null handle instead.
    if (extra && view.targets != nullptr) return Srv(view.targets->extraInput);
    return DefaultTexture();
}
const void* SourceB(const renFrameView& view) {
    return ((view.state >> 26) & 1u) != 0 ? nullptr : DefaultTexture();
}

// Returns the address behind the header for filling, while `out` receives the start of the block,
// which is what the view stores. The memory is zeroed, so gaps and fields that a layout skips read
// as 0. On a failed allocation `out` is left alone.
uint8_t* NewTable(AtomicFrameAllocator* frame, uint32_t size, const void** out) {
    auto* block = static_cast<uint8_t*>(renFrameAllocZeroed(frame, size, 64));
    if (block == nullptr) return nullptr;
    renChunkTableHeader header{block + kRenChunkHeaderBytes, size, 0, nullptr};
    std::memcpy(block, &header, sizeof header);
    *out = block;
    return block + kRenChunkHeaderBytes;
}

void PutViewMatrixAndPosition(uint8_t* data, uint32_t matrix, uint32_t position, const renView& view) {
    const Mat44 transposed = Mat44_Transpose(view.view);
    std::memcpy(data + matrix, &transposed, sizeof transposed);
    const Vec4 p = view.camera.r[3];
    // Three floats, not four: in the forward table the position at 13552 ends at 13564, exactly
    // where the view values start.
    const float xyz[3] = {Vec4_GetLane(p, 0), Vec4_GetLane(p, 1), Vec4_GetLane(p, 2)};
    std::memcpy(data + position, xyz, sizeof xyz);
}
void PutSceneRows(uint8_t* data, uint32_t offset, const renView& view) {
    // Without a scene block the rows keep the zeroes the table was allocated with.
    if (const void* rows = renSceneBlock(view.lightingIndex)) std::memcpy(data + offset, rows, kSceneRows);
}

// The index comes from the view's camera record, not from the view's own lightingIndex that
// SetupView uses for the environment. Without a record or camera it is 0. The result can be null.
const renChunkLightSet* LightSetOf(const renFrameView& view) {
    const renView* record = renFrameViewRecord(view);
    const int32_t set =
        record != nullptr && record->cameraRecord != nullptr ? record->cameraRecord->lightingIndex : 0;
    return set == 2 || set == 3 ? g_set23 : g_set0;
}

// The three words the renderer core chose for the view: by its override flag and by whether
// the view's index is 1.
void PutViewValues(uint8_t* data, uint32_t offset, const renView& view, const renPassSettings& settings) {
    const uint32_t(&words)[3] =
        settings.chunkViewValues[settings.overrideFlag ? 1 : 0][view.viewId == 1 ? 1 : 0];
    std::memcpy(data + offset, words, sizeof words);
}
// The active mirror's plane (normal, distance); zero while no mirror is active.
void PutMirrorPlane(uint8_t* data, uint32_t offset) {
    const renMirrorViewState& mirror = renMirrorView_Get();
    const float none[4] = {};
    std::memcpy(data + offset, mirror.active != 0 ? mirror.worldPlane : none, sizeof none);
}
// A volume the fog passes published (null: none, or no fog passes).
const void* FogVolume(int32_t which) {
    const renPassClasses& classes = renPassClassesInUse();
    return classes.fogVolume != nullptr ? classes.fogVolume(which) : nullptr;
}

uint8_t* DataOf(const void* table) {
    if (table == nullptr) return nullptr;
    renChunkTableHeader header;
    std::memcpy(&header, table, sizeof header);
    return static_cast<uint8_t*>(header.data);
}

} // namespace renchunks

void renSetChunkLightSets(const renChunkLightSet* set0, const renChunkLightSet* set23) {
    renchunks::g_set0 = set0;
    renchunks::g_set23 = set23;
}

// Sizes include the header. The slots listed here have to match the cases in SetupView: a slot
// that is missing here has size 0, and SetupView returns before it reaches its case.
void renChunkTableSizes(uint32_t slot, uint32_t* first, uint32_t* second) {
    *first = 0;
    *second = 0;
    switch (slot) {
    case 5:
    case 6:
    case 15:
    case 18:
        *first = 13896;
        *second = 1552;
        break;
    case 1:
    case 7:
    case 16:
        *first = 272;
        *second = 408;
        break;
    case 8:
        *first = 272;
        *second = 96;
        break;
    case 2:
    case 3:
        *first = 112;
        break;
    case 4:
        *first = 360;
        break;
    case 9:
        *first = 1464;
        *second = 1552;
        break;
    case 10:
        *first = 72;
        *second = 28;
        break;
    case 17:
        *first = 48;
        break;
    default:
        break;
    }
}

void DrawChunks::SetupView(renFrameView& view) {
    using namespace renchunks;
    AtomicFrameAllocator* frame = renPassFrameMemory();
    uint32_t firstBytes = 0, secondBytes = 0;
    renChunkTableSizes(shaderSlot, &firstBytes, &secondBytes);
    if (frame == nullptr || firstBytes == 0) return;
    // Stands in for a missing view record so that the cases below need no null checks. It may live
    // on the stack because values are copied out of it.
    const renView fallback{};
    const renView* record = renFrameViewRecord(view);
    const renView& v = record != nullptr ? *record : fallback;
    const renPassSettings& settings = renPassSettingsRef();
    const void* first = nullptr;
    const void* second = nullptr;
    uint8_t* data = NewTable(frame, firstBytes, &first);
    if (data == nullptr) return;
    // Leaving here keeps the view's table pointers as they were, so a view never gets the first
    // table without the second one its slot asks for. The second table receives only its header
    // here; its data stays zero.
    if (secondBytes != 0 && NewTable(frame, secondBytes, &second) == nullptr) return;
    const void* uav = settings.sharedUav;
    switch (shaderSlot) {
    case 5:
    case 6:
    case 15:
    case 18: {
        float sizes[6];
        renShadowSizeRow(settings.qualityLevel, sizes);
        std::memcpy(data, sizes, sizeof sizes);
        renAmbientSH_FromEnvironment(data + kLightEnvironment, renLightingEnvironment_Get(v.lightingIndex));
        PutSceneRows(data, kViewConstants, v);
        PutViewMatrixAndPosition(data, kViewMatrix, kViewPosition, v);
        PutViewValues(data, kViewValues, v, settings);
        std::memcpy(data + kShadingConstants, settings.shadingConstants, sizeof settings.shadingConstants);
        std::memcpy(data + kGlobalConstants, settings.globalConstants, sizeof settings.globalConstants);
        const void* textures[11] = {SourceA(view),
                                    SourceB(view),
                                    nullptr,
                                    Srv(renGetTargetDescriptor(52, false)),
                                    Srv(renGetTargetDescriptor(53, false)),
                                    Srv(renGetTargetDescriptor(46, false)),
                                    nullptr,
                                    DefaultTexture(),
                                    nullptr,
                                    FogVolume(0),
                                    FogVolume(1)};
        std::memcpy(data + kTextures, textures, sizeof textures);
        // Placeholders until Prepare writes the same four slots from the light set.
        for (uint32_t i = 0; i < 4; ++i) Put(data, kShadowTextures + 8 * i, DefaultTexture());
        Put(data, kUav, uav);
        break;
    }
    case 1:
    case 7:
    case 8:
    case 16: {
        const int32_t kind = view.desc != nullptr ? view.desc->drawKind : 0;
        const uint32_t handles = 144;
        // These kinds get no view matrix, position or view values; they get four extra uavs
        // instead. A view without a description counts as kind 0 and takes the other branch.
        if (kind == 28 || kind == 29 || kind == 11 || kind == 12) {
            Put(data, handles, SourceA(view));
            Put(data, handles + 8, static_cast<const void*>(nullptr)); // the renderer core's texture
            Put(data, handles + 16 + 16, uav);
            const int32_t targets[4] = {8, 9, 23, 16};
            // The handles land at 216, 224, 232 and 240, so the last one ends at 248, the table's
            // 272 bytes less the header.
            for (int32_t i = 0; i < 4; ++i) Put(data, handles + 16 + 8 * (7 + i), Uav(targets[i]));
        } else {
            PutViewMatrixAndPosition(data, 0, 64, v);
            PutViewValues(data, 76, v, settings);
            Put(data, handles, SourceA(view));
            Put(data, handles + 8, SourceB(view));
            Put(data, handles + 16 + 16, uav);
        }
        break;
    }
    case 2:
    case 3:
        PutViewMatrixAndPosition(data, 0, 64, v);
        Put(data, 80, uav);
        break;
    case 4:
        PutSceneRows(data, 0, v);
        Put(data, 328, uav);
        break;
    case 9: {
        // Environment 0 is used whatever the view's lighting index, while the scene rows below do
        // follow the view.
        renAmbientSH_FromEnvironment(data, renLightingEnvironment_Get(0));
        PutSceneRows(data, 976, v);
        std::memcpy(data + kMirrorCameraRows, settings.mirrorCameraRows, sizeof settings.mirrorCameraRows);
        PutViewMatrixAndPosition(data, 1328, 1408, v);
        PutMirrorPlane(data, kMirrorPlane);
        Put(data, 1424, DefaultTexture());
        Put(data, 1432, uav);
        // The mirror's geometry reads the main view's fog: its globals are built for that view.
        const renPassClasses& classes = renPassClassesInUse();
        if (classes.buildFogGlobals != nullptr) (void)classes.buildFogGlobals(renGetFixedView(0));
        break;
    }
    case 10:
        PutMirrorPlane(data, 0);
        Put(data, 28, int32_t{1});
        Put(data, 32, SourceA(view));
        Put(data, 40, view.passId == 75 ? Uav(30) : view.passId == 126 ? Uav(31) : nullptr);
        break;
    case 17:
        Put(data, 0, SourceA(view));
        Put(data, 8, SourceB(view));
        Put(data, 16, uav);
        break;
    default:
        break;
    }
    view.vertexData = first;
    // A slot with a single table leaves pixelData unchanged.
    if (second != nullptr) view.pixelData = second;
}

// Writes through the table pointer that SetupView stored, so the view itself can stay const. If no
// table was made, only the mark is set.
void DrawChunks::Prepare(const renFrameView& view) {
    using namespace renchunks;
    uint8_t* data = DataOf(view.vertexData);
    const renChunkLightSet* set = LightSetOf(view);
    if (data != nullptr && IsForward(shaderSlot)) {
        if (set != nullptr && set->lightBlock != nullptr)
            std::memcpy(data + kLightData, set->lightBlock, kLightDataBytes);
        // Clamped because shadowMaps has four entries. With a count of 2, slots 0 and 1 take the
        // set's maps and slots 2 and 3 the default texture; without a set all four are defaults.
        const int32_t shadows = set != nullptr ? (set->shadowCount < 0   ? 0
                                                  : set->shadowCount > 4 ? 4
                                                                         : set->shadowCount)
                                               : 0;
        for (int32_t i = 0; i < 4; ++i)
            Put(data, kShadowTextures + 8 * static_cast<uint32_t>(i),
                i < shadows ? set->shadowMaps[i] : DefaultTexture());
    } else if (data != nullptr && shaderSlot == 9 && set != nullptr && set->lightList != nullptr) {
        const auto* list = static_cast<const uint8_t*>(set->lightList);
        int32_t chosen = 0;
        for (int32_t i = 0; i < kLightListEntries; ++i) {
            uint32_t word;
            std::memcpy(&word, list + i * kLightEntryBytes + 12, 4);
            // Takes the first entry with bit 31 set and bit 30 clear: 0x80000001 matches,
            // 0xC0000000 does not. If none matches, entry 0 is copied. A match at entry 5 copies
            // list bytes 400 to 479.
            if ((word & 0x80000000u) != 0 && (word & 0x40000000u) == 0) {
                chosen = i;
                break;
            }
        }
        std::memcpy(data + kMirrorLight, list + chosen * kLightEntryBytes, kLightEntryBytes);
    }
    if (view.instance < 16) marks[view.instance] = 0; // instances past the marks keep none
}

void DrawChunks::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    if (view.targets != nullptr) view.targets->Begin(context);
    // Comes after Begin because Begin resets the context's state.
    if (gfx->renderState != nullptr) gfx->renderState->SetDepthBias(0.0f, 0.0f, 0.0f);
}

// Takes the slot from the low five bits of pass 35's default state, so the table layout follows
// that pass description.
DrawShadowChunks::DrawShadowChunks()
    : DrawChunks(static_cast<uint32_t>(renGetPassDesc(35).defaultState) & 0x1Fu) {}

void PassReflectedGeom::Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) {
    // The base call has to come first: its Begin resets the context, and a depth clip set earlier
    // would be exposed to that reset.
    DrawChunks::Execute(context, view, slot);
    if (context.context != nullptr && context.context->renderState != nullptr)
        context.context->renderState->SetDepthClip(0x0101); // depth clip and the switch after it
}
