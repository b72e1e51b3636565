/*
 * Checks a state-machine image and runs one of its machines for a client. bhvrSMI_CheckImage finds
 * the sections and has Validate walk the records, after which the readers follow the image's
 * offsets with no further bounds tests. Init picks the machine, fills its slots by running
 * routines and enters the root state. HandleEvent then searches from the innermost active state
 * outwards for handlers, and TransitionTo exits and enters states as routines ask. Clients on the
 * same image share parameter slots, counted in g_shared. A state's id is its offset in the body,
 * with 0 for none.
 */
#include "gameobjects/creatures/behaviour/bhvr_smi.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/behaviour/bhvr_events.h"
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/go_pool.h"
#include "resources/wad_lookup.h"

#include <cstring>

namespace {

// Twelve bytes come before the body, and the other offsets count from the body's start. Its words
// at 8, 12 and 16 give the starts of code, strings and names, those at 20 and 24 the parameter and
// machine counts, and the machine table follows at 28.
constexpr uint32_t kBodyOffset = 12;
constexpr uint32_t kMachineTable = 28;
// A state's header is three words: kind and size, the parent's id, and the name-table offset of
// its name entry.
constexpr uint32_t kStateHeader = 12;
// The kind is the top byte of a record's first word. Enter and exit records are that one word, a
// handler is followed by its event ids, and a state holds further records.
constexpr uint32_t kKindEnter = 1;
constexpr uint32_t kKindExit = 2;
constexpr uint32_t kKindHandler = 3;
constexpr uint32_t kKindState = 4;
constexpr uint32_t kNoStorage = 0xFFFF;
// Cannot clash with a real routine offset, since LowOf keeps 24 bits.
constexpr uint32_t kNoRoutine = 0xFFFFFFFFu;

// The word 0x04000018 splits into kind 4, a state, and a low part of 24, its size in bytes.
uint32_t KindOf(uint32_t word) {
    return word >> 24;
}
uint32_t LowOf(uint32_t word) {
    return word & 0xFFFFFFu;
}

// Folds ASCII letters only. When one string is the start of the other, the shorter one's
// terminator differs and ends the loop before anything past it is read.
bool EqualNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// One declaration of a group or of the parameter block, its length worked out.
struct Declaration {
    uint32_t firstSlot; // kNoStorage: none
    uint32_t type;
    uint32_t nameOffset;
    // In slots. Stays 0 for a declaration without storage.
    uint32_t length;
};

// Calls fn(declaration) for each declaration of the entry at name-table offset `entry` (8-byte
// group header, or the 4-byte parameter block), in order of storage. False when fn stops.
template <class Fn>
bool ForEachDeclaration(const bhvrSMIImage& im, uint32_t entry, bool parameterBlock, Fn&& fn) {
    // The head word's low half is the number of slots, its high half the number of declarations.
    const uint32_t head = im.Word(im.names + entry);
    const uint32_t slots = head & 0xFFFF;
    const uint32_t count = head >> 16;
    const uint32_t first = im.names + entry + (parameterBlock ? 4 : 8);
    // The image stores no lengths, so a declaration is held back until the next one with storage
    // shows where it ends. In a parameter block of 5 slots with declarations at slots 0 and 2, the
    // first gets 2 - 0 = 2 and the last 5 - 2 = 3.
    bool pending = false;
    Declaration held{};
    uint32_t groupFirst = 0;
    bool seenStorage = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t w0 = im.Word(first + 8 * i);
        Declaration d{w0 & 0xFFFF, w0 >> 16, im.Word(first + 8 * i + 4), 0};
        if (d.firstSlot == kNoStorage) {
            // Passed on at once with length 0, even ahead of an earlier declaration that is still
            // held.
            if (!fn(d)) return false;
            continue;
        }
        if (!seenStorage) groupFirst = d.firstSlot, seenStorage = true;
        if (pending) {
            held.length = d.firstSlot - held.firstSlot; // checked not to go down
            if (!fn(held)) return false;
        }
        held = d;
        pending = true;
    }
    if (pending) {
        // Parameter slots count from 0, but a group's slots are numbered across the whole machine.
        // A group of 5 slots that starts at slot 4 and has its last declaration at slot 6 gives 4
        // + 5 - 6 = 3.
        held.length = (parameterBlock ? slots : groupFirst + slots) - held.firstSlot;
        if (!fn(held)) return false;
    }
    return true;
}

// Calls fn(entry) for each of the machine's variable groups (name-table offsets), the root's
// first. False when fn stops.
template <class Fn>
bool ForEachGroup(const bhvrSMIImage& im, uint32_t rootEntry, uint32_t variableCount, Fn&& fn) {
    uint32_t entry = rootEntry;
    uint32_t remaining = variableCount;
    for (;;) {
        // Called before the count is tested, so the root's group is visited once even in a machine
        // with no variables.
        if (!fn(entry)) return false;
        const uint32_t head = im.Word(im.names + entry);
        // The groups end where their slots add up to the machine's count: 5 variables in groups of
        // 3 and 2 slots take this through 5, 2 and 0. Checker::Groups has made sure of an exact
        // sum; without it the count would wrap below 0 and the walk would run on.
        remaining -= head & 0xFFFF;
        if (remaining == 0) return true;
        entry += 8 + 8 * (head >> 16);
    }
}

