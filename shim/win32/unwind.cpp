/*
 * Fills Windows-style contexts and exception records from a Linux signal, and unwinds stack frames
 * through the DWARF call-frame data of loaded images. A lookup finds the image holding a program
 * counter, searches its .eh_frame_hdr for a frame description (FDE) and returns that record's
 * offset from the image base. The unwind call parses the same record again, runs the programs of
 * its CIE and FDE into a row of register rules, and applies the row to the context. The base and
 * the offset join the two calls, so a caller must pass both on unchanged.
 */
#include "shim/win32/unwind.h"

#include "shim/win32/detail/dwarf_reader.h"
#include "shim/win32/process.h"

#include <csignal>
#include <cstring>
#include <link.h>
#include <sys/ucontext.h>

namespace win32 {

namespace {

using namespace dwarf;

// ---------------------------------------------------------------------------------------
// Finding the description of an address.

struct ImageSearch {
    // The input; FindImage fills the other fields from the image that has a loadable segment
    // around this address.
    uint64_t pc;
    uint64_t base;
    const uint8_t* frameHeader;
    bool found;
};

// Callback for dl_iterate_phdr: returning 0 moves on to the next image, returning 1 ends the
// iteration.
int FindImage(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<ImageSearch*>(data);
    bool holds = false;
    const uint8_t* header = nullptr;
    // The whole table is scanned before deciding, because the segment holding pc and the
    // PT_GNU_EH_FRAME entry can come in either order.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        uint64_t start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && search->pc >= start && search->pc < start + segment.p_memsz)
            holds = true;
        if (segment.p_type == PT_GNU_EH_FRAME) header = reinterpret_cast<const uint8_t*>(start);
    }
    if (!holds) return 0;
    search->base = info->dlpi_addr;
    // Stays null for an image without that segment; FindFde then reports that there is no
    // description.
    search->frameHeader = header;
    search->found = true;
    return 1;
}

// Settings shared by the FDEs that refer to this record. The pointers lead into the image's mapped
// data and own nothing; instructions up to end is the program that sets the initial rules.
struct Cie {
    uint64_t codeAlign = 1;
    // Factor applied to stored offsets. It is usually -8 on x86-64, so small positive operands
    // describe slots below the CFA.
    int64_t dataAlign = 0;
    uint64_t returnColumn = kReturnAddress;
    uint8_t fdeEncoding = kPeAbsPtr;
    bool hasAugmentationData = false;
    bool signalFrame = false;
    const uint8_t* instructions = nullptr;
    const uint8_t* end = nullptr;
};

// One function's code range [pcBegin, pcEnd), a copy of its parsed CIE, and the function's own
// program from instructions up to end.
struct Fde {
    Cie cie;
    uint64_t pcBegin = 0;
    uint64_t pcEnd = 0;
    const uint8_t* instructions = nullptr;
    const uint8_t* end = nullptr;
};

// One record's extent: [*body, *end) after its length field.
bool RecordExtent(const uint8_t* record, const uint8_t** body, const uint8_t** end, bool* wide) {
    uint32_t length32;
    std::memcpy(&length32, record, 4);
    // A zero length is the terminator of .eh_frame, not a record.
    if (length32 == 0) return false;
    if (length32 == 0xFFFFFFFFu) {
        uint64_t length64;
        // This length starts 4 bytes into the record and need not be 8-byte aligned, hence the
        // memcpy.
        std::memcpy(&length64, record + 4, 8);
        *body = record + 12;
        *end = *body + length64;
        *wide = true;
    } else {
        *body = record + 4;
        *end = *body + length32;
        *wide = false;
    }
    return true;
}

bool ParseCie(const uint8_t* record, uint64_t dataBase, Cie* cie) {
    const uint8_t* body;
    const uint8_t* end;
    bool wide;
    if (!RecordExtent(record, &body, &end, &wide)) return false;
    Cursor c{body, end};
    uint64_t id = wide ? c.Fixed<uint64_t>() : c.Fixed<uint32_t>();
    // In .eh_frame an id of 0 marks a CIE. In an FDE the same field holds the nonzero distance
    // back to its CIE, which is how the two parsers tell the records apart.
    if (id != 0) return false;
    uint8_t version = c.Fixed<uint8_t>();
    if (version != 1 && version != 3 && version != 4) return false;
    const char* augmentation = reinterpret_cast<const char*>(c.p);
    while (c.Has(1) && *c.p != 0) ++c.p;
    c.Fixed<uint8_t>();
    if (version == 4) {
        c.Fixed<uint8_t>(); // address size
        c.Fixed<uint8_t>(); // segment size
    }
    cie->codeAlign = c.Uleb();
    cie->dataAlign = c.Sleb();
    // Version 1 stores the column as a single byte, later versions as a ULEB; reading the wrong
    // form could misplace everything after it.
    cie->returnColumn = version == 1 ? c.Fixed<uint8_t>() : c.Uleb();
    // A leading z promises a length in front of the augmentation data, so the end of that data is
    // known whichever letters follow.
    if (augmentation[0] == 'z') {
        cie->hasAugmentationData = true;
        uint64_t length = c.Uleb();
        const uint8_t* after = c.p + length;
        for (const char* a = augmentation + 1; *a != '\0' && c.ok; ++a) {
            switch (*a) {
            case 'R':
                cie->fdeEncoding = c.Fixed<uint8_t>();
                break;
            case 'L':
                c.Fixed<uint8_t>();
                break;
            case 'P': {
                uint8_t encoding = c.Fixed<uint8_t>();
                // The personality routine is not needed; read past it without following it.
                c.Encoded(static_cast<uint8_t>(encoding & ~kPeIndirect), dataBase);
                break;
            }
            case 'S':
                cie->signalFrame = true;
                break;
            case 'B':
            case 'G':
                break;
            default:
                c.p = after;
                break; // unknown: the length lets us skip the rest
            }
        }
        // The instructions start after the declared length, even when the letters used fewer
        // bytes.
        c.p = after;
    } else if (augmentation[0] != '\0') {
        // Without the z length the size of the extra data cannot be told, and so neither can the
        // start of the instructions.
        return false;
    }
    if (!c.ok || c.p > end) return false;
    cie->instructions = c.p;
    cie->end = end;
    // UnwindOne indexes its register array with this column, so a value out of range has to fail
    // here.
    return cie->returnColumn < kRegisterCount;
}

bool ParseFde(const uint8_t* record, uint64_t dataBase, Fde* fde) {
    const uint8_t* body;
    const uint8_t* end;
    bool wide;
    if (!RecordExtent(record, &body, &end, &wide)) return false;
    Cursor c{body, end};
    uint64_t cieOffset = wide ? c.Fixed<uint64_t>() : c.Fixed<uint32_t>();
    if (!c.ok || cieOffset == 0) return false; // a CIE, not an FDE
    // The distance counts back from the field that holds it, which is where body points: a body at
    // 0x2004 with offset 0x1004 has its CIE at 0x1000.
    if (!ParseCie(body - cieOffset, dataBase, &fde->cie)) return false;
    fde->pcBegin = c.Encoded(fde->cie.fdeEncoding, dataBase);
    // The mask keeps the number format and drops the base, because the range is a length and must
    // not be made relative to an address.
    uint64_t range = c.Encoded(static_cast<uint8_t>(fde->cie.fdeEncoding & 0x0F));
    fde->pcEnd = fde->pcBegin + range;
    // The right side is evaluated first in C++17: reading the length moves c.p past it, and only
    // then is the length added.
    if (fde->cie.hasAugmentationData) c.p += c.Uleb();
    if (!c.ok || c.p > end) return false;
    fde->instructions = c.p;
    fde->end = end;
    return true;
}

// Binary search of the sorted table in .eh_frame_hdr.
const uint8_t* FindFde(const uint8_t* header, uint64_t pc) {
    if (header == nullptr || header[0] != 1) return nullptr;
    uint8_t framePtrEncoding = header[1];
    uint8_t countEncoding = header[2];
    uint8_t tableEncoding = header[3];
    const uint64_t dataBase = reinterpret_cast<uintptr_t>(header);
    // This window bounds only the two encoded header fields. The table behind them is read
    // directly and is bounded by count.
    Cursor c{header + 4, header + 4 + 64};
    // The value is not needed, but reading it moves the cursor on to the count.
    c.Encoded(framePtrEncoding, dataBase);
    uint64_t count = c.Encoded(countEncoding, dataBase);
    // Entry hard-codes pairs of signed 32-bit offsets from the header, so a table in another
    // encoding is refused rather than misread.
    if (!c.ok || countEncoding == kPeOmit || tableEncoding != (kPeDataRel | kPeSdata4) || count == 0) {
        return nullptr;
    }
    struct Entry {
        int32_t start;
        int32_t fde;
    };
    const auto* table = reinterpret_cast<const Entry*>(c.p);
    size_t low = 0, high = count;
    // Narrows to the last entry that starts at or below pc. With starts 0x10, 0x20, 0x30 and pc
    // 0x25 (as offsets from the header), mid 1 raises low to 1, mid 2 lowers high to 2, and entry
    // 1 remains.
    while (high - low > 1) {
        size_t mid = low + (high - low) / 2;
        int32_t start;
        std::memcpy(&start, &table[mid].start, 4);
        if (dataBase + static_cast<int64_t>(start) <= pc)
            low = mid;
        else
            high = mid;
    }
    int32_t start, fdeOffset;
    std::memcpy(&start, &table[low].start, 4);
    std::memcpy(&fdeOffset, &table[low].fde, 4);
    // The loop never tests entry 0, so a pc below the first function is caught here. A pc past the
    // end of the function found is left to the caller's range check.
    if (dataBase + static_cast<int64_t>(start) > pc) return nullptr;
    return header + fdeOffset;
}

// ---------------------------------------------------------------------------------------
// Running the call-frame program.

enum class RuleKind : uint8_t { Same, Undefined, Offset, ValOffset, Register, Expression, ValExpression };

// How to recover one register of the caller. Offset loads the word at CFA + value, while ValOffset
// takes that sum itself as the register; Expression and ValExpression differ in the same way.
struct Rule {
    RuleKind kind = RuleKind::Same;
    int64_t value = 0;                   // offset, or register number
    const uint8_t* expression = nullptr; // ULEB length, then the expression
};

// The rules in force at one code address. The CFA is cfaRegister plus cfaOffset, unless
// cfaIsExpression selects the expression; the offset rules count from it.
struct Row {
    bool cfaIsExpression = false;
    uint64_t cfaRegister = kRsp;
    int64_t cfaOffset = 0;
    const uint8_t* cfaExpression = nullptr;
    Rule rules[kRegisterCount];
};

// Saved rows live in a fixed local array, so a ninth nested save fails the program instead of
// allocating.
constexpr int kMaxRememberedRows = 8;

// Interprets a call-frame program until the next row would start beyond pc, leaving in row the
// rules that hold at pc. It runs once for the CIE, with initial null, and once for the FDE, with
// the CIE's result as initial.
bool RunProgram(Cursor c, const Fde& fde, uint64_t pc, Row* row, const Row* initial) {
    uint64_t location = fde.pcBegin;
    Row remembered[kMaxRememberedRows];
    int depth = 0;
    auto setRule = [&](uint64_t reg, RuleKind kind, int64_t value, const uint8_t* expression = nullptr) {
        // Registers outside the tracked set are dropped. Their operands have been read by then, so
        // the cursor stays in step with the program.
        if (reg < kRegisterCount) row->rules[reg] = Rule{kind, value, expression};
    };
    auto restore = [&](uint64_t reg) {
        // An FDE returns to the rule its CIE set up; during the CIE's own run there is no such
        // row, and the rule becomes Same.
        if (reg < kRegisterCount) row->rules[reg] = initial != nullptr ? initial->rules[reg] : Rule{};
    };
    auto skipBlock = [&]() {
        // The pointer handed back is to the ULEB length, as Rule::expression expects, not to the
        // first byte of the expression.
        const uint8_t* start = c.p;
        uint64_t length = c.Uleb();
        if (c.Has(length)) c.p += length;
        return start;
    };
    const int64_t dataAlign = fde.cie.dataAlign;
    while (c.ok && c.p < c.end) {
        uint8_t op = *c.p++;
        uint8_t low = op & 0x3F;
        // Only the advance opcodes reach the location test at the bottom of the loop; the others
        // change the row and continue with the next opcode.
        uint64_t advance = 0;
        switch (op & 0xC0) {
        case 0x40:
            advance = low * fde.cie.codeAlign;
            break;
        case 0x80:
            // The low six bits name the register. The bytes 0x90 0x01 mean register 16 with factor
            // 1, and with dataAlign -8 the return address is then loaded from CFA - 8.
            setRule(low, RuleKind::Offset, static_cast<int64_t>(c.Uleb()) * dataAlign);
            continue;
        case 0xC0:
            restore(low);
            continue;
        default:
            break;
        }
        if ((op & 0xC0) == 0) {
            switch (op) {
            case 0x00:
                continue; // nop
            case 0x01: {  // set_loc
                uint64_t target = c.Encoded(fde.cie.fdeEncoding);
                // The row built so far covers pc, so the remaining instructions describe later
                // code and must not run.
                if (target > pc) return c.ok;
                location = target;
                continue;
            }
            case 0x02:
                advance = c.Fixed<uint8_t>() * fde.cie.codeAlign;
                break;
            case 0x03:
                advance = c.Fixed<uint16_t>() * fde.cie.codeAlign;
                break;
            case 0x04:
                advance = c.Fixed<uint32_t>() * fde.cie.codeAlign;
                break;
            case 0x05: {
                uint64_t reg = c.Uleb();
                setRule(reg, RuleKind::Offset, static_cast<int64_t>(c.Uleb()) * dataAlign);
                continue;
            }
            case 0x06:
                restore(c.Uleb());
                continue;
            case 0x07:
                setRule(c.Uleb(), RuleKind::Undefined, 0);
                continue;
            case 0x08:
                setRule(c.Uleb(), RuleKind::Same, 0);
                continue;
            case 0x09: {
                uint64_t reg = c.Uleb();
                setRule(reg, RuleKind::Register, static_cast<int64_t>(c.Uleb()));
                continue;
            }
            case 0x0A:
                if (depth == kMaxRememberedRows) return false;
                remembered[depth++] = *row;
                continue;
            case 0x0B: {
                if (depth == 0) return false;
                // The CFA is not part of the remembered state.
                Row current = *row;
                *row = remembered[--depth];
                row->cfaIsExpression = current.cfaIsExpression;
                row->cfaRegister = current.cfaRegister;
                row->cfaOffset = current.cfaOffset;
                row->cfaExpression = current.cfaExpression;
                continue;
            }
            case 0x0C:
                row->cfaIsExpression = false;
                row->cfaRegister = c.Uleb();
                row->cfaOffset = static_cast<int64_t>(c.Uleb());
                continue;
            // Changes the register and keeps the offset. After a push of rbp has made the CFA rsp
            // + 16, switching to rbp once it is set up gives rbp + 16, the same address.
            case 0x0D:
                row->cfaIsExpression = false;
                row->cfaRegister = c.Uleb();
                continue;
            case 0x0E:
                row->cfaOffset = static_cast<int64_t>(c.Uleb());
                continue;
            case 0x0F:
                row->cfaIsExpression = true;
                row->cfaExpression = skipBlock();
                continue;
            case 0x10: {
                uint64_t reg = c.Uleb();
                setRule(reg, RuleKind::Expression, 0, skipBlock());
                continue;
            }
            case 0x11: {
                uint64_t reg = c.Uleb();
                setRule(reg, RuleKind::Offset, c.Sleb() * dataAlign);
                continue;
            }
            case 0x12:
                row->cfaIsExpression = false;
                row->cfaRegister = c.Uleb();
                row->cfaOffset = c.Sleb() * dataAlign;
                continue;
            case 0x13:
                row->cfaOffset = c.Sleb() * dataAlign;
                continue;
            case 0x14: {
                uint64_t reg = c.Uleb();
                setRule(reg, RuleKind::ValOffset, static_cast<int64_t>(c.Uleb()) * dataAlign);
                continue;
            }
            case 0x15: {
                uint64_t reg = c.Uleb();
                setRule(reg, RuleKind::ValOffset, c.Sleb() * dataAlign);
                continue;
            }
            case 0x16: {
                uint64_t reg = c.Uleb();
                setRule(reg, RuleKind::ValExpression, 0, skipBlock());
                continue;
            }
            case 0x2E:
                c.Uleb();
                continue; // GNU_args_size
            case 0x2F: {  // GNU_negative_offset_extended
                uint64_t reg = c.Uleb();
                // The operand is a magnitude to be negated before scaling: 2 with dataAlign -8
                // gives an offset of +16.
                setRule(reg, RuleKind::Offset, -static_cast<int64_t>(c.Uleb()) * dataAlign);
                continue;
            }
            default:
                // The operand length of an unknown opcode is unknown too, so nothing after it
                // could be read correctly.
                return false;
            }
        }
        // An advance closes the current row. With location 0x1000 and an advance of 1, pc 0x1000
        // stops here and keeps the entry rules, while pc 0x1001 goes on to apply the changes that
        // follow a one-byte push.
        if (location + advance > pc) return c.ok;
        location += advance;
    }
    return c.ok;
}

// Lays the registers out by DWARF number, which differs from the order in CONTEXT: rdx is 1 and
// rcx is 2, and rsi and rdi come before rbp and rsp. Slot 16 is the return address column and
// carries Rip.
void ToRegisters(const CONTEXT& context, uint64_t (&regs)[kRegisterCount]) {
    regs[0] = context.Rax;
    regs[1] = context.Rdx;
    regs[2] = context.Rcx;
    regs[3] = context.Rbx;
    regs[4] = context.Rsi;
    regs[5] = context.Rdi;
    regs[6] = context.Rbp;
    regs[7] = context.Rsp;
    regs[8] = context.R8;
    regs[9] = context.R9;
    regs[10] = context.R10;
    regs[11] = context.R11;
    regs[12] = context.R12;
    regs[13] = context.R13;
    regs[14] = context.R14;
    regs[15] = context.R15;
    regs[16] = context.Rip;
}

// Must mirror ToRegisters slot for slot, or an unwound frame would come back with its registers
// exchanged.
void FromRegisters(const uint64_t (&regs)[kRegisterCount], CONTEXT* context) {
    context->Rax = regs[0];
    context->Rdx = regs[1];
    context->Rcx = regs[2];
    context->Rbx = regs[3];
    context->Rsi = regs[4];
    context->Rdi = regs[5];
    context->Rbp = regs[6];
    context->Rsp = regs[7];
    context->R8 = regs[8];
    context->R9 = regs[9];
    context->R10 = regs[10];
    context->R11 = regs[11];
    context->R12 = regs[12];
    context->R13 = regs[13];
    context->R14 = regs[14];
    context->R15 = regs[15];
    context->Rip = regs[16];
}

// Computes the caller's registers into a separate array and stores them only at the end, so a
// failure at any step leaves both context and cfaOut as they were.
bool UnwindOne(const Fde& fde, uint64_t pc, CONTEXT* context, uint64_t* cfaOut) {
    Row initial;
    // No location can exceed an all-ones pc, so the CIE's program runs to its end.
    if (!RunProgram(Cursor{fde.cie.instructions, fde.cie.end}, fde, ~uint64_t{0}, &initial, nullptr))
        return false;
    // Works on a copy, because restore opcodes in the FDE need the CIE's rules unchanged.
    Row row = initial;
    if (!RunProgram(Cursor{fde.instructions, fde.end}, fde, pc, &row, &initial)) return false;

    uint64_t regs[kRegisterCount];
    ToRegisters(*context, regs);
    uint64_t cfa;
    if (row.cfaIsExpression) {
        if (!Evaluate(row.cfaExpression, regs, false, 0, &cfa)) return false;
    } else {
        if (row.cfaRegister >= kRegisterCount) return false;
        cfa = regs[row.cfaRegister] + static_cast<uint64_t>(row.cfaOffset);
    }
    uint64_t next[kRegisterCount];
    // Registers with no rule keep the value they have in the current frame.
    std::memcpy(next, regs, sizeof(next));
    // On x86-64 the CFA is the caller's rsp before the call pushed the return address. It is set
    // ahead of the loop so that an explicit rule for rsp can still replace it.
    next[kRsp] = cfa;
    bool returnUndefined = false;
    for (int r = 0; r < kRegisterCount; ++r) {
        const Rule& rule = row.rules[r];
        uint64_t address;
        switch (rule.kind) {
        case RuleKind::Same:
            break;
        case RuleKind::Undefined:
            if (static_cast<uint64_t>(r) == fde.cie.returnColumn) returnUndefined = true;
            break;
        case RuleKind::Offset:
            if (!ReadWord(cfa + static_cast<uint64_t>(rule.value), &next[r])) return false;
            break;
        case RuleKind::ValOffset:
            next[r] = cfa + static_cast<uint64_t>(rule.value);
            break;
        case RuleKind::Register:
            if (rule.value < 0 || rule.value >= kRegisterCount) return false;
            // Reads regs, not next, so the result does not depend on which registers the loop has
            // already replaced.
            next[r] = regs[rule.value];
            break;
        case RuleKind::Expression:
            // Register expressions are given the CFA to start from; the expression for the CFA
            // itself is not, since its value is only being worked out there.
            if (!Evaluate(rule.expression, regs, true, cfa, &address) || !ReadWord(address, &next[r]))
                return false;
            break;
        case RuleKind::ValExpression:
            if (!Evaluate(rule.expression, regs, true, cfa, &next[r])) return false;
            break;
        }
    }
    // An undefined return address marks the outermost frame, and the resulting Rip of 0 ends the
    // walk. Otherwise the CIE's return column supplies Rip.
    next[kReturnAddress] = returnUndefined ? 0 : next[fde.cie.returnColumn];
    FromRegisters(next, context);
    *cfaOut = cfa;
    return true;
}

thread_local RUNTIME_FUNCTION t_lookedUp;

} // namespace

