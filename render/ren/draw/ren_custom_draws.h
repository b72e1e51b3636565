// The renderer's custom draw callbacks: systems that draw what no model or mesh client stands
// for (a chain's links) register a callback, which the draw-view job calls once a frame with the
// frame's draw context after the other submissions.
//
//   renCustomDraws_Add(&DrawMine, self);        // main thread
//   renCustomDrawContext context{frame, sink};
//   renCustomDraws_Run(&context);               // in the draw-view job
#pragma once

#include <cstdint>

class ChainLinkSink;

constexpr int32_t kRenCustomDrawCapacity = 16;

/// What a custom draw receives: the frame and the sinks it may draw into.
struct renCustomDrawContext {
    uint32_t frame;
    ChainLinkSink* chainLinks; // null: links are not drawn this frame
};

/// Called once a frame with the frame's `renCustomDrawContext`.
using renCustomDrawCallback = void (*)(void* renderContext, void* context);

/// Appends {callback, context}; false (logged) when the list is full or the callback is null. An
/// entry already listed stays once and answers true.
bool renCustomDraws_Add(renCustomDrawCallback callback, void* context);
/// Removes the entry; the last one takes its place. Nothing when it is not listed.
void renCustomDraws_Remove(renCustomDrawCallback callback, void* context);
/// Calls every entry in order with `renderContext`; the count called. An entry removed or added
/// while the frame runs is taken into account from the next frame on.
int32_t renCustomDraws_Run(renCustomDrawContext* renderContext);
int32_t renCustomDraws_Count();
void renCustomDraws_Clear();