// The position after a handler's id list at `at` (its last id has bit 31 clear).
uint32_t AfterIds(const bhvrSMIImage& im, uint32_t at) {
    while (im.Word(at) >> 31 != 0) at += 4;
    // With 0x80000005 at 100 and 0x00000009 at 104, the loop stops at 104 and the answer is 108.
    return at + 4;
}

// Calls fn(state id) for the state and every state nested in it, in record order. False when
// fn stops.
template <class Fn>
bool ForEachState(const bhvrSMIImage& im, uint32_t state, Fn&& fn) {
    if (!fn(state)) return false;
    // The size includes the header and all nested records, so adding it to a state's offset steps
    // over the whole subtree.
    const uint32_t end = state + LowOf(im.Word(state));
    for (uint32_t at = state + kStateHeader; at < end;) {
        const uint32_t word = im.Word(at);
        if (KindOf(word) == kKindState) {
            // The recursion goes no deeper than the nesting that Checker::State accepted.
            if (!ForEachState(im, at, fn)) return false;
            at += LowOf(word);
            continue;
        }
        at += 4;
        // The ids must be skipped here, or the next pass would take an event id for a record.
        if (KindOf(word) == kKindHandler) at = AfterIds(im, at);
    }
    return true;
}

// The first enter (kind 1) or exit (kind 2) routine of the state, or kNoRoutine.
uint32_t RoutineOf(const bhvrSMIImage& im, uint32_t state, uint32_t kind) {
    const uint32_t end = state + LowOf(im.Word(state));
    for (uint32_t at = state + kStateHeader; at < end;) {
        const uint32_t word = im.Word(at);
        if (KindOf(word) == kind) return LowOf(word);
        // Nested states are stepped over whole, so a child's routine is not mistaken for this
        // state's own.
        if (KindOf(word) == kKindState) {
            at += LowOf(word);
            continue;
        }
        at += 4;
        if (KindOf(word) == kKindHandler) at = AfterIds(im, at);
    }
    return kNoRoutine;
}

// The state's first handler for the event id, or kNoRoutine.
uint32_t HandlerOf(const bhvrSMIImage& im, uint32_t state, uint32_t eventId) {
    const uint32_t end = state + LowOf(im.Word(state));
    for (uint32_t at = state + kStateHeader; at < end;) {
        const uint32_t word = im.Word(at);
        if (KindOf(word) == kKindState) {
            at += LowOf(word);
            continue;
        }
        at += 4;
        if (KindOf(word) != kKindHandler) continue;
        // The id list is read to its end even after a match. When nothing matches, `at` has to
        // stand on the next record for the outer loop to go on.
        bool match = false;
        for (;;) {
            const uint32_t id = im.Word(at);
            at += 4;
            // Bit 31 says that another id follows and is not part of the id.
            if ((id & 0x7FFFFFFFu) == eventId) match = true;
            if (id >> 31 == 0) break;
        }
        if (match) return LowOf(word);
    }
    return kNoRoutine;
}

// The checks. Each answers false for an image that would make a reader leave its bounds.

struct Checker {
    const bhvrSMIImage& im;

