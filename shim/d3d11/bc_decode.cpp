// Block decoding written from the public descriptions of the BC formats. Integer arithmetic
// throughout, so a block decodes to the same bits on every machine.
#include "shim/d3d11/bc_decode.h"

#include "shim/d3d11/format_info.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3d11 {

namespace bc_tables {

const uint8_t kPartition2[64][16] = {
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1}, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1},
    {0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
    {0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1}, {0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0}, {0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0},
    {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}, {0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1},
    {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0},
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0}, {0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0},
    {0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0},
    {0, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0}, {0, 0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1},
    {0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0}, {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0},
    {0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0}, {0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0},
    {0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1}, {0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1},
    {0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0}, {0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0},
    {0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0},
    {0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0}, {0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1},
    {0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1}, {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0},
    {0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0},
    {0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1},
    {0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0}, {0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0},
    {0, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1},
    {0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1},
    {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0},
    {0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1},
};

const uint8_t kPartition3[64][16] = {
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 2, 0, 0, 1, 2, 2, 1, 1, 2, 2, 1, 1}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 2, 2},
    {0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2},
    {0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2}, {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2},
    {0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0, 2, 2, 2, 0},
    {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2}, {0, 1, 1, 1, 0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0},
    {0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1},
    {0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2, 0, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 2, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2}, {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 1, 0, 2, 2, 1, 0},
    {0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0}, {0, 0, 1, 2, 0, 0, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2},
    {0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1},
    {0, 0, 2, 2, 1, 1, 0, 2, 1, 1, 0, 2, 0, 0, 2, 2}, {0, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 2, 2, 2},
    {0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1}, {0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 2, 2, 0, 2, 2, 2}, {0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0}, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
    {0, 1, 2, 0, 2, 0, 1, 2, 1, 2, 0, 1, 0, 1, 2, 0}, {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1}, {0, 0, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2},
    {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1}, {0, 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 0, 1, 2, 2, 1},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1}, {0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2}, {0, 2, 2, 2, 0, 1, 1, 1, 0, 2, 2, 2, 0, 1, 1, 1},
    {0, 0, 0, 2, 1, 1, 1, 2, 0, 0, 0, 2, 1, 1, 1, 2}, {0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2}, {0, 0, 0, 2, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 0, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2},
    {0, 0, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2},
    {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1}, {0, 2, 2, 2, 1, 2, 2, 2, 0, 2, 2, 2, 1, 2, 2, 2},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 1, 1, 2, 0, 1, 1, 2, 2, 0, 1, 2, 2, 2, 0},
};

const uint8_t kAnchor2[64] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                              15, 2,  8,  2,  2,  8,  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,
                              15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6,
                              6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15};

const uint8_t kAnchor3Second[64] = {3, 3,  15, 15, 8, 3,  15, 15, 8,  8,  6,  6,  6,  5,  3,  3,
                                    3, 3,  8,  15, 3, 3,  6,  10, 5,  8,  8,  6,  8,  5,  15, 15,
                                    8, 15, 3,  5,  6, 10, 8,  15, 15, 3,  15, 5,  15, 15, 15, 15,
                                    3, 15, 5,  5,  5, 8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3};

const uint8_t kAnchor3Third[64] = {15, 8, 8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,
                                   15, 8, 15, 3,  15, 8,  15, 8,  3,  15, 6,  10, 15, 15, 10, 8,
                                   15, 3, 15, 10, 10, 8,  9,  10, 6,  15, 8,  15, 3,  6,  6,  8,
                                   15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8};

// Endpoint fields of the BC6H runs.
enum : uint8_t { R0, G0, B0, R1, G1, B1, R2, G2, B2, R3, G3, B3 };

