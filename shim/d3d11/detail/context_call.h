// The entry of every context method: the one-thread check, the counter, the latch and the
// injected fault. Layer-internal.
#pragma once

#include "shim/d3d11/context.h"
#include "shim/d3d11/diagnostics.h"

namespace d3d11 {

class ContextCall {
public:
    ContextCall(ID3D11DeviceContext* context, Method method) : context_(context) {
        // The real device corrupts its state silently; this is the debug layer's complaint.
        if (context->inside_.fetch_add(1, std::memory_order_acq_rel) != 0)
            ReportDebugMessage(MessageSeverity::kCorruption, method,
                               "two threads are inside the immediate context at the same time");
        gate_ = detail::EnterCall(method);
    }
    ~ContextCall() { context_->inside_.fetch_sub(1, std::memory_order_acq_rel); }
    ContextCall(const ContextCall&) = delete;
    ContextCall& operator=(const ContextCall&) = delete;

    const detail::CallGate& Gate() const { return gate_; }

private:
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