    // Works in 64 bits, so an offset near the 32-bit limit cannot wrap round and pass.
    bool InBody(uint64_t at, uint64_t bytes) const { return at + bytes <= im.bodyBytes; }
    // The text must also end before the names section does, since its readers use it as a C string
    // without a length.
    bool NameText(uint32_t offset) const {
        const uint64_t at = uint64_t{im.names} + offset;
        if (at >= im.namesEnd) return false;
        return std::memchr(im.body + at, 0, im.namesEnd - at) != nullptr;
    }
    bool Code(uint32_t offset) const { return offset < im.codeEnd - im.code; }
    /// A declaration list of `count` entries from name-table offset `at`.
    bool Declarations(uint64_t at, uint32_t count) const {
        // Tested before the loop, which reads the entries with Word and so without bounds of its
        // own.
        if (uint64_t{im.names} + at + uint64_t{count} * 8 > im.namesEnd) return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t w0 = im.Word(im.names + static_cast<uint32_t>(at) + 8 * i);
            // kSliString is the highest type number accepted.
            if ((w0 >> 16) > kSliString) return false;
            if (!NameText(im.Word(im.names + static_cast<uint32_t>(at) + 8 * i + 4))) return false;
        }
        return true;
    }
    /// A group's (or the parameter block's) slots: every declaration with storage at least one
    /// slot long, in ascending order, inside [low, high), so that no slot belongs to two.
    bool Storage(uint32_t entry, bool parameterBlock, uint32_t low, uint32_t high) const {
        // The entry must have passed Declarations first, because ForEachDeclaration reads it
        // unchecked.
        uint32_t previous = 0;
        bool any = false;
        bool ok = true;
        ForEachDeclaration(im, entry, parameterBlock, [&](const Declaration& d) {
            if (d.firstSlot == kNoStorage) return true;
            // Falling slots are caught through the length. Slots 4 then 2 give 2 - 4, which wraps
            // to 0xFFFFFFFE, and the 64-bit sum lies far above high. Two declarations at the same
            // slot give the first a length of 0, which is refused as well.
            if ((any && d.firstSlot < previous) || d.firstSlot < low || uint64_t{d.firstSlot} + d.length > high ||
                d.length == 0 || d.length > kSmiMaxSlots)
                return ok = false;
            previous = d.firstSlot;
            any = true;
            return true;
        });
        return ok;
    }
    /// A name entry of a state: header, name and declarations inside the table.
    bool NameEntry(uint32_t entry) const {
        // The header has to lie inside the table before its count and name offset can be read.
        if (uint64_t{im.names} + entry + 8 > im.namesEnd) return false;
        return NameText(im.Word(im.names + entry + 4)) && Declarations(uint64_t{entry} + 8, im.Word(im.names + entry) >> 16);
    }
    /// The record at `at` (its parent `parent`) and all it holds, inside [at, limit).
    bool State(uint32_t at, uint32_t limit, uint32_t parent, int32_t depth) const {
        // The root has depth 1, so a state and its ancestors number at most kSmiMaxActive. The
        // path array in TransitionTo relies on this to hold the whole chain.
        if (depth > kSmiMaxActive || uint64_t{at} + kStateHeader > limit) return false;
        const uint32_t head = im.Word(at);
        const uint32_t size = LowOf(head);
        // A size below the header's could leave the walkers standing still or stepping back. Being
        // a multiple of 4 makes each record position below the end a whole word.
        if (KindOf(head) != kKindState || size < kStateHeader || (size & 3) != 0 || uint64_t{at} + size > limit)
            return false;
        // TransitionTo climbs by the parent word, so it must name the state that really encloses
        // this one; another value could lead out of the tree or round in a circle.
        if (im.Word(at + 4) != parent || !NameEntry(im.Word(at + 8))) return false;
        const uint32_t end = at + size;
        for (uint32_t p = at + kStateHeader; p < end;) {
            const uint32_t word = im.Word(p);
            const uint32_t kind = KindOf(word);
            if (kind == kKindState) {
                // The limit handed down is this state's end, so a child cannot reach into its
                // parent's next sibling.
                if (!State(p, end, at, depth + 1)) return false;
                p += LowOf(word);
                continue;
            }
            if (kind < kKindEnter || kind > kKindHandler || !Code(LowOf(word))) return false;
            p += 4;
            if (kind != kKindHandler) continue;
            for (;;) {
                // A list whose last id still has bit 31 set would otherwise carry the walk past
                // the state's end.
                if (p + 4 > end) return false;
                const uint32_t id = im.Word(p);
                p += 4;
                if (id >> 31 == 0) break;
            }
        }
        return true;
    }
    /// The machine's variable groups from its root's name entry.
    bool Groups(uint32_t rootEntry, uint32_t variableCount) const {
        uint32_t entry = rootEntry;
        uint32_t remaining = variableCount;
        for (;;) {
            // A group without slots leaves `remaining` as it is, but the entry still moves on by
            // at least 8 bytes, so this test ends the loop at the end of the table at the latest.
            if (!NameEntry(entry)) return false;
            const uint32_t head = im.Word(im.names + entry);
            const uint32_t slots = head & 0xFFFF;
            // The groups' slots follow one another: this one's start where the last ended.
            const uint32_t base = variableCount - remaining;
            if (slots > remaining || !Storage(entry, false, base, base + slots)) return false;
            remaining -= slots;
            if (remaining == 0) return true;
            const uint64_t next = uint64_t{entry} + 8 + 8 * uint64_t{head >> 16};
            // A wrapped offset would send the walk back to an earlier entry.
            if (next > UINT32_MAX) return false;
            entry = static_cast<uint32_t>(next);
        }
    }
};

// Where a section ends: at the nearest other section start above it, else the body's end.
uint32_t SectionEnd(uint32_t start, const uint32_t (&starts)[3], uint32_t bodyBytes) {
    // The sections may come in any order. With code at 100, strings at 400, names at 300 and a
    // body of 1000 bytes, code ends at 300, names at 400 and strings at 1000.
    uint32_t end = bodyBytes;
    for (uint32_t s : starts)
        if (s > start && s < end) end = s;
    return end;
}