void ContextFromSignal(const void* ucontext, CONTEXT* context) {
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
    const greg_t* g = uc->uc_mcontext.gregs;
    // Fields that nothing below fills, such as the debug registers, SegDs and SegEs, stay 0.
    std::memset(context, 0, sizeof(*context));
    context->ContextFlags = CONTEXT_FULL | CONTEXT_SEGMENTS;
    context->Rax = static_cast<DWORD64>(g[REG_RAX]);
    context->Rcx = static_cast<DWORD64>(g[REG_RCX]);
    context->Rdx = static_cast<DWORD64>(g[REG_RDX]);
    context->Rbx = static_cast<DWORD64>(g[REG_RBX]);
    context->Rsp = static_cast<DWORD64>(g[REG_RSP]);
    context->Rbp = static_cast<DWORD64>(g[REG_RBP]);
    context->Rsi = static_cast<DWORD64>(g[REG_RSI]);
    context->Rdi = static_cast<DWORD64>(g[REG_RDI]);
    context->R8 = static_cast<DWORD64>(g[REG_R8]);
    context->R9 = static_cast<DWORD64>(g[REG_R9]);
    context->R10 = static_cast<DWORD64>(g[REG_R10]);
    context->R11 = static_cast<DWORD64>(g[REG_R11]);
    context->R12 = static_cast<DWORD64>(g[REG_R12]);
    context->R13 = static_cast<DWORD64>(g[REG_R13]);
    context->R14 = static_cast<DWORD64>(g[REG_R14]);
    context->R15 = static_cast<DWORD64>(g[REG_R15]);
    context->Rip = static_cast<DWORD64>(g[REG_RIP]);
    context->EFlags = static_cast<DWORD>(g[REG_EFL]);
    uint64_t segments = static_cast<uint64_t>(g[REG_CSGSFS]); // cs, gs, fs, ss in 16-bit fields
    // Each cast keeps the low 16 bits: for 0x002B000000000033, cs is 0x33 and the shift by 48
    // leaves ss as 0x2B.
    context->SegCs = static_cast<WORD>(segments);
    context->SegGs = static_cast<WORD>(segments >> 16);
    context->SegFs = static_cast<WORD>(segments >> 32);
    context->SegSs = static_cast<WORD>(segments >> 48);
    if (uc->uc_mcontext.fpregs != nullptr) {
        // Both sides hold a 512-byte FXSAVE image, so it is copied whole; the assertion stops the
        // build if the sizes ever differ.
        static_assert(sizeof(*uc->uc_mcontext.fpregs) == sizeof(context->FltSave));
        std::memcpy(context->FltSave, uc->uc_mcontext.fpregs, sizeof(context->FltSave));
        context->MxCsr = uc->uc_mcontext.fpregs->mxcsr;
        for (int i = 0; i < 16; ++i)
            std::memcpy(&context->VectorRegister[i], &uc->uc_mcontext.fpregs->_xmm[i], 16);
    }
}