const Bc6Mode kBc6Modes[14] = {
    {2,
     0x00,
     true,
     2,
     10,
     {5, 5, 5},
     19,
     {{G2, 4, 1},
      {B2, 4, 1},
      {B3, 4, 1},
      {R0, 0, 10},
      {G0, 0, 10},
      {B0, 0, 10},
      {R1, 0, 5},
      {G3, 4, 1},
      {G2, 0, 4},
      {G1, 0, 5},
      {B3, 0, 1},
      {G3, 0, 4},
      {B1, 0, 5},
      {B3, 1, 1},
      {B2, 0, 4},
      {R2, 0, 5},
      {B3, 2, 1},
      {R3, 0, 5},
      {B3, 3, 1}}},
    {2, 0x01, true, 2, 7, {6, 6, 6}, 23, {{G2, 5, 1}, {G3, 4, 1}, {G3, 5, 1}, {R0, 0, 7}, {B3, 0, 1},
                                          {B3, 1, 1}, {B2, 4, 1}, {G0, 0, 7}, {B2, 5, 1}, {B3, 2, 1},
                                          {G2, 4, 1}, {B0, 0, 7}, {B3, 3, 1}, {B3, 5, 1}, {B3, 4, 1},
                                          {R1, 0, 6}, {G2, 0, 4}, {G1, 0, 6}, {G3, 0, 4}, {B1, 0, 6},
                                          {B2, 0, 4}, {R2, 0, 6}, {R3, 0, 6}}},
    {5,
     0x02,
     true,
     2,
     11,
     {5, 4, 4},
     18,
     {{R0, 0, 10},
      {G0, 0, 10},
      {B0, 0, 10},
      {R1, 0, 5},
      {R0, 10, 1},
      {G2, 0, 4},
      {G1, 0, 4},
      {G0, 10, 1},
      {B3, 0, 1},
      {G3, 0, 4},
      {B1, 0, 4},
      {B0, 10, 1},
      {B3, 1, 1},
      {B2, 0, 4},
      {R2, 0, 5},
      {B3, 2, 1},
      {R3, 0, 5},
      {B3, 3, 1}}},
    {5, 0x06, true, 2, 11, {4, 5, 4}, 20, {{R0, 0, 10}, {G0, 0, 10}, {B0, 0, 10}, {R1, 0, 4},  {R0, 10, 1},
                                           {G3, 4, 1},  {G2, 0, 4},  {G1, 0, 5},  {G0, 10, 1}, {G3, 0, 4},
                                           {B1, 0, 4},  {B0, 10, 1}, {B3, 1, 1},  {B2, 0, 4},  {R2, 0, 4},
                                           {B3, 0, 1},  {B3, 2, 1},  {R3, 0, 4},  {G2, 4, 1},  {B3, 3, 1}}},
    {5, 0x0A, true, 2, 11, {4, 4, 5}, 20, {{R0, 0, 10}, {G0, 0, 10}, {B0, 0, 10}, {R1, 0, 4},  {R0, 10, 1},
                                           {B2, 4, 1},  {G2, 0, 4},  {G1, 0, 4},  {G0, 10, 1}, {B3, 0, 1},
                                           {G3, 0, 4},  {B1, 0, 5},  {B0, 10, 1}, {B2, 0, 4},  {R2, 0, 4},
                                           {B3, 1, 1},  {B3, 2, 1},  {R3, 0, 4},  {B3, 4, 1},  {B3, 3, 1}}},
    {5,
     0x0E,
     true,
     2,
     9,
     {5, 5, 5},
     19,
     {{R0, 0, 9},
      {B2, 4, 1},
      {G0, 0, 9},
      {G2, 4, 1},
      {B0, 0, 9},
      {B3, 4, 1},
      {R1, 0, 5},
      {G3, 4, 1},
      {G2, 0, 4},
      {G1, 0, 5},
      {B3, 0, 1},
      {G3, 0, 4},
      {B1, 0, 5},
      {B3, 1, 1},
      {B2, 0, 4},
      {R2, 0, 5},
      {B3, 2, 1},
      {R3, 0, 5},
      {B3, 3, 1}}},
    {5,
     0x12,
     true,
     2,
     8,
     {6, 5, 5},
     19,
     {{R0, 0, 8},
      {G3, 4, 1},
      {B2, 4, 1},
      {G0, 0, 8},
      {B3, 2, 1},
      {G2, 4, 1},
      {B0, 0, 8},
      {B3, 3, 1},
      {B3, 4, 1},
      {R1, 0, 6},
      {G2, 0, 4},
      {G1, 0, 5},
      {B3, 0, 1},
      {G3, 0, 4},
      {B1, 0, 5},
      {B3, 1, 1},
      {B2, 0, 4},
      {R2, 0, 6},
      {R3, 0, 6}}},
    {5, 0x16, true, 2, 8, {5, 6, 5}, 21, {{R0, 0, 8}, {B3, 0, 1}, {B2, 4, 1}, {G0, 0, 8}, {G2, 5, 1},
                                          {G2, 4, 1}, {B0, 0, 8}, {G3, 5, 1}, {B3, 4, 1}, {R1, 0, 5},
                                          {G3, 4, 1}, {G2, 0, 4}, {G1, 0, 6}, {G3, 0, 4}, {B1, 0, 5},
                                          {B3, 1, 1}, {B2, 0, 4}, {R2, 0, 5}, {B3, 2, 1}, {R3, 0, 5},
                                          {B3, 3, 1}}},
    {5, 0x1A, true, 2, 8, {5, 5, 6}, 21, {{R0, 0, 8}, {B3, 1, 1}, {B2, 4, 1}, {G0, 0, 8}, {B2, 5, 1},
                                          {G2, 4, 1}, {B0, 0, 8}, {B3, 5, 1}, {B3, 4, 1}, {R1, 0, 5},
                                          {G3, 4, 1}, {G2, 0, 4}, {G1, 0, 5}, {B3, 0, 1}, {G3, 0, 4},
                                          {B1, 0, 6}, {B2, 0, 4}, {R2, 0, 5}, {B3, 2, 1}, {R3, 0, 5},
                                          {B3, 3, 1}}},
    {5, 0x1E, false, 2, 6, {6, 6, 6}, 23, {{R0, 0, 6}, {G3, 4, 1}, {B3, 0, 1}, {B3, 1, 1}, {B2, 4, 1},
                                           {G0, 0, 6}, {G2, 5, 1}, {B2, 5, 1}, {B3, 2, 1}, {G2, 4, 1},
                                           {B0, 0, 6}, {G3, 5, 1}, {B3, 3, 1}, {B3, 5, 1}, {B3, 4, 1},
                                           {R1, 0, 6}, {G2, 0, 4}, {G1, 0, 6}, {G3, 0, 4}, {B1, 0, 6},
                                           {B2, 0, 4}, {R2, 0, 6}, {R3, 0, 6}}},
    {5,
     0x03,
     false,
     1,
     10,
     {10, 10, 10},
     6,
     {{R0, 0, 10}, {G0, 0, 10}, {B0, 0, 10}, {R1, 0, 10}, {G1, 0, 10}, {B1, 0, 10}}},
    {5,
     0x07,
     true,
     1,
     11,
     {9, 9, 9},
     9,
     {{R0, 0, 10},
      {G0, 0, 10},
      {B0, 0, 10},
      {R1, 0, 9},
      {R0, 10, 1},
      {G1, 0, 9},
      {G0, 10, 1},
      {B1, 0, 9},
      {B0, 10, 1}}},
    {5,
     0x0B,
     true,
     1,
     12,
     {8, 8, 8},
     9,
     {{R0, 0, 10},
      {G0, 0, 10},
      {B0, 0, 10},
      {R1, 0, 8},
      {R0, 11, -2},
      {G1, 0, 8},
      {G0, 11, -2},
      {B1, 0, 8},
      {B0, 11, -2}}},
    {5,
     0x0F,
     true,
     1,
     16,
     {4, 4, 4},
     9,
     {{R0, 0, 10},
      {G0, 0, 10},
      {B0, 0, 10},
      {R1, 0, 4},
      {R0, 15, -6},
      {G1, 0, 4},
      {G0, 15, -6},
      {B1, 0, 4},
      {B0, 15, -6}}},
};

} // namespace bc_tables

