#include "resources/wad_data_view.h"

#include "resources/wad_package.h"

#include <cstring>

bool WadDataView::Holds(const void* address, uint64_t bytes) const {
    const auto* p = static_cast<const uint8_t*>(address);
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
