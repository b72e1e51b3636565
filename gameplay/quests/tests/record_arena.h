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
    /// A fuzz input's fix-up, as the package loader does it: every 8-byte word of the first
    /// `bytes` whose high half is 0x000A11CE becomes a pointer to the arena + its low half.
    void FixUpPointers(size_t bytes) {
        constexpr uint64_t kFixupTag = 0x000A11CE;
        for (size_t at = 0; at + 8 <= bytes && at + 8 <= size_; at += 8) {
            uint64_t word;
            std::memcpy(&word, base_ + at, 8);
            if (word >> 32 != kFixupTag) continue;
            const uintptr_t fixed = reinterpret_cast<uintptr_t>(base_) + (word & 0xFFFFFFFF);
            std::memcpy(base_ + at, &fixed, 8);
        }
    }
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
