// The context's bindings: every Set method checks its slots, moves internal references and
// applies the input/output hazard rule; ClearState unbinds everything.
#include "shim/d3d11/context.h"

#include "shim/d3d11/detail/context_call.h"

#include <cstdio>
#include <cstring>

namespace d3d11 {
namespace {

// Tests a half-open slot range without ever forming start + count in the condition, since that sum
// can wrap. With limit 14, start 12 and count 3, limit - start is 2, so the range is refused;
// start 1 with count 0xFFFFFFFF is refused too, though the sum would wrap to 0. The test on start
// has to come first, or limit - start could itself wrap. start == limit passes only with count 0.
// Callers return on false, so a bad range changes no slot.
bool SlotsFit(Method method, UINT start, UINT count, UINT limit) {
    if (start <= limit && count <= limit - start) return true;
    ReportDebugMessage(MessageSeverity::kError, method,
                       "slots %u..%u beyond the %u the stage has; the call is dropped", start, start + count,
                       limit);
    return false;
}

// Picks one id for the call log. A null array or an index at or past count gives 0, so callers can
// ask for fixed positions such as 0 to 3 whatever count they were given.
template <class T> uint64_t FirstId(T* const* objects, UINT count, UINT index) {
    return objects != nullptr && index < count ? IdOf(objects[index]) : 0;
}

// Accepts three separate ranges of the enumeration: 0 to 5, 10 to 13 and 33 to 64. The gaps
// between them are refused. 0 is D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED, so an application may set the
// topology back to undefined.
bool ValidTopology(UINT topology) {
    return topology <= D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP ||
           (topology >= D3D11_PRIMITIVE_TOPOLOGY_LINELIST_ADJ &&
            topology <= D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ) ||
           (topology >= D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST &&
            topology <= D3D11_PRIMITIVE_TOPOLOGY_32_CONTROL_POINT_PATCHLIST);
}

} // namespace

// The annotation interface of the context: its references are the context's.
class ID3D11DeviceContext::AnnotationFacet final : public ID3DUserDefinedAnnotation {
public:
    // Stores the pointer without taking a reference. The context owns this facet, so a counted
    // reference back would be a cycle that keeps the context alive for good.
    explicit AnnotationFacet(ID3D11DeviceContext* context) : context_(context) {}
    ~AnnotationFacet() override = default;

