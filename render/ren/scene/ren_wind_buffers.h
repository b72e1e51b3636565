// The leaves' GPU buffers of a set-up wind context: the type table, the entry array (written by
// the wind pass's upload when dirty), the extra records and the two state buffers, each a
// structured buffer of the graphics layer. Without a device none are made and the context's
// CPU arrays stand alone.
//
//   WindContext_CreateLeavesBuffers(context);   // at the end of the set-up
//   WindContext_BindLeavesBuffers(context);     // the wind pass, each frame
#pragma once

#include <cstdint>

struct DxBuffer;
namespace tb {
class WindContext;
}

enum eWindLeavesBuffer : int32_t {
    kWindLeavesTypes = 0,   // stride 64: the types and the extra all-zero record
    kWindLeavesEntries = 1, // stride 32
    kWindLeavesExtra = 2,   // stride 96
    kWindLeavesState0 = 3,  // stride 160, two of them
    kWindLeavesState1 = 4,
    kWindLeavesBufferCount = 5,
};

/// Makes the five buffers from the context's arrays (replacing earlier ones); false, with none
/// made, when there is no device, no entry or a buffer would not fit 32-bit sizes.
bool WindContext_CreateLeavesBuffers(tb::WindContext* context);
void WindContext_ReleaseLeavesBuffers(tb::WindContext* context);
/// The renderer's shutdown: every active wind context of the server lets its buffers go.
void WindServer_ReleaseLeavesBuffers();
/// One of the context's buffers; null when none were made.
const DxBuffer* WindContext_LeavesBuffer(const tb::WindContext* context, int32_t which);
/// Points the pass's four bindings at the types, the previous state, the current state and the
/// entries, by the state the server's swap left current.
void WindContext_BindLeavesBuffers(tb::WindContext* context);
