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

// Kernels that gain from AVX2's 256-bit registers are written twice under one name: a body
// marked WYRM_MATH_CPU_AVX2 and one marked WYRM_MATH_CPU_BASELINE (which may leave the work to
// four-lane code), and the loader picks one for the running processor as it does for the
// clones above. Both bodies compute the same IEEE results; no file is built with -mavx2.
// The loader makes that choice before ThreadSanitizer's runtime is up, and the sanitizer
// instruments the function that makes it: under it, the baseline body alone.
#if defined(__SANITIZE_THREAD__)
#define WYRM_MATH_CPU_SINGLE_BODY 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WYRM_MATH_CPU_SINGLE_BODY 1
#endif
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(WYRM_MATH_CPU_SINGLE_BODY)
#define WYRM_MATH_CPU_HAS_AVX2 1
#define WYRM_MATH_CPU_AVX2 __attribute__((target("avx2")))
#define WYRM_MATH_CPU_BASELINE __attribute__((target("default")))
#else
#define WYRM_MATH_CPU_HAS_AVX2 0
#define WYRM_MATH_CPU_BASELINE
#endif

// A third body for sixteen lanes, picked over the AVX2 one where the processor has AVX-512F.
// AVX-512F brings fused multiply-add with it: files holding such a body build with
// -ffp-contract=off, so its products and sums round as the other bodies' do.
#if WYRM_MATH_CPU_HAS_AVX2
#define WYRM_MATH_CPU_HAS_AVX512 1
#define WYRM_MATH_CPU_AVX512 __attribute__((target("avx512f")))
#else
#define WYRM_MATH_CPU_HAS_AVX512 0
#endif
