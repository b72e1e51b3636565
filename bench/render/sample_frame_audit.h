// The frame's write audit (WYRM_SAMPLE_FRAME_AUDIT=1): every clear, copy and update of a frame
// in order, with its target, the draws around it, and what first reads what it wrote, in this
// frame, the next one or its present, or what overwrites it first. Printed to standard error by
// the capture's child; nothing runs without the variable.
#pragma once

#include "render/dx11/dx_render_target.h"
#include "render/ren/views/ren_targets.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/pipeline_objects.h"
#include "shim/d3d11/raster.h"
#include "shim/d3d11/resources.h"
#include "shim/d3d11/swap_chain_capture.h"
#include "shim/d3d11/work_profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace benchaudit {

// A non-null destination marks a clear, copy or update; draws, dispatches and presents leave it
// null, and Print tells them apart by that. The resource pointers are not owned, and Print reads
// their shapes, so the resources must still exist when it runs.
struct Event {
    d3d11::Method method;
    int frame;
    uint32_t program; // draws and dispatches
    bool whole;       // a whole-draw program of the renderer's (it may write its targets in full)
    const d3d11::ID3D11Resource* destination = nullptr; // writes
    const d3d11::ID3D11Resource* source = nullptr;
    // What a draw or dispatch may touch, with duplicates possible. A clear, copy or update records
    // its target in destination and leaves writes empty.
    std::vector<const d3d11::ID3D11Resource*> reads, writes;
};

struct Audit {
    std::vector<Event> events;
    // Stepped by OnPresent, so recording starts on a frame boundary. It keeps counting past 2,
    // which is why the guards test a range.
    int frame = -1; // -1 waiting for a present, then 0 and 1 recording, 2 done
};

inline void Add(std::vector<const d3d11::ID3D11Resource*>& set, const d3d11::ID3D11View* view) {
    if (view != nullptr && view->Resource() != nullptr) set.push_back(view->Resource());
}

// Called with write set for clears, copies and updates, with draw set for draws, and with neither
// for dispatches. The user pointer must be the Audit that OnPresent also gets, as the two share
// its frame counter.
inline void Observe(d3d11::ID3D11DeviceContext& context, d3d11::Method method, const d3d11::DrawArgs* draw,
                    const d3d11::WriteArgs* write, void* user) {
    auto& a = *static_cast<Audit*>(user);
    if (a.frame < 0 || a.frame > 1) return;
    Event e{method, a.frame, 0, false};
    // These calls name their resources themselves, so the bound pipeline state is not consulted. A
    // copy also counts as a read of its source, which lets an earlier write to that source be
    // reported as used.
    if (write != nullptr) {
        e.destination = write->destination;
        e.source = write->source;
        if (e.source != nullptr) e.reads.push_back(e.source);
        a.events.push_back(std::move(e));
        return;
    }
    const d3d11::PipelineState& state = context.State();
    const bool compute = draw == nullptr;
    const d3d11::ShaderObject* shader =
        state.stages[compute ? d3d11::kStageCompute : d3d11::kStagePixel].shader;
    e.program = shader != nullptr ? shader->Program().cpuProgram : 0u;
    // A draw without a pixel program, such as a depth-only one, is named after its vertex program
    // instead. The whole flag below still looks at the pixel or compute shader alone.
    if (e.program == 0 && !compute && state.stages[d3d11::kStageVertex].shader != nullptr)
        e.program = state.stages[d3d11::kStageVertex].shader->Program().cpuProgram;
    e.whole = shader != nullptr && shader->Program().cpuProgram != 0 &&
              d3d11::FindCpuProgram(shader->Program().cpuProgram) != nullptr;
    // Whatever is bound to a stage that has a shader counts as read; whether the shader really
    // uses it is not checked. A reported read therefore means it could have been read.
    for (const d3d11::StageBindings& stage : state.stages) {
        if (stage.shader == nullptr) continue;
        for (const d3d11::ID3D11ShaderResourceView* view : stage.resources) Add(e.reads, view);
        for (const d3d11::ID3D11Buffer* buffer : stage.constantBuffers)
            if (buffer != nullptr) e.reads.push_back(buffer);
    }
    for (const d3d11::ID3D11UnorderedAccessView* view : compute ? state.computeUavs : state.pixelUavs) {
        Add(e.reads, view); // read and written: counted as read
        Add(e.writes, view);
    }
    if (!compute) {
        for (const d3d11::ID3D11Buffer* buffer : state.vertexBuffers)
            if (buffer != nullptr) e.reads.push_back(buffer);
        if (state.indexBuffer != nullptr) e.reads.push_back(state.indexBuffer);
        // Blending needs the old colour, so it makes the targets read as well as written. No blend
        // state means D3D11's default, blending off; the flag of slot 0 is applied to every bound
        // target.
        const bool blends = state.blend != nullptr && state.blend->Desc().RenderTarget[0].BlendEnable;
        for (const d3d11::ID3D11RenderTargetView* view : state.renderTargets) {
            if (blends) Add(e.reads, view);
            Add(e.writes, view);
        }
        if (state.depthStencilView != nullptr) {
            // No depth-stencil state means D3D11's default, depth test and depth writes on, so
            // null counts as both reading and writing.
            const bool tests = state.depthStencil == nullptr || state.depthStencil->Desc().DepthEnable ||
                               state.depthStencil->Desc().StencilEnable;
            // Depth is written only with the test enabled and a non-zero mask. Enabled stencil
            // counts as a write whatever its masks say.
            const bool writes =
                state.depthStencil == nullptr ||
                (state.depthStencil->Desc().DepthEnable && state.depthStencil->Desc().DepthWriteMask != 0) ||
                state.depthStencil->Desc().StencilEnable;
            if (tests) Add(e.reads, state.depthStencilView);
            if (writes) Add(e.writes, state.depthStencilView);
        }
    }
    a.events.push_back(std::move(e));
}

