// The decal server (id 14): one context per package, whose clients are the package's decals
// (data-component clients of tDecal, each with its material instance and a primary GPU slot).
// The server's update ages, evicts and records the frame's decals (ren_decals.h); the frame's
// draw jobs then test each record against the draw buckets (renDecal_DrawJob). Main thread,
// but for the draw job (workers; reads the records and the buckets only).
//
//   svrServerBase* server = renDecalServer_Create();   // the server table's creation step
//   renDecal_DrawJob(first, 32);                       // the frame's decal job, per chunk
#pragma once

#include "core/threads/spin_lock.h"
#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_render_state.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/scene/ren_decals.h"
#include "resources/dc/dc_client.h"

#include <atomic>
#include <cstdint>

class renMaterial;
class wadContext;
struct renView;
struct renMaterialClientParm;
struct renShaderSet;
struct renDrawBucket;
struct DxGfxContext;
struct DxSrtCursor;
namespace tb {
class Pass;
}
class DrawCustomRenderTarget;

constexpr uint8_t kRenDecalServerId = 14;
/// The key mask the decal's shader variant is found with for the shared cube.
constexpr uint32_t kRenDecalVariantMask = 0xF003FF0u;
/// The default decal depth-stencil state (two words).
constexpr uint32_t kRenDecalDepthState[2] = {0x5040101u, 1536u};

/// A decal record's parm: the data component's, then what linking found among its children.
struct renDecalParm : dc::ClientBase::ClientParmBase {
    renMaterialClientParm* material = nullptr; // the first material definition among the children
    const renShaderSet* variant = nullptr;     // its variant for the shared cube
    int16_t materialEntry = -1;                // its row of the decal-material table, -1 none
    uint8_t linked = 0;
};

/// The distinct material definitions the decal records link to (112 bytes of rows), with their
/// count, under one lock. Rows are compared by address only: a row may outlive its definition.
constexpr int32_t kRenDecalMaterialRows = 14;
struct renDecalMaterialTable {
    const renMaterialClientParm* rows[kRenDecalMaterialRows];
    int32_t count;
    sysSpinLock lock;
};
static_assert(sizeof(renDecalMaterialTable::rows) == 112);
renDecalMaterialTable& DecalMaterialTable_Get();
/// The definition's row, a new one when it has none yet; -1 for null and a full table (counted).
int32_t DecalMaterialTable_Add(const renMaterialClientParm* definition);
/// Every row zero and the count 0 (not while another thread adds).
void DecalMaterialTable_Reset();
uint32_t DecalMaterialTable_Refused(); // over the run

class renDecal final : public dc::Client<dc::tDecal> {
public:
    /// The data client, the material instance for the owner, a primary slot.
    renDecal(const renDecalParm* parm, goGameObject* owner);
    /// Queues the animation client's and (when it was the decal's own, renDecal_SetMaterial) the
    /// material's destruction, then frees the slot.
    ~renDecal() override;

    const renDecalParm* DecalParm() const { return static_cast<const renDecalParm*>(parm); }

    renMaterial* material = nullptr;
    svrClient* animationClient = nullptr;
    renDecalState state;        // age, lifetime, fade (timed decals), the frame's inputs
    uint8_t materialNotOwn = 1; // the material stays when the decal goes
    uint8_t spawned = 0;
};

class renDecalContext final : public svrContext<svrListContainer> {
public:
    explicit renDecalContext(const svrMultiClientParm* parm) : svrContext<svrListContainer>(parm) {}

    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    /// The end of the record's children: links the material definition (once).
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) override;
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    void DestroyClient(svrClientList* client) override;
    bool CanActivateClient(svrClientList* client) override;
    /// The decal's frame: ageing, slot rows, bounds, eviction candidacy and its record.
    void UpdateClient(svrClientList* client, void* updateArg) override;

    uint32_t expired = 0; // timed decals queued for destruction at their end
};

class renDecalServer final : public svrMultiContext {
public:
    /// Id 14; the decal write mask, the default depth-stencil state and the decal pass pointers.
    renDecalServer();
    ~renDecalServer() override;

    /// The frame start (eviction, counts), every context, then the candidates start fading.
    void Update(void* updateArg) override;
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
    /// After the base, unless the context is paused: its active timed decals are deactivated and
    /// its inactive ones (those too) destroyed. Answers the base's result.
    bool OnContextDeactivate(svrContextBase* context) override;

