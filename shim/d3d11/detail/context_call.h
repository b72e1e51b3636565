// The entry of every context method: the one-thread check, the counter, the latch and the
// injected fault. Layer-internal.
#pragma once

#include "shim/d3d11/context.h"
#include "shim/d3d11/diagnostics.h"

namespace d3d11 {

class ContextCall {
public:
    ContextCall(ID3D11DeviceContext* context, Method method) : context_(context) {
        Enter(method);
        // A draw still running is finished first unless the call only binds (its tiles hold
        // what they read) or is a draw (which waits where it must).
        if (context->drawQueue_ != nullptr &&
            !(method >= Method::kVSSetConstantBuffers && method <= Method::kDrawIndexedInstanced))
            context->FinishDraws();
    }
    /// For calls that read or write resources `a` and `b` only: a draw still running is finished
    /// first when it uses one of them.
    ContextCall(ID3D11DeviceContext* context, Method method, const ID3D11Resource* a,
                const ID3D11Resource* b = nullptr)
        : context_(context) {
        Enter(method);
        context->FinishDrawsTouching(a, b);
    }
    ~ContextCall() { context_->inside_.fetch_sub(1, std::memory_order_acq_rel); }
    ContextCall(const ContextCall&) = delete;
    ContextCall& operator=(const ContextCall&) = delete;

    const detail::CallGate& Gate() const { return gate_; }

private:
    void Enter(Method method) {
        // The real device corrupts its state silently; this is the debug layer's complaint.
        if (context_->inside_.fetch_add(1, std::memory_order_acq_rel) != 0)
            ReportDebugMessage(MessageSeverity::kCorruption, method,
                               "two threads are inside the immediate context at the same time");
        gate_ = detail::EnterCall(method);
    }

    ID3D11DeviceContext* context_;
    detail::CallGate gate_;
};

/// Moves a binding: the new object gains an internal reference, the old one loses its own.
template <class T> bool Bind(T*& slot, T* value) {
    if (slot == value) return false;
    if (value != nullptr) value->AddInternalRef();
    T* old = slot;
    slot = value;
    if (old != nullptr) old->ReleaseInternalRef();
    return true;
}

/// Reports a call the real device drops; false for the caller's early return.
inline bool DropCall(Method method, const char* text) {
    ReportDebugMessage(MessageSeverity::kError, method, "%s; the call is dropped", text);
    return false;
}

inline uint64_t IdOf(const LayerObject* object) {
    return object != nullptr ? object->LayerId() : 0;
}

} // namespace d3d11
