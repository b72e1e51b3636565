// The behaviour-expression interpreter, which is also the level-script interpreter: a typed stack
// machine of 96 opcodes over 64-bit slots, with counted strings from the script string heap,
// local functions with frames, variables reached through scopes (255 machine parameters, 254
// machine variables, 253 arguments, 252 locals or temporaries, 0..3 native modules) and calls
// into the modules (`sliModule`). Every stack, frame, temporary, jump and pool access is checked:
// a routine that breaks a bound ends with result type 8. Routines run to completion on the main
// thread; a context lives on the caller's stack for one run.
//
//   bhvrExprContext context(sliModules_List(kSliLevelEntityModules), package);
//   uint64_t value = 0;
//   const int32_t type = context.Run(code, codeBytes, pool, poolBytes, &value, kSliBool);
//   const bool on = type != kSliNotHandled && value != 0;
#pragma once

#include <cstddef>
#include <cstdint>

class bhvrClient;
class wadContext;
struct bhvrEvent;

/// Type codes of script values. 4-7 are addresses of float, integer, boolean and string variables.
enum eSliType : int32_t {
    kSliFloat = 0,
    kSliInt = 1,
    kSliBool = 2,
    kSliString = 3,
    kSliFloatAddress = 4,
    kSliIntAddress = 5,
    kSliBoolAddress = 6,
    kSliStringAddress = 7,
    kSliNotHandled = 8, // no value: a name a module does not have, no result, an ended routine
};

/// The calling script's context; "playerLevelID" answers only while `flags` is non-zero. The
/// data modules search the variables of `level` (the package whose script runs; null without
/// one).
struct sliContext {
    uint32_t flags;
    wadContext* level = nullptr;
};

/// One value of the interpreter's stack: ints travel as 32-bit values, floats as their 32-bit
/// pattern with the upper half zero, bools as 0 or 1, strings as a pointer to text whose
/// preceding byte is a count.
struct sliValue {
    uint64_t value;
    uint8_t type;
    /// An address (types 4-7): the cells of the variable's own type from the address on, which
    /// natives read arrays by; 0 when the interpreter cannot vouch for any.
    uint32_t elements;
};

constexpr int32_t kSliStackDepth = 64;
constexpr int32_t kSliTemporaries = 512;
constexpr int32_t kSliModuleCount = 4;
/// Code bytes one run may go back over (jumps, calls and returns): a routine that loops longer
/// ends with type 8.
constexpr uint32_t kSliMaxSteps = 1u << 20;

/// The view of the interpreter a native call sees: the value stack, its top (the number of
/// entries in use) and the current call's argument count. Argument i of a call is the entry at
/// top - argc + i.
struct sliInterpreter {
    sliValue stack[kSliStackDepth];
    int32_t top;
    int32_t argumentCount;
    /// Set by bhvrExprContext: natives may then read its host fields (entity, machine, package).
    bool isContext = false;
};

struct sliNativeEntry;
/// A native body: (interpreter, out result, its row) returning a type code.
using sliNativeFunction = int32_t (*)(sliInterpreter* interp, uint64_t* result, const sliNativeEntry* entry);

struct sliNativeEntry {
    const char* name; // e.g. "FadeIn"
    sliNativeFunction function;
    const char* signature; // "i_sff", "i_i|i_s", "f_s...", "b": passed through unread
    uint32_t nameHash;     // case-insensitive 32-bit name hash of name
};

/// (context, mode: 1 get / 0 set, value, element index) returning a type code.
using sliVariableAccessor = int32_t (*)(const sliContext* context, uint8_t isGet, uint64_t* value,
                                        int32_t index);

struct sliVariableEntry {
    const char* name; // e.g. "fadeAlpha"
    sliVariableAccessor accessor;
    const char* typeName;  // "int", "float", "bool" or "string"
    uint32_t elementCount; // 0 for a scalar; arrays give their size
    uint32_t nameHash;     // case-insensitive 32-bit name hash of name
};

/// A native module of the interpreter. Slot order: destructor, GetVariable, SetVariable,
/// CallFunction, ModifyNetVar, QueryNetVar. Variables and functions are named by the
/// instruction's 32-bit index (for level scripts the name's case-insensitive hash); `index` of
/// the variable operations is the element (-1 for a plain variable). A type code of 8 is a
/// failure: the routine ends.
class sliModule {
public:
    virtual ~sliModule() = default;
    virtual int32_t GetVariable(const sliContext* context, uint32_t nameHash, uint64_t* out,
                                int32_t index) = 0;
    virtual int32_t SetVariable(const sliContext* context, uint32_t nameHash, uint64_t value,
                                int32_t index) = 0;
    virtual int32_t CallFunction(sliInterpreter* interp, uint32_t nameHash, uint64_t* result) = 0;
    /// Operations 0-4: increment, decrement, set, clear, reset.
    virtual void ModifyNetVar(sliInterpreter* interp, int32_t operation, uint32_t index) {
        (void)interp, (void)operation, (void)index;
    }
    /// Queries 0-5: any, all, count, min, max, sum; 8 when the module has no such variable.
    virtual int32_t QueryNetVar(sliInterpreter* interp, int32_t operation, uint32_t index, int32_t* out) = 0;
};

