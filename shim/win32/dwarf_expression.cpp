/*
 * Runs a DWARF expression as a small stack machine and returns the value left on top. Operands
 * come through the bounded Cursor, registers from the caller's array and memory through ReadWord.
 * Failure has two channels: an operation's own `ok` stops at once, while a short operand read sets
 * `c.ok`, which ends the loop and is tested after it. `*result` is written only on success.
 */
#include "shim/win32/detail/dwarf_reader.h"

namespace win32::dwarf {

bool Evaluate(const uint8_t* block, const uint64_t (&regs)[kRegisterCount], bool pushCfa, uint64_t cfa,
              uint64_t* result) {
    // Sixteen bytes are enough to decode the length prefix, as a 64-bit ULEB takes at most ten;
    // the real end replaces this limit once the length is known.
    Cursor c{block, block + 16};
    uint64_t length = c.Uleb();
    if (!c.ok) return false;
    c.end = c.p + length;
    const uint8_t* start = c.p;
    constexpr int kStackSize = 64;
    uint64_t stack[kStackSize];
    int top = 0;
    auto push = [&](uint64_t v) {
        if (top == kStackSize) return false;
        stack[top++] = v;
        return true;
    };
    // Call-frame rules that expect the CFA as their initial operand get it here; otherwise the
    // stack starts empty.
    if (pushCfa) push(cfa);
    auto reg = [&](uint64_t n, uint64_t* v) {
        // Only the 17 tracked columns can be read, so an expression naming a vector register fails
        // instead of indexing past the array.
        if (n >= kRegisterCount) return false;
        *v = regs[n];
        return true;
    };
    int steps = 0;
    while (c.ok && c.p < c.end) {
        // Branches may go backwards, so a step limit is what guarantees that the loop ends.
        if (++steps > 1000) return false; // a looping expression
        uint8_t op = *c.p++;
        uint64_t a, b;
        if (op >= 0x30 && op <= 0x4F) { // lit0..31
            // The operand is part of the opcode: 0x35 pushes 5.
            if (!push(op - 0x30u)) return false;
            continue;
        }
        if (op >= 0x50 && op <= 0x6F) { // reg0..31
            if (!reg(op - 0x50u, &a) || !push(a)) return false;
            continue;
        }
        if (op >= 0x70 && op <= 0x8F) { // breg0..31
            int64_t offset = c.Sleb();
            // Unsigned addition wraps, so a negative offset subtracts. Opcode 0x77 with offset 8
            // pushes rsp + 8.
            if (!reg(op - 0x70u, &a) || !push(a + static_cast<uint64_t>(offset))) return false;
            continue;
        }
        auto pop = [&](uint64_t* v) {
            if (top == 0) return false;
            *v = stack[--top];
            return true;
        };
        auto binary = [&](auto fn) {
            // The top of the stack is the right-hand operand: after pushing 10 and then 3, minus
            // gives 7.
            if (!pop(&b) || !pop(&a)) return false;
            return push(fn(a, b));
        };
        bool ok = true;
        switch (op) {
        case 0x03:
            ok = push(c.Fixed<uint64_t>());
            break; // addr
        case 0x06:
            // Reading through ReadWord turns a bad address into a failed evaluation instead of a
            // fault.
            ok = pop(&a) && ReadWord(a, &a) && push(a);
            break; // deref
        case 0x08:
            ok = push(c.Fixed<uint8_t>());
            break; // const1u
        case 0x09:
            // The signed forms widen through int64_t to keep the sign: byte 0xFF becomes -1 here
            // but 255 in const1u.
            ok = push(static_cast<uint64_t>(int64_t{c.Fixed<int8_t>()}));
            break; // const1s
        case 0x0A:
            ok = push(c.Fixed<uint16_t>());
            break; // const2u
        case 0x0B:
            ok = push(static_cast<uint64_t>(int64_t{c.Fixed<int16_t>()}));
            break; // const2s
        case 0x0C:
            ok = push(c.Fixed<uint32_t>());
            break; // const4u
        case 0x0D:
            ok = push(static_cast<uint64_t>(int64_t{c.Fixed<int32_t>()}));
            break; // const4s
        case 0x0E:
            ok = push(c.Fixed<uint64_t>());
            break; // const8u
        case 0x0F:
            ok = push(static_cast<uint64_t>(c.Fixed<int64_t>()));
            break; // const8s
        case 0x10:
            ok = push(c.Uleb());
            break; // constu
        case 0x11:
            ok = push(static_cast<uint64_t>(c.Sleb()));
            break; // consts
        case 0x12:
            ok = top > 0 && push(stack[top - 1]);
            break; // dup
        case 0x13:
            ok = pop(&a);
            break; // drop
        case 0x14:
            ok = top > 1 && push(stack[top - 2]);
            break;   // over
        case 0x15: { // pick
            uint8_t index = c.Fixed<uint8_t>();
            // Index 0 is the top entry, so pick 0 equals dup and pick 1 equals over.
            ok = index < top && push(stack[top - 1 - index]);
            break;
        }
        case 0x16:
            ok = pop(&b) && pop(&a) && push(b) && push(a);
            break;   // swap
        case 0x17: { // rot
            uint64_t x;
            // The top entry sinks to third place and the other two move up: 1 2 3, with 3 on top,
            // becomes 3 1 2.
            ok = pop(&a) && pop(&b) && pop(&x) && push(a) && push(x) && push(b);
            break;
        }
        case 0x19:
            ok = pop(&a) && push(static_cast<int64_t>(a) < 0 ? -a : a);
            break; // abs
        case 0x1A:
            ok = binary([](uint64_t x, uint64_t y) { return x & y; });
            break; // and
        case 0x1B: // div
            ok = pop(&b) && pop(&a) && b != 0 &&
                 push(static_cast<uint64_t>(static_cast<int64_t>(a) / static_cast<int64_t>(b)));
            break;
        case 0x1C:
            ok = binary([](uint64_t x, uint64_t y) { return x - y; });
            break; // minus
        case 0x1D:
            // Unlike div, this works on unsigned values; a zero divisor fails the whole
            // expression.
            ok = pop(&b) && pop(&a) && b != 0 && push(a % b);
            break; // mod
        case 0x1E:
            ok = binary([](uint64_t x, uint64_t y) { return x * y; });
            break; // mul
        case 0x1F:
            ok = pop(&a) && push(0 - a);
            break; // neg
        case 0x20:
            ok = pop(&a) && push(~a);
            break; // not
        case 0x21:
            ok = binary([](uint64_t x, uint64_t y) { return x | y; });
            break; // or
        case 0x22:
            ok = binary([](uint64_t x, uint64_t y) { return x + y; });
            break; // plus
        case 0x23:
            ok = pop(&a) && push(a + c.Uleb());
            break; // plus_uconst
        case 0x24:
            // C++ leaves shifts by 64 or more undefined, so they are given the result 0
            // explicitly.
            ok = binary([](uint64_t x, uint64_t y) { return y < 64 ? x << y : 0; });
            break;
        case 0x25:
            ok = binary([](uint64_t x, uint64_t y) { return y < 64 ? x >> y : 0; });
            break;
        case 0x26:
            ok = binary([](uint64_t x, uint64_t y) {
                // Capping the count at 63 leaves nothing but sign bits: -8 shifted by 70 gives -1.
                return static_cast<uint64_t>(static_cast<int64_t>(x) >> (y < 63 ? y : 63));
            });
            break;
        case 0x27:
            ok = binary([](uint64_t x, uint64_t y) { return x ^ y; });
            break;
        case 0x28:   // bra
        case 0x2F: { // skip
            int16_t offset = c.Fixed<int16_t>();
            bool jump = true;
            // The conditional form consumes its operand whether or not it jumps.
            if (op == 0x28) jump = pop(&a) && a != 0;
            if (jump) {
                // The offset counts from the byte after the two-byte operand, so -3 lands on the
                // branch opcode itself.
                const uint8_t* target = c.p + offset;
                // Landing exactly on the end is allowed and finishes the expression normally.
                ok = target >= start && target <= c.end;
                c.p = target;
            }
            break;
        }
        case 0x29:
            ok = binary([](uint64_t x, uint64_t y) -> uint64_t { return x == y; });
            break;
        case 0x2A:
            // The ordering comparisons are signed, so -1 ranks below 0, and they push 1 or 0 for a
            // later branch to test.
            ok = binary([](uint64_t x, uint64_t y) -> uint64_t { return int64_t(x) >= int64_t(y); });
            break;
        case 0x2B:
            ok = binary([](uint64_t x, uint64_t y) -> uint64_t { return int64_t(x) > int64_t(y); });
            break;
        case 0x2C:
            ok = binary([](uint64_t x, uint64_t y) -> uint64_t { return int64_t(x) <= int64_t(y); });
            break;
        case 0x2D:
            ok = binary([](uint64_t x, uint64_t y) -> uint64_t { return int64_t(x) < int64_t(y); });
            break;
        case 0x2E:
            ok = binary([](uint64_t x, uint64_t y) -> uint64_t { return x != y; });
            break;
        case 0x90:
            ok = reg(c.Uleb(), &a) && push(a);
            break;   // regx
        case 0x92: { // bregx
            uint64_t n = c.Uleb();
            int64_t offset = c.Sleb();
            ok = reg(n, &a) && push(a + static_cast<uint64_t>(offset));
            break;
        }
        case 0x96:
            break; // nop
        default:
            ok = false;
            break;
        }
        if (!ok) return false;
    }
    if (!c.ok || top == 0) return false;
    *result = stack[top - 1];
    return true;
}

} // namespace win32::dwarf
