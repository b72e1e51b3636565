// Sticky bombs: a script object an attack leaves on the creature it hits, an effect stuck to
// one of its joints and a fuse of random length. When the fuse runs out the bomb delivers its
// concussion with the attacker as source and goes away. Each bomb lives in a "StickyBomb"
// script client whose update burns the fuse by the target's frame time. Main thread.
//
//   StickyBombDesc::Attach(record, attacker, target, joint);   // nothing when it cannot be made
//   StickyBomb::AttachToCreature(record, attacker, target, joint);   // the same, by the nodes' name
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/typed_handle.h"
#include "script/script_object.h"

#include <cstdint>

class goGameObject;
class goScript;
class goSoldier;
class wadContext;
struct ConcussionSpawnParams;
struct svrClientParm;
namespace dc {
struct tStickyBomb;
} // namespace dc

/// The flag-word bit set once the bomb has gone off.
constexpr uint32_t kStickyBombDetonated = 0x80000000u;
/// The fade of the stuck effect when the bomb goes.
constexpr float kStickyBombFadeSeconds = 0.1f;

/// The record as it is read (32 bytes, in packages).
struct StickyBombRecord {
    float MinFuse;
    float MaxFuse;
    const char* EffectName;
    const void* Concussion; // none: no concussion
    int32_t Heap;           // spawn wad code
    uint32_t reserved;
};
static_assert(sizeof(StickyBombRecord) == 32);

/// What bombs ask of creatures, packages and pools until those answer it themselves
/// (`wyrmfall --seams`). Null members: the engine's answer where main has one, else nothing.
struct StickyBombServices {
    /// ResolveSpawnWad for the attacker; null member: the application's resolver.
    wadContext* (*resolveSpawnWad)(int32_t code, goSoldier* attacker);
    /// A block of the context's bomb pool; null member: the heap.
    void* (*takeBlock)(wadContext* context);
    void (*freeBlock)(void* block, wadContext* context);
    /// goSoldier::GetControllerHandle; null: the creature's own.
    TypedHandle (*controllerHandle)(goSoldier* creature);
    /// The creature behind a controller handle; null member: goCreature::Resolve.
    goSoldier* (*resolveCreature)(TypedHandle handle);
    /// The creature's object; null: its own.
    goGameObject* (*objectOf)(goSoldier* creature);
    /// Creature_GetAimPoint: false when no joint was chosen, else the matrix and the joint;
    /// null member: the engine's.
    bool (*aimPoint)(goSoldier* target, goSoldier* attacker, int32_t jointPreference, Mat44* out,
                     int32_t* chosenJoint);
    /// The effect template of a name key over the current package list, and the package that
    /// holds it (made current while the effect spawns); null member: none.
    const svrClientParm* (*findEffect)(uint64_t key, wadContext** package);
    /// The concussion's spawn; null: ConcussionScript_Spawn.
    void (*spawnConcussion)(const ConcussionSpawnParams& spawn);
};
void StickyBomb_Install(const StickyBombServices* services);

class StickyBomb : public tScriptObject<StickyBomb*> {
public:
    StickyBomb(const dc::tStickyBomb* record, goSoldier* attacker, goSoldier* target, int32_t joint);
    /// Fades the effect over 0.1 s while it resolves, then the handle goes.
    ~StickyBomb() override;

    /// One tick of the fuse; the client is deactivated once the bomb is done.
    static void Update(StickyBomb* bomb, goScript* node);
    /// At once: the detonated bit, then the concussion while the effect still resolves.
    static void Detonate(StickyBomb* bomb);
    /// The nodes' name for StickyBombDesc::Attach.
    static void AttachToCreature(const dc::tStickyBomb* record, goSoldier* attacker, goSoldier* target,
                                 int32_t joint);

    const dc::tStickyBomb* description;
    TypedHandle target = 0;
    TypedHandle attacker = 0;
    TypedHandle effect = 0;
    float fuse = 0.0f;
    wadContext* home = nullptr; // the context whose pool gave the block
    goScript* client = nullptr;
};

struct StickyBombDesc {
    /// A bomb on the target: nothing without both creatures, a spawn wad or a free block.
    static void Attach(const dc::tStickyBomb* record, goSoldier* attacker, goSoldier* target, int32_t joint);
};

/// Creates and activates the "StickyBomb" client of a bomb (its first update runs at once);
/// null when none can be made.
goScript* StickyBomb_CreateScriptClient(StickyBomb* bomb);
/// Bombs alive (tests, the release).
int32_t StickyBomb_LiveCount();
/// Ranmar_RandomRange(min, max), min when they are equal; 0 (at once) for a range that is
/// reversed or not finite.
float StickyBomb_ChooseFuse(float minFuse, float maxFuse);
/// The upper-cased name hash of effect names, at the width the packages' name trees are keyed
/// by (0 for a missing or empty name).
uint64_t StickyBomb_NameKey(const char* name);
