// The floating-point control word every access to the kit's state runs under: flush to zero
// and all exceptions masked (0x9F80), the caller's word restored when the scope ends. On
// processors without the SSE control register the guard does nothing and says so once.
#pragma once

#include <cstdint>

namespace humanik {

constexpr uint32_t kKitControlWord = 0x9F80;

/// The processor's control word now (0 where there is none).
uint32_t ReadControlWord();

class ScopedControlWord {
public:
    ScopedControlWord();
    ~ScopedControlWord();
    ScopedControlWord(const ScopedControlWord&) = delete;
    ScopedControlWord& operator=(const ScopedControlWord&) = delete;

private:
    uint32_t previous_;
};

} // namespace humanik