    uint32_t depthStates[7][2] = {};
    /// The pass objects behind the decal pass pointers: the first for pointers 0-2, the second
    /// for 3-7.
    DrawCustomRenderTarget* passObjects[2] = {};
    /// The seconds timed decals age by in an update (the render time's last step).
    float (*frameTime)() = nullptr;
};

constexpr int32_t kRenDecalPassPointers = 8;
/// The decal pass pointers, filled by the server's construction and null once it is gone.
tb::Pass* const* renDecalServer_Passes();

svrServerBase* renDecalServer_Create();
/// The registered decal server, or null.
renDecalServer* renDecalServer_Get();
/// Links a decal parm to the first material definition among its children (and that
/// definition's variant for the shared cube). Idempotent.
void renDecalParm_Link(renDecalParm* parm);
/// The decal's material instance; whether it goes with the decal is decided now (only one of its
/// own: neither shared nor kept, on no owner object, and the decal without owner either).
void renDecal_SetMaterial(renDecal* decal, renMaterial* material);
/// Makes the decal timed: age 0, the lifetime and fade in seconds, the overlap category.
void renDecal_SetTimed(renDecal* decal, float lifetime, float fade, int8_t category);
/// Spawns an object of the template from its spawn pool (the material server's current context
/// pushed again with the pool flag around it), places it at `world` and makes each of its decals
/// timed. Null when the pool gives nothing. Main thread.
goGameObject* renDecal_Spawn(const svrClientParm* templateRecord, const Mat44& world, float lifetime,
                             float fade, int8_t category);
/// Every timed decal whose parm, material or animation client lives in the package's heaps:
/// deactivated (when active) and destroyed. Answers how many. Main thread.
int32_t renDecal_ReleasePackageDecals(const wadContext* package);

/// The constant-upload command: a 24-byte header (payload, size, bind) and the 148 constant
/// bytes behind it, 64-byte aligned in frame memory (176 bytes taken). `bind` puts the
/// constants in the cursor's next constant slot.
struct renDecalCommand {
    void* payload;
    uint32_t recordSize;
    void (*bind)(DxGfxContext* gfx, DxSrtCursor* cursor, const renDecalCommand* command);
};
static_assert(sizeof(renDecalCommand) == 24);
struct renDecalCommandRef {
    uint8_t* payload;
    renDecalCommand* record;
};
/// From the current frame allocator (zeroed); {null, null} without memory.
renDecalCommandRef renDecal_NewConstantCommand();
/// Carved from a caller's cursor (8-byte aligned), nothing past `end`.
renDecalCommandRef renDecal_NewConstantCommand(uint8_t** cursor, const uint8_t* end);
/// The bare form: the 148 constant bytes alone (zeroed) from a caller's cursor, 4-byte aligned;
/// {payload, null}, or {null, null} when they do not fit before `end`.
struct renDecalBarePayload {};
inline constexpr renDecalBarePayload kRenDecalBarePayload{};
renDecalCommandRef renDecal_NewConstantCommand(uint8_t** cursor, const uint8_t* end, renDecalBarePayload);

/// What one bucket offers the decal job: its view's decal-type mask, its own mask, clip planes
/// and camera, and the two texture-level values.
struct renDecalBucketView {
    const renDrawBucket* bucket;
    uint64_t typeMask;
    uint32_t bucketMask;
    int32_t planeCount;
    const float (*planes)[4];
    float camera[3];
    float a, b;
    const renView* view = nullptr; // near and far clips, the camera's depth axis
    bool hasPacketView = false;    // a frame view uses the bucket: pairs become entries
    renPacketView packet{};
};
/// The frame's bucket views (at most 64) for the decal job; the count.
int32_t renDecal_GatherBucketViews(renDecalBucketView* out, int32_t capacity);
/// Whether the record is drawn in the bucket: the mask tests, then the clip planes (box wholly
/// outside one plane: not drawn) or, without planes, a known visibility mask's bit 0.
bool renDecal_DrawnInBucket(const renDecalRecord& record, uint32_t typeMask, uint32_t projectionMask,
                            const renDecalBucketView& view, uint32_t visibility);

