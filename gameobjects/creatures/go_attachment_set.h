// Attachment sets: a creature carries its hands, throwables and chained weapons as attachments
// made from set definitions (package records of type 818, tAttachments, whose List entries are
// tAttachments::tHand records). Each set the creature's attachment system has built is an
// AttachmentList, a pooled list head ("attachment::tSet") over the global list-node pool whose
// payload is the definition; the system keeps its lists in build order with its active sets.
// This file makes the attachments of a set (the spawn package found from the entry's Heap code,
// its context pushed for the spawn), binds, settles, empties and releases the lists, matches
// definitions and mode masks, and runs the creature's two per-frame steps. The system pushes and
// pops sets by priority (with their banks on the owner's bank stack), rebuilds over a readiness
// handshake and updates its attachments; the attachment classes themselves are the weapon
// code's (weapon_seams.h). Main thread.
//
//   AttachmentList* list = soldier->CreateChainedWeapons(set, false);   // null: nothing made
//   system->AddList(list);
//   goCreature_UpdateAttachments(soldier);                              // once a frame
#pragma once

#include "framework/containers/priority_array.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_ptr_list.h"

#include <cstdint>

class goCreature;
class goGameObject;
class wadContext;
struct AttachmentList;
namespace dc {
struct tAttachments;
struct tAttachments_tHand;
} // namespace dc

/// Up to 8 masks, a single mask and the count of masks in use. With no masks in use the single
/// mask must be within the flags; else one of the masks in use.
struct AttachmentMaskSet {
    static constexpr int32_t kCapacity = 8;
    uint32_t masks[kCapacity];
    uint32_t mask;
    int32_t count;

    bool Matches(uint32_t flags) const;
    /// Appends the mask; false when 8 are in use.
    bool Add(uint32_t value);
    /// Deletes the first equal mask, closing the gap; false when none is equal.
    bool Remove(uint32_t value);
};

namespace attachment {

class AttachmentSystem;

enum class eKind : uint8_t { kHand, kThrowable, kChainedWeapon };

// An attachment's flag word.
constexpr uint32_t kAttachmentMarkedForRemoval = 0x1;
constexpr uint32_t kAttachmentTemporary = 0x4; // made for a set other than the base one
/// Keep and Retire answer true from this call on after the last rebinding.
constexpr int32_t kAttachmentSettleCalls = 3;
/// The mode flag of an attachment held in the hand.
constexpr uint32_t kAttachmentModeInHand = 0x2000;

/// Attachments destroyed so far (game thread). Every attachment leaves its list only to be
/// destroyed, so one that was listed is still listed while this count stands: a holder can
/// skip searching the lists.
inline uint32_t g_removals = 0;

/// The part of every hand, throwable and chained weapon that the sets and the system use; the
/// weapon code derives its classes from it and deletes them through the virtual destructor.
class tAttachment {
public:
    tAttachment(eKind kind, AttachmentSystem* system, const dc::tAttachments* set,
                const dc::tAttachments_tHand* entry, goGameObject* object, int32_t variant);
    /// Counts itself in g_removals.
    virtual ~tAttachment();
    tAttachment(const tAttachment&) = delete;
    tAttachment& operator=(const tAttachment&) = delete;

    /// The set stays: counts the call; true from the third call after the last rebinding.
    virtual bool Keep();
    /// The set goes: counts the call, marks the attachment for removal and starts its removal;
    /// true from the third call after the last rebinding.
    virtual bool Retire();
    /// The per-frame update while the system is built (phase 0 from UpdateThrowables).
    virtual void Update(int32_t phase, float timeStep) {
        (void)phase;
        (void)timeStep;
    }

