// Outside data the interface reads: the first byte picks the reader, the rest is its input.
// 0: a UI machine record (slot count, words, name offsets); 1: a saved notification block,
// loaded and saved back; 2: a proxy's object name; 3: a `tMPIcon` package block (its pointer
// fields as offsets into the block, fixed up as the loader does) checked, added to a marker
// element and placed through a test view for a few frames; 4: a `tMapCamera` block, checked,
// set and updated once.
#include "testsupport/small_memory.h"
#include "ui/fuzz/marker_records_fuzz.h"
#include "ui/ui_context.h"
#include "ui/ui_frame.h"
#include "ui/ui_notification.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        testsupport::StartSmallMemory();
        return UINotification_Create();
    }();
    (void)started;
    if (size == 0) return 0;
    const uint8_t kind = data[0] % 5;
    // Exactly the input's bytes, so the sanitiser sees every read past them.
    const std::vector<uint8_t> bytes(data + 1, data + size);
    switch (kind) {
    case 0: {
        UiMachineRecordView view;
        if (!UiMachineRecord_Check(bytes.data(), bytes.size(), &view)) break;
        size_t total = 0;
        for (uint32_t slot = 0; slot < view.slotCount; ++slot)
            total += std::strlen(view.Name(slot)) + size_t(view.Word(slot) < 0);
        if (total == SIZE_MAX) __builtin_trap();
        break;
    }
    case 1: {
        if (!UINotification_Load(bytes.data(), bytes.size())) break;
        std::vector<uint8_t> saved(size_t(kNotificationCapacity) * kNotificationSaveBytes);
        const size_t written = UINotification_Save(saved.data(), saved.size());
        if (written != size_t(UINotification_Count()) * kNotificationSaveBytes) __builtin_trap();
        (void)UINotification_HasKind("Quest");
        UINotification_ClearKind("Rune");
        break;
    }
    case 3:
        FuzzMarkerIcon(bytes.data(), bytes.size());
        break;
    case 4:
        FuzzMapCamera(bytes.data(), bytes.size());
        break;
    default: {
        const std::string name(bytes.begin(), bytes.end()); // may hold NULs: the name ends at the first
        UiProxyName parsed;
        if (UIProxy_ParseName(name.c_str(), &parsed) &&
            (std::strlen(parsed.lookup) >= sizeof parsed.lookup ||
             std::strlen(parsed.creature) >= sizeof parsed.creature))
            __builtin_trap();
        break;
    }
    }
    return 0;
}