namespace bc_detail {

using namespace bc_tables;

// Reads a 128-bit (or 64-bit) block from its first bit upwards.
class BitReader {
public:
    explicit BitReader(const uint8_t* block, unsigned size = 16) : block_(block), size_(size) {}
    unsigned Bit() {
        if (position_ >= size_ * 8) return 0;
        const unsigned bit = (block_[position_ / 8] >> (position_ % 8)) & 1;
        ++position_;
        return bit;
    }
    unsigned Bits(unsigned count) {
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i) value |= Bit() << i;
        return value;
    }
    unsigned Position() const { return position_; }
    void Seek(unsigned position) { position_ = position; }

private:
    const uint8_t* block_;
    unsigned size_;
    unsigned position_ = 0;
};

constexpr int kWeights2[4] = {0, 21, 43, 64};
constexpr int kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr int kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const int* WeightsFor(unsigned bits) {
    return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4;
}

int Interpolate(int a, int b, int weight) {
    return ((64 - weight) * a + weight * b + 32) >> 6;
}

// Division rounded to the nearest integer, halves away from zero.
int RoundDivide(int numerator, int denominator) {
    return numerator >= 0 ? (numerator + denominator / 2) / denominator
                          : -((-numerator + denominator / 2) / denominator);
}

void Expand565(unsigned color, uint8_t out[4]) {
    const unsigned r = (color >> 11) & 31, g = (color >> 5) & 63, b = color & 31;
    out[0] = static_cast<uint8_t>(r << 3 | r >> 2);
    out[1] = static_cast<uint8_t>(g << 2 | g >> 4);
    out[2] = static_cast<uint8_t>(b << 3 | b >> 2);
    out[3] = 255;
}

