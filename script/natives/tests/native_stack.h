// The interpreter stack the native tests fill with a call's arguments.
#pragma once

#include "gameobjects/creatures/behaviour/bhvr_expr.h"

#include <bit>
#include <cstdint>

namespace nativetest {

struct Stack : sliInterpreter {
    Stack() {
        top = 0;
        argumentCount = 0;
    }
    Stack& I(int32_t v) { return Push(static_cast<uint32_t>(v), kSliInt); }
    Stack& F(float v) { return Push(std::bit_cast<uint32_t>(v), kSliFloat); }
    Stack& B(bool v) { return Push(v ? 1 : 0, kSliBool); }
    Stack& S(const char* text) { return Push(reinterpret_cast<uintptr_t>(text), kSliString); }
    /// An array of `elements` cells; `type` counts from the float address kind.
    Stack& A(uint64_t* cells, int32_t type, uint32_t elements) {
        stack[top++] = {reinterpret_cast<uintptr_t>(cells), static_cast<uint8_t>(kSliFloatAddress + type),
                        elements};
        return *this;
    }
    Stack& Push(uint64_t value, uint8_t type) {
        stack[top++] = {value, type};
        return *this;
    }
};

} // namespace nativetest
