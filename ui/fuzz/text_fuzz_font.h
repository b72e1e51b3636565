// A small font for the text fuzz targets: the memory start-up, the text system and one font
// of printable ASCII with a few kerning pairs.
#pragma once

#include <cstdint>
#include <vector>

/// Starts memory and the text system once; loads the small font into slot 0.
void TextFuzz_Start();
/// The bytes of the small font asset.
std::vector<uint8_t> TextFuzz_FontBytes();