// Expects the section starts to lie in the body and the ends to be set. The order matters: the
// machine table is bounded before it is read, and a root's records are checked before its name
// entry is used for the groups.
bool Validate(const bhvrSMIImage& im) {
    Checker c{im};
    if (im.parameterCount > kSmiMaxSlots) return false;
    const uint64_t records = kMachineTable + uint64_t{im.machineCount} * 8;
    if (im.machineCount == 0 || !c.InBody(kMachineTable, uint64_t{im.machineCount} * 8)) return false;
    // The parameter block.
    if (uint64_t{im.names} + 4 > im.namesEnd) return false;
    const uint32_t block = im.Word(im.names);
    // The declared slots may be fewer than parameterCount but not more, since Init allocates
    // parameterCount slots.
    if ((block & 0xFFFF) > im.parameterCount || !c.Declarations(4, block >> 16) ||
        !c.Storage(0, true, 0, block & 0xFFFF))
        return false;
    if (im.code < im.codeEnd && !c.Code(0)) return false;
    uint64_t at = records;
    for (uint32_t m = 0; m < im.machineCount; ++m) {
        const uint32_t entry0 = im.Word(kMachineTable + 8 * m);
        const uint32_t variables = entry0 & 0x7FFFFFFFu;
        if (variables > kSmiMaxSlots) return false;
        // The second table word is the routine Init runs to fill the variables. It is not run for
        // a machine without variables, so it is not checked then.
        if (variables > 0 && !c.Code(im.Word(kMachineTable + 8 * m + 4))) return false;
        if (!c.InBody(at, kStateHeader)) return false;
        const auto root = static_cast<uint32_t>(at);
        // Parent 0 marks a root. No state can have the id 0, because the records start after the
        // machine table, at 36 or later.
        if (!c.State(root, im.bodyBytes, 0, 1)) return false;
        if (!c.Groups(im.Word(root + 8), variables)) return false;
        // The roots lie back to back in table order, so the size just checked leads to the next
        // one. Init finds its machine the same way.
        at += LowOf(im.Word(root));
    }
    return true;
}

// Xors in each byte and then multiplies, so the order of the bytes counts as well as their values.
uint64_t ContentHash(const uint8_t* bytes, uint32_t count) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

// The result of one check. The hash is kept because other bytes may later lie at the same address
// with the same length.
struct Verdict {
    const void* image;
    uint32_t bytes;
    uint64_t hash;
    bool valid;
};
constexpr int32_t kVerdicts = 32;
// A ring: once it is full, the next verdict replaces the oldest. Unused entries have a null image,
// which bhvrSMI_CheckImage turns away before it searches, so they cannot match.
Verdict g_verdicts[kVerdicts] = {};
int32_t g_nextVerdict = 0;

// One set of parameter slots and the number of clients using it, found by the address of the
// image's body.
struct SharedParameters {
    const uint8_t* body;
    uint64_t* slots;
    int32_t users;
};
// The first g_sharedCount entries are in use, without gaps.
SharedParameters g_shared[kSmiSharedImages] = {};
int32_t g_sharedCount = 0;

// The client whose routine is running now, or null between routines.
bhvrClient* g_runningClient = nullptr;

// The slots hold string pointers as 64-bit integers. Each is zeroed once dropped, so no slot keeps
// a stale pointer.
void DropStringSlots(const bhvrSMIImage& im, uint32_t entry, bool parameterBlock, uint64_t* slots) {
    ForEachDeclaration(im, entry, parameterBlock, [&](const Declaration& d) {
        if (d.type != kSliString || d.firstSlot == kNoStorage) return true;
        for (uint32_t i = 0; i < d.length; ++i) {
            sliString_Drop(reinterpret_cast<char*>(static_cast<uintptr_t>(slots[d.firstSlot + i])));
            slots[d.firstSlot + i] = 0;
        }
        return true;
    });
}

// Null when the allocation fails. The zeros matter because a slot may be read, or dropped as a
// string, before any routine has written it.
uint64_t* ZeroedSlots(uint32_t count) {
    auto* slots = static_cast<uint64_t*>(Mem_GlobalAlloc(size_t{count} * 8, 16));
    if (slots != nullptr) std::memset(slots, 0, size_t{count} * 8);
    return slots;
}

} // namespace

// Copies the bytes, so `at` needs no alignment. Does no bounds test: the caller must have checked
// the offset or be working on a validated image.
uint32_t bhvrSMIImage::Word(uint32_t at) const {
    uint32_t w = 0;
    std::memcpy(&w, body + at, 4);
    return w;
}

const char* bhvrSMIImage::Name(uint32_t nameOffset) const {
    return reinterpret_cast<const char*>(body + names + nameOffset);
}

