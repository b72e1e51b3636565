// Functions that gain from SSE4.1 (rounding instructions for floor and trunc) are compiled
// twice, for SSE4.1 and for the x86-64 baseline, and the loader picks one for the running
// processor. No file is built with -msse4.1, so no baseline code can pick up SSE4.1
// instructions; both variants compute the same IEEE results.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define WYRM_MATH_CPU_VARIANTS __attribute__((target_clones("sse4.1", "default")))
#else
#define WYRM_MATH_CPU_VARIANTS
#endif
