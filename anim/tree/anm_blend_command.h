// Blend commands: the small tree a matrix array's blend tree is collected into before the
// interpreter runs it (anim/tree/anm_blend_eval.h). Leaves load or sample a pose, unary
// commands store, mirror or call a custom routine on one, binary commands blend two or call a
// custom routine on both. Commands are built bottom-up on a 16-entry stack in frame memory,
// never freed one by one, and numbered with the registers the interpreter needs. One thread.
//
//   anmBlendCommandStack stack;
//   anmBlendCommandStack_Init(&stack, &memory, set);
//   stack.PushSampleClip(clipA, 12.0f);
//   stack.PushSampleClip(clipB, 3.5f);
//   stack.PushBlend(kAnmBlendInterpolate, 0.25f);     // two entries become one
//   anmBlendCommand_CountRegisters(stack.items[0]);   // 2
#pragma once

#include "anim/runtime/blend.h"
#include "anim/runtime/clip_format.h"

#include <cstdint>
#include <new>

struct BumpRange;
struct FrameStackAllocator;
class anmMatrixArray;

namespace CorvelAnim {
struct WorkBuffer;
struct BlendContext;
} // namespace CorvelAnim

// Opcodes; the class is bits 0x3000.
constexpr uint16_t kBlendCmdLoadPose = 0x0000;
constexpr uint16_t kBlendCmdSampleClip = 0x0001;
constexpr uint16_t kBlendCmdStorePose = 0x1000;
constexpr uint16_t kBlendCmdMirror = 0x1003;
constexpr uint16_t kBlendCmdUnaryCustom = 0x1004;
constexpr uint16_t kBlendCmdBlend = 0x2002;
constexpr uint16_t kBlendCmdBinaryCustom = 0x2004;
constexpr uint16_t kBlendCmdClassMask = 0x3000;
constexpr uint16_t kBlendCmdLeaf = 0x0000;
constexpr uint16_t kBlendCmdUnary = 0x1000;
constexpr uint16_t kBlendCmdBinary = 0x2000;

// Blend modes.
constexpr int32_t kAnmBlendInterpolate = 1;
constexpr int32_t kAnmBlendAdditive = 2;

constexpr int32_t kAnmBlendStackEntries = 16;

/// One group's registers: the runtime's pose slots of a channel group (a hierarchy batch).
struct anmGroupRegisters {
    CorvelAnim::BlendContext* slots;
    uint8_t groupIndex;
    uint8_t registerCount;
};

/// A register as custom routines see it: its buffers (joints, then floats, as the group has
/// them) and their valid masks.
struct anmRegisterView {
    uint8_t* buffers[2];
    CorvelAnim::ValidMask* masks[2];
    uint32_t kinds;
};

using anmUnaryCustomRoutine = void (*)(uint32_t* status, CorvelAnim::WorkBuffer* workBuffer, uint8_t* base,
                                       anmGroupRegisters* group, const anmRegisterView* registerView,
                                       void* user);
using anmBinaryCustomRoutine = void (*)(uint32_t* status, CorvelAnim::WorkBuffer* workBuffer, uint8_t* base,
                                        anmGroupRegisters* group, const anmRegisterView* first,
                                        const anmRegisterView* second, const anmRegisterView* destination,
                                        void* user);

struct anmBlendCommand {
    uint16_t opcode;
    uint16_t info; // low byte: the registers the subtree needs
    uint16_t Class() const { return opcode & kBlendCmdClassMask; }
    uint8_t Registers() const { return uint8_t(info & 0xFF); }
};

struct anmBlendCmdLoadPose : anmBlendCommand {
    uint32_t reserved;
    const CorvelAnim::ValidMask* masks; // over the hierarchy's mask blocks; null: nothing valid
    const uint8_t* joints;
    const uint8_t* floats;
};
struct anmBlendCmdSampleClip : anmBlendCommand {
    float sampleTime; // clip time × the clip's sample rate
    const CorvelAnim::Clip* clip;
    const void* reserved;
};
/// The shape every unary command starts with.
struct anmBlendCmdUnaryBase : anmBlendCommand {
    uint32_t reserved;
    anmBlendCommand* operand;
};
/// The shape every binary command starts with.
struct anmBlendCmdBinaryBase : anmBlendCommand {
    uint32_t reserved;
    anmBlendCommand* first;
    anmBlendCommand* second;
};

struct anmBlendCmdStorePose : anmBlendCmdUnaryBase {
    CorvelAnim::ValidMask* masks;
    uint8_t* joints;
    uint8_t* floats;
};
struct anmBlendCmdMirror : anmBlendCmdUnaryBase {
    const uint16_t* counts;           // per slot of the hierarchy
    const uint8_t* const* pairTables; // per slot
    const uint8_t* const* flagTables; // per slot
};
struct anmBlendCmdUnaryCustom : anmBlendCmdUnaryBase {
    void* user;
    anmUnaryCustomRoutine routine;
};
struct anmBlendCmdBlend : anmBlendCmdBinaryBase {
    int32_t mode;
    float factor;
    const uint32_t* pairCounts;      // per slot, or null
    const uint8_t* const* pairLists; // per slot, or null
};
struct anmBlendCmdBinaryCustom : anmBlendCmdBinaryBase {
    void* user;
    anmBinaryCustomRoutine routine;
};
static_assert(sizeof(anmBlendCmdLoadPose) == 32 && sizeof(anmBlendCmdSampleClip) == 24);
static_assert(sizeof(anmBlendCmdStorePose) == 40 && sizeof(anmBlendCmdMirror) == 40);
static_assert(sizeof(anmBlendCmdUnaryCustom) == 32 && sizeof(anmBlendCmdBlend) == 48);
static_assert(sizeof(anmBlendCmdBinaryCustom) == 40);