// The first present only moves the counter from -1 to 0. The second is recorded as the end of
// frame 0 and the third as the end of frame 1, after which nothing more is added. The event goes
// in before the step so that a present belongs to the frame it closes.
inline void OnPresent(const d3d11::PresentedFrame& frame, void* user) {
    auto& a = *static_cast<Audit*>(user);
    if (a.frame >= 0 && a.frame <= 1) {
        Event e{d3d11::Method::kPresent, a.frame, 0, false};
        e.reads.push_back(frame.buffer);
        a.events.push_back(std::move(e));
    }
    ++a.frame;
}

// Looks for a renderer target whose texture is this resource and otherwise describes the resource
// by address and shape. The address keeps resources of equal shape apart. Null gives "-", as for
// the source of a clear.
inline std::string NameOf(const d3d11::ID3D11Resource* r) {
    if (r == nullptr) return "-";
    char text[160];
    for (int32_t id = 0; id < 86; ++id) {
        // Ids between the table's end and the first ping-pong target are skipped; only ids below
        // the table's count may be looked up by row for a name.
        if (id >= kRenTargetCount && id < kRenFirstPingPong) continue;
        const DxRenderTarget* t = renGetTargetDescriptor(id, false);
        if (t == nullptr || t->texture == nullptr ||
            static_cast<const d3d11::ID3D11Resource*>(t->texture) != r)
            continue;
        const char* name = id < kRenTargetCount ? renTargetTableRow(id).name : "ping-pong";
        std::snprintf(text, sizeof text, "target %d %s %ux%u f%u", id, name, r->Shape().width,
                      r->Shape().height, static_cast<unsigned>(r->Shape().format));
        return text;
    }
    const d3d11::ResourceShape& s = r->Shape();
    // For a buffer the width is its size in bytes.
    if (s.dimension == d3d11::D3D11_RESOURCE_DIMENSION_BUFFER)
        std::snprintf(text, sizeof text, "buffer %p %u B bind 0x%x", static_cast<const void*>(r), s.width,
                      s.bindFlags);
    else
        std::snprintf(text, sizeof text, "texture %p %ux%u f%u bind 0x%x", static_cast<const void*>(r),
                      s.width, s.height, static_cast<unsigned>(s.format), s.bindFlags);
    return text;
}

// Both dispatch kinds share one name, and any method not listed is reported as a draw.
inline const char* CallName(d3d11::Method method) {
    switch (method) {
    case d3d11::Method::kUpdateSubresource:
        return "UpdateSubresource";
    case d3d11::Method::kCopyResource:
        return "CopyResource";
    case d3d11::Method::kCopySubresourceRegion:
        return "CopySubresourceRegion";
    case d3d11::Method::kClearRenderTargetView:
        return "ClearRenderTargetView";
    case d3d11::Method::kClearDepthStencilView:
        return "ClearDepthStencilView";
    case d3d11::Method::kClearUnorderedAccessViewUint:
        return "ClearUnorderedAccessViewUint";
    case d3d11::Method::kClearUnorderedAccessViewFloat:
        return "ClearUnorderedAccessViewFloat";
    case d3d11::Method::kDispatch:
    case d3d11::Method::kDispatchIndirect:
        return "dispatch";
    case d3d11::Method::kPresent:
        return "present";
    default:
        return "draw";
    }
}

// The number is the event's position in the recording, so a label in one line can be matched with
// the same label in another. A copy reads like "#12 f0 CopyResource"; a draw or dispatch adds its
// program name, or "-" when it has none.
inline std::string Label(const Event& e, size_t index) {
    char text[160];
    char program[80] = "-";
    if (e.program != 0) d3d11::WorkKeyName(e.program, program, sizeof program);
    // A present has no destination either, so it needs its own test to be printed without a
    // program.
    if (e.destination != nullptr || e.method == d3d11::Method::kPresent)
        std::snprintf(text, sizeof text, "#%zu f%d %s", index, e.frame, CallName(e.method));
    else
        std::snprintf(text, sizeof text, "#%zu f%d %s %s%s", index, e.frame, CallName(e.method), program,
                      e.whole ? " (whole)" : "");
    return text;
}