    // Forwarded so that a query through the facet gives the same answers as one on the context, as
    // COM asks of interfaces that belong to one object.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        return context_->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return context_->AddRef(); }
    ULONG Release() override { return context_->Release(); }
    // The event name is ignored and no nesting depth is kept; the call only reaches the log. Like
    // EndEvent and SetMarker it uses EnterCall alone, without the ContextCall that the binding
    // methods open.
    INT BeginEvent(LPCWSTR) override {
        detail::EnterCall(Method::kBeginEvent);
        detail::LogCall(Method::kBeginEvent, context_->LayerId(), {});
        return -1; // no capture tool is attached
    }
    INT EndEvent() override {
        detail::EnterCall(Method::kEndEvent);
        detail::LogCall(Method::kEndEvent, context_->LayerId(), {});
        return -1;
    }
    void SetMarker(LPCWSTR) override {
        detail::EnterCall(Method::kSetMarker);
        detail::LogCall(Method::kSetMarker, context_->LayerId(), {});
    }
    // Agrees with the -1 from BeginEvent and EndEvent: an application that asks first learns that
    // nobody is listening. This query is not logged.
    BOOL GetStatus() override { return FALSE; }

private:
    // Not owned. It stays valid for the facet's whole life because the context's destructor
    // deletes the facet.
    ID3D11DeviceContext* context_;
};

// The facet receives this while the context is still being built, which works because its
// constructor only stores the pointer. It must not start calling into the context there.
ID3D11DeviceContext::ID3D11DeviceContext(ID3D11Device* device)
    : ID3D11DeviceChild(ObjectKind::kDeviceContext, device, false), annotation_(new AnnotationFacet(this)) {
    // The blend factor and sample mask have defaults other than zero. ClearState writes the same
    // two values, so a change here has to be made there as well.
    for (FLOAT& factor : state_.blendFactor) factor = 1.0f;
    state_.sampleMask = D3D11_DEFAULT_SAMPLE_MASK;
}

// Draw overlap is switched off while the bindings are still in place, and only then are they
// released. The facet goes last; an annotation pointer has no life of its own and ends with the
// context.
ID3D11DeviceContext::~ID3D11DeviceContext() {
    SetDrawOverlap(false);
    ReleaseAllBindings();
    delete annotation_;
}

// Looks up an interface pointer and takes no reference itself. The annotation interface is
// answered with the separate facet object, so its pointer differs from the context's; other ids go
// on to the base class.
void* ID3D11DeviceContext::FindInterface(REFIID riid) {
    if (riid == ID3D11DeviceContext::kIid) return this;
    if (riid == ID3DUserDefinedAnnotation::kIid) return annotation_;
    return ID3D11DeviceChild::FindInterface(riid);
}

// Adds a single id in front of the base lookup, so a query that fails here still finds the plain
// context, the annotation facet and whatever the device child offers.
void* ID3D11DeviceContext1::FindInterface(REFIID riid) {
    return riid == ID3D11DeviceContext1::kIid ? this : ID3D11DeviceContext::FindInterface(riid);
}

// Bindings hold internal references, so they can outlast the application's own. While the device
// still has external references nothing is dropped, because the application can fetch the
// immediate context again and expects its state to be there. deviceGone_ is tested first so that
// Device() is not used once the device has gone.
void ID3D11DeviceContext::OnLastExternalRelease() {
    // The device went first: nothing else would let go of the bound objects.
    if (!deviceGone_ && Device()->ExternalRefs() == 0) {
        DropDrawCopies();
        ReleaseAllBindings();
    }
}

void ID3D11DeviceContext::Describe(char* text, size_t capacity) const {
    std::snprintf(text, capacity, "ID3D11DeviceContext (immediate)");
}

// Empties every binding slot but leaves the plain values, such as strides, formats and counts, to
// ClearState; the destructor and OnLastExternalRelease need only the references gone. The casts
// give Bind a typed null, since a bare nullptr names no object type. A new kind of binding must be
// added here, or its reference survives all three callers.
void ID3D11DeviceContext::ReleaseAllBindings() {
    for (StageBindings& stage : state_.stages) {
        Bind(stage.shader, static_cast<ShaderObject*>(nullptr));
        for (auto& buffer : stage.constantBuffers) Bind(buffer, static_cast<ID3D11Buffer*>(nullptr));
        for (auto& view : stage.resources) Bind(view, static_cast<ID3D11ShaderResourceView*>(nullptr));
        for (auto& sampler : stage.samplers) Bind(sampler, static_cast<ID3D11SamplerState*>(nullptr));
    }
    // Compute and pixel unordered-access views live in separate tables, and both have to be
    // emptied.
    for (auto& view : state_.computeUavs) Bind(view, static_cast<ID3D11UnorderedAccessView*>(nullptr));
    for (auto& view : state_.pixelUavs) Bind(view, static_cast<ID3D11UnorderedAccessView*>(nullptr));
    for (auto& view : state_.renderTargets) Bind(view, static_cast<ID3D11RenderTargetView*>(nullptr));
    for (auto& buffer : state_.vertexBuffers) Bind(buffer, static_cast<ID3D11Buffer*>(nullptr));
    Bind(state_.depthStencilView, static_cast<ID3D11DepthStencilView*>(nullptr));
    Bind(state_.inputLayout, static_cast<ID3D11InputLayout*>(nullptr));
    Bind(state_.indexBuffer, static_cast<ID3D11Buffer*>(nullptr));
    Bind(state_.rasterizer, static_cast<ID3D11RasterizerState*>(nullptr));
    Bind(state_.blend, static_cast<ID3D11BlendState*>(nullptr));
    Bind(state_.depthStencil, static_cast<ID3D11DepthStencilState*>(nullptr));
    // Raised once without asking whether anything was bound, unlike most Set methods, which raise
    // it only on a change.
    ++stateVersion_;
}

void ID3D11DeviceContext::ClearState() {
    // Only bindings change: a draw still running holds what it reads.
    ContextCall call(this, Method::kClearState, nullptr);
    // This also raises stateVersion_, which covers the plain values reset below; they do not raise
    // it again.
    ReleaseAllBindings();
    std::memset(state_.strides, 0, sizeof(state_.strides));
    std::memset(state_.offsets, 0, sizeof(state_.offsets));
    state_.indexFormat = DXGI_FORMAT_UNKNOWN;
    state_.indexOffset = 0;
    state_.topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    // Only the counts are reset. The old viewport and scissor entries stay in their arrays and
    // mean nothing while the count is 0.
    state_.viewportCount = 0;
    state_.scissorCount = 0;
    for (FLOAT& factor : state_.blendFactor) factor = 1.0f;
    state_.sampleMask = D3D11_DEFAULT_SAMPLE_MASK;
    state_.stencilRef = 0;
    detail::LogCall(Method::kClearState, LayerId(), {});
}

// Touches no binding: beyond the log line, any effect comes from opening the ContextCall.
void ID3D11DeviceContext::Flush() {
    ContextCall call(this, Method::kFlush);
    detail::LogCall(Method::kFlush, LayerId(), {});
}

// Hazards -----------------------------------------------------------------------------------

bool ID3D11DeviceContext::OverlapsOutput(const ID3D11View* view) const {
    // Answers whether a view about to become a shader input shares memory with any current output.
    // Render targets, the depth view and both unordered-access tables count, whichever stage the
    // input is for: a buffer left in a compute slot also blocks a pixel shader input until that
    // slot is cleared.
    for (const ID3D11RenderTargetView* target : state_.renderTargets)
        if (target != nullptr && target->Overlaps(*view)) return true;
    const ID3D11DepthStencilView* depth = state_.depthStencilView;
    // A read-only depth view may be read by shaders at the same time; that is what it is for.
    if (depth != nullptr && (depth->Flags() & D3D11_DSV_READ_ONLY_DEPTH) == 0 && depth->Overlaps(*view))
        return true;
    for (const ID3D11UnorderedAccessView* uav : state_.computeUavs)
        if (uav != nullptr && uav->Overlaps(*view)) return true;
    for (const ID3D11UnorderedAccessView* uav : state_.pixelUavs)
        if (uav != nullptr && uav->Overlaps(*view)) return true;
    return false;
}

// The other half of the hazard rule. SetResources nulls an input that meets a bound output; this
// removes bound inputs that meet a new output. The output therefore wins in either order. Callers
// run it before they bind the output.
void ID3D11DeviceContext::UnbindInputsOverlapping(const ID3D11View* output, Method method) {
    for (UINT stage = 0; stage < kStageCount; ++stage) {
        for (UINT slot = 0; slot < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT; ++slot) {
            // A reference to the table entry, so that the Bind below empties the slot itself and
            // not a local copy.
            ID3D11ShaderResourceView*& view = state_.stages[stage].resources[slot];
            if (view == nullptr || !view->Overlaps(*output)) continue;
            // Mirrors the exception in OverlapsOutput: a read-only depth view may stay bound next
            // to the inputs that read it. Both places must agree, or the result would depend on
            // which was bound first. The cast runs only for slots that overlap.
            if (const auto* depth = dynamic_cast<const ID3D11DepthStencilView*>(output);
                depth != nullptr && (depth->Flags() & D3D11_DSV_READ_ONLY_DEPTH) != 0)
                continue;
            // Reported before the slot is emptied, because the message still reads the resource
            // through view.
            ReportDebugMessage(
                MessageSeverity::kWarning, method,
                "resource %llu bound as output is still a shader input; stage %u slot %u is unbound",
                static_cast<unsigned long long>(IdOf(view->Resource())), stage, slot);
            Bind(view, static_cast<ID3D11ShaderResourceView*>(nullptr));
        }
    }
}

// Per-stage bindings ------------------------------------------------------------------------

void ID3D11DeviceContext::SetConstantBuffers(ShaderStage stage, Method method, UINT start, UINT count,
                                             ID3D11Buffer* const* buffers) {
    // Opened before any check, as in the other Set methods, so a call that is then dropped has
    // still passed through ContextCall.
    ContextCall call(this, method);
    if (!SlotsFit(method, start, count, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT)) return;
    for (UINT i = 0; i < count; ++i) {
        // A null array is a request to clear the range: each slot from start to start + count - 1
        // is bound as null.
        ID3D11Buffer* buffer = buffers != nullptr ? buffers[i] : nullptr;
        // A buffer created without the constant-buffer flag costs only its own slot; the rest of
        // the call goes on. IASetIndexBuffer, in contrast, drops the whole call.
        if (buffer != nullptr && (buffer->Shape().bindFlags & D3D11_BIND_CONSTANT_BUFFER) == 0) {
            ReportDebugMessage(MessageSeverity::kError, method,
                               "slot %u: not a constant buffer; bound as null", start + i);
            buffer = nullptr;
        }
        // stateVersion_ moves only when Bind reports true, so setting the same buffer again does
        // not count as new state.
        if (Bind(state_.stages[stage].constantBuffers[start + i], buffer)) ++stateVersion_;
    }
    // The ids come from the caller's array, not from the slots, so a buffer refused above still
    // appears in the log under its own id.
    detail::LogCall(method, LayerId(),
                    {start, count, FirstId(buffers, count, 0), FirstId(buffers, count, 1)});
}

void ID3D11DeviceContext::SetResources(ShaderStage stage, Method method, UINT start, UINT count,
                                       ID3D11ShaderResourceView* const* views) {
    ContextCall call(this, method);
    if (!SlotsFit(method, start, count, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT)) return;
    for (UINT i = 0; i < count; ++i) {
        ID3D11ShaderResourceView* view = views != nullptr ? views[i] : nullptr;
        // The output is left alone and the input gives way. Slots are judged one by one, so the
        // other views in the same call are still bound.
        if (view != nullptr && OverlapsOutput(view)) {
            ReportDebugMessage(MessageSeverity::kWarning, method,
                               "slot %u: the resource is bound as output; the slot is set to null",
                               start + i);
            view = nullptr;
        }
        if (Bind(state_.stages[stage].resources[start + i], view)) ++stateVersion_;
    }
    // Up to four ids are logged; with count 2 the last two are 0.
    detail::LogCall(method, LayerId(),
                    {start, count, FirstId(views, count, 0), FirstId(views, count, 1),
                     FirstId(views, count, 2), FirstId(views, count, 3)});
}

void ID3D11DeviceContext::SetSamplers(ShaderStage stage, Method method, UINT start, UINT count,
                                      ID3D11SamplerState* const* samplers) {
    ContextCall call(this, method);
    if (!SlotsFit(method, start, count, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT)) return;
    // Samplers refer to no memory that could also be an output, so neither a hazard test nor a
    // flag check is needed here.
    for (UINT i = 0; i < count; ++i)
        if (Bind(state_.stages[stage].samplers[start + i], samplers != nullptr ? samplers[i] : nullptr))
            ++stateVersion_;
    detail::LogCall(method, LayerId(), {start, count, FirstId(samplers, count, 0)});
}

void ID3D11DeviceContext::SetShader(ShaderStage stage, Method method, ShaderObject* shader,
                                    UINT instanceCount) {
    ContextCall call(this, method);
    // The public methods pass on only the number of class instances, not the array. Any number but
    // 0 drops the call, and the stage keeps its previous shader.
    if (instanceCount != 0) {
        ReportDebugMessage(MessageSeverity::kError, method,
                           "class instances are not offered; the call is dropped");
        return;
    }
    if (Bind(state_.stages[stage].shader, shader)) ++stateVersion_;
    detail::LogCall(method, LayerId(), {IdOf(shader)});
}

// The per-stage methods from here on only pair a stage with its Method value. The stage selects
// the table that changes, the Method names the call in the log and in messages; a mismatched pair
// would bind to one stage and report another.
void ID3D11DeviceContext::VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    SetConstantBuffers(kStageVertex, Method::kVSSetConstantBuffers, start, count, buffers);
}
void ID3D11DeviceContext::PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    SetConstantBuffers(kStagePixel, Method::kPSSetConstantBuffers, start, count, buffers);
}
void ID3D11DeviceContext::GSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    SetConstantBuffers(kStageGeometry, Method::kGSSetConstantBuffers, start, count, buffers);
}
void ID3D11DeviceContext::CSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    SetConstantBuffers(kStageCompute, Method::kCSSetConstantBuffers, start, count, buffers);
}
void ID3D11DeviceContext::VSSetShaderResources(UINT start, UINT count,
                                               ID3D11ShaderResourceView* const* views) {
    SetResources(kStageVertex, Method::kVSSetShaderResources, start, count, views);
}
void ID3D11DeviceContext::PSSetShaderResources(UINT start, UINT count,
                                               ID3D11ShaderResourceView* const* views) {
    SetResources(kStagePixel, Method::kPSSetShaderResources, start, count, views);
}
void ID3D11DeviceContext::GSSetShaderResources(UINT start, UINT count,
                                               ID3D11ShaderResourceView* const* views) {
    SetResources(kStageGeometry, Method::kGSSetShaderResources, start, count, views);
}
void ID3D11DeviceContext::CSSetShaderResources(UINT start, UINT count,
                                               ID3D11ShaderResourceView* const* views) {
    SetResources(kStageCompute, Method::kCSSetShaderResources, start, count, views);
}
void ID3D11DeviceContext::VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    SetSamplers(kStageVertex, Method::kVSSetSamplers, start, count, samplers);
}
void ID3D11DeviceContext::PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    SetSamplers(kStagePixel, Method::kPSSetSamplers, start, count, samplers);
}
void ID3D11DeviceContext::GSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    SetSamplers(kStageGeometry, Method::kGSSetSamplers, start, count, samplers);
}
void ID3D11DeviceContext::CSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    SetSamplers(kStageCompute, Method::kCSSetSamplers, start, count, samplers);
}
// The typed shader pointer becomes a ShaderObject here, so this signature is what keeps a shader
// of another kind out of the vertex slot. The same holds for the three methods below.
void ID3D11DeviceContext::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*,
                                      UINT instances) {
    SetShader(kStageVertex, Method::kVSSetShader, shader, instances);
}
void ID3D11DeviceContext::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*,
                                      UINT instances) {
    SetShader(kStagePixel, Method::kPSSetShader, shader, instances);
}
void ID3D11DeviceContext::GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*,
                                      UINT instances) {
    SetShader(kStageGeometry, Method::kGSSetShader, shader, instances);
}
void ID3D11DeviceContext::CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const*,
                                      UINT instances) {
    SetShader(kStageCompute, Method::kCSSetShader, shader, instances);
}

