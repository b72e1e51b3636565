// Pieces of the library that do not exist yet, as named stand-ins. Each is listed in the seam
// table (app/seams.cpp, under "Physics servers") until its owner replaces it.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_buffer.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_ray_cast.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_sphere_cast.h"
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_compound_container.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_constraint_lists.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_stage.h"


