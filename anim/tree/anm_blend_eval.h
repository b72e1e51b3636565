// The blend-command interpreter: runs a collected command tree (anim/tree/anm_blend_command.h)
// for every segment of a hierarchy and every channel group of the segment, into the runtime's
// pose slots as numbered registers; fills what no command defined from the default pose; hands
// register 0 to the segment's hierarchy stage with the output callbacks. It keeps nothing: its
// work area, registers and segment buffers are frame memory of the calling thread, given back
// on every return. Also the process-wide "CorvelAnimWorkBuffer" heap for clip evaluation
// outside the tree, and the two custom routines collection installs (root motion, skeleton
// write). Reentrant per thread; the heap takes its own lock.
//
//   anmEvaluationContext context{root, jointWords, floatValues, 1, &callback};
//   uint32_t status = 0;
//   anmBlendTree_Evaluate(&status, &context, hierarchy);
#pragma once

#include "anim/runtime/segment.h"
#include "anim/tree/anm_blend_command.h"

#include <cstdint>

struct HeapZone;

// Statuses the interpreter raises.
constexpr uint32_t kAnmStatusSizeMismatch = 0xC00A0002u; // an output's size does not match the hierarchy
constexpr uint32_t kAnmStatusRegisters = 0xC00A0003u;    // more registers than allocated, or none
constexpr uint32_t kAnmStatusOpcode = 0xC00A0004u;       // unknown opcode
constexpr uint32_t kAnmStatusOutsideSkeleton = 0x800A0003u;

/// A callback of an evaluation: kind 0 runs before each segment's hierarchy stage, any other
/// kind is a hook of that stage (anim/runtime/segment.h: 4 at its end).
struct anmEvaluationCallback {
    uint32_t kind;
    CorvelAnim::SegmentHookCallback routine;
    void* user;
};

struct anmEvaluationContext {
    anmBlendCommand* root;
    uint8_t* firstOutput;  // the segments' copy-in input
    uint8_t* secondOutput; // their copy-out output
    int32_t callbackCount;
    anmEvaluationCallback* callbacks;
};

/// The work area of one run: the runtime's work buffer and its record area.
constexpr uint64_t kAnmEvaluationWorkBytes = 0x20000 + 4096;

/// Whole evaluation; 0 unless a fatal status stopped it (the frame offset is restored on every
/// path). Needs a frame stack on the calling thread (0xC00A0002 without one).
uint32_t anmBlendTree_Evaluate(uint32_t* status, const anmEvaluationContext* context,
                               const CorvelAnim::Hierarchy* hierarchy);
/// One segment: its groups, the output checks, the kind-0 callbacks and the hierarchy stage.
uint32_t anmBlendTree_EvaluateSegment(uint32_t* status, CorvelAnim::SegmentContext* segment,
                                      const anmEvaluationContext* context);
/// One channel group into register 0, handed to the segment; the first non-fatal status.
uint32_t anmBlendTree_EvaluateGroup(uint32_t* status, CorvelAnim::SegmentContext* segment,
                                    const anmBlendCommand* root, uint32_t groupIndex);
/// Interprets `command` into register `d`.
uint32_t anmBlendTree_EvaluateCommand(uint32_t* status, anmGroupRegisters* group, uint32_t d,
                                      const anmBlendCommand* command);
uint32_t anmBlendTree_CallUnaryCustom(uint32_t* status, anmGroupRegisters* group, uint32_t d,
                                      anmUnaryCustomRoutine routine, void* user);
uint32_t anmBlendTree_CallBinaryCustom(uint32_t* status, anmGroupRegisters* group, uint32_t first,
                                       uint32_t second, uint32_t destination, anmBinaryCustomRoutine routine,
                                       void* user);

/// The root-motion delta of a sample pair (user data: an anmRootMotionRecord): the zero
/// joint's current sample against its previous one, into the destination.
void anmRootMotion_Callback(uint32_t* status, CorvelAnim::WorkBuffer* workBuffer, uint8_t* base,
                            anmGroupRegisters* group, const anmRegisterView* current,
                            const anmRegisterView* previous, const anmRegisterView* destination, void* user);

// The shared work-buffer heap: the "CorvelAnimWorkBuffer" zone the gameplay start-up makes.
/// Finds the zone by its name and publishes it; null when it was not made.
HeapZone* CorvelAnimWorkBuffer_Init();
/// Blocks of the heap (alignment 8, or the one given); null before Init or when it is full.
void* CorvelAnimWorkBuffer_Alloc(uint32_t size);
void* CorvelAnimWorkBuffer_AllocAligned(uint32_t size, uint32_t alignment);
void CorvelAnimWorkBuffer_Free(void* block);
/// Forgets the zone (its owner destroys it).
void CorvelAnimWorkBuffer_Shutdown();
