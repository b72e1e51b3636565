// The particle clients as the context sees them, and the four factories that make them: the
// record's kind byte (byte 2 of its identity word) picks the factory, 0 emitter, 1 geometry,
// 2 field, 3 system. A factory builds a record's parm once per package, and clients in blocks of
// the context's pool of their kind. The emitters', systems' and fields' own work (emission,
// update, forces) comes with those clients; here they carry what the context reads and resets.
//
//   particle::ClientFactoryBase* f = particle::ClientFactory_ForKind(record->Kind());  // null past 3
//   svrClientParm* parm = f->CreateClientParm(header, record);
#pragma once

#include "core/system/assert.h"
#include "core/text/guid.h"
#include "render/fx/particles/particle_emission.h"
#include "render/fx/particles/particle_frame_table.h"
#include "render/fx/particles/particle_geometry.h"
#include "render/fx/particles/particle_pools.h"
#include "render/fx/particles/particle_ramps.h"
#include "render/fx/particles/particle_spawn.h"
#include "render/fx/particles/particle_system_record.h"
#include "render/ren/scene/ren_particle_frame.h"
#include "resources/dc/dc_client.h"

#include <atomic>
#include <cstdint>

struct MemPool;
struct WadResourceIndex;
struct renMaterialClientParm;

namespace particle {

class Context;

constexpr int32_t kClientKinds = 4;
enum : uint8_t { kKindEmitter = 0, kKindGeometry = 1, kKindField = 2, kKindSystem = 3 };

/// The schema's record types.
constexpr int32_t kEmitterRecordType = 108;
constexpr int32_t kFieldRecordType = 113;
struct tParticleEmitter;
struct tParticleField;
struct tParticleSystem;

/// Outside code (effect requests, scripts, streaming) writes a client only while no frame's jobs
/// run: the frame update waits for them before any of it.
inline void AssertOutsideFrameJobs() {
    TB_ASSERT(!FrameJobsRunning(), "a particle client is written while the frame jobs run");
}

/// An emitter mode of its own: the GPU decay source.
constexpr uint8_t kEmitterModeDecay = kModeDecay;

class Emitter final : public dc::Client<tParticleEmitter, kEmitterRecordType> {
public:
    /// The record's state, the program-wide generators' next lanes and seed, and the geometry
    /// and curve clients of the owner named by `Geometry`.
    Emitter(const ClientParmBase* parm, goGameObject* owner);
    /// Frees the scripted point buffer.
    ~Emitter() override;
    EmitterRecord Record() const { return {reinterpret_cast<const uint8_t*>(data), parm->dataSize}; }
    /// Back to the state of a fresh emitter (keeping its generators); activation and reset use it.
    void Restart() {
        AssertOutsideFrameJobs();
        EmitterState_Reset(&state, Record(), false);
    }
    /// The mode from the record and the clients found (logs unknown enumerations once).
    void ResolveMode();
    /// The frame step for the system's context; `systemRecord` is the system's extra record
    /// (first emitter only) or null.
    void Emit(EmitContext* context, float multiplier, Vec4 viewPoint, float* systemRecord);
    /// The bone data a skeleton emitter spawns by (null: it emits nothing); the caller keeps it.
    /// A map whose weights are not finite and ascending, or whose joints lie past the owner's
    /// skeleton, is refused (logged): false, and the emitter keeps no map.
    bool SetSkeletonMap(const BoneData* map);
    /// Whether a system with InheritEmitterVelocity passes velocity on.
    bool InheritsVelocity() const;
    // The scripted points (the Lua effect request's operations; false: refused, nothing changed).
    /// Appends (the first point resets the emitter); refused past 128 points or when not finite.
    bool AppendScriptedPoint(Vec4 point);
    /// Refused unless 0 <= index < count and the point is finite.
    bool SetScriptedPoint(Vec4 point, int64_t index);
    /// Nothing without a point.
    bool SetLastScriptedPoint(Vec4 point);