// Unordered access and output merger -------------------------------------------------------

void ID3D11DeviceContext::SetUavs(ID3D11UnorderedAccessView** table, Method method, UINT start, UINT count,
                                  ID3D11UnorderedAccessView* const* views, const UINT* initialCounts) {
    // Shared by the compute and output-merger paths; table says which. It opens no ContextCall and
    // checks no range, so the caller must have done both before start + i is used as an index.
    for (UINT i = 0; i < count; ++i) {
        ID3D11UnorderedAccessView* view = views != nullptr ? views[i] : nullptr;
        if (view != nullptr) {
            UnbindInputsOverlapping(view, method);
            // 0xFFFFFFFF means keep the current counter, and a null array means that for all
            // views. Otherwise the counter is set even when the same view is already in the slot;
            // for an append buffer, passing 0 restarts it from empty.
            if (initialCounts != nullptr && initialCounts[i] != 0xFFFFFFFF && view->HasCounter())
                view->SetStructureCount(initialCounts[i]);
        }
        if (Bind(table[start + i], view)) ++stateVersion_;
    }
}

void ID3D11DeviceContext::CSSetUnorderedAccessViews(UINT start, UINT count,
                                                    ID3D11UnorderedAccessView* const* views,
                                                    const UINT* initialCounts) {
    const Method method = Method::kCSSetUnorderedAccessViews;
    ContextCall call(this, method);
    if (!SlotsFit(method, start, count, D3D11_1_UAV_SLOT_COUNT)) return;
    // Slots outside the given range keep their views, unlike in
    // OMSetRenderTargetsAndUnorderedAccessViews, where they are unbound.
    SetUavs(state_.computeUavs, method, start, count, views, initialCounts);
    detail::LogCall(method, LayerId(), {start, count, FirstId(views, count, 0), FirstId(views, count, 1)});
}

