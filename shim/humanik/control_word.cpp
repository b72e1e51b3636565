/*
 * Swaps the SSE control and status register for the kit's word within a scope and puts the earlier
 * word back at its end.
 */
#include "shim/humanik/control_word.h"

#include <cstdio>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define HUMANIK_HAS_CSR 1
#else
#define HUMANIK_HAS_CSR 0
#endif

namespace humanik {

uint32_t ReadControlWord() {
#if HUMANIK_HAS_CSR
    return _mm_getcsr();
#else
    return 0;
#endif
}

// The caller's word is read in the initialiser, before the body overwrites it.
ScopedControlWord::ScopedControlWord() : previous_(ReadControlWord()) {
#if HUMANIK_HAS_CSR
    _mm_setcsr(kKitControlWord);
#else
    static bool warned = false;
    if (!warned) {
        warned = true;
        std::fprintf(stderr, "humanik: no floating-point control register; the kit's word is not set\n");
    }
#endif
}

ScopedControlWord::~ScopedControlWord() {
#if HUMANIK_HAS_CSR
    _mm_setcsr(previous_);
#endif
}

} // namespace humanik
