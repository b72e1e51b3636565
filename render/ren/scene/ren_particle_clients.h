// The particle clients as the context sees them, and the four factories that make them: the
// record's kind byte (byte 2 of its identity word) picks the factory, 0 emitter, 1 geometry,
// 2 field, 3 system. A factory builds a record's parm once per package, and clients in blocks of
// the context's pool of their kind. The emitters', systems' and fields' own work (emission,
// update, forces) comes with those clients; here they carry what the context reads and resets.
//
//   particle::ClientFactoryBase* f = particle::ClientFactory_ForKind(record->Kind());  // null past 3
//   svrClientParm* parm = f->CreateClientParm(header, record);
#pragma once

#include "render/fx/particles/particle_geometry.h"
#include "render/fx/particles/particle_pools.h"
#include "render/fx/particles/particle_ramps.h"
#include "render/fx/particles/particle_system_record.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

struct MemPool;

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

/// An emitter mode of its own: the GPU decay source.
constexpr uint8_t kEmitterModeDecay = 9;

/// What an emitter restarts from: its running time, the fraction of a particle carried to the
/// next frame and the particles emitted.
struct EmissionState {
    float time;
    float carry;
    uint32_t emitted;
};

class Emitter final : public dc::Client<tParticleEmitter, kEmitterRecordType> {
public:
    Emitter(const ClientParmBase* parm, goGameObject* owner) : Client(parm, owner) {}
    /// Back to the state of a fresh emitter; the context's activation and reset use it.
    void Restart() { emission = EmissionState{}; }
    /// The bone data a skeleton emitter spawns by (null: it emits nothing); the caller keeps it.
    void SetSkeletonMap(const BoneData* map) { skeletonMap = map; }

    EmissionState emission{};
    uint8_t mode = 0; // resolved from the record with the emitter's spawn routines
    const BoneData* skeletonMap = nullptr;
};

class Field final : public dc::Client<tParticleField, kFieldRecordType> {
public:
    Field(const ClientParmBase* parm, goGameObject* owner) : Client(parm, owner) {}
};

/// A system's parm: the data-component parm and the baked ramps of its record.
struct SystemClientParm : dc::ClientBase::ClientParmBase {
    RampParm ramps;
    void* material = nullptr;
    uint8_t flags = 0;
    uint8_t flags2 = 0;
};

enum : uint8_t {
    kSystemResetRequested = 1u << 0,
    kSystemHasDecayEmitter = 1u << 2,
};
constexpr int32_t kSystemEmitterLinks = 16;

class System final : public dc::Client<tParticleSystem, kSystemRecordType> {
public:
    System(const SystemClientParm* parm, goGameObject* owner) : Client(parm, owner), owner_(owner) {}
    /// Every block goes to the deferred list; a system with a decay emitter leaves the decay
    /// registry.
    void Stop();
    void RequestReset() { state |= kSystemResetRequested; }
    /// Sets the decay flag when one of the linked emitters is active and in decay mode.
    void MarkDecayEmitters();
    /// Puts a block at the head of the system's list.
    void AddBlock(Block* block);

    Block* blocks = nullptr;
    uint32_t blockCount = 0;
    Emitter* emitters[kSystemEmitterLinks] = {};
    uint32_t emitterCount = 0;
    uint8_t state = 0;

private:
    goGameObject* owner_;
};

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