// Replaces the whole set of targets. The caller has already checked count and opened the
// ContextCall.
void ID3D11DeviceContext::SetTargets(Method method, UINT count, ID3D11RenderTargetView* const* views,
                                     ID3D11DepthStencilView* depth) {
    UINT width = 0;
    UINT height = 0;
    bool mismatch = false;
    // The first view with a layout fixes the expected size, and later ones are compared with it;
    // width and height both 0 stand for not yet known. A 1280x720 target followed by a 1024x1024
    // depth view sets mismatch. The size is that of the view's first mip, not of the whole
    // resource.
    auto extent = [&](const ID3D11View* view) {
        const SubresourceLayout* layout = view->Resource()->Layout(view->Range().firstMip);
        if (layout == nullptr) return;
        if (width == 0 && height == 0) {
            width = layout->width;
            height = layout->height;
        } else if (layout->width != width || layout->height != height) {
            mismatch = true;
        }
    };
    // Runs over all the slots, not just count of them: with count 1, slots 1 to 7 are bound as
    // null, so no target of an earlier pass stays behind.
    for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
        ID3D11RenderTargetView* view = i < count && views != nullptr ? views[i] : nullptr;
        if (view != nullptr) {
            UnbindInputsOverlapping(view, method);
            extent(view);
        }
        if (Bind(state_.renderTargets[i], view)) ++stateVersion_;
    }
    if (depth != nullptr) {
        UnbindInputsOverlapping(depth, method);
        extent(depth);
    }
    if (Bind(state_.depthStencilView, depth)) ++stateVersion_;
    // Only a message: targets of different sizes stay bound.
    if (mismatch) ReportDebugMessage(MessageSeverity::kError, method, "the bound targets differ in size");
}

