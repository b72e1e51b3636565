// Package records laid out in one aligned block with real, already fixed-up pointers, as the
// package loader leaves them; its view is the "package" the readers check against. Tests and
// fuzz targets.
#pragma once

#include "core/memory/heap_zone.h"
#include "core/text/string_hash.h"
#include "resources/wad_data_view.h"
#include "testsupport/small_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace questtest {

class RecordArena {
public:
    explicit RecordArena(size_t bytes = 64 << 10)
        : base_(static_cast<uint8_t*>(std::aligned_alloc(16, (bytes + 15) & ~size_t(15)))), size_(bytes) {
        std::memset(base_, 0, bytes);
    }
    ~RecordArena() { std::free(base_); }
    RecordArena(const RecordArena&) = delete;
    RecordArena& operator=(const RecordArena&) = delete;

    /// `count` zeroed Ts (never null: a fixture that runs out is a test bug).
    template <class T> T* New(uint32_t count = 1) {
        used_ = (used_ + 15) & ~size_t(15);
        if (used_ + sizeof(T) * count > size_) std::abort();
        T* at = reinterpret_cast<T*>(base_ + used_);
        used_ += sizeof(T) * count;
        return at;
    }
    const char* Text(const char* text) {
        char* at = New<char>(uint32_t(std::strlen(text) + 1));
        std::memcpy(at, text, std::strlen(text) + 1);
        return at;
    }
    template <class T> void Fill(dc::Array<T>& array, std::initializer_list<T> values) {
        T* at = New<T>(uint32_t(values.size()));
        uint32_t i = 0;
        for (const T& value : values) at[i++] = value;
        array.Set(at, uint32_t(values.size()));
    }
    uint8_t* Raw(size_t bytes) { return New<uint8_t>(uint32_t(bytes)); }
    WadDataView View() const { return {base_, base_ + size_}; }
    uint8_t* Base() const { return base_; }
    size_t Used() const { return used_; }
    size_t Size() const { return size_; }

private:
    uint8_t* base_;
    size_t size_;
    size_t used_ = 0;
};

/// One heap zone for the process, over the small memory configuration (zones need the memory
/// system's tags). What the readers take from it they give back in their Release.
inline HeapZone* SharedHeap() {
    static HeapZone* zone = [] {
        testsupport::StartSmallMemory();
        constexpr uint32_t kBytes = 16 << 20;
        return Mem_CreateHeap(std::aligned_alloc(4096, kBytes), kBytes, "QuestTestHeap", nullptr);
    }();
    return zone;
}

inline uint64_t Id(const char* name) {
    return StringHash64NoCase(name);
}

} // namespace questtest