// The eight values of an interpolated alpha (BC3) or red (BC4) block, as signed integers.
void AlphaPalette(int a0, int a1, int low, int high, int palette[8]) {
    palette[0] = a0;
    palette[1] = a1;
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i) palette[i + 1] = RoundDivide((7 - i) * a0 + i * a1, 7);
    } else {
        for (int i = 1; i < 5; ++i) palette[i + 1] = RoundDivide((5 - i) * a0 + i * a1, 5);
        palette[6] = low;
        palette[7] = high;
    }
}

uint64_t AlphaIndices(const uint8_t* block) {
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    return bits;
}

int SignExtend(int value, unsigned bits) {
    if (bits == 0 || bits >= 32) return value;
    const int limit = 1 << (bits - 1);
    value &= (1 << bits) - 1;
    return value >= limit ? value - (1 << bits) : value;
}

int Bc6Unquantize(int value, unsigned bits, bool isSigned) {
    if (!isSigned) {
        if (bits >= 15) return value;
        if (value == 0) return 0;
        if (value == (1 << bits) - 1) return 0xFFFF;
        return ((value << 16) + 0x8000) >> bits;
    }
    if (bits >= 16) return value;
    const bool negative = value < 0;
    int magnitude = negative ? -value : value;
    int result;
    if (magnitude == 0)
        result = 0;
    else if (magnitude >= (1 << (bits - 1)) - 1)
        result = 0x7FFF;
    else
        result = ((magnitude << 15) + 0x4000) >> (bits - 1);
    return negative ? -result : result;
}

uint16_t Bc6Finish(int value, bool isSigned) {
    if (!isSigned) return static_cast<uint16_t>((value * 31) >> 6);
    if (value < 0) return static_cast<uint16_t>(0x8000 | (((-value) * 31) >> 5));
    return static_cast<uint16_t>((value * 31) >> 5);
}

struct Bc7Mode {
    uint8_t subsets, partitionBits, rotationBits, selectorBits, colorBits, alphaBits, endpointPBits,
        sharedPBits, indexBits, secondIndexBits;
};
constexpr Bc7Mode kBc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

int SubsetOf(unsigned subsets, unsigned partition, unsigned texel) {
    if (subsets == 2) return kPartition2[partition][texel];
    if (subsets == 3) return kPartition3[partition][texel];
    return 0;
}

bool IsAnchor(unsigned subsets, unsigned partition, unsigned texel) {
    if (texel == 0) return true;
    if (subsets == 2) return texel == kAnchor2[partition];
    if (subsets == 3) return texel == kAnchor3Second[partition] || texel == kAnchor3Third[partition];
    return false;
}

uint8_t ExpandBits(unsigned value, unsigned bits) {
    if (bits >= 8) return static_cast<uint8_t>(value);
    return static_cast<uint8_t>(value << (8 - bits) | value >> (2 * bits - 8));
}

} // namespace bc_detail

