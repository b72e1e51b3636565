/*
 * Interprets the bytecode of behaviour expressions on a small stack of typed 64-bit slots. Run
 * decodes one instruction after another and leaves variable access to bhvrExprRun, which uses the
 * scope byte to choose between the machine, the call frame, the temporaries and a module. String
 * slots point at text with a reference count in the byte before it, and retains and drops must
 * balance on each path, faults included. The module lists, the string heap and the running script
 * are shared by all contexts; modules and heap have to be installed before code that needs them
 * runs.
 */
#include "gameobjects/creatures/behaviour/bhvr_expr.h"

#include "core/system/debug_output.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"

#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// Slots start as null. When a list serves as a context's providers, the scope byte of an
// instruction is the slot number, and a null slot ends the routine as a fault.
sliModule* g_lists[kSliListCount][kSliModuleCount] = {};
// Until a heap is installed all its functions are null: HeapOwns answers false, retains and drops
// do nothing, and new strings cannot be made.
sliStringHeap g_heap{};
// Which script is running now. sliRunScope and Run both save the old value and put it back, so
// nested runs unwind in order.
sliRunningScript g_running{};

// The static texts: never counted (the heap does not own them).
char g_trueText[] = "\0true";
char g_falseText[] = "\0false";
// Written as two literals because "\00" in one piece would be read as a single octal escape, and
// the digit would be lost.
char g_zeroText[] = "\0"
                    "0";
// The pointers skip the leading zero byte, so there is a readable byte at text - 1, where a heap
// string keeps its count.
char* const kTrue = g_trueText + 1;
char* const kFalse = g_falseText + 1;
char* const kZero = g_zeroText + 1;

// Length of each instruction with its opcode byte: 1 for a bare opcode, 3 with a 16-bit operand, 5
// with a 32-bit one, 6 with a scope byte and a 32-bit index. The numbers must agree with the TAKE
// macro each handler in Run uses. Entries from 96 up are 0.
constexpr uint32_t kOpBytes[256] = {
    5, 5,                                                                // 0-1
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,          // 2-21
    3, 3, 3,                                                             // 22-24
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 25-47
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 48-70
    5, 1, 1, 5, 1, 1,                                                    // 71-76
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,                                     // 77-87
    1, 1, 1, 1,                                                          // 88-91
    6, 6, 6, 6,                                                          // 92-95
};