void ExceptionRecordFromSignal(int signal, const void* siginfo, const void* ucontext,
                               EXCEPTION_RECORD* record) {
    const auto* info = static_cast<const siginfo_t*>(siginfo);
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
    std::memset(record, 0, sizeof(*record));
    record->ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    if (uc != nullptr) record->ExceptionAddress = reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
    // Either pointer may be null. Without siginfo the address and code count as 0; without a
    // ucontext the instruction address stays null and the error code below is 0.
    uintptr_t faultAddress = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    int code = info != nullptr ? info->si_code : 0;
    switch (signal) {
    case SIGSEGV: {
        record->ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
        // The fetch bit is tested before the write bit: error 0x14 gives 8 (execute), 0x6 gives 1
        // (write) and 0x4 gives 0 (read).
        uint64_t error = uc != nullptr ? static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]) : 0;
        // Page-fault error code: bit 1 write, bit 4 instruction fetch.
        record->ExceptionInformation[0] = (error & 0x10) != 0 ? 8 : ((error & 0x2) != 0 ? 1 : 0);
        record->ExceptionInformation[1] = faultAddress;
        record->NumberParameters = 2;
        break;
    }
    case SIGBUS:
        record->ExceptionCode = EXCEPTION_IN_PAGE_ERROR;
        record->ExceptionInformation[0] = 0;
        record->ExceptionInformation[1] = faultAddress;
        record->NumberParameters = 2;
        break;
    case SIGILL:
        record->ExceptionCode = EXCEPTION_ILLEGAL_INSTRUCTION;
        break;
    case SIGFPE:
        // The signal's si_code selects the arithmetic fault. Codes not named here, and a missing
        // siginfo, end up as the invalid floating-point operation.
        record->ExceptionCode = code == FPE_INTDIV   ? EXCEPTION_INT_DIVIDE_BY_ZERO
                                : code == FPE_INTOVF ? EXCEPTION_INT_OVERFLOW
                                : code == FPE_FLTDIV ? EXCEPTION_FLT_DIVIDE_BY_ZERO
                                                     : EXCEPTION_FLT_INVALID_OPERATION;
        break;
    case SIGTRAP:
        record->ExceptionCode = EXCEPTION_BREAKPOINT;
        break;
    default:
        // SIGABRT arrives here, as does any signal without a case of its own.
        record->ExceptionCode = STATUS_STACK_BUFFER_OVERRUN;
        break;
    }
}

