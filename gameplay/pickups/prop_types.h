// The prop types of the global tuning record ("GBL_Global"'s PropTypeLookupMap): per prop name
// hash, the object its props are spawned as, how far they may drift from the hero and how a
// creature takes hold of them. Read in place; main thread.
//
//   const dc::tPropType* type = GlobalGameData::FindPropType(StringHash64NoCase("goProp"));
#pragma once

#include <cstdint>

namespace dc {
struct tPropType;
}

namespace GlobalGameData {
/// The prop type of the name hash in the bound record, checked to lie inside its package; null
/// when unbound or absent.
const dc::tPropType* FindPropType(uint64_t hash);
} // namespace GlobalGameData