void ID3D11DeviceContext::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                             ID3D11DepthStencilView* depth) {
    const Method method = Method::kOMSetRenderTargets;
    ContextCall call(this, method);
    if (!SlotsFit(method, 0, count, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT)) return;
    SetTargets(method, count, views, depth);
    detail::LogCall(method, LayerId(),
                    {count, FirstId(views, count, 0), FirstId(views, count, 1), IdOf(depth)});
}

void ID3D11DeviceContext::OMSetRenderTargetsAndUnorderedAccessViews(
    UINT rtvCount, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth, UINT uavStart,
    UINT uavCount, ID3D11UnorderedAccessView* const* uavs, const UINT* initialCounts) {
    const Method method = Method::kOMSetRenderTargetsAndUnorderedAccessViews;
    ContextCall call(this, method);
    // Either half of the call can be left as it is by a special count. These values are far above
    // any slot limit, so they must be recognised before SlotsFit sees them.
    const bool keepTargets = rtvCount == D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL;
    const bool keepUavs = uavCount == D3D11_KEEP_UNORDERED_ACCESS_VIEWS;
    // Every check comes before the first change, so a dropped call leaves targets and
    // unordered-access views as they were.
    if (!keepTargets && !SlotsFit(method, 0, rtvCount, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT)) return;
    if (!keepUavs) {
        if (!SlotsFit(method, uavStart, uavCount, D3D11_1_UAV_SLOT_COUNT)) return;
        // Becomes the highest occupied target slot plus one, not the number of targets. Targets
        // and unordered-access views share one numbering, so for {A, null, B} it is 3: uavStart 2
        // is refused and 3 is accepted. With keepTargets the targets already bound are the ones
        // that count.
        UINT boundTargets = 0;
        for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i)
            if ((keepTargets ? state_.renderTargets[i] : (i < rtvCount && views ? views[i] : nullptr)) !=
                nullptr)
                boundTargets = i + 1;
        if (uavStart < boundTargets) {
            ReportDebugMessage(MessageSeverity::kError, method,
                               "UAVStartSlot %u lies below the %u bound render targets; the call is dropped",
                               uavStart, boundTargets);
            return;
        }
    }
    if (!keepTargets) SetTargets(method, rtvCount, views, depth);
    if (!keepUavs) {
        // The output merger's unordered-access views are bound as one set: slots outside the
        // given range are unbound.
        for (UINT slot = 0; slot < D3D11_1_UAV_SLOT_COUNT; ++slot)
            if ((slot < uavStart || slot >= uavStart + uavCount) &&
                Bind(state_.pixelUavs[slot], static_cast<ID3D11UnorderedAccessView*>(nullptr)))
                ++stateVersion_;
        // Fills the given range after the slots around it have been emptied. uavStart + uavCount
        // cannot wrap in that loop, because SlotsFit has bounded both.
        SetUavs(state_.pixelUavs, method, uavStart, uavCount, uavs, initialCounts);
    }
    // The counts are logged as passed, so a half that was kept shows its special value.
    detail::LogCall(method, LayerId(),
                    {rtvCount, IdOf(depth), uavStart, uavCount, FirstId(uavs, uavCount, 0)});
}