// Narrows from image to table entry to parsed record, and returns null as soon as one step finds
// nothing. The per-thread entry is written only after all checks pass, so a failed lookup leaves
// the previous result intact.
RUNTIME_FUNCTION* RtlLookupFunctionEntry(DWORD64 controlPc, DWORD64* imageBase, void*) {
    if (imageBase != nullptr) *imageBase = 0;
    if (controlPc == 0) return nullptr;
    ImageSearch search{controlPc, 0, nullptr, false};
    dl_iterate_phdr(&FindImage, &search);
    if (!search.found) return nullptr;
    const uint8_t* record = FindFde(search.frameHeader, controlPc);
    Fde fde;
    // x86-64 call-frame data has no data base; the same 0 is used when unwinding.
    if (record == nullptr || !ParseFde(record, 0, &fde)) return nullptr;
    // The table search compares only start addresses, so a pc in a gap after a function still
    // finds that function; this check rejects it.
    if (controlPc < fde.pcBegin || controlPc >= fde.pcEnd) return nullptr;
    const uint64_t base = search.base;
    // The fields are 32 bits wide, hence offsets from the base. An executable linked at a fixed
    // address has base 0, and its offsets are then the full addresses.
    t_lookedUp.BeginAddress = static_cast<DWORD>(fde.pcBegin - base);
    t_lookedUp.EndAddress = static_cast<DWORD>(fde.pcEnd - base);
    // Locates the DWARF FDE itself, not Windows unwind codes; RtlVirtualUnwind adds the base again
    // to reach it.
    t_lookedUp.UnwindData = static_cast<DWORD>(reinterpret_cast<uintptr_t>(record) - base);
    if (imageBase != nullptr) *imageBase = base;
    return &t_lookedUp;
}

// Replaces context with the caller's frame. The return value is null on success as well as on
// failure, so a caller has to look at Rip to tell whether to go on.
void* RtlVirtualUnwind(DWORD, DWORD64 imageBase, DWORD64 controlPc, RUNTIME_FUNCTION* functionEntry,
                       CONTEXT* context, void** handlerData, DWORD64* establisherFrame, void*) {
    // Outputs are cleared first, so the early returns leave them with defined values.
    if (handlerData != nullptr) *handlerData = nullptr;
    if (establisherFrame != nullptr) *establisherFrame = 0;
    if (context == nullptr) return nullptr;
    Fde fde;
    uint64_t cfa = 0;
    const auto* record = functionEntry != nullptr
                             ? reinterpret_cast<const uint8_t*>(imageBase + functionEntry->UnwindData)
                             : nullptr;
    if (record == nullptr || !ParseFde(record, 0, &fde) || !UnwindOne(fde, controlPc, context, &cfa)) {
        // Only Rip changes on failure; the other registers still describe the frame that could not
        // be unwound.
        context->Rip = 0;
        return nullptr;
    }
    if (establisherFrame != nullptr) *establisherFrame = cfa;
    return nullptr;
}

} // namespace win32
