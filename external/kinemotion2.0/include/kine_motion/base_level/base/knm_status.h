// The library's status codes: 0 is success, failures are 0x8088xxxx.
#pragma once

#include <cstdint>

using KnmStatus = uint32_t;

enum : KnmStatus {
    KNM_OK = 0,
    KNM_ERR_INVALID_VALUE = 0x80880001, // a null pointer, an id without entry, a value out of range
    KNM_ERR_INVALID_ALIGN = 0x80880002, // a buffer that must be 16-byte aligned is not
    KNM_ERR_INVALID_FLAG = 0x80880003,  // mesh creation flags
    KNM_ERR_INVALID_TYPE = 0x80880004,  // a container or joint of the wrong kind
    KNM_ERR_OUT_OF_BUFFER = 0x80880005, // the scratch heap or a given buffer is too small
    KNM_ERR_OUT_OF_PAIRS = 0x80880006,  // more pairs than the pair capacity
    KNM_ERR_OUT_OF_RANGE = 0x80880007,  // a capacity above 65536, a table index, a limit
    KNM_ERR_INVALID_INDEX = 0x80880009, // a mesh index beyond its vertices
    KNM_ERR_OUT_OF_EDGES = 0x8088000a,
    KNM_ERR_OUT_OF_ISLANDS = 0x8088000c,
    KNM_ERR_DEGENERATE_FACET = 0x8088000d,
    KNM_ERR_OUT_OF_CONTACTS = 0x8088000e, // the contact pool is full
    KNM_ERR_PAIR_GRAPH = 0x8088000f,      // the parallel solver's pair graph could not be built
    KNM_ERR_INVALID_MAGIC = 0x80880014,
    KNM_ERR_INVALID_VERSION = 0x80880015,
    KNM_ERR_NOT_FOUND = 0x80880019,       // a weld container entry that is absent
    KNM_ERR_ALREADY_PRESENT = 0x808800A0, // a weld container entry that exists already
};