void ID3D11DeviceContext::OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4],
                                          UINT sampleMask) {
    ContextCall call(this, Method::kOMSetBlendState);
    if (Bind(state_.blend, state)) ++stateVersion_;
    // A null blendFactor means 1 for each component. Each change counts separately, so one call
    // can raise stateVersion_ by up to six: the state object, four factors and the sample mask. A
    // NaN factor never equals the stored one and so counts as a change on every call.
    for (int i = 0; i < 4; ++i) {
        const FLOAT factor = blendFactor != nullptr ? blendFactor[i] : 1.0f;
        if (state_.blendFactor[i] != factor) ++stateVersion_;
        state_.blendFactor[i] = factor;
    }
    if (state_.sampleMask != sampleMask) ++stateVersion_;
    state_.sampleMask = sampleMask;
    detail::LogCall(Method::kOMSetBlendState, LayerId(), {IdOf(state), sampleMask});
}

void ID3D11DeviceContext::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) {
    ContextCall call(this, Method::kOMSetDepthStencilState);
    // Bind has to stay on the left of the ||. With the comparison first, a changed stencilRef
    // would short-circuit the test and the new state object would never be bound.
    if (Bind(state_.depthStencil, state) || state_.stencilRef != stencilRef) ++stateVersion_;
    state_.stencilRef = stencilRef;
    detail::LogCall(Method::kOMSetDepthStencilState, LayerId(), {IdOf(state), stencilRef});
}

