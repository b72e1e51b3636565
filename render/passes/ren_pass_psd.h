// The deformation pass (id 80, "psd", draw kind 13) and the point after which deformed vertices
// are complete (id 127). The frame's deformation records arrive as callback entries of the pass's
// view; a recording job hands each run of them to one renPSDBatch call, which resets every
// record's output to its base vertices and then dispatches the records' deformers interleaved
// (the first deformer of each record, then the second of each, ...), so consecutive dispatches
// write different buffers.
//
//   renSetViewCallbackRoutine(&renPSDBatch);          // once, at start-up
//   renPSDQueueRecord(record);                        // render jobs, per submitted record
#pragma once

#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/views/ren_passes.h"

#include <cstdint>

class renPSDPass final : public tb::Pass {
public:
    /// Takes the frame's GPU label for the deformation work.
    void BeginFrame(const renFrameView& view) override;
    void Execute(renPassContext&, renFrameView&, renPassSlot&) override {}
    void LoadShaders() override {}
    const char* ClassName() const override { return "renPSDPass"; }
};

class PassPsdSync final : public tb::Pass {
public:
    void Execute(renPassContext&, renFrameView&, renPassSlot&) override {}
    void LoadShaders() override {}
    const char* ClassName() const override { return "PassPsdSync"; }
};

/// The batch routine of the deformation records: each entry's user word is a renPSDDrawRecord.
void renPSDBatch(renPassContext& context, const tb::DrawList::Entry* first, uint32_t count);

struct renPSDDrawRecord;
/// A record SubmitDraw returned, as a callback entry of this frame's deformation view (the
/// renPSDBatch routine must be the view callback routine); false when the frame has no such view
/// or the draw list is full: its output is then not deformed this frame.
bool renPSDQueueRecord(renPSDDrawRecord* record);

/// The frame's deformation label: index | slot << 30 | bit 31 (0: none taken yet).
uint32_t renPSDFrameLabel();
