// The wind field's GPU side, shared by wind_field.cpp and wind_field_gpu.cpp only.
#pragma once

#include <cstdint>
#include <vector>

struct DxTexture;

/// The CPU bytes a read-back copy was last mapped into, with its pitches; false when the copy
/// has none.
bool MappedBytes(const DxTexture& copy, std::vector<uint8_t>* to, int64_t* rowPitch, int64_t* slicePitch);