void DecodeBc1(const uint8_t block[8], uint8_t rgba[16][4], bool punchThrough) {
    const unsigned c0 = block[0] | block[1] << 8;
    const unsigned c1 = block[2] | block[3] << 8;
    uint8_t palette[4][4];
    bc_detail::Expand565(c0, palette[0]);
    bc_detail::Expand565(c1, palette[1]);
    const bool fourColors = !punchThrough || c0 > c1;
    for (int c = 0; c < 3; ++c) {
        const int a = palette[0][c], b = palette[1][c];
        if (fourColors) {
            palette[2][c] = static_cast<uint8_t>((2 * a + b + 1) / 3);
            palette[3][c] = static_cast<uint8_t>((a + 2 * b + 1) / 3);
        } else {
            palette[2][c] = static_cast<uint8_t>((a + b + 1) / 2);
            palette[3][c] = 0;
        }
    }
    palette[2][3] = 255;
    palette[3][3] = fourColors ? 255 : 0;
    const uint32_t indices =
        block[4] | block[5] << 8 | block[6] << 16 | static_cast<uint32_t>(block[7]) << 24;
    for (int i = 0; i < 16; ++i) std::memcpy(rgba[i], palette[(indices >> (2 * i)) & 3], 4);
}

void DecodeBc2(const uint8_t block[16], uint8_t rgba[16][4]) {
    DecodeBc1(block + 8, rgba, false);
    for (int i = 0; i < 16; ++i) {
        const unsigned nibble = (block[i / 2] >> (4 * (i % 2))) & 15;
        rgba[i][3] = static_cast<uint8_t>(nibble * 17);
    }
}

void DecodeBc3(const uint8_t block[16], uint8_t rgba[16][4]) {
    DecodeBc1(block + 8, rgba, false);
    uint8_t alpha[16];
    DecodeBc4Unorm(block, alpha);
    for (int i = 0; i < 16; ++i) rgba[i][3] = alpha[i];
}

void DecodeBc4Unorm(const uint8_t block[8], uint8_t values[16]) {
    int palette[8];
    bc_detail::AlphaPalette(block[0], block[1], 0, 255, palette);
    const uint64_t indices = bc_detail::AlphaIndices(block);
    for (int i = 0; i < 16; ++i) values[i] = static_cast<uint8_t>(palette[(indices >> (3 * i)) & 7]);
}

void DecodeBc4Snorm(const uint8_t block[8], int8_t values[16]) {
    const int r0 = std::max(-127, static_cast<int>(static_cast<int8_t>(block[0])));
    const int r1 = std::max(-127, static_cast<int>(static_cast<int8_t>(block[1])));
    int palette[8];
    bc_detail::AlphaPalette(r0, r1, -127, 127, palette);
    const uint64_t indices = bc_detail::AlphaIndices(block);
    for (int i = 0; i < 16; ++i) values[i] = static_cast<int8_t>(palette[(indices >> (3 * i)) & 7]);
}

void DecodeBc6h(const uint8_t block[16], bool isSigned, uint16_t rgb[16][3]) {
    std::memset(rgb, 0, sizeof(uint16_t) * 16 * 3);
    bc_detail::BitReader reader(block);
    unsigned modeValue = reader.Bits(2);
    if (modeValue >= 2) modeValue |= reader.Bits(3) << 2;
    const bc_tables::Bc6Mode* mode = nullptr;
    for (const bc_tables::Bc6Mode& candidate : bc_tables::kBc6Modes)
        if (candidate.modeValue == modeValue && candidate.modeBits == (modeValue >= 2 ? 5 : 2))
            mode = &candidate;
    if (mode == nullptr) return; // reserved mode

    int endpoints[12] = {};
    for (unsigned r = 0; r < mode->runCount; ++r) {
        const bc_tables::Bc6Run& run = mode->runs[r];
        const int count = run.count < 0 ? -run.count : run.count;
        for (int i = 0; i < count; ++i) {
            const int bit = run.count < 0 ? run.first - i : run.first + i;
            endpoints[run.field] |= static_cast<int>(reader.Bit()) << bit;
        }
    }
    const unsigned partition = mode->regions == 2 ? reader.Bits(5) : 0;
    const unsigned endpointCount = mode->regions * 2u;
    const unsigned bits = mode->endpointBits;
    for (unsigned c = 0; c < 3; ++c) {
        if (isSigned) endpoints[c] = bc_detail::SignExtend(endpoints[c], bits);
        for (unsigned e = 1; e < endpointCount; ++e) {
            int& value = endpoints[e * 3 + c];
            if (mode->transformed) {
                value = (endpoints[c] + bc_detail::SignExtend(value, mode->deltaBits[c])) & ((1 << bits) - 1);
                if (isSigned) value = bc_detail::SignExtend(value, bits);
            } else if (isSigned) {
                value = bc_detail::SignExtend(value, bits);
            }
        }
    }
    for (unsigned e = 0; e < endpointCount * 3; ++e)
        endpoints[e] = bc_detail::Bc6Unquantize(endpoints[e], bits, isSigned);

    const unsigned indexBits = mode->regions == 2 ? 3 : 4;
    const int* weights = bc_detail::WeightsFor(indexBits);
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned subset = mode->regions == 2 ? bc_tables::kPartition2[partition][i] : 0;
        const bool anchor = i == 0 || (mode->regions == 2 && i == bc_tables::kAnchor2[partition]);
        const unsigned index = reader.Bits(anchor ? indexBits - 1 : indexBits);
        for (unsigned c = 0; c < 3; ++c) {
            const int value = bc_detail::Interpolate(endpoints[subset * 6 + c], endpoints[subset * 6 + 3 + c],
                                                     weights[index]);
            rgb[i][c] = bc_detail::Bc6Finish(value, isSigned);
        }
    }
}