// The module lists: one for level-entity scripts, one for interface scripts, one for the
// behaviour machines' routines. Four entries each, null where no module is registered.

enum eSliModuleList : uint8_t {
    kSliLevelEntityModules,
    kSliInterfaceModules,
    kSliBehaviourModules,
    kSliListCount
};
/// False (logged) for a slot outside 0..3.
bool sliModules_Register(eSliModuleList list, int32_t slot, sliModule* module);
sliModule* const* sliModules_List(eSliModuleList list);
/// The game module in the behaviour machines' list at `slot`.
bool bhvrExpr_RegisterGameModule(sliModule* module, int32_t slot);

// The script string heap, which the cinematics module owns (cinematics/sli_module.h) and
// installs. A string value points at text whose preceding byte is its reference count; texts the
// heap does not own (constants, "true", "false", "0") are never counted.

struct sliStringHeap {
    bool (*owns)(const void* text);
    /// Room for `length` characters and a NUL, count 0; null when the heap is full.
    char* (*alloc)(uint32_t length);
    /// One reference less: the block is freed when the count goes from 1 to 0.
    void (*release)(char* text);
};
void sliStringHeap_Install(const sliStringHeap* heap);
/// One reference more; a count of 255 stays (the string is then never freed).
void sliString_Retain(char* text);
/// One reference less for a heap string with a count; nothing for others or a count of 255.
void sliString_Drop(char* text);
/// A new heap string of the two texts (either may be null), count 0; null without room.
char* sliString_Concat(const char* a, const char* b);

// The running script: the level-script entity whose script runs now, or the interface script
// that runs now (with the package that owns it). Set for the length of a run by a scope object;
// nested scopes restore what ran before.

struct sliRunningScript {
    const void* levelEntity;
    const void* interfaceScript;
    wadContext* interfacePackage;
};
const sliRunningScript& sliRunning();
class sliRunScope {
public:
    sliRunScope(const void* levelEntity, const void* interfaceScript, wadContext* interfacePackage);
    ~sliRunScope();
    sliRunScope(const sliRunScope&) = delete;
    sliRunScope& operator=(const sliRunScope&) = delete;

private:
    sliRunningScript saved_;
};

/// Bytes of each opcode (0 for opcodes above 95, which end a routine).
int32_t bhvrExpr_OpcodeBytes(uint8_t opcode);

/// One run's interpreter state. The natives' view (`sliInterpreter`) comes first.
class bhvrExprContext : public sliInterpreter {
public:
    bhvrExprContext(sliModule* const* modules, wadContext* package);

    /// Runs from the start of `code` until `Exit`, an opcode above 95, or a fault. The result is
    /// converted to `requestedType` (a string or address asked as a number gives 0; a string
    /// result asked as a string is handed over with its reference, to be dropped by the caller).
    /// Answers the type of the last `Pop`, or 8 when none ran or the routine faulted (result 0).
    /// `target` and `chain` may be null; when given they are zeroed first.
    int32_t Run(const uint8_t* code, uint32_t codeBytes, const char* pool, uint32_t poolBytes,
                uint64_t* result, int32_t requestedType, uint32_t* target = nullptr,
                uint32_t* chain = nullptr);

    // The stack helpers for natives: pushes answer false on a full stack, pops answer 0 (and
    // take nothing) on an empty one. A popped string's reference goes to the caller.
    bool PushFloat(float value);
    bool PushInt(int32_t value);
    bool PushBool(bool value);
    bool PushString(char* text); // retained
    bool PushAddress(int32_t type, void* address);
    float PopFloat();
    int32_t PopInt();
    bool PopBool();
    char* PopString();
    uint64_t PeekValue() const;
    int32_t PeekType() const; // 8 on an empty stack
    int32_t GetTop() const { return top; }
    bool SetTop(int32_t newTop); // releases the strings above a lower top
    bool ReadSlot(int32_t slot, uint64_t* value, int32_t* type) const;
    bool StoreSlot(int32_t slot, uint64_t value, int32_t type);
    // Code-cursor readers for natives that read operands: false past the code's end.
    bool ReadU16(uint16_t* out);
    bool ReadU32(uint32_t* out);
    bool ReadVar(uint8_t* scope, uint32_t* index);

    sliModule* const* providers;
    int32_t providerCount = kSliModuleCount;
    wadContext* package;
    const bhvrEvent* event = nullptr;
    bhvrClient* machine = nullptr;
    const void* entity = nullptr; // a level entity: the running one for the length of the run
    const void* uiElement = nullptr;
    sliContext script; // what the modules' variable operations see (level = package)
    uint8_t scope = 0; // the operands of the variable instruction being run
    uint32_t index = 0;
    int32_t frameBase = 0;

private:
    friend struct bhvrExprRun;
    const uint8_t* code_ = nullptr;
    uint32_t codeBytes_ = 0;
    uint32_t pc_ = 0;
    uint64_t temporaries_[kSliTemporaries];
    uint8_t temporaryTypes_[kSliTemporaries];
    uint64_t temporarySet_[kSliTemporaries / 64];
    uint8_t temporaryWords_ = 0; // the words of temporarySet_ with a bit set
};