/// The shared unit cube: corners (+-0.5) in a 288-byte stream of stride 12 (the rest zero),
/// 36 16-bit indices. Made once a device exists (main thread); false without one.
constexpr uint32_t kRenDecalIndexCount = 36;
bool renDecalMesh_Create();
/// Before the device goes; made again on the next Create.
void renDecalMesh_Release();
/// The cube's index buffer, or null until made.
const DxBuffer* renDecalMesh_Indices();
/// The cube's vertex-stream table (16 streams; stream 0 the corners' positions, three floats at
/// offset 0 of input slot 0, stride 12), the decal item's draw record; null until made.
const DxVertexStream* renDecalMesh_Streams();

/// A box's depth on a view: the eight corners along the camera's depth axis, normalised by the
/// near and far clips and held to 0..1, and whether the camera stands inside the box.
struct renDecalDepthRange {
    float minimum;
    float maximum;
    bool cameraInside;
};
renDecalDepthRange renDecal_DepthBounds(const Mat44& world, const Mat44& camera, float nearClip,
                                        float farClip);

/// A drawn pair's per-draw record (frame memory, 64-byte aligned; the packet's resource C).
struct renDecalPerDraw {
    uint32_t palette[2];                // the skinned owner's palette offsets; 0 without one
    int32_t paletteIndex;               // its row in the frame's skinned-object table; -1 without one
    uint16_t ownerValue;                // half float: the owner's per-object value, 1.0 without an owner
    const DxBuffer* customTargetBuffer; // the material's buffer A, null without a material
};
/// Fills the record for a decal: no frame table of skinned objects exists, so no owner is found
/// in it; owners carry no per-object value yet, so every decal takes 1.0. The material's buffer
/// is asked for as drawing asks for it (a single-buffered one queues its upload).
void renDecal_FillPerDraw(const renDecalRecord& record, renDecalPerDraw* out);

/// A drawn pair's own record (frame memory; the packet's resource B): its shaders and the cube,
/// its constants, its depth range and depth-stencil words, its colour write mask.
struct renDecalDrawRecord {
    renPartDrawSlot slot; // first: the item's part shaders
    const renDecalCommand* constants;
    const renDecalPerDraw* perDraw;
    const renDecalRecord* record;
    float depthMin, depthMax;
    uint32_t depthState[2];
    uint32_t writeMask;
    uint8_t depthBounds; // 0 when the camera is inside the box
};
/// Fills the pair's item, packet and entry: the view's state bits, the depth range's cull and
/// depth bits, the write mask, the shaders of the bucket's slot in the decal's variant and the
/// decal key. False (nothing written to the entry) when the variant has no shaders for the slot.
bool renDecal_BuildDrawItem(renDrawItem* item, renDrawPacket* packet, renDecalDrawRecord* draw,
                            tb::DrawList::Entry* entry, const renDecalBucketView& view,
                            const renDecalRecord& record, uint32_t recordIndex);
/// The pair's record when the packet draws a decal pair (item flag 0x2000 and resource B the
/// record whose slot the item draws), else null.
const renDecalDrawRecord* renDecal_PairRecord(const renDrawPacket& packet);

/// What a decal job did: pairs drawn, constant blocks made, the largest texture level.
struct renDecalJobStats {
    uint32_t pairs = 0;
    uint32_t commands = 0;
    uint32_t refused = 0;   // no frame memory
    uint32_t entries = 0;   // draw-list entries appended
    uint32_t noShaders = 0; // the variant lacks the bucket's shader slot (or the cube is not made)
};
/// The decal job over records [first, first + count) against `views`: each drawn (decal, bucket)
/// pair gets its constant command and sort key; each decal's largest texture level raises its
/// material's streaming request.
renDecalJobStats renDecal_DrawRecords(uint32_t first, uint32_t count, const renDecalBucketView* views,
                                      int32_t viewCount, float screenFactor);
/// The frame job (the model-job hook): the buckets gathered, then renDecal_DrawRecords.
void renDecal_DrawJob(uint32_t first, uint32_t count);
/// The frame's records (the draw jobs' count hook).
uint32_t renDecal_FrameCount();
/// Totals of the draw jobs since start: pairs and draw-list entries.
uint64_t renDecal_DrawnPairs();
uint64_t renDecal_DrawEntries();
