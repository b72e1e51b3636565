// Orbs: the small pickups that burst out of a creature, a chest or a breakable in a ring, hover
// and bob where they land, are drawn to their receiver once it comes near and change one of its
// meters on arrival; an orb nobody collects fades out when its lifetime ends. An orb is a script
// object (`odbOrb`) in a block of its class's pool of the permanent package, with an effect
// (its monitor's handle) and a script client "Orb" that flies it each tick. At most 30 live.
// Main thread; every draw is the program-wide RANMAR generator's.
//
//   OrbEmitter::Emit(emitter, chestObject, chestPosition, chestPosition);
//   Orb_GrantPending();                          // the player takes what is on its way
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/typed_handle.h"
#include "script/script_object.h"

#include <cstdint>

class goGameObject;
class goScript;
class goSoldier;
class wadContext;
struct svrClientParm;
struct NamedPoolType;
namespace dc {
struct tOrb;
struct tOrbEmitter;
} // namespace dc

constexpr int32_t kMaxLiveOrbs = 30;
constexpr int32_t kAssetTypeOrb = 238;
constexpr int32_t kAssetTypeOrbEmitterRecord = 239;
constexpr uint32_t kOrbBlockSize = 176;
constexpr uint32_t kOrbBlockAlignment = 16;

// State bits (the script-object flag word).
constexpr uint32_t kOrbSpawning = 0x1;  // flying to the landing point
constexpr uint32_t kOrbSeeking = 0x2;   // hovering
constexpr uint32_t kOrbAttracted = 0x4; // homing to the receiver
constexpr uint32_t kOrbDone = 0x8;
constexpr uint32_t kOrbRemove = 0x80000000u;
/// The nominal frame time: the arc and the attraction end within it.
constexpr float kOrbEpsilon = 1.0f / 60.0f;

class alignas(16) odbOrb : public tScriptObject<odbOrb*>, public goPooledClass<odbOrb> {
public:
    odbOrb(const dc::tOrb* data, const Vec4& start, const Vec4& landing, TypedHandle monitorHandle,
           TypedHandle receiverHandle, int32_t joint, float homingY, float homingZ);
    /// Lowers the live count, releases the effect with no fade and the handle.
    ~odbOrb() override;

    /// The flight of one tick (arc, bob, attraction, homing, the grant, the fade, the end).
    void UpdateFlight();

    static inline NamedPoolType* s_kind = nullptr;

    Vec4 current;
    Vec4 shown; // current plus the bob
    Vec4 destination;
    Vec4 start;
    TypedHandle monitor;
    TypedHandle receiver;
    goScript* client = nullptr;
    const dc::tOrb* orb;
    int32_t receiverJoint;
    float homingY, homingZ;
    float phase;
    float phaseTime, phaseElapsed;
    float lifetime, age;
    float fade = 1.0f;
    uint8_t restartEffects = 1;
};
static_assert(sizeof(odbOrb) <= kOrbBlockSize && alignof(odbOrb) <= kOrbBlockAlignment);

/// What orbs ask of creatures, packages, meters and sound until those answer it themselves
/// (`wyrmfall --seams`). Null members answer nothing.
struct OrbServices {
    goSoldier* (*player)();
    /// The creature of the first live attract-orbs pickup feature of the orb type, or null.
    goSoldier* (*attractReceiver)(uint64_t orbType);
    goGameObject* (*objectOf)(goSoldier* creature);
    float (*health)(goSoldier* creature);
    float (*height)(goSoldier* creature);
    /// The UI controller's handle when the controller is one, else the first creature handle.
    TypedHandle (*receiverHandle)(goSoldier* creature);
    goSoldier* (*resolveReceiver)(TypedHandle handle);
    bool (*isDeadOrDying)(goSoldier* creature);
    /// goSoldier::ModifyHealth: the meter named by the hash changes by the points.
    void (*modifyMeter)(goSoldier* creature, uint64_t meter, float points);
    void (*postSound)(goSoldier* creature, const char* event);
    wadContext* (*permanentPackage)();
    const svrClientParm* (*findResource)(wadContext* package, uint64_t hash);
    /// The OrbEmitter asset of the hash in the creature's package.
    const dc::tOrbEmitter* (*findEmitter)(goSoldier* creature, uint64_t hash);
    /// The restart of the orb effect's clients (time and progress 0, weight 1, restart bit).
    void (*restartEffects)(goGameObject* object);
    /// A block for an orb and its return; null: the class's pool of the package.
    void* (*takeBlock)(wadContext* package);
    void (*freeBlock)(void* block);
};
void Orbs_Install(const OrbServices* services);
const OrbServices& Orbs();

struct OrbEmitter {
    /// Emits the emitter's ring of orbs from the source object (required: its package is used).
    static void Emit(const dc::tOrbEmitter* emitter, goGameObject* source, const Vec4& emitPoint,
                     const Vec4& landingPoint);
    /// From half the creature's height above its position, landing around its position.
    static void EmitFromCreature(const dc::tOrbEmitter* emitter, goSoldier* creature);
};
void OrbEmitter_EmitByName(goSoldier* creature, uint64_t emitterHash);
/// With probability `Probability`, a uniform count in [Min, Max]; else 0 (and 0 for Min > Max).
int32_t OrbEmitter_PickCount(uint16_t probabilityHalf, uint8_t min, uint8_t max);
void Orb_Spawn(const dc::tOrb* orb, const Vec4& start, const Vec4& landing, TypedHandle receiver,
               int32_t joint, float homingY, float homingZ);
/// The player takes the value of every orb on its way to it, or near enough, at once.
void Orb_GrantPending();
int32_t Orb_LiveCount();
/// Queues the release of every live orb's client (a world reset); the server's flush ends them.
void Orb_ReleaseAll();
/// Installs the emitter into the game-object code.
void Orbs_InstallHooks();