inline bool Has(const std::vector<const d3d11::ID3D11Resource*>& set, const d3d11::ID3D11Resource* r) {
    for (const d3d11::ID3D11Resource* x : set)
        if (x == r) return true;
    return false;
}

/// Prints the audit of frame 0's writes (targets and buffers the renderer clears or copies; the
/// constant and vertex buffer updates are counted, not listed).
inline void Print(const Audit& a) {
    size_t updates = 0;
    for (size_t i = 0; i < a.events.size(); ++i) {
        const Event& w = a.events[i];
        // Frame 1 is recorded just to find later readers and overwriters; its own writes are not
        // reported.
        if (w.frame != 0 || w.destination == nullptr) continue;
        const d3d11::ResourceShape& shape = w.destination->Shape();
        // The test is on bind flags, so an update to a texture that cannot be a render target,
        // depth target or unordered-access target is counted here too.
        if (w.method == d3d11::Method::kUpdateSubresource &&
            (shape.bindFlags & (d3d11::D3D11_BIND_RENDER_TARGET | d3d11::D3D11_BIND_DEPTH_STENCIL |
                                d3d11::D3D11_BIND_UNORDERED_ACCESS)) == 0) {
            ++updates;
            continue;
        }
        std::string before = "-", after = "-";
        // Walks from i - 1 down to 0; testing before the decrement keeps the unsigned index from
        // wrapping, and for i = 0 the body does not run.
        for (size_t j = i; j-- > 0;)
            if (a.events[j].destination == nullptr) {
                before = Label(a.events[j], j);
                break;
            }
        for (size_t j = i + 1; j < a.events.size(); ++j)
            if (a.events[j].destination == nullptr) {
                after = Label(a.events[j], j);
                break;
            }
        std::string verdict = "not read in this frame or the next";
        std::string over;
        for (size_t j = i + 1; j < a.events.size(); ++j) {
            const Event& e = a.events[j];
            // Reads are tested before overwrites, so an event that does both, such as a blended
            // draw, counts as a reader.
            if (Has(e.reads, w.destination)) {
                verdict = "read by " + Label(e, j);
                break;
            }
            // Only a clear or a CopyResource to the same target ends the search as an overwrite.
            // Updates and region copies may cover just a part, and draws have no destination, so
            // those are noted in over and the search goes on.
            const bool full = e.destination == w.destination &&
                              e.method != d3d11::Method::kUpdateSubresource &&
                              e.method != d3d11::Method::kCopySubresourceRegion;
            if (full) {
                verdict = "overwritten unread by " + Label(e, j);
                break;
            }
            // Keeps the first such writer. If a clear is followed by an unblended draw #4 into the
            // target and a draw #5 that samples it, the verdict is read by #5, first written over
            // by #4.
            if (over.empty() && (e.destination == w.destination || Has(e.writes, w.destination)))
                over = Label(e, j);
        }
        // The columns speak from the write's side: "after" shows the last draw, dispatch or
        // present preceding it, and "before" the next one following it.
        std::fprintf(stderr, "audit: %s | %s | from %s | after %s | before %s | %s%s%s\n",
                     Label(w, i).c_str(), NameOf(w.destination).c_str(), NameOf(w.source).c_str(),
                     before.c_str(), after.c_str(), verdict.c_str(),
                     over.empty() ? "" : " | first written over by ", over.c_str());
    }
    // With "draws", each draw's and dispatch's written targets too: what reads each first, and
    // what writes it first after (whether that covers every texel is the pass's to say).
    const char* mode = std::getenv("WYRM_SAMPLE_FRAME_AUDIT");
    // The null test has to come first, as strcmp may not be given a null pointer. Any value other
    // than exactly "draws" skips the whole loop.
    for (size_t i = 0; mode != nullptr && std::strcmp(mode, "draws") == 0 && i < a.events.size(); ++i) {
        const Event& d = a.events[i];
        if (d.frame != 0 || d.destination != nullptr || d.method == d3d11::Method::kPresent) continue;
        for (const d3d11::ID3D11Resource* r : d.writes) {
            if (r->Shape().dimension == d3d11::D3D11_RESOURCE_DIMENSION_BUFFER) continue;
            std::string read = "not read in this frame or the next", over = "-";
            for (size_t j = i + 1; j < a.events.size(); ++j) {
                const Event& e = a.events[j];
                // Stops at the first reader before looking at its writes, so over can only name an
                // event that came earlier than that read.
                if (Has(e.reads, r)) {
                    read = Label(e, j);
                    break;
                }
                if (over == "-" && (e.destination == r || Has(e.writes, r))) over = Label(e, j);
            }
            std::fprintf(stderr, "audit-draw: %s | %s | read first by %s | written before that by %s\n",
                         Label(d, i).c_str(), NameOf(r).c_str(), read.c_str(), over.c_str());
        }
    }
    size_t draws = 0;
    for (const Event& e : a.events) draws += e.frame == 0 && e.destination == nullptr ? 1 : 0;
    std::fprintf(stderr, "audit: frame 0: %zu draws and dispatches, %zu buffer updates not listed\n", draws,
                 updates);
}

} // namespace benchaudit