void DecodeBc7(const uint8_t block[16], uint8_t rgba[16][4]) {
    std::memset(rgba, 0, 16 * 4);
    unsigned modeIndex = 0;
    while (modeIndex < 8 && ((block[0] >> modeIndex) & 1) == 0) ++modeIndex;
    if (modeIndex == 8) return; // no mode bit: reserved
    const bc_detail::Bc7Mode& mode = bc_detail::kBc7Modes[modeIndex];
    bc_detail::BitReader reader(block);
    reader.Seek(modeIndex + 1);
    const unsigned partition = reader.Bits(mode.partitionBits);
    const unsigned rotation = reader.Bits(mode.rotationBits);
    const unsigned selector = reader.Bits(mode.selectorBits);

    const unsigned endpointCount = mode.subsets * 2u;
    unsigned endpoints[6][4] = {};
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned e = 0; e < endpointCount; ++e) endpoints[e][c] = reader.Bits(mode.colorBits);
    for (unsigned e = 0; e < endpointCount; ++e) endpoints[e][3] = reader.Bits(mode.alphaBits);
    unsigned pBits[6] = {};
    if (mode.endpointPBits != 0)
        for (unsigned e = 0; e < endpointCount; ++e) pBits[e] = reader.Bit();
    if (mode.sharedPBits != 0)
        for (unsigned s = 0; s < mode.subsets; ++s) pBits[2 * s] = pBits[2 * s + 1] = reader.Bit();
    const bool hasPBit = mode.endpointPBits != 0 || mode.sharedPBits != 0;
    uint8_t colors[6][4];
    for (unsigned e = 0; e < endpointCount; ++e) {
        for (unsigned c = 0; c < 4; ++c) {
            unsigned bitCount = c < 3 ? mode.colorBits : mode.alphaBits;
            if (bitCount == 0) {
                colors[e][c] = 255;
                continue;
            }
            unsigned value = endpoints[e][c];
            if (hasPBit) {
                value = value << 1 | pBits[e];
                ++bitCount;
            }
            colors[e][c] = bc_detail::ExpandBits(value, bitCount);
        }
    }

    unsigned indices[16];
    for (unsigned i = 0; i < 16; ++i) {
        const bool anchor = bc_detail::IsAnchor(mode.subsets, partition, i);
        indices[i] = reader.Bits(anchor ? mode.indexBits - 1u : mode.indexBits);
    }
    unsigned secondIndices[16] = {};
    if (mode.secondIndexBits != 0)
        for (unsigned i = 0; i < 16; ++i)
            secondIndices[i] = reader.Bits(i == 0 ? mode.secondIndexBits - 1u : mode.secondIndexBits);

    for (unsigned i = 0; i < 16; ++i) {
        const unsigned subset = static_cast<unsigned>(bc_detail::SubsetOf(mode.subsets, partition, i));
        const uint8_t* low = colors[subset * 2];
        const uint8_t* high = colors[subset * 2 + 1];
        unsigned colorIndex = indices[i], colorBits = mode.indexBits;
        unsigned alphaIndex = indices[i], alphaBits = mode.indexBits;
        if (mode.secondIndexBits != 0) {
            if (selector == 0) {
                alphaIndex = secondIndices[i];
                alphaBits = mode.secondIndexBits;
            } else {
                colorIndex = secondIndices[i];
                colorBits = mode.secondIndexBits;
            }
        }
        for (unsigned c = 0; c < 3; ++c)
            rgba[i][c] = static_cast<uint8_t>(
                bc_detail::Interpolate(low[c], high[c], bc_detail::WeightsFor(colorBits)[colorIndex]));
        rgba[i][3] = static_cast<uint8_t>(
            bc_detail::Interpolate(low[3], high[3], bc_detail::WeightsFor(alphaBits)[alphaIndex]));
        if (rotation != 0) std::swap(rgba[i][3], rgba[i][rotation - 1]);
    }
}