bool bhvrSMI_CheckImage(const void* image, uint32_t imageBytes, const char* name, bhvrSMIImage* out) {
    *out = bhvrSMIImage{};
    if (name == nullptr || name[0] == '\0') name = "?";
    // The 40 bytes asked for cover the fixed header words read below, up to the one at 24.
    if (image == nullptr || imageBytes < kBodyOffset + kMachineTable) {
        tb::DebugPrintf("bhvrSMI: the state-machine image \"%s\" has %u bytes\n", name, imageBytes);
        return false;
    }
    bhvrSMIImage im;
    im.body = static_cast<const uint8_t*>(image) + kBodyOffset;
    im.bodyBytes = imageBytes - kBodyOffset;
    const uint32_t starts[3] = {im.Word(8), im.Word(12), im.Word(16)};
    im.code = starts[0];
    im.strings = starts[1];
    im.names = starts[2];
    im.parameterCount = im.Word(20);
    im.machineCount = im.Word(24);
    // The whole image is hashed on each call, so a known verdict saves the walk over the records
    // but not the pass over the bytes.
    const uint64_t hash = ContentHash(static_cast<const uint8_t*>(image), imageBytes);
    for (const Verdict& v : g_verdicts)
        if (v.image == image && v.bytes == imageBytes && v.hash == hash) {
            // A refused image is reported when its verdict is made, and not again while that
            // verdict stays in the ring.
            if (!v.valid) return false;
            // The verdict keeps no section ends, so they are worked out again.
            im.codeEnd = SectionEnd(im.code, starts, im.bodyBytes);
            im.stringsEnd = SectionEnd(im.strings, starts, im.bodyBytes);
            im.namesEnd = SectionEnd(im.names, starts, im.bodyBytes);
            *out = im;
            return true;
        }
    // Each start must be inside the body first; otherwise an end could fall below its start and
    // the unsigned section sizes would wrap.
    bool valid = im.code <= im.bodyBytes && im.strings <= im.bodyBytes && im.names <= im.bodyBytes;
    if (valid) {
        im.codeEnd = SectionEnd(im.code, starts, im.bodyBytes);
        im.stringsEnd = SectionEnd(im.strings, starts, im.bodyBytes);
        im.namesEnd = SectionEnd(im.names, starts, im.bodyBytes);
        valid = Validate(im);
    }
    g_verdicts[g_nextVerdict] = {image, imageBytes, hash, valid};
    g_nextVerdict = (g_nextVerdict + 1) % kVerdicts;
    if (!valid) {
        tb::DebugPrintf("bhvrSMI: the state-machine image \"%s\" is malformed; its clients run no machine\n",
                        name);
        return false;
    }
    *out = im;
    return true;
}

bhvrClient* bhvrSMI_RunningClient() {
    return g_runningClient;
}

int32_t bhvrSMI_SharedImageCount() {
    return g_sharedCount;
}

// The client

bhvrSMIClient::bhvrSMIClient(const bhvrClientParm* parm, goGameObject* object) : bhvrClient(parm, object) {
    Init();
}

bhvrSMIClient::~bhvrSMIClient() {
    // The slots go first, as dropping their strings reads declarations from the image, which
    // points into the parm's data. No exit routine runs here; Stop does that.
    ReleaseSlots();
    bhvrClientParm_ReturnOwned(this);
}

void bhvrSMIClient::ReleaseSlots() {
    if (!HasMachine()) return;
    if (variables != nullptr) {
        // The strings are dropped before the block that holds their pointers is freed.
        ForEachGroup(image, image.Word(rootState + 8), variableCount, [&](uint32_t entry) {
            DropStringSlots(image, entry, false, variables);
            return true;
        });
        Mem_GlobalFree(variables);
        variables = nullptr;
    }
    if (parameterSlots != nullptr) {
        bool last = privateParameters;
        if (!privateParameters)
            for (int32_t i = 0; i < g_sharedCount; ++i) {
                if (g_shared[i].slots != parameterSlots) continue;
                // The slots outlive this client while others still use them. The last user closes
                // the gap in the table: with three entries and the middle one going, the third
                // moves to index 1.
                if (--g_shared[i].users == 0) {
                    last = true;
                    for (int32_t j = i + 1; j < g_sharedCount; ++j) g_shared[j - 1] = g_shared[j];
                    g_shared[--g_sharedCount] = {};
                }
                break;
            }
        if (last) {
            DropStringSlots(image, 0, true, parameterSlots);
            Mem_GlobalFree(parameterSlots);
        }
        parameterSlots = nullptr;
    }
    top = -1;
    // Cleared last, because the string walks above still read declarations through it.
    image = bhvrSMIImage{};
}

