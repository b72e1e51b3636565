/*
 * Keeps reads of in-place package data within the block they belong to. A view is a pair of
 * addresses taken from a package, and Holds is the test the other checks rest on. An empty view
 * refuses every range, so a failed package search needs no separate handling. Map lookups check
 * the header, then the entry array, and only then search.
 */
#include "resources/wad_data_view.h"

#include "framework/containers/breadth_first_keys.h"

#include <climits>
#include <cstring>

#include "resources/wad_package.h"

#include <cstring>

bool WadDataView::Holds(const void* address, uint64_t bytes) const {
    const auto* p = static_cast<const uint8_t*>(address);
    // p <= end is tested first so that the remainder is not negative, and comparing bytes with it
    // avoids an overflowing p + bytes. With 4 bytes left, 4 pass and 5 fail.
    return begin != nullptr && p >= begin && p <= end && bytes <= uint64_t(end - p);
}

const char* WadDataView::Text(const void* address) const {
    if (!Holds(address, 1)) return nullptr;
    const auto* p = static_cast<const char*>(address);
    return std::memchr(p, '\0', static_cast<size_t>(end - static_cast<const uint8_t*>(address))) != nullptr
               ? p
               : nullptr;
}

WadDataView WadDataView_Of(const WadPackage* package) {
    if (package == nullptr || package->data == nullptr) return {nullptr, nullptr};
    return {package->data, package->data + package->dataSize};
}

WadDataView WadDataView_Holding(const void* address) {
    if (address != nullptr)
        for (const WadPackage* package = WadPackage_First(); package != nullptr; package = package->next)
            if (package->HoldsAddress(address)) return WadDataView_Of(package);
    return {nullptr, nullptr};
}

const void* WadDataView_FindMapEntry(const WadDataView& view, const void* map, uint64_t key) {
    constexpr uint32_t kEntryBytes = 16;
    if (map == nullptr || !view.Holds(map, 12)) return nullptr;
    const auto& stored = *static_cast<const dc::Map<uint64_t, void*>*>(map);
    const uint32_t count = stored.SlotCount();
    const void* entries = stored.Slots();
    // The cap keeps the total entry size within int32_t, and so also the count that is cast below.
    if (count == 0 || count > uint32_t(INT32_MAX) / kEntryBytes ||
        !view.Holds(entries, uint64_t(count) * kEntryBytes))
        return nullptr;
    return EytzingerFindValue(entries, key, static_cast<int32_t>(count));
}

const void* WadDataView_FindMapPointer(const WadDataView& view, const void* map, uint64_t key) {
    const void* entry = WadDataView_FindMapEntry(view, map, key);
    if (entry == nullptr) return nullptr;
    const void* value;
    std::memcpy(&value, entry, sizeof value);
    return value;
}