// Input assembler and rasteriser -----------------------------------------------------------

void ID3D11DeviceContext::IASetInputLayout(ID3D11InputLayout* layout) {
    ContextCall call(this, Method::kIASetInputLayout);
    if (Bind(state_.inputLayout, layout)) ++stateVersion_;
    detail::LogCall(Method::kIASetInputLayout, LayerId(), {IdOf(layout)});
}

void ID3D11DeviceContext::IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                                             const UINT* strides, const UINT* offsets) {
    const Method method = Method::kIASetVertexBuffers;
    ContextCall call(this, method);
    if (!SlotsFit(method, start, count, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT)) return;
    // Strides and offsets may be null only when the buffer array is null too, which clears the
    // range, or when count is 0. The loop below relies on this when it indexes both arrays.
    if (buffers != nullptr && count > 0 && (strides == nullptr || offsets == nullptr)) {
        ReportDebugMessage(MessageSeverity::kError, method,
                           "buffers without strides or offsets; the call is dropped");
        return;
    }
    for (UINT i = 0; i < count; ++i) {
        ID3D11Buffer* buffer = buffers != nullptr ? buffers[i] : nullptr;
        if (buffer != nullptr && (buffer->Shape().bindFlags & D3D11_BIND_VERTEX_BUFFER) == 0) {
            ReportDebugMessage(MessageSeverity::kError, method, "slot %u: not a vertex buffer; bound as null",
                               start + i);
            buffer = nullptr;
        }
        const UINT slot = start + i;
        // A null array stores 0 for both values. A null or refused entry within a real array still
        // stores the stride and offset passed for it.
        const UINT stride = buffers != nullptr ? strides[i] : 0;
        const UINT offset = buffers != nullptr ? offsets[i] : 0;
        // Bind stands first so that it runs for every slot; the two comparisons must read the old
        // values before they are overwritten below. A slot counts as one change even if buffer,
        // stride and offset all differ.
        if (Bind(state_.vertexBuffers[slot], buffer) || state_.strides[slot] != stride ||
            state_.offsets[slot] != offset)
            ++stateVersion_;
        state_.strides[slot] = stride;
        state_.offsets[slot] = offset;
    }
    detail::LogCall(method, LayerId(),
                    {start, count, FirstId(buffers, count, 0), FirstId(buffers, count, 1)});
}