// Made once, on first use. Parsing with it keeps "1.5" at 1.5 even where the process locale uses a
// comma as the decimal separator.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Keeps the float's bits in the low half of the slot with the high half zero: 1.0f becomes
// 0x3F800000.
uint64_t FloatSlot(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
float SlotFloat(uint64_t v) {
    const uint32_t bits = static_cast<uint32_t>(v);
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
// Goes through uint32_t so that the sign does not spread into the high half: -1 becomes
// 0x00000000FFFFFFFF. Integer equality compares whole slots and relies on that.
uint64_t IntSlot(int32_t i) {
    return static_cast<uint32_t>(i);
}
int32_t SlotInt(uint64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}
char* SlotText(uint64_t v) {
    return reinterpret_cast<char*>(static_cast<uintptr_t>(v));
}
uint64_t TextSlot(const char* text) {
    return reinterpret_cast<uintptr_t>(text);
}

// Casting a float that is out of range to an integer is undefined in C++, so the ends are clamped
// first: 3e9 gives INT32_MAX, -3e9 gives INT32_MIN and NaN gives 0. Values in range lose their
// fraction towards zero, -2.7 becoming -2.
int32_t FloatToInt(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

/// A value of one type read as another (strings and addresses read as numbers give 0; a number
/// read as a string gives null).
uint64_t Convert(uint64_t v, int32_t from, int32_t to) {
    // Equal types pass through untouched; this is the one way a string pointer or an address comes
    // out of here intact.
    if (from == to) return v;
    switch (to) {
    case kSliFloat:
        if (from == kSliInt) return FloatSlot(static_cast<float>(SlotInt(v)));
        if (from == kSliBool) return FloatSlot(v != 0 ? 1.0f : 0.0f);
        return 0;
    case kSliInt:
        if (from == kSliFloat) return IntSlot(FloatToInt(SlotFloat(v)));
        if (from == kSliBool) return v != 0 ? 1 : 0;
        return 0;
    case kSliBool:
        // Compared as a float, because -0.0f has a bit set and would count as true if the raw slot
        // were tested. NaN comes out as true.
        if (from == kSliFloat) return SlotFloat(v) != 0.0f ? 1 : 0;
        return v != 0 ? 1 : 0;
    default:
        return 0;
    }
}

/// ASCII case folding: the same in every locale.
int CompareNoCase(const char* a, const char* b) {
    // Null compares as the empty string, so a missing text equals "" and sorts before any other.
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        // Capitals are folded down to small letters, which also settles the order against the
        // signs between them: 'Z' counts as 122 and sorts after '_' at 95.
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

// String slots can also point into a routine's constant pool or at the static texts above. Those
// have no count byte to change, so the heap is asked before one is touched.
bool HeapOwns(const char* text) {
    return text != nullptr && g_heap.owns != nullptr && g_heap.owns(text);
}

/// A heap string of `room` characters starting with `length` of the text.
char* NewText(const char* text, size_t length, size_t room) {
    // The allocator takes a 32-bit size. The limit leaves two to spare, as a string also has a
    // count byte before its text and a terminator behind it.
    if (g_heap.alloc == nullptr || room > UINT32_MAX - 2) {
        // Logged once per process, since a routine could otherwise repeat the message every frame.
        static bool logged = false;
        if (!logged) tb::DebugPrintf("bhvrExpr: no script string heap; a new string reads as empty\n");
        logged = true;
        return nullptr;
    }
    char* out = g_heap.alloc(static_cast<uint32_t>(room));
    if (out == nullptr) return nullptr;
    if (length != 0) std::memcpy(out, text, length);
    // Terminated after the copied part, not after the whole room; sliString_Concat fills in the
    // rest. No reference is taken here, so callers retain the string themselves.
    out[length] = '\0';
    return out;
}

/// The slot's string (null for a slot of any other type).
char* TextOf(const sliValue& v) {
    // The type tag is checked first so that the bits of a number are never followed as a pointer.
    return v.type == kSliString ? SlotText(v.value) : nullptr;
}
void DropValue(const sliValue& v) {
    if (v.type == kSliString) sliString_Drop(SlotText(v.value));
}

} // namespace

// Stores the pointer as given: a second registration replaces the first, and null empties the
// slot.
bool sliModules_Register(eSliModuleList list, int32_t slot, sliModule* module) {
    if (list >= kSliListCount || slot < 0 || slot >= kSliModuleCount) {
        tb::DebugPrintf("sliModules: no module slot %d in list %d\n", slot, static_cast<int>(list));
        return false;
    }
    g_lists[list][slot] = module;
    return true;
}

sliModule* const* sliModules_List(eSliModuleList list) {
    // A list number out of range yields the level entity list, so the caller gets a usable array
    // in each case.
    return g_lists[list < kSliListCount ? list : kSliLevelEntityModules];
}

bool bhvrExpr_RegisterGameModule(sliModule* module, int32_t slot) {
    return sliModules_Register(kSliBehaviourModules, slot, module);
}

void sliStringHeap_Install(const sliStringHeap* heap) {
    // The table of functions is copied, so the caller's struct need not outlive the call. Null
    // goes back to the empty heap, after which retains and drops pass over all strings.
    g_heap = heap != nullptr ? *heap : sliStringHeap{};
}

void sliString_Retain(char* text) {
    if (!HeapOwns(text)) return;
    auto* count = reinterpret_cast<uint8_t*>(text - 1);
    // The count stops at 255 and does not wrap to 0, which would make a string in heavy use look
    // unused.
    if (*count != 255) ++*count;
}

void sliString_Drop(char* text) {
    if (!HeapOwns(text)) return;
    // Once stuck at 255 the true number of references is unknown, so the string can no longer be
    // released without risk to those that remain.
    if (*reinterpret_cast<uint8_t*>(text - 1) == 255) return; // saturated: kept for good
    if (g_heap.release != nullptr) g_heap.release(text);
}

// Joining "ab" and "cd" asks for room for 4, copies "ab" through NewText, then puts "cd" at offset
// 2 and the terminator at 4. A null side counts as empty. The result carries no reference yet; a
// caller that keeps it has to retain it.
char* sliString_Concat(const char* a, const char* b) {
    const size_t la = a != nullptr ? std::strlen(a) : 0;
    const size_t lb = b != nullptr ? std::strlen(b) : 0;
    if (la + lb > UINT32_MAX - 2) return nullptr;
    char* out = NewText(a, la, la + lb);
    if (out == nullptr) return nullptr;
    if (lb != 0) std::memcpy(out + la, b, lb);
    out[la + lb] = '\0';
    return out;
}

const sliRunningScript& sliRunning() {
    return g_running;
}

sliRunScope::sliRunScope(const void* levelEntity, const void* interfaceScript, wadContext* interfacePackage)
    : saved_(g_running) {
    // A level entity takes precedence: when there is one, the interface script and its package are
    // stored as null, so the two kinds are never set together.
    g_running = {levelEntity, levelEntity != nullptr ? nullptr : interfaceScript,
                 levelEntity != nullptr ? nullptr : interfacePackage};
}

sliRunScope::~sliRunScope() {
    // Restores what the constructor found, so scopes have to end in the reverse order of their
    // start, as local objects do.
    g_running = saved_;
}

int32_t bhvrExpr_OpcodeBytes(uint8_t opcode) {
    // Gives 0 for opcodes from 96 up, so code that walks a routine by these lengths has to stop
    // there or it would not advance.
    return static_cast<int32_t>(kOpBytes[opcode]);
}

bhvrExprContext::bhvrExprContext(sliModule* const* modules, wadContext* context)
    : providers(modules), package(context), script{0, context} {
    // With the bits cleared no temporary counts as set, so the arrays of values and types need no
    // initialising: a reader looks at the bit first.
    std::memset(temporarySet_, 0, sizeof temporarySet_);
    top = 0;
    argumentCount = 0;
    isContext = true;
}

// Stack helpers

bool bhvrExprContext::PushFloat(float value) {
    if (top < 0 || top >= kSliStackDepth) return false;
    stack[top++] = {FloatSlot(value), kSliFloat};
    return true;
}
bool bhvrExprContext::PushInt(int32_t value) {
    if (top < 0 || top >= kSliStackDepth) return false;
    stack[top++] = {IntSlot(value), kSliInt};
    return true;
}
bool bhvrExprContext::PushBool(bool value) {
    if (top < 0 || top >= kSliStackDepth) return false;
    stack[top++] = {value ? 1u : 0u, kSliBool};
    return true;
}
bool bhvrExprContext::PushString(char* text) {
    if (top < 0 || top >= kSliStackDepth) return false;
    // Retained only after the room check, so a refused push leaves the count as it was. The
    // reference belongs to the stack slot from here on.
    sliString_Retain(text);
    stack[top++] = {TextSlot(text), kSliString};
    return true;
}
bool bhvrExprContext::PushAddress(int32_t type, void* address) {
    if (type < kSliFloatAddress || type > kSliStringAddress || top < 0 || top >= kSliStackDepth) return false;
    stack[top++] = {reinterpret_cast<uintptr_t>(address), static_cast<uint8_t>(type)};
    return true;
}
float bhvrExprContext::PopFloat() {
    if (top <= 0 || top > kSliStackDepth) return 0.0f;
    const sliValue v = stack[--top];
    // Dropping before the conversion is harmless: a string converts to 0 and its text is not read.
    DropValue(v);
    return SlotFloat(Convert(v.value, v.type, kSliFloat));
}
int32_t bhvrExprContext::PopInt() {
    if (top <= 0 || top > kSliStackDepth) return 0;
    const sliValue v = stack[--top];
    DropValue(v);
    return SlotInt(Convert(v.value, v.type, kSliInt));
}
bool bhvrExprContext::PopBool() {
    if (top <= 0 || top > kSliStackDepth) return false;
    const sliValue v = stack[--top];
    // Floats are tested by value so that -0.0f is false; for the other types any nonzero slot is
    // true, so a string is true when its pointer is not null.
    const bool on = v.type == kSliFloat ? SlotFloat(v.value) != 0.0f : v.value != 0;
    DropValue(v);
    return on;
}
char* bhvrExprContext::PopString() {
    if (top <= 0 || top > kSliStackDepth) return nullptr;
    // Unlike the other pops this does not drop the reference: it passes to the caller, who has to
    // drop it. A slot that is no string gives null.
    return TextOf(stack[--top]);
}
uint64_t bhvrExprContext::PeekValue() const {
    // The raw slot without conversion and, for a string, without a new reference, so it has to be
    // read together with PeekType.
    return top > 0 && top <= kSliStackDepth ? stack[top - 1].value : 0;
}
int32_t bhvrExprContext::PeekType() const {
    return top > 0 && top <= kSliStackDepth ? static_cast<int32_t>(stack[top - 1].type)
                                            : static_cast<int32_t>(kSliNotHandled);
}
bool bhvrExprContext::SetTop(int32_t newTop) {
    if (newTop < 0 || newTop > kSliStackDepth || top < 0 || top > kSliStackDepth) return false;
    while (top > newTop) DropValue(stack[--top]);
    // Growing fills the new slots with integer 0, so nothing left over from an earlier value can
    // be taken for a string.
    for (; top < newTop; ++top) stack[top] = {0, kSliInt};
    return true;
}
bool bhvrExprContext::ReadSlot(int32_t slot, uint64_t* value, int32_t* type) const {
    if (slot < 0 || slot >= top || top > kSliStackDepth) return false;
    // A string read this way is borrowed: it stays valid only as long as the slot, or someone
    // else, holds it.
    if (value != nullptr) *value = stack[slot].value;
    if (type != nullptr) *type = stack[slot].type;
    return true;
}
bool bhvrExprContext::StoreSlot(int32_t slot, uint64_t value, int32_t type) {
    if (slot < 0 || slot >= top || top > kSliStackDepth || type < 0 || type > kSliStringAddress) return false;
    // The new string is retained before the old value is dropped. If both are the same string with
    // one reference, the other order would free it in between.
    if (type == kSliString) sliString_Retain(SlotText(value));
    DropValue(stack[slot]);
    stack[slot] = {value, static_cast<uint8_t>(type)};
    return true;
}
bool bhvrExprContext::ReadU16(uint16_t* out) {
    // The position is compared with the length first, because the unsigned subtraction would wrap
    // if it lay past the end. On failure nothing is consumed.
    if (code_ == nullptr || pc_ > codeBytes_ || codeBytes_ - pc_ < 2) return false;
    *out = static_cast<uint16_t>(code_[pc_] | code_[pc_ + 1] << 8);
    pc_ += 2;
    return true;
}
bool bhvrExprContext::ReadU32(uint32_t* out) {
    if (code_ == nullptr || pc_ > codeBytes_ || codeBytes_ - pc_ < 4) return false;
    std::memcpy(out, code_ + pc_, 4);
    pc_ += 4;
    return true;
}
bool bhvrExprContext::ReadVar(uint8_t* scopeOut, uint32_t* indexOut) {
    // Scope byte and index are checked together, so the position moves by all 5 bytes or not at
    // all.
    if (code_ == nullptr || pc_ > codeBytes_ || codeBytes_ - pc_ < 5) return false;
    *scopeOut = code_[pc_];
    std::memcpy(indexOut, code_ + pc_ + 1, 4);
    pc_ += 5;
    return true;
}

// The run

namespace {

// The top four scope numbers are taken by the interpreter itself; a lower number is a module slot,
// valid only below the context's providerCount.
constexpr uint8_t kScopeParameter = 255;
constexpr uint8_t kScopeVariable = 254;
constexpr uint8_t kScopeArgument = 253;
constexpr uint8_t kScopeLocal = 252;

} // namespace

/// The variable accesses of one run; false ends the routine.
struct bhvrExprRun {
    bhvrExprContext& c;

    /// The module of a call or net-variable instruction, its operands noted for the module.
    sliModule* Enter(uint8_t scope, uint32_t index) const {
        // Noted in the context before the call, so that the module can see which scope and index
        // the instruction named.
        c.scope = scope;
        c.index = index;
        return Module(scope);
    }
    sliModule* Module(uint8_t scope) const {
        return scope < c.providerCount && c.providers != nullptr ? c.providers[scope] : nullptr;
    }

    /// The machine slot of a declared parameter or variable element and its declared type; null
    /// when it has none.
    uint64_t* MachineSlot(uint8_t scope, uint32_t index, int32_t element, int32_t* declared) const {
        // Indexes are unsigned in the code but signed in the machine's interface; one above
        // INT32_MAX would turn negative there.
        if (c.machine == nullptr || index > INT32_MAX) return nullptr;
        const auto i = static_cast<int32_t>(index);
        int32_t length = 0;
        const char* name = nullptr;
        const char* group = nullptr;
        const int32_t type = scope == kScopeParameter
                                 ? c.machine->DescribeParameter(i, &length, &name)
                                 : c.machine->DescribeVariable(i, &length, &group, &name);
        // Element -1 stands for the variable as a whole and passes this test; an element at or
        // past the declared length finds no slot.
        if (type < kSliFloat || type > kSliString || element >= length) return nullptr;
        uint64_t* p = scope == kScopeParameter ? c.machine->GetParameter(i) : c.machine->GetVariable(i);
        *declared = type;
        // Elements are consecutive 64-bit cells whatever their type, so element 2 lies 16 bytes
        // behind the first.
        return p == nullptr || element < 0 ? p : p + element;
    }

    /// The stack slot of an argument or local; -1 when the frame has none of that index.
    int32_t FrameSlot(uint8_t scope, uint32_t index) const {
        // Around the frame base lie the arguments, their count at -4, the number of locals at -3,
        // the caller's frame base at -2, the return position at -1 and then the locals. With two
        // arguments in slots 0 and 1 and an empty stack below, the base is 6: argument 1 is 6 - 4
        // - 2 + 1 = slot 1, and local 0 is slot 6.
        const int32_t fb = c.frameBase;
        if (fb < 4 || fb > c.top) return -1;
        if (scope == kScopeArgument) {
            const int32_t argc = SlotInt(c.stack[fb - 4].value);
            if (argc < 0 || argc > fb - 4 || index >= static_cast<uint32_t>(argc)) return -1;
            return fb - 4 - argc + static_cast<int32_t>(index);
        }
        const int32_t locals = SlotInt(c.stack[fb - 3].value);
        if (locals < 0 || index >= static_cast<uint32_t>(locals)) return -1;
        // Added in 64 bits so that a large index cannot overflow, then held against the live stack
        // top.
        const int64_t slot = int64_t{fb} + index;
        return slot < c.top ? static_cast<int32_t>(slot) : -1;
    }

    // One bit per temporary in 64-bit words: number 70 is bit 6 of word 1.
    bool TemporarySet(uint32_t i) const { return (c.temporarySet_[i >> 6] >> (i & 63) & 1) != 0; }

    // Fetches a variable converted to the wanted type. A string comes back borrowed, so the
    // handlers in Run retain it before they push it. A parameter or variable the machine lacks
    // reads as 0 and the routine goes on, whereas a missing frame slot or module ends it.
    bool Read(uint8_t scope, uint32_t index, int32_t element, int32_t type, uint64_t* out) {
        c.scope = scope;
        c.index = index;
        *out = 0;
        switch (scope) {
        case kScopeParameter:
        case kScopeVariable: {
            int32_t declared = kSliNotHandled;
            const uint64_t* p = MachineSlot(scope, index, element, &declared);
            if (p == nullptr) return true;
            const uint64_t v = *p;
            *out = Convert(declared == kSliString ? v
                           : declared == kSliBool ? (v != 0 ? 1 : 0)
                                                  : static_cast<uint32_t>(v),
                           declared, type);
            return true;
        }
        case kScopeArgument:
        case kScopeLocal: {
            // A frame base of 0 means that no call is active; local indexes then name the run's
            // temporaries and not stack slots.
            if (scope == kScopeLocal && c.frameBase == 0) {
                if (index >= kSliTemporaries) return false;
                // A temporary that was not written in this run reads as 0, and its leftover type
                // and value are not looked at.
                if (TemporarySet(index))
                    *out = Convert(c.temporaries_[index], c.temporaryTypes_[index], type);
                return true;
            }
            const int32_t slot = FrameSlot(scope, index);
            if (slot < 0) return false;
            *out = Convert(c.stack[slot].value, c.stack[slot].type, type);
            return true;
        }
        default: {
            sliModule* module = Module(scope);
            if (module == nullptr) return false;
            uint64_t v = 0;
            const int32_t got = module->GetVariable(&c.script, index, &v, element);
            if (got < kSliFloat || got > kSliString) return false;
            *out = Convert(v, got, type);
            return true;
        }
        }
    }

    /// Stores a value of `type`; a string stored gains a reference, the string it replaces loses one.
    bool Write(uint8_t scope, uint32_t index, int32_t element, int32_t type, uint64_t value) {
        c.scope = scope;
        c.index = index;
        // Booleans are stored as exactly 0 or 1, whatever nonzero value came in.
        if (type == kSliBool) value = value != 0 ? 1 : 0;
        switch (scope) {
        case kScopeParameter:
        case kScopeVariable: {
            int32_t declared = kSliNotHandled;
            uint64_t* p = MachineSlot(scope, index, element, &declared);
            // Writing to a parameter or variable the machine does not have is silently ignored, in
            // line with the read that gives 0.
            if (p == nullptr) return true;
            // A string variable takes only strings: any other value would become its pointer.
            if (declared == kSliString && type != kSliString) return false;
            value = Convert(value, type, declared);
            // The old value is taken before the store and dropped after it, with the new one
            // retained in between. A variable assigned to itself therefore never falls to zero
            // references.
            const uint64_t old = *p;
            if (declared == kSliString) sliString_Retain(SlotText(value));
            // A whole variable is stored through the machine's setter, a single array element
            // straight into its cell.
            if (element < 0) {
                if (scope == kScopeParameter)
                    c.machine->SetParameter(static_cast<int32_t>(index), value);
                else
                    c.machine->SetVariable(static_cast<int32_t>(index), value);
            } else {
                *p = value;
            }
            if (declared == kSliString) sliString_Drop(SlotText(old));
            return true;
        }
        case kScopeArgument:
        case kScopeLocal: {
            // Taken before it is known whether a slot exists, so each failing path below has to
            // drop it again.
            if (type == kSliString) sliString_Retain(SlotText(value));
            if (scope == kScopeLocal && c.frameBase == 0) {
                if (index >= kSliTemporaries) {
                    if (type == kSliString) sliString_Drop(SlotText(value));
                    return false;
                }
                // Only a temporary already set in this run holds a reference; the type of an unset
                // one is stale and must not lead to a drop.
                if (TemporarySet(index) && c.temporaryTypes_[index] == kSliString)
                    sliString_Drop(SlotText(c.temporaries_[index]));
                c.temporaries_[index] = value;
                c.temporaryTypes_[index] = static_cast<uint8_t>(type);
                c.temporarySet_[index >> 6] |= uint64_t{1} << (index & 63);
                // Notes which 64-bit words are in use. Writing number 70 sets bit 6 of word 1 and
                // bit 1 of this mask, so the cleanup need look at only that word.
                c.temporaryWords_ = static_cast<uint8_t>(c.temporaryWords_ | 1u << (index >> 6));
                return true;
            }
            const int32_t slot = FrameSlot(scope, index);
            if (slot < 0) {
                if (type == kSliString) sliString_Drop(SlotText(value));
                return false;
            }
            DropValue(c.stack[slot]);
            c.stack[slot] = {value, static_cast<uint8_t>(type)};
            return true;
        }
        default: {
            sliModule* module = Module(scope);
            if (module == nullptr) return false;
            uint64_t old = 0;
            // Reading the variable first supplies two things: the declared type to convert to, and
            // the old string whose reference is dropped once the store has succeeded.
            const int32_t declared = module->GetVariable(&c.script, index, &old, element);
            if (declared < kSliFloat || declared > kSliString) return false;
            if (declared == kSliString && type != kSliString) return false;
            value = Convert(value, type, declared);
            if (declared == kSliString) sliString_Retain(SlotText(value));
            // If the module refuses the value, the reference just taken is returned and the old
            // string keeps its own.
            if (module->SetVariable(&c.script, index, value, element) == kSliNotHandled) {
                if (declared == kSliString) sliString_Drop(SlotText(value));
                return false;
            }
            if (declared == kSliString) sliString_Drop(SlotText(old));
            return true;
        }
        }
    }

    /// The address of a variable for natives; null where the storage has no address of its own
    /// (module variables, a missing slot).
    /// `elements`: the cells of `type` that lie at the address (a machine array's length, one
    /// for a scalar of that type, 0 for a slot of another type or none).
    bool Address(uint8_t scope, uint32_t index, int32_t type, void** out, uint32_t* elements) {
        c.scope = scope;
        c.index = index;
        *out = nullptr;
        *elements = 0;
        switch (scope) {
        case kScopeParameter:
        case kScopeVariable: {
            // Element -1 asks for the start of the storage, so a native sees an array from its
            // first cell.
            int32_t declared = kSliNotHandled;
            *out = MachineSlot(scope, index, -1, &declared);
            // The cells are counted only when the declared type is the one asked for. On a
            // mismatch the address is still given, but with a count of 0.
            if (*out != nullptr && declared == type) {
                int32_t length = 0;
                const char* name = nullptr;
                const char* group = nullptr;
                const auto i = static_cast<int32_t>(index);
                (void)(scope == kScopeParameter ? c.machine->DescribeParameter(i, &length, &name)
                                                : c.machine->DescribeVariable(i, &length, &group, &name));
                *elements = length > 0 ? static_cast<uint32_t>(length) : 1u;
            }
            return true;
        }
        case kScopeArgument:
        case kScopeLocal: {
            if (scope == kScopeLocal && c.frameBase == 0) {
                if (index >= kSliTemporaries) return false;
                *out = &c.temporaries_[index];
                *elements = TemporarySet(index) && c.temporaryTypes_[index] == type ? 1u : 0u;
                return true;
            }
            const int32_t slot = FrameSlot(scope, index);
            if (slot < 0) return false;
            *out = &c.stack[slot].value;
            *elements = c.stack[slot].type == type ? 1u : 0u;
            return true;
        }
        default:
            // Succeeds with a null address as long as the module exists; only a missing module
            // ends the routine.
            return Module(scope) != nullptr;
        }
    }

    void ReleaseTemporaries() {
        // `words & (words - 1)` clears the lowest set bit, so a mask of binary 101 visits word 0,
        // then word 2, and stops. The bits inside each word are walked the same way.
        for (uint32_t words = c.temporaryWords_; words != 0; words &= words - 1) {
            const int32_t w = __builtin_ctz(words);
            for (uint64_t bits = c.temporarySet_[w]; bits != 0; bits &= bits - 1) {
                const int32_t i = w * 64 + __builtin_ctzll(bits);
                if (c.temporaryTypes_[i] == kSliString) sliString_Drop(SlotText(c.temporaries_[i]));
            }
            // Clearing the bits is enough to forget the temporaries; their values and types may
            // stay, since they are not read without the bit.
            c.temporarySet_[w] = 0;
        }
        c.temporaryWords_ = 0;
    }
};

// Executes one routine to its end and returns the type the routine itself produced, not the
// requested one, or kSliNotHandled after a fault. The converted value goes to the result pointer.
// When a string was requested and produced, that value carries a reference the caller has to drop.
// Stack, temporaries and running script are cleaned up on the way out in each case.
int32_t bhvrExprContext::Run(const uint8_t* code, uint32_t codeBytes, const char* pool, uint32_t poolBytes,
                             uint64_t* result, int32_t requestedType, uint32_t* target, uint32_t* chain) {
    // Cleared first, so a routine that names no target state and asks for no chaining leaves 0 in
    // both.
    if (target != nullptr) *target = 0;
    if (chain != nullptr) *chain = 0;
    uint64_t resultValue = 0;
    int32_t resultType = kSliNotHandled;
    bool resultHeld = false; // the result holds a string reference
    bool fault = false;

    const sliRunningScript previous = g_running;
    // Without an entity the script set by an enclosing sliRunScope stays in force.
    if (entity != nullptr) g_running = {entity, nullptr, nullptr};
    code_ = code;
    codeBytes_ = code != nullptr ? codeBytes : 0;
    pc_ = 0;
    top = 0;
    argumentCount = 0;
    frameBase = 0;
    bhvrExprRun run{*this};
    // The stack top and the code position live in registers; calls out see them through the
    // members (SYNC before, RELOAD after).
    int32_t sp = 0;
    uint32_t pc = 0;
    const uint8_t* const codeStart = code_;
    const uint32_t codeEnd = codeBytes_;

#define SYNC() (top = sp, pc_ = pc)
#define RELOAD() (sp = top, pc = pc_)
// Guards each use of A and B: with too few operands the slots below the stack's start would be
// read.
#define NEED(n)                                                                                              \
    if (sp < (n)) goto fault
// Tested before a handler pushes, so a routine that overfills the stack ends as a fault and writes
// nothing past it.
#define ROOM(n)                                                                                              \
    if (sp > kSliStackDepth - (n)) goto fault
#define A stack[sp - 2]
#define B stack[sp - 1]
// Two operands replaced by one result of `type`.
#define BINARY(type, expr)                                                                                   \
    do {                                                                                                     \
        NEED(2);                                                                                             \
        const uint64_t a = A.value, b = B.value;                                                             \
        DropValue(A), DropValue(B);                                                                          \
        (void)a, (void)b;                                                                                    \
        const uint64_t r = (expr);                                                                           \
        --sp;                                                                                                \
        B = {r, static_cast<uint8_t>(type)};                                                                 \
    } while (0)
// The operand is copied out before its reference is dropped, and the result overwrites the slot,
// so the stack depth does not change.
#define UNARY(type, expr)                                                                                    \
    do {                                                                                                     \
        NEED(1);                                                                                             \
        const uint64_t b = B.value;                                                                          \
        DropValue(B);                                                                                        \
        B = {(expr), static_cast<uint8_t>(type)};                                                            \
    } while (0)
// The comparison has to come before the drops, because either drop may release the text it reads.
#define STRING_COMPARE(test)                                                                                 \
    do {                                                                                                     \
        NEED(2);                                                                                             \
        const int cmp = CompareNoCase(TextOf(A), TextOf(B));                                                 \
        DropValue(A), DropValue(B);                                                                          \
        --sp;                                                                                                \
        B = {(test) ? 1u : 0u, kSliBool};                                                                    \
    } while (0)

    // These are declared ahead of the first handler because C++ forbids a goto that jumps over an
    // initialised variable. Handlers with locals of their own put them in braces for the same
    // reason.
    uint32_t steps = 0;
    uint8_t op = 0;
    uint32_t imm = 0;
    uint8_t varScope = 0;
    uint32_t varIndex = 0;
    int16_t rel16 = 0;
    uint32_t next = 0;
    const uint8_t* operand = nullptr;
    // Each handler ends with its own jump to the next one.
    static const void* const kHandlers[256] = {
        &&op_0,   &&op_1,   &&op_2,   &&op_3,   &&op_4,   &&op_5,   &&op_6,   &&op_7,   &&op_8,   &&op_9,
        &&op_10,  &&op_11,  &&op_12,  &&op_13,  &&op_14,  &&op_15,  &&op_16,  &&op_17,  &&op_18,  &&op_19,
        &&op_20,  &&op_21,  &&op_22,  &&op_23,  &&op_24,  &&op_25,  &&op_26,  &&op_27,  &&op_28,  &&op_29,
        &&op_30,  &&op_31,  &&op_32,  &&op_33,  &&op_34,  &&op_35,  &&op_36,  &&op_37,  &&op_38,  &&op_39,
        &&op_40,  &&op_41,  &&op_42,  &&op_43,  &&op_44,  &&op_45,  &&op_46,  &&op_47,  &&op_48,  &&op_49,
        &&op_50,  &&op_51,  &&op_52,  &&op_53,  &&op_54,  &&op_55,  &&op_56,  &&op_57,  &&op_58,  &&op_59,
        &&op_60,  &&op_61,  &&op_62,  &&op_63,  &&op_64,  &&op_65,  &&op_66,  &&op_67,  &&op_68,  &&op_69,
        &&op_70,  &&op_71,  &&op_72,  &&op_73,  &&op_74,  &&op_75,  &&op_76,  &&op_77,  &&op_78,  &&op_79,
        &&op_80,  &&op_81,  &&op_82,  &&op_83,  &&op_84,  &&op_85,  &&op_86,  &&op_87,  &&op_88,  &&op_89,
        &&op_90,  &&op_91,  &&op_92,  &&op_93,  &&op_94,  &&op_95,  &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end,
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end};
// The next handler: a routine ends at the code's end without an Exit as a fault.
#define DISPATCH()                                                                                           \
    do {                                                                                                     \
        if (pc >= codeEnd) goto fault;                                                                       \
        op = codeStart[pc];                                                                                  \
        goto* kHandlers[op];                                                                                 \
    } while (0)
// A handler's operands, checked against the code's end.
#define TAKE(n)                                                                                              \
    do {                                                                                                     \
        if (codeEnd - pc < (n)) goto fault;                                                                  \
        operand = codeStart + pc + 1;                                                                        \
        next = pc + (n);                                                                                     \
        pc = next;                                                                                           \
    } while (0)
// Needs no check of its own: DISPATCH has already made sure that the opcode byte lies inside the
// code.
#define TAKE1() (pc += 1)
// Every loop goes back through a jump, a call or a return: the distances they go back bound the
// instructions a run can take.
#define BACKWARD(to)                                                                                         \
    do {                                                                                                     \
        if ((to) < next) {                                                                                   \
            steps += next - static_cast<uint32_t>(to);                                                       \
            if (steps > kSliMaxSteps) goto endless;                                                          \
        }                                                                                                    \
    } while (0)
// The operand is put together from two bytes, low byte first, and kept signed for the jumps. The
// string handler casts it back to unsigned.
#define TAKE3()                                                                                              \
    do {                                                                                                     \
        TAKE(3);                                                                                             \
        rel16 = static_cast<int16_t>(operand[0] | operand[1] << 8);                                          \
    } while (0)
#define TAKE5()                                                                                              \
    do {                                                                                                     \
        TAKE(5);                                                                                             \
        std::memcpy(&imm, operand, 4);                                                                       \
    } while (0)
// Copied with memcpy because the index follows a single scope byte and so may not be aligned.
#define TAKE6()                                                                                              \
    do {                                                                                                     \
        TAKE(6);                                                                                             \
        varScope = operand[0];                                                                               \
        std::memcpy(&varIndex, operand + 1, 4);                                                              \
    } while (0)

    DISPATCH();
    {
    op_0:
        TAKE5();
        ROOM(1);
        // The operand already holds the float's bits, so it goes into the slot as it is.
        stack[sp++] = {imm, kSliFloat};
        DISPATCH();
    op_1:
        TAKE5();
        ROOM(1);
        stack[sp++] = {imm, kSliInt};
        DISPATCH();
    // Opcodes 2 to 5 load a variable. The opcode less 2 is the type number, so they have to stay
    // in the order of the type constants; the store, array, call and address groups below work the
    // same way.
    op_2:
    op_3:
    op_4:
    op_5 : {
        TAKE6();
        ROOM(1);
        const int32_t type = op - 2;
        uint64_t v = 0;
        // The members must be current before the access: FrameSlot checks arguments and locals
        // against the stack top, and a module may look at it as well.
        SYNC();
        if (!run.Read(varScope, varIndex, -1, type, &v)) goto fault;
        RELOAD();
        // Read returns a borrowed string and the new stack slot needs a reference of its own.
        if (type == kSliString) sliString_Retain(SlotText(v));
        stack[sp++] = {v, static_cast<uint8_t>(type)};
        DISPATCH();
    }
    // Opcodes 6 to 9 store the top value and leave it on the stack with its original type, so one
    // value can be assigned several times in a row.
    op_6:
    op_7:
    op_8:
    op_9 : {
        TAKE6();
        NEED(1);
        const int32_t type = op - 6;
        const uint64_t v = Convert(B.value, B.type, type);
        SYNC();
        if (!run.Write(varScope, varIndex, -1, type, v)) goto fault;
        RELOAD();
        DISPATCH();
    }
    // Opcodes 10 to 13 load an array element: the index on top of the stack is replaced by the
    // value found there.
    op_10:
    op_11:
    op_12:
    op_13 : {
        TAKE6();
        NEED(1);
        const int32_t type = op - 10;
        const int32_t element = SlotInt(Convert(B.value, B.type, kSliInt));
        DropValue(B);
        uint64_t v = 0;
        SYNC();
        // A negative index skips the access and gives 0. It must not reach Read, where a negative
        // element stands for the whole variable.
        if (element >= 0 && !run.Read(varScope, varIndex, element, type, &v)) goto fault;
        RELOAD();
        if (type == kSliString) sliString_Retain(SlotText(v));
        B = {v, static_cast<uint8_t>(type)};
        DISPATCH();
    }
    // Opcodes 14 to 17 store into an array element. The index lies on top and is removed; the
    // value under it is stored and stays on the stack.
    op_14:
    op_15:
    op_16:
    op_17 : {
        TAKE6();
        NEED(2);
        const int32_t type = op - 14;
        const int32_t element = SlotInt(Convert(B.value, B.type, kSliInt));
        DropValue(B);
        --sp;
        const uint64_t v = Convert(B.value, B.type, type);
        SYNC();
        // A negative index stores nothing and the routine continues.
        if (element >= 0 && !run.Write(varScope, varIndex, element, type, v)) goto fault;
        RELOAD();
        DISPATCH();
    }
    // Opcodes 18 to 21 call a module function. The function gets the whole context and works on
    // its stack itself, so the top is handed over before the call and fetched back after it.
    op_18:
    op_19:
    op_20:
    op_21 : {
        TAKE6();
        sliModule* module = run.Enter(varScope, varIndex);
        if (module == nullptr) goto fault;
        uint64_t r = 0;
        SYNC();
        const int32_t got = module->CallFunction(this, varIndex, &r);
        RELOAD();
        // The module may have moved the stack top, so its range is checked again along with the
        // type of the answer before anything is pushed.
        if (got < kSliFloat || got > kSliString || sp < 0 || sp > kSliStackDepth) goto fault;
        ROOM(1);
        const int32_t type = op - 18;
        uint64_t v = Convert(r, got, type);
        if (type == kSliString) sliString_Retain(SlotText(v));
        stack[sp++] = {v, static_cast<uint8_t>(type)};
        DISPATCH();
    }
    op_22 : {
        TAKE3();
        ROOM(1);
        // The offset is unsigned here: 0x8000 means 32768, not a step backwards.
        const uint32_t offset = static_cast<uint16_t>(rel16);
        // The string must also end inside the pool, or later reads of it would run past the end.
        // It is pushed without a retain, since pool text is not counted.
        if (pool == nullptr || offset >= poolBytes ||
            std::memchr(pool + offset, 0, poolBytes - offset) == nullptr)
            goto fault;
        stack[sp++] = {TextSlot(pool + offset), kSliString};
        DISPATCH();
    }
    // Opcode 23 takes a value off the stack and jumps if it is 0; opcode 24 jumps without a
    // condition and leaves the stack alone.
    op_23:
    op_24 : {
        TAKE3();
        bool jump = true;
        if (op == 23) {
            NEED(1);
            jump = B.value == 0;
            DropValue(B);
            --sp;
        }
        if (jump) {
            // Distances count from the end of the instruction. A jump at position 10 is 3 bytes
            // long, so -13 leads to 10 + 3 - 13 = 0.
            const int64_t to = int64_t{next} + rel16;
            if (to < 0 || to >= codeEnd) goto fault;
            BACKWARD(to);
            pc = static_cast<uint32_t>(to);
        }
        DISPATCH();
    }
    op_25:
    op_26:
        TAKE1();
        ROOM(1);
        stack[sp++] = {op == 25 ? 1u : 0u, kSliBool};
        DISPATCH();
    op_27:
        TAKE1();
        // Negated as unsigned, so INT32_MIN gives itself again without a signed overflow.
        UNARY(kSliInt, static_cast<uint32_t>(0u - static_cast<uint32_t>(b)));
        DISPATCH();
    op_28:
        TAKE1();
        UNARY(kSliFloat, FloatSlot(-SlotFloat(b)));
        DISPATCH();
    op_29:
        TAKE1();
        // Integer arithmetic is done unsigned and wraps: INT32_MAX + 1 gives INT32_MIN, where
        // signed addition would be undefined.
        BINARY(kSliInt, static_cast<uint32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
        DISPATCH();
    op_30:
        TAKE1();
        BINARY(kSliFloat, FloatSlot(SlotFloat(a) + SlotFloat(b)));
        DISPATCH();
    op_31:
        TAKE1();
        BINARY(kSliInt, static_cast<uint32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
        DISPATCH();
    op_32:
        TAKE1();
        BINARY(kSliFloat, FloatSlot(SlotFloat(a) - SlotFloat(b)));
        DISPATCH();
    op_33:
        TAKE1();
        BINARY(kSliInt, static_cast<uint32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)));
        DISPATCH();
    op_34:
        TAKE1();
        BINARY(kSliFloat, FloatSlot(SlotFloat(a) * SlotFloat(b)));
        DISPATCH();
    op_35:
        TAKE1();
        // Dividing by zero gives 0. INT32_MIN / -1 does not fit in 32 bits and can trap, so it is
        // answered with INT32_MIN. Other quotients are cut towards zero: 7 / -2 is -3.
        BINARY(kSliInt, SlotInt(b) == 0                               ? 0u
                        : SlotInt(a) == INT32_MIN && SlotInt(b) == -1 ? IntSlot(INT32_MIN)
                                                                      : IntSlot(SlotInt(a) / SlotInt(b)));
        DISPATCH();
    op_36:
        TAKE1();
        // A zero divisor, of either sign, gives 0 and not infinity or NaN.
        BINARY(kSliFloat, SlotFloat(b) == 0.0f ? FloatSlot(0.0f) : FloatSlot(SlotFloat(a) / SlotFloat(b)));
        DISPATCH();
    op_37:
        TAKE1();
        // The remainder by -1 is always 0, and answering it directly avoids the overflow of
        // INT32_MIN % -1. The sign follows the left side: -7 % 3 is -1.
        BINARY(kSliInt, SlotInt(b) == 0 || SlotInt(b) == -1 ? 0u : IntSlot(SlotInt(a) % SlotInt(b)));
        DISPATCH();
    op_38:
        TAKE1();
        UNARY(kSliFloat, FloatSlot(b != 0 ? 1.0f : 0.0f));
        DISPATCH();
    op_39:
        TAKE1();
        UNARY(kSliInt, b != 0 ? 1u : 0u);
        DISPATCH();
    op_40:
        TAKE1();
        // Tested as a float, so -0.0f becomes false; NaN becomes true.
        UNARY(kSliBool, SlotFloat(b) != 0.0f ? 1u : 0u);
        DISPATCH();
    op_41:
        TAKE1();
        UNARY(kSliInt, IntSlot(FloatToInt(SlotFloat(b))));
        DISPATCH();
    op_42:
        TAKE1();
        UNARY(kSliBool, SlotInt(b) != 0 ? 1u : 0u);
        DISPATCH();
    op_43:
        TAKE1();
        UNARY(kSliFloat, FloatSlot(static_cast<float>(SlotInt(b))));
        DISPATCH();
    // Opcodes 44 to 46 turn a string into a float, an integer or a boolean. A slot that holds no
    // string is treated as a null text and gives 0.
    op_44:
    op_45:
    op_46 : {
        TAKE1();
        NEED(1);
        const char* text = TextOf(B);
        uint64_t v = 0;
        if (op == 44) {
            v = FloatSlot(text != nullptr ? static_cast<float>(strtod_l(text, nullptr, CLocale())) : 0.0f);
        } else if (op == 45) {
            // Base 0 lets the text choose its notation: "0x10" is 16, "010" is octal 8 and "10" is
            // 10.
            const long n = text != nullptr ? strtol_l(text, nullptr, 0, CLocale()) : 0;
            // A long can be wider than 32 bits, so the value is clamped: with a 64-bit long,
            // "3000000000" becomes INT32_MAX.
            v = IntSlot(static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : n));
        } else {
            // Only the first character counts: an empty text and those that begin with 0, F or f
            // are false. So "0.5" is false and "no" is true.
            v = text == nullptr || text[0] == '\0' || text[0] == '0' || text[0] == 'F' || text[0] == 'f' ? 0
                                                                                                         : 1;
        }
        // The reference is dropped only now, as the parsing above still needed the text.
        DropValue(B);
        B = {v, static_cast<uint8_t>(op == 44 ? kSliFloat : op == 45 ? kSliInt : kSliBool)};
        DISPATCH();
    }
    op_47:
        TAKE1();
        UNARY(kSliBool, b == 0 ? 1u : 0u);
        DISPATCH();
    op_48:
        TAKE1();
        // Both sides have been evaluated and pushed by this point, so there is no short circuit;
        // code that wants one has to jump.
        BINARY(kSliBool, a != 0 && b != 0 ? 1u : 0u);
        DISPATCH();
    op_49:
        TAKE1();
        BINARY(kSliBool, a != 0 || b != 0 ? 1u : 0u);
        DISPATCH();
    op_50:
        TAKE1();
        BINARY(kSliBool, (a != 0) != (b != 0) ? 1u : 0u);
        DISPATCH();
    // A NaN on either side makes the ordered float compares true.
    op_51:
        TAKE1();
        BINARY(kSliBool, SlotInt(a) < SlotInt(b) ? 1u : 0u);
        DISPATCH();
    op_52:
        TAKE1();
        BINARY(kSliBool, !(SlotFloat(a) >= SlotFloat(b)) ? 1u : 0u);
        DISPATCH();
    op_53:
        TAKE1();
        STRING_COMPARE(cmp < 0);
        DISPATCH();
    op_54:
        TAKE1();
        BINARY(kSliBool, SlotInt(a) <= SlotInt(b) ? 1u : 0u);
        DISPATCH();
    op_55:
        TAKE1();
        BINARY(kSliBool, !(SlotFloat(a) > SlotFloat(b)) ? 1u : 0u);
        DISPATCH();
    op_56:
        TAKE1();
        STRING_COMPARE(cmp <= 0);
        DISPATCH();
    op_57:
        TAKE1();
        BINARY(kSliBool, SlotInt(a) > SlotInt(b) ? 1u : 0u);
        DISPATCH();
    op_58:
        TAKE1();
        BINARY(kSliBool, !(SlotFloat(a) <= SlotFloat(b)) ? 1u : 0u);
        DISPATCH();
    op_59:
        TAKE1();
        STRING_COMPARE(cmp > 0);
        DISPATCH();
    op_60:
        TAKE1();
        BINARY(kSliBool, SlotInt(a) >= SlotInt(b) ? 1u : 0u);
        DISPATCH();
    op_61:
        TAKE1();
        BINARY(kSliBool, !(SlotFloat(a) < SlotFloat(b)) ? 1u : 0u);
        DISPATCH();
    op_62:
        TAKE1();
        STRING_COMPARE(cmp >= 0);
        DISPATCH();
    op_63:
        TAKE1();
        // Compares the full 64 bits, which works for integers because the code that makes integer
        // slots leaves the high half zero.
        BINARY(kSliBool, a == b ? 1u : 0u);
        DISPATCH();
    op_64:
        TAKE1();
        // Compared by value and not by bits: 0.0 equals -0.0, and NaN equals nothing, itself
        // included.
        BINARY(kSliBool, SlotFloat(a) == SlotFloat(b) ? 1u : 0u);
        DISPATCH();
    op_65:
        TAKE1();
        // Compares truth, not value: 2 and 1 are equal here.
        BINARY(kSliBool, (a != 0) == (b != 0) ? 1u : 0u);
        DISPATCH();
    op_66:
        TAKE1();
        // Equality ignores ASCII case as the other string compares do, so "Open" equals "open".
        STRING_COMPARE(cmp == 0);
        DISPATCH();
    // Takes the top of the stack as the routine's result but does not end it: a later one replaces
    // it.
    op_67 : {
        TAKE1();
        NEED(1);
        // An address may point into this run's stack or temporaries, which are gone when the
        // caller gets the result.
        if (B.type >= kSliFloatAddress && B.type <= kSliStringAddress) goto fault;
        if (resultHeld) sliString_Drop(SlotText(resultValue));
        resultValue = B.value;
        resultType = B.type;
        // The slot's reference moves to the result only if the caller wants a string. Otherwise it
        // is dropped at once, and the pointer that is left serves only to tell null from not null.
        resultHeld = B.type == kSliString && requestedType == kSliString;
        if (B.type == kSliString && !resultHeld) sliString_Drop(SlotText(B.value));
        --sp;
        DISPATCH();
    }
    op_68 : {
        TAKE1();
        NEED(2);
        // Whole slots change places, so each reference moves with its value and no count changes.
        const sliValue t = A;
        A = B;
        B = t;
        DISPATCH();
    }
    op_69:
        TAKE1();
        NEED(1);
        ROOM(1);
        // Two slots will hold the string, so the copy needs a second reference.
        if (B.type == kSliString) sliString_Retain(SlotText(B.value));
        stack[sp] = stack[sp - 1];
        ++sp;
        DISPATCH();
    op_70 : {
        TAKE1();
        NEED(3);
        // The third slot from the top comes up and the other two move down: x y z becomes y z x.
        const sliValue x = stack[sp - 3];
        stack[sp - 3] = stack[sp - 2];
        stack[sp - 2] = stack[sp - 1];
        stack[sp - 1] = x;
        DISPATCH();
    }
    op_71:
        TAKE5();
        // Only notes the target state; the routine runs on, and a later instruction can overwrite
        // it.
        if (target != nullptr) *target = imm;
        DISPATCH();
    op_72:
        TAKE1();
        if (chain != nullptr) *chain = 1;
        DISPATCH();
    op_73:
        TAKE1();
        // The regular end of a routine: the cleanup runs, but nothing is marked as a fault.
        goto done;
    // Calls a subroutine within the same code. With one argument in slot 0, its count in 1 and two
    // locals announced in 2, it puts the old frame base in 3 and the return position in 4. The new
    // base is then 5, the locals fill 5 and 6, and the stack top is 7.
    op_74 : {
        TAKE5();
        NEED(2);
        const int32_t argc = SlotInt(A.value);
        const int32_t locals = SlotInt(B.value);
        const int64_t to = int64_t{next} + static_cast<int32_t>(imm);
        // Both counts come from the stack, so they are checked before use: the arguments must
        // really lie below them, and the locals must not exceed the stack.
        if (argc < 0 || argc > sp - 2 || locals < 0 || locals > kSliStackDepth || to < 0 || to >= codeEnd)
            goto fault;
        ROOM(2 + locals);
        stack[sp++] = {IntSlot(frameBase), kSliInt};
        stack[sp++] = {next, kSliInt};
        frameBase = sp;
        // Locals start as integer 0, so a local that is read before it is written gives a defined
        // value.
        for (int32_t i = 0; i < locals; ++i) stack[sp++] = {0, kSliInt};
        BACKWARD(to);
        pc = static_cast<uint32_t>(to);
        DISPATCH();
    }
    op_75 : {
        TAKE1();
        const int32_t fb = frameBase;
        // The smallest frame has the argument count, the local count, the saved base and the
        // return position below its base, so a base under 4 means that no call is active.
        if (fb < 4 || sp < fb) goto fault;
        const int32_t argc = SlotInt(stack[fb - 4].value);
        const int32_t saved = SlotInt(stack[fb - 2].value);
        const uint32_t back = static_cast<uint32_t>(stack[fb - 1].value);
        // The first argument's slot. With a frame base of 5 and one argument it is 5 - 4 - 1 = 0,
        // so arguments, bookkeeping and locals all go.
        const int32_t base = fb - 4 - argc;
        // The bookkeeping lies in ordinary stack slots that code can overwrite, so it is checked
        // anew: the saved base must be 0 or a possible frame below this one, and the return
        // position must lie inside the code.
        if (argc < 0 || base < 0 || saved < 0 || saved > base || (saved != 0 && saved < 4) ||
            stack[fb - 1].value >= codeEnd)
            goto fault;
        while (sp > base) DropValue(stack[--sp]);
        // Each call leaves exactly one slot in place of its arguments, an integer 0.
        stack[sp++] = {0, kSliInt};
        frameBase = saved;
        BACKWARD(back);
        pc = back;
        DISPATCH();
    }
    op_76 : {
        TAKE1();
        NEED(1);
        const char* name = TextOf(B);
        // Without a machine, or with a name the machine does not know, the id is 0 and a target
        // noted earlier stays.
        const int32_t id = machine != nullptr ? machine->FindStateByName(name != nullptr ? name : "") : 0;
        if (id != 0 && target != nullptr) *target = static_cast<uint32_t>(id);
        DropValue(B);
        --sp;
        DISPATCH();
    }
    // Opcodes 77 to 81 are five ways to modify a module's net variable; the module is told which
    // one as a number from 0 to 4. An operand it needs has to come from the stack, so the top is
    // fetched back and checked.
    op_77:
    op_78:
    op_79:
    op_80:
    op_81 : {
        TAKE6();
        sliModule* module = run.Enter(varScope, varIndex);
        if (module == nullptr) goto fault;
        SYNC();
        module->ModifyNetVar(this, op - 77, varIndex);
        RELOAD();
        if (sp < 0 || sp > kSliStackDepth) goto fault;
        DISPATCH();
    }
    // Opcodes 82 to 87 put one of six questions, numbered 0 to 5, to a module about a net variable
    // and push the integer answer.
    op_82:
    op_83:
    op_84:
    op_85:
    op_86:
    op_87 : {
        TAKE6();
        sliModule* module = run.Enter(varScope, varIndex);
        if (module == nullptr) goto fault;
        int32_t n = 0;
        SYNC();
        const int32_t got = module->QueryNetVar(this, op - 82, varIndex, &n);
        RELOAD();
        if (got == kSliNotHandled) goto fault;
        if (sp < 0) goto fault;
        ROOM(1);
        stack[sp++] = {IntSlot(n), kSliInt};
        DISPATCH();
    }
    op_88 : {
        TAKE1();
        NEED(2);
        char* a = TextOf(A);
        char* b = TextOf(B);
        char* joined = nullptr;
        // An empty side: the other string moves over with its reference, nothing is made.
        if (b == nullptr || b[0] == '\0') {
            joined = a;
            sliString_Retain(a);
        } else if (a == nullptr || a[0] == '\0') {
            joined = b;
            sliString_Retain(b);
        } else {
            joined = sliString_Concat(a, b);
            // The fresh string has no reference yet; this one belongs to the slot it is about to
            // occupy.
            sliString_Retain(joined);
        }
        // Both operands give up their references only after the result has its own, so a string
        // that simply moved over survives its own drop.
        DropValue(A), DropValue(B);
        --sp;
        B = {TextSlot(joined), kSliString};
        DISPATCH();
    }
    op_89:
    op_90 : {
        TAKE1();
        NEED(1);
        // Zero uses the static text and needs no heap. It also makes -0.0f come out as "0" and not
        // "-0".
        char* text = kZero;
        const bool zero = op == 89 ? SlotFloat(B.value) == 0.0f : SlotInt(B.value) == 0;
        if (!zero) {
            char buffer[48];
            // to_chars formats as printf does in the "C" locale.
            const std::to_chars_result r =
                op == 89
                    ? std::to_chars(buffer, buffer + sizeof buffer - 1,
                                    static_cast<double>(SlotFloat(B.value)), std::chars_format::general, 6)
                    : std::to_chars(buffer, buffer + sizeof buffer - 1, SlotInt(B.value));
            // to_chars writes no terminator, so the length comes from its end pointer and NewText
            // adds the zero.
            const auto length = static_cast<size_t>(r.ptr - buffer);
            text = NewText(buffer, length, length);
            sliString_Retain(text);
        }
        DropValue(B);
        B = {TextSlot(text), kSliString};
        DISPATCH();
    }
    op_91:
        TAKE1();
        // The static texts are not owned by the heap, so they are pushed without a retain and a
        // later drop ignores them.
        UNARY(kSliString, TextSlot(b != 0 ? kTrue : kFalse));
        DISPATCH();
    op_92:
    op_93:
    op_94:
    op_95 : {
        TAKE6();
        ROOM(1);
        void* address = nullptr;
        uint32_t elements = 0;
        SYNC();
        if (!run.Address(varScope, varIndex, op - 92, &address, &elements)) goto fault;
        RELOAD();
        // The element count travels with the address, so a native can tell how many cells of that
        // type lie there. An address in the stack or in a temporary is good only during this run.
        stack[sp++] = {reinterpret_cast<uintptr_t>(address), static_cast<uint8_t>(op - 92 + kSliFloatAddress),
                       elements};
        DISPATCH();
    }
    // Opcodes without a handler, 96 to 255, end the routine normally and keep the result so far,
    // unlike running off the end of the code.
    op_end:
        goto done;
    }
endless:
    tb::DebugPrintf("bhvrExpr: a routine went back over %u code bytes without ending; stopped\n",
                    kSliMaxSteps);
    goto fault;
fault:
    // Falls through into the common cleanup, so a faulty routine gives back its references as a
    // finished one does.
    fault = true;
done:
    // The live stack depth is still in the local variable; the cleanup works on the member and
    // would miss slots without this.
    top = sp;
#undef SYNC
#undef DISPATCH
#undef TAKE
#undef TAKE1
#undef BACKWARD
#undef TAKE3
#undef TAKE5
#undef TAKE6
#undef RELOAD
#undef NEED
#undef ROOM
#undef A
#undef B
#undef BINARY
#undef UNARY
#undef STRING_COMPARE

    // Temporaries last for one run only; the strings they hold are dropped here.
    run.ReleaseTemporaries();
    // A module can leave any value in the top; one out of range is reset so that the loop below
    // stays inside the stack.
    if (top > kSliStackDepth || top < 0) top = 0;
    while (top > 0) DropValue(stack[--top]);
    frameBase = 0;
    code_ = nullptr;
    g_running = previous;

    if (fault) {
        // A result taken before the fault is discarded with its reference, and the caller sees 0.
        if (resultHeld) sliString_Drop(SlotText(resultValue));
        if (result != nullptr) *result = 0;
        return kSliNotHandled;
    }
    uint64_t out = resultValue;
    // A result of another type is converted here. Strings give 0 as a number, and a string request
    // met by any other type gives null.
    if (resultType != requestedType) {
        switch (requestedType) {
        case kSliFloat:
            out = resultType == kSliInt || resultType == kSliBool
                      ? Convert(resultValue, resultType, kSliFloat)
                      : 0;
            break;
        case kSliInt:
            out = resultType == kSliFloat || resultType == kSliBool
                      ? Convert(resultValue, resultType, kSliInt)
                      : 0;
            break;
        case kSliBool:
            // NaN counts as false here, whereas Convert makes it true, so a condition whose result
            // is a NaN float does not pass.
            out = resultType == kSliFloat
                      ? (SlotFloat(resultValue) != 0.0f && !std::isnan(SlotFloat(resultValue)))
                      : resultValue != 0;
            break;
        default:
            out = 0;
            break;
        }
    }
    // With a result pointer a held string's reference passes to the caller; without one nobody
    // would take it, so it is dropped.
    if (result != nullptr)
        *result = out;
    else if (resultHeld)
        sliString_Drop(SlotText(resultValue));
    return resultType;
}
