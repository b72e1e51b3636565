// A bounds view over the data block of a loaded package: records are read in place, so every
// pointer, array and text taken from them is checked to lie inside the block before use.
// Any thread.
#pragma once

#include "framework/schema/storage.h"

#include <cstdint>

/// The data block a table lies in.
struct WadDataView {
    const uint8_t* begin;
    const uint8_t* end;

    bool Holds(const void* address, uint64_t bytes) const;
    /// The text at `address` when it and its NUL lie in the block, else null.
    const char* Text(const void* address) const;
    /// `address` as a T when the whole T lies in the block at T's alignment, else null.
    template <class T> const T* Record(const void* address) const {
        if (reinterpret_cast<uintptr_t>(address) % alignof(T) != 0 || !Holds(address, sizeof(T)))
            return nullptr;
        return static_cast<const T*>(address);
    }
    /// The elements of an array when all of them lie in the block, aligned; else null and 0.
    template <class T> const T* Elements(const dc::Array<T>& array, uint32_t* count) const {
        *count = 0;
        const T* data = array.Data();
        if (array.Count() == 0 || reinterpret_cast<uintptr_t>(data) % alignof(T) != 0 ||
            !Holds(data, uint64_t(array.Count()) * sizeof(T)))
            return nullptr;
        *count = array.Count();
        return data;
    }
};

/// The entry of `key` (its payload first) in a package map whose 12-byte {entries, count} header
/// lies at `map`, when the header and every entry lie in the view; null when absent.
const void* WadDataView_FindMapEntry(const WadDataView& view, const void* map, uint64_t key);
/// The pointer stored as that entry's payload, or null.
const void* WadDataView_FindMapPointer(const WadDataView& view, const void* map, uint64_t key);

struct WadPackage;
/// The data block of a package.
WadDataView WadDataView_Of(const WadPackage* package);
/// The data block of the loaded package (any wad) that holds the address; empty when none does.
/// Main thread (or the loader's fiber), like the package list.
WadDataView WadDataView_Holding(const void* address);
