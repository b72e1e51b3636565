// Attachment sets and bank tables as packages hold them: fuzzed sets (list counts, names of any
// length, heap codes, types, sides) pushed, popped and rebuilt on an attachment system, and
// bank tables at 8-, 32- and 64-bit key widths in any order, with or without empty markers,
// searched directly and through a bank stack (clang with libFuzzer only).
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/soldier/bank_stack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Decodes the input from front to back and gives zeros once it is used up, so input of any length
// yields every value asked for. The position never passes the size.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <class T> T Value() {
        T v{};
        // A value cut short by the end keeps zeros in its missing bytes: with 3 bytes left, an
        // 8-byte key takes those 3 and the position stops at the end.
        const size_t n = std::min(sizeof(T), size_ - std::min(at_, size_));
        if (n > 0) std::memcpy(&v, data_ + at_, n);
        at_ += n;
        return v;
    }
    std::string Text() {
        const size_t length = Byte();
        std::string out;
        for (size_t i = 0; i < length && !Empty(); ++i) out.push_back(char(Byte()));
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

template <class K> void SearchTable(Reader& in) {
    std::vector<BankTableEntry<K>> table(in.Byte() % 40);
    for (auto& e : table) e = {&e, in.Value<K>()};
    const auto count = static_cast<int32_t>(table.size());
    for (int i = 0; i < 8; ++i) {
        const K key = in.Value<K>();
        const int32_t at = BankTable_FindIndex(table.data(), count, key);
        // An index of 0 or more must lie in the table and name an entry with the key asked for. A
        // negative one is accepted without looking for the key, as the keys stand in input order.
        if (at >= 0 && (at >= count || table[size_t(at)].key != key)) __builtin_trap();
        if (BankTable_Find(table.data(), count, key) != (at >= 0 ? &table[size_t(at)] : nullptr)) __builtin_trap();
    }
    (void)BankTable_FindKey(table.data(), count, table.empty() ? nullptr : &table[in.Byte() % table.size()]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    SearchTable<uint8_t>(in);
    SearchTable<int32_t>(in);
    SearchTable<uint64_t>(in);

    // Banks over 32-bit tables, pushed and searched through a stack.
    std::deque<std::vector<BankTableEntry<int32_t>>> slots;
    // A deque keeps its elements in place when it grows at the end, so pointers to earlier banks,
    // hands, strings and sets stay valid as more are added.
    std::deque<dc::tNavBank> banks;
    // From 1 to 20 banks: the picks below take a remainder by the bank count, which must not be
    // zero.
    const int bankCount = 1 + in.Byte() % 20;
    for (int b = 0; b < bankCount; ++b) {
        auto& table = slots.emplace_back(in.Byte() % 16);
        for (auto& e : table) e = {&e, in.Value<int32_t>()};
        dc::tNavBank& bank = banks.emplace_back();
        bank.Branches.Set(table.empty() ? nullptr : table.data(), uint32_t(table.size()));
    }

    // Sets of hand entries with fuzzed names, heaps, types and sides.
    std::deque<std::string> names;
    std::deque<dc::tAttachments_tHand> hands;
    std::deque<std::vector<dc::tAttachments_tHand*>> lists;
    std::deque<dc::tAttachments> sets;
    const int setCount = 1 + in.Byte() % 12;
    for (int s = 0; s < setCount; ++s) {
        auto& pointers = lists.emplace_back();
        const int entries = in.Byte() % 5;
        for (int e = 0; e < entries; ++e) {
            dc::tAttachments_tHand& hand = hands.emplace_back();
            hand = dc::tAttachments_tHand{};
            // The text may hold zero bytes; read as a C string it ends at the first one.
            hand.GOName = in.Byte() % 4 == 0 ? nullptr : names.emplace_back(in.Text()).c_str();
            hand.Heap = in.Value<int32_t>();
            hand.Type = in.Byte();
            hand.Side = in.Byte();
            hand.Flags = in.Byte();
            hand.AttachName = in.Byte();
            hand.WeaponName = in.Byte();
            pointers.push_back(&hand);
        }
        dc::tAttachments& set = sets.emplace_back();
        set = dc::tAttachments{};
        // The pointer is taken only once the list is complete, as a push_back could move the
        // storage.
        set.List.Set(pointers.empty() ? nullptr : pointers.data(), uint32_t(pointers.size()));
        set.NavBank = &banks[size_t(in.Byte()) % banks.size()];
    }

    // The stack and the system are declared after the banks and sets, so both are destroyed before
    // the data they were handed.
    BankStack stack;
    attachment::AttachmentSystem system(nullptr);
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        // Read as signed, so byte 0xff becomes priority -1.
        const auto priority = static_cast<int32_t>(static_cast<int8_t>(in.Byte()));
        dc::tAttachments* set = &sets[size_t(in.Byte()) % sets.size()];
        const dc::tNavBank* bank = &banks[size_t(in.Byte()) % banks.size()];
        switch (op % 8) {
        case 0: (void)system.PushSet(set, priority); break;
        case 1: (void)system.PopSet(set); break;
        case 2: system.RebuildAttachments(); break;
        // The mask keeps the second pick from being negative: priority -1 becomes 127, which with
        // 12 sets picks set 7.
        case 3: (void)AttachmentSet_IsEquivalent(set, &sets[size_t(priority & 0x7f) % sets.size()]); break;
        case 4: (void)stack.Push(bank, priority); break;
        case 5: (void)stack.Remove(bank); break;
        case 6: (void)stack.FindEntry(in.Value<int32_t>()); break;
        // Reached by remainder 7 alone. The cast gives back the byte read, so priority -1 asks for
        // kind 255.
        default:
            (void)system.FindThrowableByKind(uint8_t(priority));
            system.UpdateThrowables(0.016f);
            break;
        }
        // Tested after each operation, so a trap comes right at the one that overfilled a list.
        if (system.active.Count() > attachment::kActiveSetCapacity || stack.banks.Count() > kBankStackCapacity)
            __builtin_trap();
    }
    system.Reset();
    return 0;
}
