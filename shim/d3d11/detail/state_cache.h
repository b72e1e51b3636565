// The device's one-object-per-description rule for blend, rasteriser, depth-stencil and sampler
// states. Layer-internal.
#pragma once

#include "shim/d3d11/pipeline_objects.h"

#include <map>
#include <mutex>
#include <string>

namespace d3d11 {

class DeviceStateCache {
public:
    /// Live state objects of one kind a device holds at most (D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS).
    static constexpr size_t kLimit = 4096;

    /// The live object for the description key, with a reference added; else a new one from
    /// `make`. D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS past the limit.
    template <class State, class Make>
    HRESULT Get(ObjectKind kind, const std::string& key, State** out, Make make) {
        std::lock_guard guard(lock_);
        auto found = entries_.find({kind, key});
        if (found != entries_.end() && found->second->TryAddRef()) {
            *out = static_cast<State*>(found->second);
            return S_OK;
        }
        if (counts_[static_cast<size_t>(kind)] >= kLimit) return D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS;
        State* made = make();
        entries_[{kind, key}] = made;
        keys_[made] = {kind, key};
        ++counts_[static_cast<size_t>(kind)];
        *out = made;
        return S_OK;
    }

    /// A dying state object leaves the cache (unless a newer object took its key already).
    void Forget(const StateObject* object) {
        std::lock_guard guard(lock_);
        auto key = keys_.find(object);
        if (key == keys_.end()) return;
        auto entry = entries_.find(key->second);
        if (entry != entries_.end() && entry->second == object) entries_.erase(entry);
        --counts_[static_cast<size_t>(key->second.first)];
        keys_.erase(key);
    }

private:
    std::mutex lock_;
    std::map<std::pair<ObjectKind, std::string>, StateObject*> entries_;
    std::map<const StateObject*, std::pair<ObjectKind, std::string>> keys_;
    size_t counts_[static_cast<size_t>(ObjectKind::kCount)] = {};
};

} // namespace d3d11
