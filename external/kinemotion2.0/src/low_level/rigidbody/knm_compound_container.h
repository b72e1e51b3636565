// KnmCompoundContainer: a weld of child bodies to one master for the length of a solver step
// (the solver step's compound records). The record only: its operations are stand-ins in the
// seam table until the container exists.
#pragma once

#include <cstddef>
#include <cstdint>

struct KnmCompoundChild;
struct KnmCompoundRedirection;

struct KnmCompoundContainer {
    uint32_t m_master; // rigid body id, 0xFFFFFFFF when none
    uint32_t m_numRedirections;
    uint32_t m_maxRedirections;
    uint32_t m_numChildren;
    uint32_t m_maxChildren;
    KnmCompoundChild* m_children;
    KnmCompoundRedirection* m_redirections;
    uint8_t m_reserved[24];
};
static_assert(sizeof(KnmCompoundContainer) == 64 && offsetof(KnmCompoundContainer, m_children) == 24);