void bhvrSMIClient::Init() {
    // A client that already has a machine keeps it and its current states, also when called from
    // Reset.
    if (HasMachine() || parameters == nullptr) return;
    const bhvrClientParm* parm = Parm();
    bhvrSMIImage im;
    if (!bhvrSMI_CheckImage(parm->data, parm->dataBytes, parm->dataName, &im)) return;
    // Only the low 8 bits choose the machine: 257 picks machine 1.
    const auto selector = static_cast<uint8_t>(parm->selector);
    if (selector >= im.machineCount) {
        tb::DebugPrintf("bhvrSMI: the state-machine image \"%s\" has %u machines, not machine %u\n",
                        parm->dataName, im.machineCount, selector);
        return;
    }
    // With 2 machines the first root lies at 28 + 16 = 44. If its size is 60, machine 1 starts at
    // 104.
    uint32_t at = kMachineTable + 8 * im.machineCount;
    for (uint32_t m = 0; m < selector; ++m) at += LowOf(im.Word(at));
    // Set before any routine runs, since RunRoutine and the slot accessors work from these fields.
    image = im;
    rootState = at;
    variableCount = im.Word(kMachineTable + 8 * selector) & 0x7FFFFFFFu;

    if (im.parameterCount > 0) {
        for (int32_t i = 0; i < g_sharedCount && parameterSlots == nullptr; ++i)
            if (g_shared[i].body == im.body) {
                parameterSlots = g_shared[i].slots;
                ++g_shared[i].users;
            }
        if (parameterSlots == nullptr) {
            parameterSlots = ZeroedSlots(im.parameterCount);
            if (parameterSlots == nullptr) {
                tb::DebugPrintf("bhvrSMI: no memory for the parameters of \"%s\"\n", parm->dataName);
                image = bhvrSMIImage{};
                return;
            }
            if (g_sharedCount < kSmiSharedImages) {
                g_shared[g_sharedCount++] = {im.body, parameterSlots, 1};
            } else {
                // The table is full: this client's parameters are its own.
                privateParameters = true;
                tb::DebugPrintf("bhvrSMI: %d images share parameters already; \"%s\" gets its own\n",
                                kSmiSharedImages, parm->dataName);
            }
            // The routine at code offset 0 sets up the parameters. It runs only for the client
            // that allocated the slots; later sharers take the values as they stand by then.
            if (im.code < im.codeEnd) RunRoutine(0, nullptr, nullptr, nullptr);
        }
    }
    if (variableCount > 0) {
        variables = ZeroedSlots(variableCount);
        if (variables == nullptr) {
            tb::DebugPrintf("bhvrSMI: no memory for the variables of \"%s\"\n", parm->dataName);
            ReleaseSlots();
            return;
        }
        // Runs after the parameters are in place, so it can read them.
        RunRoutine(im.Word(kMachineTable + 8 * selector + 4), nullptr, nullptr, nullptr);
    }
    // The root is active before its enter routine runs, so GetCurrentStateName already answers
    // with it.
    activeStates[0] = rootState;
    top = 0;
    uint32_t target = 0;
    const uint32_t enter = RoutineOf(image, rootState, kKindEnter);
    if (enter != kNoRoutine) RunRoutine(enter, nullptr, &target, nullptr);
    int32_t budget = kSmiMaxTransitions;
    if (target != 0) TransitionTo(target, &budget);
}

// Runs the code at codeOffset within the code section. The event is null for all but handlers.
// `target` and `chain` receive what the routine asks for; callers that pass null, as for exit
// routines, take no request from it.
void bhvrSMIClient::RunRoutine(uint32_t codeOffset, const bhvrEvent* event, uint32_t* target, uint32_t* chain) {
    wadContext* package = owner != nullptr ? goGameObject_GetPackageContext(owner) : nullptr;
    // Without an owner, or when the owner has no package context, the current one is used.
    if (package == nullptr) package = wadCurrentContext();
    bhvrExprContext context(sliModules_List(kSliBehaviourModules), package);
    context.event = event;
    context.machine = this;
    // Saved and put back, so a routine that sets off another client's routine is again the running
    // one when that returns.
    bhvrClient* previous = g_runningClient;
    g_runningClient = this;
    uint64_t result = 0;
    (void)context.Run(image.body + image.code + codeOffset, image.codeEnd - image.code - codeOffset,
                      reinterpret_cast<const char*>(image.body + image.strings), image.stringsEnd - image.strings,
                      &result, kSliNotHandled, target, chain);
    g_runningClient = previous;
}

// A target comes from a running routine, so it was not covered by the image check. The search goes
// down through the child whose range holds the id and accepts only a record's start. With a child
// at 60 of size 24 and nothing nested in it, 60 is a state but 64 is not.
bool bhvrSMIClient::IsState(uint32_t id) const {
    if (id == 0) return false;
    uint32_t state = rootState;
    for (;;) {
        if (id == state) return true;
        const uint32_t end = state + LowOf(image.Word(state));
        if (id <= state || id >= end) return false;
        uint32_t inner = 0;
        for (uint32_t at = state + kStateHeader; at < end && inner == 0;) {
            const uint32_t word = image.Word(at);
            if (KindOf(word) == kKindState) {
                if (id >= at && id < at + LowOf(word)) inner = at;
                at += LowOf(word);
                continue;
            }
            at += 4;
            if (KindOf(word) == kKindHandler)
                for (;;) {
                    const uint32_t more = image.Word(at);
                    at += 4;
                    if (more >> 31 == 0) break;
                }
        }
        if (inner == 0) return false;
        state = inner;
    }
}

// The target is cleared first, so when several states are entered in a row, only the request of
// the last one entered remains.
void bhvrSMIClient::EnterPushed(uint32_t state, uint32_t* target) {
    *target = 0;
    // A routine that delivered to this client again may have moved it meanwhile.
    if (top + 1 >= kSmiMaxActive) return;
    activeStates[++top] = state;
    const uint32_t enter = RoutineOf(image, state, kKindEnter);
    if (enter != kNoRoutine) RunRoutine(enter, nullptr, target, nullptr);
}