    AttachmentSystem* system;
    const dc::tAttachments* set;
    const dc::tAttachments_tHand* entry;
    goGameObject* object;
    int32_t variant;         // the GONameVariations index picked, -1 for GOName
    int32_t settleCalls = 0; // Keep / Retire calls since the last rebinding
    uint32_t flags = 0;
    uint32_t modeFlags; // the entry's ModeFlags until the weapon code changes its mode
    eKind kind;
};

/// An attachment system's active sets: definitions by priority, at most 8, walked from the end
/// (the smallest priority value first).
constexpr uint32_t kActiveSetCapacity = 8;
using ActiveSets = PriorityArray<const dc::tAttachments*, kActiveSetCapacity>;

// The system's flag word.
constexpr uint8_t kAttachmentSystemBuilt = 0x1;
constexpr uint8_t kAttachmentSystemSettled = 0x2; // every attachment agreed: the next call builds
constexpr uint8_t kAttachmentSystemFirstBuildDone = 0x4;

/// The binding that tells a nameless throwable which world object to take over, with the values
/// the throwable code reads.
struct ThrowableDesc {
    uint64_t object; // GameObjectId, 0 for none
    uint64_t attachName;
    uint64_t standardName;
    uint64_t locatorName;
    float range;
    float maxThrowRange;
    float reticleOffset;
    float rotationSpeed;
    float bounciness;
};
/// "ATT_Throwable", "Throwable", "localOffset"; range 15, maximum 30, reticle offset 0.3,
/// rotation 0, bounciness 0.01; no object.
void ThrowableDesc_InitDefaults(ThrowableDesc* desc);

/// What InsertAttachmentSet did.
enum class eSetInsert : uint8_t { kUnchanged, kChanged, kRefused };

// The mode filters of a system.
constexpr int32_t kInHandFilter = 0;
constexpr int32_t kHideFilter = 1;
constexpr int32_t kShowFilter = 2;
constexpr int32_t kAttachmentFilterCount = 7;

/// The part of a creature's attachment system that the sets use: its lists in build order,
/// its active sets, the object it hands to a nameless throwable and its flags.
class AttachmentSystem {
public:
    explicit AttachmentSystem(goCreature* owner);
    /// Every list destroyed with its attachments, its head back to its pool.
    ~AttachmentSystem();
    AttachmentSystem(const AttachmentSystem&) = delete;
    AttachmentSystem& operator=(const AttachmentSystem&) = delete;

    /// Links a made list at the end; false (the list is not linked) when no node can be had.
    [[nodiscard]] bool AddList(AttachmentList* list);
    /// Takes the set out of the active sets (the later ones move up); whether it was there.
    /// Leaves the built bit alone: callers clear it.
    bool RemoveAttachmentSet(const dc::tAttachments* set);
    /// Adds the set at the priority: the same set at the same priority changes nothing, at
    /// another priority it moves; a ninth set is refused (logged).
    eSetInsert InsertAttachmentSet(const dc::tAttachments* set, int32_t priority);
    /// The set of the name hash among the owner's package's type-818 assets; nothing when
    /// absent. Else as PushSet.
    bool PushAttachmentSet(uint64_t setNameHash, int32_t priority);
    bool PushAttachmentSetByName(const char* name, int32_t priority);
    /// The set definition of the name hash in the owner's package; null.
    const dc::tAttachments* FindSetByName(uint64_t setNameHash) const;
    /// Inserts the set (a change clears the built bit) and pushes its NavBank at the priority
    /// on the owner's bank stack; false when the set or its bank was refused.
    bool PushSet(const dc::tAttachments* set, int32_t priority);
    /// Removes the set's bank and the set; the built bit cleared when it was active. Whether
    /// it was active (false for a name not found).
    bool PopAttachmentSet(uint64_t setNameHash);
    bool PopAttachmentSetByName(const char* name);
    bool PopSet(const dc::tAttachments* set);
    /// The active sets cleared, every attachment destroyed, the floats and orientation reset;
    /// the flags and the binding stay.
    void Reset();
    /// Destroys the attachments (all, or those marked for removal) without a handshake; lists
    /// left empty go.
    void DestroyAttachments(bool onlyMarked);
    /// Readiness answers while not settled, the build on the next call (see the .cpp).
    void RebuildAttachments();
    /// Every attachment's Update(0, step) in list order while built.
    void UpdateThrowables(float timeStep);
    /// The weapon-attach joint drivers of the owner's object and of the active objects hanging
    /// from it (the held weapons carry theirs), with the step; whether one ran.
    bool UpdateWeaponAttachSnaps(float step);
    /// Copies the binding, its object the world object's GameObjectId (0 for none).
    void SetThrowableDesc(const goGameObject* object, const ThrowableDesc& desc);
    /// The first attachment, in list order, whose entry's AttachName is the hash; null.
    tAttachment* FindThrowableByName(uint64_t attachNameHash) const;
    /// The first attachment whose entry's Side is the byte; null.
    tAttachment* FindThrowableByKind(uint8_t side) const;
    /// The first attachment whose entry's WeaponName is the hash; null.
    tAttachment* FindThrowableByWeaponId(uint64_t weaponNameHash) const;
    /// Whether one of the lists holds the attachment.
    bool Holds(const tAttachment* attachment) const;
    /// Calls fn for each attachment, list by list in order, whose mode flags have every bit of
    /// the mask (0: all).
    template <class Fn> void ForEach(uint32_t mask, Fn&& fn) const;

