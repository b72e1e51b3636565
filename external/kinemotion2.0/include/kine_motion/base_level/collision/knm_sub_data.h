// KnmSubData: which part of a shape a contact or a cast hit lies on.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint8_t {
    kKnmSubDataShape = 1,         // the whole primitive
    kKnmSubDataFacet = 2,         // a facet of a mesh
    kKnmSubDataCompoundChild = 3, // a leaf of a compound; the last eight bytes hold its user value
};
constexpr uint8_t kKnmSubDataKindMask = 0x0F;

struct KnmSubData {
    uint8_t m_kind; // kind in bits 0-3, flags in bits 4-7
    uint8_t m_facetId;
    uint16_t m_islandId;
    uint32_t m_leafId;
    uint16_t m_weight1; // barycentric weights of the facet's second and third vertex, of 65535
    uint16_t m_weight2;
    uint32_t m_userValue;
};
static_assert(sizeof(KnmSubData) == 16 && offsetof(KnmSubData, m_leafId) == 4 &&
              offsetof(KnmSubData, m_userValue) == 12);
