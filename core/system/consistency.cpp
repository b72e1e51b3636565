/*
 * Turns a compile-time switch into a run-time answer, fixed when this file is compiled.
 */
#include "core/system/consistency.h"

bool Consistency_ChecksBuilt() {
#if defined(WYRM_CONSISTENCY_CHECKS)
    return true;
#else
    return false;
#endif
}