    /// Clears the settled bit and every attachment's removal mark.
    void ClearReady();
    bool IsReady() const { return (flags & kAttachmentSystemSettled) != 0; }
    /// Sets the settled bit once every list has settled against the active sets (AllReady).
    void UpdateReady();
    /// The attachments whose objects belong to the package go; the built bit is cleared when
    /// any went; lists left empty leave the system and their heads go back to their pool.
    void RemoveSetsOf(const wadContext* package);

    goCreature* owner;
    PtrList lists; // of AttachmentList*
    ActiveSets active{};
    ThrowableDesc throwable{};
    uint8_t flags = 0;
    float scales[2] = {1.0f, 1.0f};
    float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // a quaternion, x y z w
    /// InHandFilter mask 1, the others every bit; none uses its list of masks.
    AttachmentMaskSet filters[kAttachmentFilterCount];
};

/// The attachment system of a creature, or null.
AttachmentSystem* AttachmentSystem_Of(goCreature* creature);

/// A walk over a system's attachments, list by list in order, whose mode flags hold every bit
/// of the mask (0: every attachment). The next node is read after the caller is done with the
/// current one, so the current attachment must stay in its list until Next.
struct AttachmentIter {
    bool AtEnd() const { return list == nullptr; }
    tAttachment* Current() const { return static_cast<tAttachment*>(at->value); }
    void Next();

    const PtrList* lists = nullptr;
    PooledListNode* list = nullptr; // null at the end
    PooledListNode* at = nullptr;
    uint32_t mask = 0;
};
/// Positioned on the first matching attachment (at the end for a null system or none).
AttachmentIter AttachmentIter_Begin(const AttachmentSystem* system, uint32_t mask);

} // namespace attachment

/// The attachments made from one set definition, in the definition's order; its head's payload
/// is the definition. Heads come from the "attachment::tSet" pool of the current package.
struct AttachmentList : goPooledClass<AttachmentList> {
    AttachmentList() { PtrList_Init(&attachments); }
    /// Destroy (all), then the list's nodes are gone.
    ~AttachmentList();
    AttachmentList(const AttachmentList&) = delete;
    AttachmentList& operator=(const AttachmentList&) = delete;

    const dc::tAttachments* Set() const {
        return static_cast<const dc::tAttachments*>(attachments.head.value);
    }
    bool IsEmpty() const { return PtrList_IsEmpty(&attachments); }