/// Frame memory the collection carves from: the evaluating thread's frame stack, or a frame
/// range whose records outlive this thread's scope (a collection handed to a job).
struct anmFrameMemory {
    FrameStackAllocator* stack = nullptr;
    BumpRange* range = nullptr;
    /// Null (without an assertion) when the memory is exhausted.
    void* Alloc(uint64_t bytes, uint32_t alignment);
    template <class T> T* New() {
        void* p = Alloc(sizeof(T), alignof(T) < 8 ? 8 : alignof(T));
        return p != nullptr ? new (p) T() : nullptr;
    }
};

/// Mirror description of the matrix-array data: singles and pairs of joints with their flip
/// codes, pairs of float channels (indices over the hierarchy's animated joints and floats).
struct anmMirrorTables {
    const uint16_t* singles;
    const uint32_t* singleCodes;
    uint32_t singleCount;
    const uint16_t* jointPairs; // two a pair
    const uint32_t* pairCodes;
    uint32_t jointPairCount;
    const uint16_t* floatPairs; // two a pair
    uint32_t floatPairCount;
};

/// A pose in frame memory or in the matrix array's pose buffers: joint parameters (48 bytes a
/// joint), float channels, validity masks (16 bytes a mask block), all over the hierarchy.
struct anmPoseBuffer {
    uint8_t* joints;
    uint8_t* floats;
    CorvelAnim::ValidMask* masks;
};
/// Byte sizes of a pose over a hierarchy: J × 48, floats rounded up to 16, M × 16.
uint64_t anmPoseBuffer_JointBytes(const CorvelAnim::Hierarchy* h);
uint64_t anmPoseBuffer_FloatBytes(const CorvelAnim::Hierarchy* h);
uint64_t anmPoseBuffer_MaskBytes(const CorvelAnim::Hierarchy* h);
/// Mask blocks of the hierarchy (u16 at +24).
uint32_t anmHierarchy_MaskBlockCount(const CorvelAnim::Hierarchy* h);
/// A pose in frame memory (32-byte head, then the arrays), first 16 mask bytes zeroed; null
/// when the memory is exhausted.
anmPoseBuffer* anmPoseBuffer_AllocFrame(anmFrameMemory* memory, const CorvelAnim::Hierarchy* h);

struct anmBlendCommandStack {
    int32_t top;
    int32_t capacity;
    anmBlendCommand** items;
    anmFrameMemory* memory;
    const void* logKey; // refusals are logged once per key (the animation set)
    bool refused;       // a push was refused since the flag was cleared

    int32_t Count() const { return top + 1; }
    anmBlendCommand* Top() const { return top >= 0 ? items[top] : nullptr; }

    // Leaves (top + 1); null when the stack is full or memory is out.
    anmBlendCommand* PushLoadPose(const CorvelAnim::ValidMask* masks, const uint8_t* joints,
                                  const uint8_t* floats);
    anmBlendCommand* PushSampleClip(const CorvelAnim::Clip* clip, float sampleTime);
    // Wrap the top entry; null on an empty stack.
    anmBlendCommand* PushStore(uint8_t* joints, uint8_t* floats, CorvelAnim::ValidMask* masks);
    anmBlendCommand* PushMirrorTables(const uint16_t* counts, const uint8_t* const* pairTables,
                                      const uint8_t* const* flagTables);
    /// Builds the flip tables of the matrix array's mirror description; null without one.
    anmBlendCommand* PushMirror(const anmMatrixArray* array);
    anmBlendCommand* PushUnaryCustom(anmUnaryCustomRoutine routine, void* user);
    // Fold the two top entries into one (top - 1); null with fewer than two.
    anmBlendCommand* PushBlend(int32_t mode, float factor);
    anmBlendCommand* PushBlendWithFactors(int32_t mode, float factor, const uint32_t* pairCounts,
                                          const uint8_t* const* pairLists);
    /// Only the listed channels move toward the second entry, by factor × their weight × mask
    /// weight; a plain interpolation by `factor` when the hierarchy has no mask blocks or no
    /// pair falls in a channel group.
    anmBlendCommand* PushMaskedBlend(float factor, float maskWeight, const CorvelAnim::Hierarchy* h,
                                     const CorvelAnim::BlendFactorEntry* jointPairs, uint32_t jointPairCount,
                                     const CorvelAnim::BlendFactorEntry* floatPairs, uint32_t floatPairCount);
    anmBlendCommand* PushBinaryCustom(anmBinaryCustomRoutine routine, void* user);

    /// Logs a refusal once per log key (and marks the stack refused).
    void Refuse(const char* what);

private:
    template <class C> C* NewCommand(uint16_t opcode);
    /// A leaf's record, or null (refused) when the stack is full.
    template <class C> C* NewLeaf(uint16_t opcode);
    bool Wraps() const;
    bool Folds() const;
};

/// An empty stack (16 entries) carved from `memory`; false when memory is out.
[[nodiscard]] bool anmBlendCommandStack_Init(anmBlendCommandStack* stack, anmFrameMemory* memory,
                                             const void* logKey);

/// Numbers the subtree's registers into the info bytes: a leaf 1, a unary command its
/// operand's, a binary one max(first, second + 1). 0 (info cleared) when an operand needs 0,
/// a class is unknown or the need passes 255.
uint32_t anmBlendCommand_CountRegisters(anmBlendCommand* command);

/// Logs `text` (with the key's address) once per key; keys past a small table are not logged.
void anmLogOnce(const void* key, const char* text);