bool DecodeBlock(dxgi::DXGI_FORMAT format, const uint8_t* block, float texels[16][4]) {
    using namespace dxgi;
    uint8_t rgba[16][4];
    bool srgb = false;
    switch (format) {
    case DXGI_FORMAT_BC1_UNORM_SRGB:
        srgb = true;
        [[fallthrough]];
    case DXGI_FORMAT_BC1_UNORM:
        DecodeBc1(block, rgba);
        break;
    case DXGI_FORMAT_BC2_UNORM_SRGB:
        srgb = true;
        [[fallthrough]];
    case DXGI_FORMAT_BC2_UNORM:
        DecodeBc2(block, rgba);
        break;
    case DXGI_FORMAT_BC3_UNORM_SRGB:
        srgb = true;
        [[fallthrough]];
    case DXGI_FORMAT_BC3_UNORM:
        DecodeBc3(block, rgba);
        break;
    case DXGI_FORMAT_BC7_UNORM_SRGB:
        srgb = true;
        [[fallthrough]];
    case DXGI_FORMAT_BC7_UNORM:
        DecodeBc7(block, rgba);
        break;
    case DXGI_FORMAT_BC4_UNORM:
    case DXGI_FORMAT_BC5_UNORM: {
        const int channels = format == DXGI_FORMAT_BC4_UNORM ? 1 : 2;
        uint8_t values[2][16];
        for (int c = 0; c < channels; ++c) DecodeBc4Unorm(block + 8 * c, values[c]);
        for (int i = 0; i < 16; ++i) {
            for (int c = 0; c < 4; ++c) texels[i][c] = c < channels ? values[c][i] / 255.0f : 0.0f;
            texels[i][3] = 1.0f;
        }
        return true;
    }
    case DXGI_FORMAT_BC4_SNORM:
    case DXGI_FORMAT_BC5_SNORM: {
        const int channels = format == DXGI_FORMAT_BC4_SNORM ? 1 : 2;
        int8_t values[2][16];
        for (int c = 0; c < channels; ++c) DecodeBc4Snorm(block + 8 * c, values[c]);
        for (int i = 0; i < 16; ++i) {
            for (int c = 0; c < 4; ++c) texels[i][c] = c < channels ? values[c][i] / 127.0f : 0.0f;
            texels[i][3] = 1.0f;
        }
        return true;
    }
    case DXGI_FORMAT_BC6H_UF16:
    case DXGI_FORMAT_BC6H_SF16: {
        uint16_t halves[16][3];
        DecodeBc6h(block, format == DXGI_FORMAT_BC6H_SF16, halves);
        for (int i = 0; i < 16; ++i) {
            for (int c = 0; c < 3; ++c) texels[i][c] = HalfToFloat(halves[i][c]);
            texels[i][3] = 1.0f;
        }
        return true;
    }
    default:
        return false;
    }
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) {
            const float value = rgba[i][c] / 255.0f;
            texels[i][c] = srgb && c < 3 ? (value <= 0.04045f ? value / 12.92f
                                                              : std::pow((value + 0.055f) / 1.055f, 2.4f))
                                         : value;
        }
    }
    return true;
}

} // namespace d3d11
