// The effect monitor over the particle server's own clients, as the game hands them to it: an
// effect object made with a real emitter and system, its bursts run by the emitter's own frame
// step, ends once the bursts are done and the system holds no block; a restart (an orb's landing)
// puts the emitter back to its first burst.
#include "app/services/creatures/effect_clients.h"
#include "app/services/creatures/orb_services.h"
#include "framework/schema/schema.h"
#include "render/fx/particles/particle_emission.h"
#include "render/fx/particles/particle_pools.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_server.h"
#include "resources/dc/dc_client.h"
#include "script/tests/effect_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace effect_clients {
namespace {

using namespace fxtest;
namespace eo = particle::emitter_offsets;

// An identity word carries the server id in its low bits and the client kind from kSvrKindShift
// up, so the emitter and the system differ here by kind alone.
constexpr uint32_t Identity(uint8_t kind) {
    return uint32_t(particle::kServerId) | (uint32_t(kind) << kSvrKindShift);
}

// The emitter fields a case varies. Build copies each number into the record as four raw bytes, so
// these members have to keep the width and form the record has.
struct BurstRecord {
    int32_t count;
    float start;
    float interval;
    bool mute;
};

// The effect's template: one real emitter and one real system on the object.
struct RealTemplate {
    // The parms are raw bytes because Build constructs them in place; the 16-byte alignment has to
    // suit the types put there.
    alignas(16) uint8_t emitterData[1024] = {};
    alignas(16) uint8_t systemData[2048] = {};
    alignas(16) uint8_t emitterParm[sizeof(particle::SystemClientParm) + 16] = {};
    alignas(16) uint8_t systemParm[sizeof(particle::SystemClientParm) + 16] = {};
    goInstanceRecord record{};