void ID3D11DeviceContext::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
    const Method method = Method::kIASetIndexBuffer;
    ContextCall call(this, method);
    // Format and flags matter only with a buffer. Unbinding with null is accepted with any format,
    // including DXGI_FORMAT_UNKNOWN, and that format is then stored.
    if (buffer != nullptr) {
        if (format != DXGI_FORMAT_R16_UINT && format != DXGI_FORMAT_R32_UINT) {
            ReportDebugMessage(MessageSeverity::kError, method, "index format %u; the call is dropped",
                               format);
            return;
        }
        // The call is dropped rather than bound as null, so the previous index buffer, format and
        // offset remain in use together.
        if ((buffer->Shape().bindFlags & D3D11_BIND_INDEX_BUFFER) == 0) {
            ReportDebugMessage(MessageSeverity::kError, method, "not an index buffer; the call is dropped");
            return;
        }
    }
    // Again Bind comes first, or a changed format or offset would keep the buffer from being
    // bound.
    if (Bind(state_.indexBuffer, buffer) || state_.indexFormat != format || state_.indexOffset != offset)
        ++stateVersion_;
    state_.indexFormat = format;
    state_.indexOffset = offset;
    detail::LogCall(method, LayerId(), {IdOf(buffer), format, offset});
}

void ID3D11DeviceContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
    const Method method = Method::kIASetPrimitiveTopology;
    ContextCall call(this, method);
    // A refused value leaves the previous topology in force.
    if (!ValidTopology(topology)) {
        ReportDebugMessage(MessageSeverity::kError, method, "topology %u; the call is dropped", topology);
        return;
    }
    if (state_.topology != topology) ++stateVersion_;
    state_.topology = topology;
    detail::LogCall(method, LayerId(), {topology});
}

void ID3D11DeviceContext::RSSetState(ID3D11RasterizerState* state) {
    ContextCall call(this, Method::kRSSetState);
    if (Bind(state_.rasterizer, state)) ++stateVersion_;
    detail::LogCall(Method::kRSSetState, LayerId(), {IdOf(state)});
}

void ID3D11DeviceContext::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
    const Method method = Method::kRSSetViewports;
    ContextCall call(this, method);
    if (!SlotsFit(method, 0, count, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE)) return;
    // Returns without a message or a log line; the viewports already set stay.
    if (count > 0 && viewports == nullptr) return;
    // All viewports are checked before any is copied, so one bad entry cannot leave a half-updated
    // set.
    for (UINT i = 0; i < count; ++i) {
        const D3D11_VIEWPORT& viewport = viewports[i];
        // Written as the negation of what must hold, so that NaN is refused as well: any
        // comparison with NaN is false. Testing for Width < 0 instead would let it through. A
        // MinDepth of 0.5 with a MaxDepth of 0.25 fails the last condition. The top-left corner is
        // not checked.
        if (!(viewport.Width >= 0.0f && viewport.Height >= 0.0f && viewport.MinDepth >= 0.0f &&
              viewport.MaxDepth <= 1.0f && viewport.MinDepth <= viewport.MaxDepth)) {
            ReportDebugMessage(MessageSeverity::kError, method,
                               "viewport %u is malformed; the call is dropped", i);
            return;
        }
    }
    // With count 0 the pointer may be null, which memcpy must not be given even for zero bytes.
    // Entries past count keep old data, and viewportCount marks where the valid ones end.
    if (count > 0) std::memcpy(state_.viewports, viewports, sizeof(D3D11_VIEWPORT) * count);
    state_.viewportCount = count;
    // Raised on each accepted call, even if the viewports are the same as before; they are not
    // compared.
    ++stateVersion_;
    detail::LogCall(method, LayerId(), {count});
}

void ID3D11DeviceContext::RSSetScissorRects(UINT count, const D3D11_RECT* rects) {
    const Method method = Method::kRSSetScissorRects;
    ContextCall call(this, method);
    if (!SlotsFit(method, 0, count, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE)) return;
    if (count > 0 && rects == nullptr) return;
    // Rectangles are copied as given, with no check of their edges. Count 0 skips the copy and
    // leaves no scissor rectangle set.
    if (count > 0) std::memcpy(state_.scissors, rects, sizeof(D3D11_RECT) * count);
    state_.scissorCount = count;
    ++stateVersion_;
    detail::LogCall(method, LayerId(), {count});
}

} // namespace d3d11
