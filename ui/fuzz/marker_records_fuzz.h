// The world-marker records of ui_records_fuzz: a package block holding one `tMPIcon` (or one
// `tMapCamera`) at its start, its pointer fields written as offsets from the block's start (0:
// none), fixed up, checked, then used: the icon added to a marker element and placed through a
// test view, the map camera set and updated once.
#pragma once

#include <cstddef>
#include <cstdint>

void FuzzMarkerIcon(const uint8_t* data, size_t size);
void FuzzMapCamera(const uint8_t* data, size_t size);