// Moves the active states to the target, then on to whatever state the last enter routine asks
// for, until none asks. The budget spans the whole chain and stops two states whose enter routines
// name each other from looping for ever.
void bhvrSMIClient::TransitionTo(uint32_t target, int32_t* budget) {
    while (target != 0) {
        if (!IsState(target)) {
            tb::DebugPrintf("bhvrSMI: \"%s\" asked for state %u, which its machine does not have\n",
                            GetMachineName(), target);
            return;
        }
        // Counts down before the move, so exactly kSmiMaxTransitions moves run from a full budget.
        // The next is dropped and the machine stays in the state it has reached.
        if (--*budget < 0) {
            tb::DebugPrintf("bhvrSMI: \"%s\" chained more than %d transitions; the rest are dropped\n",
                            GetMachineName(), kSmiMaxTransitions);
            return;
        }
        uint32_t path[kSmiMaxActive];
        int32_t length = 0;
        // Climbs from the target to the root by the parent words; the swap below turns the path to
        // run from the root inwards.
        for (uint32_t s = target; s != 0 && length < kSmiMaxActive; s = image.Word(s + 4)) path[length++] = s;
        for (int32_t i = 0, j = length - 1; i < j; ++i, --j) {
            const uint32_t t = path[i];
            path[i] = path[j];
            path[j] = t;
        }
        int32_t enterFrom = 0;
        // Exits states from the innermost outwards until one lies on the path. With root, A and B
        // active and C inside A as target, B exits, A is found at index 1 and entering starts at
        // index 2 with C. A target that is already active is not entered again; only the states
        // inside it exit.
        while (top >= 0) {
            const uint32_t inner = activeStates[top];
            int32_t onPath = -1;
            for (int32_t i = 0; i < length; ++i)
                if (path[i] == inner) onPath = i;
            if (onPath >= 0) {
                enterFrom = onPath + 1;
                break;
            }
            const uint32_t exit = RoutineOf(image, inner, kKindExit);
            if (exit != kNoRoutine) RunRoutine(exit, nullptr, nullptr, nullptr);
            // Popped after its exit routine, so the routine still sees the state it leaves as the
            // current one.
            --top;
        }
        target = 0;
        for (int32_t i = enterFrom; i < length; ++i) EnterPushed(path[i], &target);
    }
}

bool bhvrSMIClient::HandleEvent(bhvrExecutor* executor, const bhvrEvent& event) {
    (void)executor;
    if (!HasMachine() || top < 0) return false;
    // Handlers are chosen by the event's id alone.
    const uint32_t id = bhvrEvent_Id(event);
    bool handled = false;
    uint32_t chosen = 0;
    for (int32_t i = top; i >= 0; --i) {
        const uint32_t handler = HandlerOf(image, activeStates[i], id);
        if (handler == kNoRoutine) continue;
        uint32_t target = 0;
        uint32_t chain = 0;
        RunRoutine(handler, &event, &target, &chain);
        handled = true;
        // The innermost request wins. If B's handler asks for state 200 and chains, and A's then
        // asks for 300, the machine goes to 200.
        if (chosen == 0) chosen = target;
        // An outer state gets the event only if it was not handled further in or the handler asked
        // to chain.
        if (chain == 0) break;
    }
    int32_t budget = kSmiMaxTransitions;
    // Held until the handlers are done, so that a chained outer handler runs before its state can
    // be left.
    if (chosen != 0) TransitionTo(chosen, &budget);
    return handled;
}

// Leaves the states from the innermost out and ends with none active, after which HandleEvent
// answers false. The slots are kept until ReleaseSlots.
void bhvrSMIClient::Stop() {
    while (HasMachine() && top >= 0) {
        const uint32_t exit = RoutineOf(image, activeStates[top], kKindExit);
        if (exit != kNoRoutine) RunRoutine(exit, nullptr, nullptr, nullptr);
        --top;
    }
}

void bhvrSMIClient::Reset(bool reinitialise) {
    if (reinitialise) Init();
}

uint64_t* bhvrSMIClient::GetVariable(int32_t index) {
    // Only the low 16 bits of the index count: 65539 means slot 3. An index at or past the count
    // gives null.
    const uint32_t i = static_cast<uint32_t>(index) & 0xFFFF;
    return variables != nullptr && i < variableCount ? variables + i : nullptr;
}

void bhvrSMIClient::SetVariable(int32_t index, uint64_t value) {
    // A write to a slot that does not exist is ignored without a message.
    if (uint64_t* slot = GetVariable(index)) *slot = value;
}

uint64_t* bhvrSMIClient::GetParameter(int32_t index) {
    const uint32_t i = static_cast<uint32_t>(index) & 0xFFFF;
    return parameterSlots != nullptr && i < image.parameterCount ? parameterSlots + i : nullptr;
}

void bhvrSMIClient::SetParameter(int32_t index, uint64_t value) {
    // Slots in g_shared belong to all clients on the image, so a write through one of them is seen
    // by the others.
    if (uint64_t* slot = GetParameter(index)) *slot = value;
}

