// libFuzzer target of the stored key bindings' reader: each input is an options record of any
// length. When its first byte is odd the record's version is set to the current one, so most
// inputs reach the key bytes. After the check (and, when it passes, the apply) every slot must
// hold 1-255 or unbound, and the key-to-slot tables must agree with the slots.
#include "core/system/debug_output.h"
#include "platform/input/key_bindings.h"
#include "platform/options/options_layout.h"
#include "platform/options/options_record.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Quiet(const char*) {}

void CheckTables() {
    for (int32_t f = 0; f < kFamilyCount; ++f) {
        const auto family = static_cast<eKeyFamily>(f);
        for (int32_t slot = 0; slot < KeyBindings_SlotCount(family); ++slot)
            for (bool primary : {true, false}) {
                const int32_t key = KeyBindings_SlotKey(family, slot, primary);
                if (key == kKeyUnbound) continue;
                if (key <= 0 || key >= kKeyCodeCount || KeyCode_Name(key)[0] == '\0') std::abort();
                if (KeyBindings_KeySlot(family, key) != slot) std::abort();
            }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet), true);
    (void)ready;
    // The record alone in its own block, so any overread is the reader's.
    std::vector<uint8_t> record(data, data + size);
    if (size > optrec::kVersion + 4 && (data[0] & 1) != 0)
        optrec::SetU32(record.data(), optrec::kVersion, static_cast<uint32_t>(kSaveOptionsVersion));
    SetDefaultKeyBindings();
    const bool applied = Options_RevertKeyMappingFrom(size != 0 ? record.data() : nullptr, record.size());
    if (applied && size != kSaveOptionsSize) std::abort();
    CheckTables();
    return 0;
}