    /// Stores the definition and makes its entries' attachments in order; on the first failure
    /// every attachment of the list is destroyed and the answer is false. With `temporary` each
    /// attachment gets kAttachmentTemporary.
    bool Create(goCreature* creature, const dc::tAttachments* set, bool temporary);
    /// The i-th attachment takes entry i of the definition (while it has one), the set, the
    /// temporary flag as given and a cleared settle count; the head takes the definition.
    void Bind(const dc::tAttachments* set, bool temporary);
    /// Destroys its attachments (all, or only those marked for removal): their objects' models
    /// hidden, their nodes freed, each deleted.
    void Destroy(bool onlyMarked);
    /// Destroys the attachments whose objects belong to the package; whether any went.
    bool RemoveOwnedBy(const wadContext* package);
    /// Keep of every attachment when the definition is among the active sets, else Retire of
    /// every attachment; true when all answered true.
    bool AllReady(const attachment::ActiveSets& active);

    static inline NamedPoolType* s_kind = nullptr;
    PtrList attachments; // of attachment::tAttachment*
};

/// The attachment of one entry, made in the spawn package of its Heap code (1029: the package
/// holding its name; 1030: as for the creature's synchronised-move partner), or null.
attachment::tAttachment* AttachmentSet_CreateAttachment(goCreature* creature, const dc::tAttachments* set,
                                                        const dc::tAttachments_tHand* entry);
/// The package record type of set definitions.
constexpr int32_t kAttachmentsAssetType = 818;
/// The set definition of that name in the package (null: the current one), or null.
const dc::tAttachments* FindAttachmentsRecord(const char* name, wadContext* package);
/// Whether two definitions are the same record, or have as many entries and, entry by entry,
/// GOName equal without regard to case and equal Type, Side and Heap.
bool AttachmentSet_IsEquivalent(const dc::tAttachments* a, const dc::tAttachments* b);
/// Whether a definition equal to this one is among the active sets.
bool AttachmentSetDef_IsListed(const dc::tAttachments* set, const attachment::ActiveSets& active);

/// ResolveSpawnWad of the application: the package a spawn code names for the creature.
using goSpawnWadResolver = wadContext* (*)(int32_t code, const void* creature, wadContext* package);
/// The application installs it at start; without one no package is named.
void goAttachmentSet_SetSpawnWadResolver(goSpawnWadResolver resolver);
/// The installed resolver, or null (other spawners name their packages through it too).
goSpawnWadResolver goAttachmentSet_SpawnWadResolver();

// A creature's per-frame steps, skipped while the creature's game-object context is inactive, or
// pausable and halted (by itself or by the global halt); the creature's package is current
// for the step.
/// The weapon-attach joint drivers of the creature's system (UpdateWeaponAttachSnaps) with the
/// step; whether one ran.
bool UpdateWeaponAttachSnapsInContext(goCreature* creature, float step);
/// Builds the attachments while the system is not built, then updates its throwables with the
/// creature's time step.
void goCreature_UpdateAttachments(goCreature* creature);
/// goCreature_UpdateAttachments of every live soldier, once a frame in the creature pass.
void AttachmentSystem_UpdateAll();
/// Every soldier's attachments whose objects belong to the package go (RemoveSetsOf), before
/// the package's objects are released; a ground contact in the package goes too
/// (goCreatureCollision::OnContextReleased).
void AttachmentSystem_DropPackage(const wadContext* package);

/// The weapons an attachment system holds (throwables and chained weapons), list by list.
struct goHeldWeapon {
    goGameObject* object;  // the weapon's game object
    uint32_t stateFlags;   // its mode flags; weapon mode 2 asks for kAttachmentModeInHand
    uint64_t descriptorId; // the WeaponName of its entry
};
/// Calls fn for each held weapon of the system (an attachment system, or null for none).
void AttachmentSystem_ForEachWeapon(void* system, void (*fn)(const goHeldWeapon& weapon, void* user),
                                    void* user);

template <class Fn> void attachment::AttachmentSystem::ForEach(uint32_t mask, Fn&& fn) const {
    for (AttachmentIter it = AttachmentIter_Begin(this, mask); !it.AtEnd(); it.Next()) fn(it.Current());
}