// Finds a variable by its first slot: for one at slot 4 with length 3, slot 4 gives its type and
// slot 5 gives kBhvrTypeNone. The outputs are filled for each declaration passed on the way, so
// they describe the slot only when a type comes back.
int32_t bhvrSMIClient::DescribeVariable(int32_t slot, int32_t* length, const char** group, const char** name) {
    if (!HasMachine()) return kBhvrTypeNone;
    const uint32_t wanted = static_cast<uint32_t>(slot) & 0xFFFF;
    int32_t type = kBhvrTypeNone;
    ForEachGroup(image, image.Word(rootState + 8), variableCount, [&](uint32_t entry) {
        if (group != nullptr) *group = image.Name(image.Word(image.names + entry + 4));
        // The false of a match is passed on, which also stops the walk over the groups and leaves
        // the outputs at the match.
        return ForEachDeclaration(image, entry, false, [&](const Declaration& d) {
            if (length != nullptr) *length = static_cast<int32_t>(d.length);
            if (name != nullptr) *name = image.Name(d.nameOffset);
            if (d.firstSlot != kNoStorage && d.firstSlot == wanted) {
                type = static_cast<int32_t>(d.type);
                return false;
            }
            return true;
        });
    });
    return type;
}

int32_t bhvrSMIClient::DescribeParameter(int32_t slot, int32_t* length, const char** name) {
    if (!HasMachine()) return kBhvrTypeNone;
    const uint32_t wanted = static_cast<uint32_t>(slot) & 0xFFFF;
    int32_t type = kBhvrTypeNone;
    // The parameter block stands at the very start of the name table, hence entry 0.
    ForEachDeclaration(image, 0, true, [&](const Declaration& d) {
        if (length != nullptr) *length = static_cast<int32_t>(d.length);
        if (name != nullptr) *name = image.Name(d.nameOffset);
        if (d.firstSlot != kNoStorage && d.firstSlot == wanted) {
            type = static_cast<int32_t>(d.type);
            return false;
        }
        return true;
    });
    return type;
}

// Gives the state's id, or -1. An outer state is tried before those nested in it, so of equal
// names the first in record order wins.
int32_t bhvrSMIClient::FindStateByName(const char* name) {
    if (!HasMachine() || name == nullptr) return -1;
    int32_t found = -1;
    ForEachState(image, rootState, [&](uint32_t state) {
        if (!EqualNoCase(image.Name(image.Word(image.names + image.Word(state + 8) + 4)), name)) return true;
        found = static_cast<int32_t>(state);
        return false;
    });
    return found;
}

// A null group means the parameters. The declared type comes back even if no value could be read,
// and *out is then left as it was. Names must match in case here, unlike in FindStateByName.
int32_t bhvrSMIClient::ReadNamedValue(const char* group, const char* name, uint64_t* out, int32_t element) {
    if (!HasMachine() || name == nullptr) return kBhvrTypeNone;
    const uint32_t offset = element < 0 ? 0 : static_cast<uint32_t>(element);
    int32_t type = kBhvrTypeNone;
    auto read = [&](const Declaration& d, bool parameter) {
        type = static_cast<int32_t>(d.type);
        // The offset is bounded before it is added to the first slot, so the sum below cannot
        // overflow.
        if (d.firstSlot == kNoStorage || offset > kSmiMaxSlots) return;
        const auto slot = static_cast<int32_t>(d.firstSlot + offset);
        // Past the slot counts the index would wrap to a low slot: nothing is read.
        if (d.firstSlot + offset > kSmiMaxSlots) return;
        const uint64_t* p = parameter ? GetParameter(slot) : GetVariable(slot);
        if (p != nullptr && out != nullptr) *out = *p;
    };
    if (group == nullptr) {
        ForEachDeclaration(image, 0, true, [&](const Declaration& d) {
            if (std::strcmp(image.Name(d.nameOffset), name) != 0) return true;
            read(d, true);
            return false;
        });
        return type;
    }
    ForEachGroup(image, image.Word(rootState + 8), variableCount, [&](uint32_t entry) {
        if (std::strcmp(image.Name(image.Word(image.names + entry + 4)), group) != 0) return true;
        ForEachDeclaration(image, entry, false, [&](const Declaration& d) {
            if (std::strcmp(image.Name(d.nameOffset), name) != 0) return true;
            read(d, false);
            return false;
        });
        // Stops at the first group of that name, even if it does not declare the wanted variable.
        return false;
    });
    return type;
}

const char* bhvrSMIClient::GetMachineName() const {
    if (!HasMachine()) return "";
    // The root state's name serves as the machine's name.
    return image.Name(image.Word(image.names + image.Word(rootState + 8) + 4));
}

const char* bhvrSMIClient::GetCurrentStateName() const {
    if (!HasMachine() || top < 0) return "";
    // The innermost active state is the current one.
    return image.Name(image.Word(image.names + image.Word(activeStates[top] + 8) + 4));
}

static_assert(sizeof(bhvrSMIClient) <= kBhvrClientBlockSize, "the client storage's blocks hold an image client");