    EmitterState state{};
    const BoneData* skeletonMap = nullptr;
    goClient* geometry = nullptr; // a particle geometry client of the owner named by `Geometry`
    goClient* curve = nullptr;    // an fx curve client of that name
    bool loggedEnums = false;
};

class Field final : public dc::Client<tParticleField, kFieldRecordType> {
public:
    Field(const ClientParmBase* parm, goGameObject* owner) : Client(parm, owner) {}
};

/// A system's parm: the data-component parm and the baked ramps of its record.
struct SystemClientParm : dc::ClientBase::ClientParmBase {
    RampParm ramps;
    void* material = nullptr;
    // What the material binding gives the draw: 10 texture-slot vectors (n, 1 / n and the frame
    // table's two values; (1, 1, 1, 1) untextured), the frame count and the mini models' radius.
    float textureSlots[10][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
                                 {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    // The material's two shader sets, one shader per variant 0-4 (pass 11 + v): the first set by
    // the vertex key mask, the second by the pixel key mask; null where the material has none.
    const void* shaderSets[2][5] = {};
    Guid customTarget{}; // the custom render target the material draws into (zero: none)
    // The render-model parms a mini-model system draws per particle (LinkMiniModels).
    const svrClientParm** miniModels = nullptr;
    uint32_t miniModelCount = 0, miniModelCapacity = 0;
    float miniModelRadius = 0.0f;
    // The first texture's frame table, or the parm's private widened copy (flag bit 3).
    const uint8_t* frameTable = nullptr;
    uint16_t untexturedSlots = 0; // bit i: texture slot i has a frame table of 0 frames
    uint8_t frameCount = 1;
    uint8_t miniModelMeshes = 0;
    uint8_t flags = 0;
    uint8_t flags2 = 0;
    bool loggedValues = false; // a non-finite value of the record was logged
};

/// What the mini-model link reads of a render-model parm: each mesh of each of its mesh groups
/// with its box (centre and half extents); the count of meshes visited. Installed by the app
/// (the render models are a module above this one); null: a model has no meshes.
using MiniModelMeshFn = void (*)(void* user, const float centre[3], const float halfExtents[3]);
using MiniModelMeshesFn = uint32_t (*)(const svrClientParm* model, MiniModelMeshFn fn, void* user);
void SetMiniModelMeshes(MiniModelMeshesFn meshes);

/// Whether the object parm's name is one of the record's `MiniModels` (case ignored).
bool SystemClientParm_HasMiniModelNamed(const SystemClientParm* parm, const svrClientParm* object);
/// For a kMiniModel parm: links the render models of the package's object parms named in
/// `MiniModels` and of the objects nested in them (flag 0x800 on each object), and sets the
/// mesh count and the radius of the meshes' box. Nothing for other render types.
void SystemClientParm_LinkMiniModels(SystemClientParm* parm, const WadResourceIndex* objects);
/// Frees the links (with the parm).
void SystemClientParm_ReleaseMiniModels(SystemClientParm* parm);

/// Reads the material into the parm: its shader sets, flags, the frame tables of its first ten
/// texture bindings (slot vectors, frame count, the first one's table or a private copy of it).
/// A null material leaves the parm unbound.
void SystemClientParm_BindMaterial(SystemClientParm* parm, const renMaterialClientParm* material);
/// Frees the parm's private frame table (with the parm, or before a rebind).
void SystemClientParm_ReleaseFrameTable(SystemClientParm* parm);

enum : uint8_t {
    kSystemResetRequested = 1u << 0,
    kSystemTimeFromGroup = 1u << 1,
    kSystemHasDecayEmitter = 1u << 2,
    kSystemPaused = 1u << 3,
    kSystemHiddenInPhotoMode = 1u << 4,
};
constexpr uint32_t kSystemEmitterLinks = 255;
constexpr uint32_t kDecayListCapacity = 192;
constexpr uint32_t kConstantBlockBytes = 1100;
/// The parm flag bits the constant block reads.
enum : uint8_t {
    kParmFlagPrivateTable = 1u << 2,
    kParmFlagOwnTable = 1u << 3,    // the frame table is the parm's private copy
    kParmFlagMixedFrames = 1u << 5, // the textures have different frame counts
    kParmFlagBit14 = 1u << 1,
    kParmCustomTarget = 1u << 6,
    kParmUnsorted = 1u << 7
};
constexpr uint32_t kCollisionRecords = 6400;
constexpr uint32_t kCollisionCastsPerFrame = 4;

/// The owners of decay systems that emitted this frame (at most 192).
struct DecayList {
    std::atomic<uint32_t> count{0};
    uint64_t handles[kDecayListCapacity] = {};
};
DecayList& GetDecayList();

/// The two global switches that keep a far system's particles: with both on, a system whose
/// owner's LOD state is not near keeps its blocks (it still does not update).
void SetKeepParticlesSwitches(bool keep, bool inFarLod);

/// Where a system is drawn: the views' mask, the target value of its constant block and the
/// custom target's view (-1: the world or world-UI view).
struct ViewInfo {
    uint64_t mask;
    int32_t targetValue;
    int32_t viewIndex;
};

class System final : public dc::Client<tParticleSystem, kSystemRecordType> {
public:
    System(const SystemClientParm* parm, goGameObject* owner);
    ~System() override;
    SystemRecord Record() const { return {reinterpret_cast<const uint8_t*>(data), parm->dataSize}; }

    /// Links the owner's emitters and fields whose `MayaPath` is in `Emitters` / `Fields`.
    void LinkClients();
    /// The frame's gate; rebuilds the active emitter list.
    bool ShouldUpdate();
    /// The frame's work; the system's slot, or -1 while it holds no block.
    int32_t Update(FrameData* frame);
    float GetTimeStep() const;
    float GetBoundingRadius() const;
    /// Reserves up to `wanted` slots in the head block (a new block when it is full).
    bool AllocateParticles(EmitContext* context, uint32_t wanted, BatchGrant* out);
    Block* AllocateBlock();
    /// Every block to the deferred release, one per lock hold.
    void ReleaseBlocks();
    void UnlinkBlock(Block* block);
    /// Effect requests from the frame's collision hits.
    void EmitCollisionResponses();
    /// Every block to the deferred list; a system with a decay emitter leaves the decay registry.
    void Stop();
    void RequestReset() {
        AssertOutsideFrameJobs();
        state |= kSystemResetRequested;
    }
    /// Sets the decay flag when one of the linked emitters is active and in decay mode.
    void MarkDecayEmitters();
    /// Puts a block at the head of the system's list.
    void AddBlock(Block* block);
    uint32_t GetVertexStride() const;
    bool NeedsExtraRecord() const;
    bool HasZeroRateEmitter() const;
    uint32_t CountLastEmitted() const;
    bool IsOwnerNear() const;
    ViewInfo GetViewInfo() const;
    /// The frame's 1,100-byte constant block of the GPU simulation and draw.
    void FillConstants(uint8_t* block, bool writerResult, bool drawn, int32_t targetValue,
                       float alphaModulate, int32_t groupBase);

    Mat44 worldMatrix = Mat44_Identity();
    float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    alignas(16) float extra[24] = {}; // the first emitter's frame state (ribbons, wrap-around volumes)
    bool hasExtra = false;
    Field** fields = nullptr;
    Emitter** emitters = nullptr;
    Emitter** active = nullptr;
    Block* blocks = nullptr;
    uint32_t pendingCount = 0;
    int32_t pendingLast = 0, pendingBefore = 0;
    uint32_t liveEstimate = 0;
    float lifetimeScale = 1.0f;
    int32_t viewOverride = 0;
    uint32_t blockCount = 0;
    float scale = 1.0f;
    float timeStep = 0.0f;
    float time = 0.0f;
    int32_t timeGroup = 0;
    int32_t slot = -1;
    uint32_t fieldCount = 0;
    uint32_t emitterCount = 0; // linked
    uint32_t activeCount = 0;
    uint32_t collisionCasts = 0; // this frame's
    uint8_t state = 0;

private:
    /// One data error a system for a non-finite time step or radius from its record.
    void LogValueOnce(const char* what) const;

    goGameObject* owner_;
    FrameData* frame_ = nullptr; // during Update
    mutable bool loggedValue_ = false;
};

/// Hands a collision hit (its two points and the collision mask) to the material effects. A
/// system casts at most kCollisionCastsPerFrame a frame, none while both material-effect queues
/// are full.
using CollisionHandler = void (*)(System* system, const float* start, const float* end, uint32_t mask);
/// Null: hits are counted as a seam and cast nothing.
void SetCollisionHandler(CollisionHandler handler);

/// The effect-object registry as decay systems use it: the owner's entry (its mesh's share of the
/// frame's particle budget, false when it has none), the owner queued for registration (any
/// thread: a decay system that emitted this frame) and its leaving the registries.
struct DecayRegistry {
    bool (*find)(uint64_t object, DecaySource* out) = nullptr;
    void (*queue)(uint64_t object) = nullptr;
    void (*remove)(uint64_t object) = nullptr;
};
/// Null: decay emitters find no source and a stopped system leaves nothing (counted as a seam).
void SetDecayRegistry(const DecayRegistry* registry);

/// A particle on a bone of the emitter's skeleton (mode Skeleton): the first map entry whose weight
/// passes r0 picks the joint; the particle lies on the bone from its parent (a root joint at its
/// own place), within 10 % of either end of a long bone; its velocity is the directional speed
/// along the randomised base direction, without inherited velocity.
void SpawnOnSkeleton(const EmitterState& emitter, const EmitterRecord& record, const EmitContext& context,
                     EmitterRandom* random, Vec4* position, Vec4* velocity);

/// A particle client's keep-alive count: a system's held blocks (its particles still live on
/// the GPU), 0 for the other kinds.
uint32_t ptcClient_GetKeepAliveCount(const goClient* client);

class ClientFactoryBase {
public:
    virtual ~ClientFactoryBase() = default;
    /// The record's parm, or null (no memory, a record that does not hold what it announces).
    virtual svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) = 0;
    /// A client in a block of the context's pool of this kind; null when the pool has none.
    virtual svrClientList* CreateClient(const svrClientParm* parm, void* owner, Context* context) = 0;
    /// Runs the client's destructor and gives its block back to the context's pool.
    virtual void DestroyClient(svrClientList* client, Context* context) = 0;
    /// Frees a parm this factory made.
    virtual void ReleaseClientParm(svrClientParm* parm) = 0;
    virtual uint32_t GetExtra() const { return 0; }
    /// The bytes of one client: the block size of the context pool of the kind.
    virtual uint32_t GetClientSize() const = 0;
};

/// The factory of a kind; null (logged as a data error) for a kind past 3.
ClientFactoryBase* ClientFactory_ForKind(uint32_t kind);
/// The block size of the kind's pool (560, 384, 400, 576, or the client's size where it is
/// larger); 0 past 3.
uint32_t ClientFactory_ClientSize(uint32_t kind);

constexpr uint32_t kClientSizes[kClientKinds] = {560, 384, 400, 576};
constexpr uint32_t kSystemParmBytes = 464;

} // namespace particle