    auto* EmitterParm() { return reinterpret_cast<dc::ClientBase::ClientParmBase*>(emitterParm); }
    auto* SystemParm() { return reinterpret_cast<particle::SystemClientParm*>(systemParm); }
    // Lays one burst schedule into the shared buffers and initialises both parms over them. It
    // returns false if either parm is refused, and SpawnReal then gives null.
    bool Build(const BurstRecord& r) {
        std::memset(emitterData, 0, sizeof emitterData);
        std::memcpy(emitterData + eo::BurstCount, &r.count, 4);
        std::memcpy(emitterData + eo::BurstStart, &r.start, 4);
        std::memcpy(emitterData + eo::BurstInterval, &r.interval, 4);
        // An equal minimum and maximum leave a burst no range to draw its particle count from.
        const int32_t one = 1;
        std::memcpy(emitterData + eo::BurstMinParticleCount, &one, 4);
        std::memcpy(emitterData + eo::BurstMaxParticleCount, &one, 4);
        emitterData[eo::Mute] = r.mute ? 1 : 0;
        // The parms are constructed again in the same storage at each Build, so the object of an
        // earlier spawn has to be gone before the next one is built.
        auto* e = new (emitterParm) dc::ClientBase::ClientParmBase;
        auto* s = new (systemParm) particle::SystemClientParm;
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
        // The record starts zeroed and the copy stops one byte short of the array, so the name
        // stays terminated.
        std::strncpy(record.name, "FX_Burst", sizeof record.name - 1);
        // With the first nine elements read as three rows of three, 0, 4 and 8 are the diagonal:
        // no rotation and unit scale.
        record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
        return dc::InitTypeParm(e, Identity(particle::kKindEmitter), "EMT_Burst", emitterData,
                                particle::kEmitterRecordType) &&
               dc::InitTypeParm(s, Identity(particle::kKindSystem), "PS_Burst", systemData,
                                particle::kSystemRecordType);
    }
};
RealTemplate g_template;

// The factory's creating half knows a single template and tells it by address; another record gets
// null.
goGameObject* CreateReal(const svrClientParm* record) {
    if (record != reinterpret_cast<const svrClientParm*>(&g_template.record)) return nullptr;
    auto* object = new goGameObject(record, nullptr, nullptr);
    object->stateFlags |= kSvrStateActive;
    // Neither pointer is kept: both clients hang on the object's client list, where First finds
    // them and FreeReal deletes them.
    new particle::Emitter(g_template.EmitterParm(), object);
    new particle::System(g_template.SystemParm(), object);
    return object;
}

void FreeReal(goGameObject* object) {
    // The clients are gathered before the first delete, because objectLink cannot be read from a
    // client that is already gone.
    std::vector<goClient*> clients;
    for (goClient* c = object->FirstClient(particle::kServerId); c != nullptr; c = c->objectLink)
        clients.push_back(c);
    // The casts go down one base at a time so that the pointer is adjusted at each step. Deleting
    // through dc::ClientBase needs its destructor to be virtual to reach those of Emitter and
    // System.
    for (goClient* c : clients) delete static_cast<dc::ClientBase*>(static_cast<goAttachmentClient*>(c));
    ++Released();
    delete object;
}

// T is not checked against the kind, so the caller has to name a matching pair. Null means the
// object has no client of that kind.
template <class T> T* First(goGameObject* object, uint8_t kind) {
    for (goClient* c = object->FirstClient(particle::kServerId); c != nullptr; c = c->objectLink)
        if (c->Kind() == kind)
            return static_cast<T*>(static_cast<dc::ClientBase*>(static_cast<goAttachmentClient*>(c)));
    return nullptr;
}

class EffectClientsTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        dc::InstallSchema();
        const uint32_t rings[3] = {4096, 4096, 4096};
        ASSERT_TRUE(particle::Memory_Build(rings));
        EffectClients_InstallGame();
        // Static, so the address handed to the installer stays good after SetUp returns.
        static constexpr EffectObjectFactory kFactory{&CreateReal, &FreeReal};
        EffectObjects_Install(&kFactory);
    }
    // The base fixture goes first, while the particle pools still exist, so an effect it frees can
    // still give its blocks back.
    void TearDown() override {
        EffectTest::TearDown();
        particle::Memory_Destroy();
    }
    EffectMonitor* SpawnReal(const BurstRecord& r, uint32_t flags = 0) {
        if (!g_template.Build(r)) return nullptr;
        EffectSpawnDesc desc;
        desc.templateRecord = reinterpret_cast<const svrClientParm*>(&g_template.record);
        desc.flags = flags;
        return SpawnEffectMonitor(&desc, false);
    }
    // The emitter's own frame step of its emission count (bursts included).
    static void Emit(particle::Emitter* emitter, float dt) {
        // Only the time step is set; the rest of the context keeps its defaults. The call advances
        // the emitter's state alone, and the monitor acts on it at a later Tick.
        particle::EmitContext context;
        context.timeStep = dt;
        particle::Emitter_ComputeEmissionCount(&emitter->state, emitter->Record(), &context);
    }
};

// A finite lifetime is start + (count - 1) * interval: 0.5 + 2 * 0.25 gives 1.0, and with one
// burst the interval of 9.0 drops out. A lifetime of -1 goes with no auto finish. The muted case
// has an endless count yet expects 0, so the mute outranks the count.
TEST_F(EffectClientsTest, TheLifetimeIsTheBurstScheduleAndAMutedEmitterCountsAsSpent) {
    struct Case {
        BurstRecord record;
        float lifetime;
        bool autoFinish;
    } cases[] = {
        {{3, 0.5f, 0.25f, false}, 1.0f, true},    // the first burst's delay plus two intervals
        {{1, 0.5f, 9.0f, false}, 0.5f, true},     // one burst: its delay
        {{-1, 0.0f, 0.25f, false}, -1.0f, false}, // endless
        {{0, 0.0f, 0.25f, false}, -1.0f, false},  // no burst: nothing finite
        {{-1, 0.0f, 0.25f, true}, 0.0f, true},    // muted: spent from the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.count);
        EffectMonitor* monitor = SpawnReal(c.record);
        ASSERT_NE(monitor, nullptr);
        EXPECT_FLOAT_EQ(monitor->lifetime, c.lifetime);
        EXPECT_EQ(monitor->TestFlags(kEMF_AutoFinish) != 0, c.autoFinish);
        // The cases share one template, so each effect is released and ticked away before the next
        // Build rewrites the buffers.
        monitor->Release(0.0f);
        Tick();
        Tick();
        EXPECT_EQ(BlocksInUse(), 0u);
    }
}

