// The hexagonal grid on the ground plane (x and z; y ignored) that the AI's combat jobs and a
// creature motion job bucket positions into: point to cell, cell centre, distance in cell steps
// and the 16-bit cell key with its distance. The origin is at x = 0.5, z = 0.5; C0 counts rows
// along z (1.5 s apart), C1 cells along x (sqrt(3) s apart, each row shifted half a cell).
// Pure functions, any thread.
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

/// Two axial coordinates.
struct HexCell {
    int32_t c0;
    int32_t c1;
};

/// The cell holding the point for the cell size s. A coordinate outside the int32 range
/// answers INT32_MIN.
void HexGrid_CellFromPoint(HexCell* out, Vec4 point, float cellSize);
/// The centre (x, height, z, 0).
void HexGrid_CellCentre(Vec4* out, HexCell cell, float cellSize, float height);
/// Steps between two cells.
int32_t HexGrid_CellDistance(HexCell a, HexCell b);
/// ((C0 x 256 + o) & 0xFF00) | ((C1 + o) & 0xFF): cells 256 apart share a key.
uint16_t HexGrid_CellKey(int32_t offset, HexCell cell);
/// The key (offset 0) of the cell holding the point.
uint16_t HexGrid_KeyFromPoint(Vec4 point, float cellSize);
/// Steps between the cells of two keys: both bytes read as signed, the result masked to 15 bits.
uint16_t HexGrid_KeyDistance(uint16_t a, uint16_t b);
/// floor(x + 0.5).
float RoundHalfUp(float x);