TEST_F(EffectClientsTest, ARealEmitterEndsItsEffectOnceItsBurstsAreDoneAndItsBlocksAreGone) {
    EffectMonitor* monitor = SpawnReal({3, 0.0f, 0.2f, false});
    ASSERT_NE(monitor, nullptr);
    // The handle is what later checks go by: once the effect is gone the monitor pointer says
    // nothing, while Resolve turns to null.
    const TypedHandle handle = monitor->GetHandle();
    goGameObject* object = monitor->Object();
    auto* emitter = First<particle::Emitter>(object, particle::kKindEmitter);
    auto* system = First<particle::System>(object, particle::kKindSystem);
    ASSERT_TRUE(emitter != nullptr && system != nullptr);
    ASSERT_NE(system->AllocateBlock(), nullptr) << "its particles live in a block";

    int frames = 0;
    // The limit of 20 frames ends the loop if the monitor never begins to end, and the frame count
    // below then fails.
    while (monitor->TestFlags(kEMF_Ending) == 0 && frames < 20) {
        Emit(emitter, 0.1f);
        Tick();
        ++frames;
    }
    EXPECT_EQ(emitter->state.burstsDone, 3u);
    // A burst fires in the frame its time falls within: 0, 0.2 and 0.4 s in the first, second and
    // fourth frames of 0.1 s.
    EXPECT_EQ(frames, 4) << "released in the frame of the last burst, not before";
    EXPECT_EQ(emitter->state.burstMultiplier, 0) << "spent: no further burst";
    EXPECT_EQ(emitter->state.emissionScale, 0.0f);
    Tick();
    EXPECT_EQ(EffectMonitor::Resolve(handle), monitor) << "the system still holds a block";
    system->ReleaseBlocks();
    Tick();
    EXPECT_EQ(EffectMonitor::Resolve(handle), nullptr);
    EXPECT_EQ(Released(), 1);
    EXPECT_EQ(BlocksInUse(), 0u);
}

TEST_F(EffectClientsTest, ARestartPutsTheEmitterBackToItsFirstBurst) {
    EffectMonitor* monitor = SpawnReal({2, 0.3f, 0.2f, false}, kEMF_KeepAlive);
    ASSERT_NE(monitor, nullptr);
    goGameObject* object = monitor->Object();
    auto* emitter = First<particle::Emitter>(object, particle::kKindEmitter);
    ASSERT_NE(emitter, nullptr);
    // Eight steps of 0.1 s reach 0.8 s, past both bursts, which fall at 0.3 and 0.5 s.
    for (int f = 0; f < 8; ++f) Emit(emitter, 0.1f);
    ASSERT_EQ(emitter->state.burstsDone, 2u);
    // Moved off 1.0 so that the check after the restart shows the scale being put back, not merely
    // left alone.
    emitter->state.emissionScale = 0.25f;

    OrbServices_RestartEffects(object);
    EXPECT_EQ(emitter->state.burstsDone, 0u);
    EXPECT_FLOAT_EQ(emitter->state.timeToNextBurst, 0.3f);
    EXPECT_EQ(emitter->state.emissionScale, 1.0f);
    EXPECT_NE(emitter->state.stateFlags & particle::kEmitterResetPending, 0);
    for (int f = 0; f < 8; ++f) Emit(emitter, 0.1f);
    EXPECT_EQ(emitter->state.burstsDone, 2u) << "both bursts again";
    // Both bursts are spent again by now; without kEMF_KeepAlive this is where the monitor could
    // begin to end.
    Tick();
    EXPECT_EQ(monitor->TestFlags(kEMF_Ending), 0u) << "kept alive";
}

} // namespace
} // namespace effect_clients
