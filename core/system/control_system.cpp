/*
 * Folds one pad reading into the float controls and the digital bit word. UpdateControls moves the
 * current values and bits to the previous slots, sums the analog mappings, sets the bits and
 * clamps last, so a range limits the total of a control's mappings rather than each one. A second
 * call in the same frame would replace the previous values with this frame's own. The tables are
 * borrowed and read on every update, so they must stay alive while they are set.
 */
#include "core/system/control_system.h"

#include <algorithm>

sysControlSystem::sysControlSystem(void* data) : data_(data) {
    for (float*& block : blocks_) block = new float[C_NB_CONTROLS]();
}

sysControlSystem::~sysControlSystem() {
    for (float*& block : blocks_) {
        delete[] block;
        block = nullptr;
    }
}

uint32_t sysControlSystem::EvaluatedControlCount() const {
    // Without ranges the count is 0, so the clamp loop never touches the null table; a table of 30
    // ranges gives 22.
    return std::min<uint32_t>(tables_.ranges != nullptr ? tables_.controlCount : 0, C_NB_CONTROLS);
}

float sysControlSystem::Control(int32_t control) const {
    return control >= 0 && control < C_NB_CONTROLS && blocks_[0] != nullptr ? blocks_[0][control] : 0.0f;
}

float sysControlSystem::PreviousControl(int32_t control) const {
    return control >= 0 && control < C_NB_CONTROLS && blocks_[1] != nullptr ? blocks_[1][control] : 0.0f;
}

void sysControlSystem::UpdateControls(const sysPadReading& pad) {
    float* controls = blocks_[0];
    float* previous = blocks_[1];
    if (controls == nullptr || previous == nullptr) return;
    // Every control starts the frame at 0, also without ranges: otherwise a system without a
    // range map would add its mappings up frame after frame.
    for (uint32_t i = 0; i < C_NB_CONTROLS; ++i) {
        previous[i] = controls[i];
        controls[i] = 0.0f;
    }
    previousBits_ = bits_;
    bits_ = 0;

    // Locals, so that the stores into the control block need not reload the tables.
    const sysControlAnalog* analog = tables_.analog;
    const uint32_t analogCount = analog != nullptr ? tables_.analogCount : 0;
    const uint32_t* values = pad.values;
    const uint32_t active = values != nullptr ? pad.activeMask : 0u;
    for (uint32_t m = 0; m < analogCount; ++m) {
        const sysControlAnalog mapping = analog[m];
        if (mapping.From >= kSysPadControlCount || mapping.To >= C_NB_CONTROLS) continue;
        // An inactive stick axis reads as centred, not as pushed fully to its low end.
        int32_t raw = mapping.From >= kSysPadFirstCentredAxis && mapping.From <= kSysPadLastCentredAxis
                          ? kSysPadAxisRest
                          : 0;
        if ((active >> mapping.From & 1u) != 0)
            raw = static_cast<int32_t>(std::min<uint32_t>(values[mapping.From], kSysPadValueCap));
        // An InRange of 0 must leave here, before the division below.
        if (mapping.InRange == 0) {
            controls[mapping.To] += mapping.OutBase;
            continue;
        }
        // With InBase 128 and InRange 100, a raw 178 gives 50 and adds half of OutRange plus
        // OutBase. A raw 90 gives -38, held to 0, and adds OutBase alone, so one mapping covers
        // one direction of a stick.
        const int32_t v = std::max(std::min<int32_t>(mapping.InRange, raw - mapping.InBase), 0);
        controls[mapping.To] +=
            static_cast<float>(v) * mapping.OutRange / static_cast<float>(mapping.InRange) + mapping.OutBase;
    }

    const sysControlDigital* digital = tables_.digital;
    const uint32_t digitalCount = digital != nullptr ? tables_.digitalCount : 0;
    // A pressed bit counts only while its pad control is also active.
    const uint32_t down = pad.activeMask & pad.pressed;
    uint64_t bits = 0;
    for (uint32_t m = 0; m < digitalCount; ++m) {
        const sysControlDigital& mapping = digital[m];
        if (mapping.Type != T_Normal && mapping.Type != T_Debug) continue;
        if (mapping.From >= kSysPadControlCount || mapping.To >= kSysControlBitCount) continue;
        if ((down >> mapping.From & 1u) != 0) bits |= uint64_t{1} << mapping.To;
    }
    bits_ = bits;

    const uint32_t ranged = EvaluatedControlCount();
    for (uint32_t i = 0; i < ranged; ++i) {
        const sysControlRange& range = tables_.ranges[i];
        controls[i] = std::min(std::max(controls[i], range.Min), range.Max);
    }
}

uint8_t sysControlSystem::GetUseWorldButton() {
    if (useWorldButton_ != kSysPadNone) return useWorldButton_;
    for (uint32_t m = 0; tables_.digital != nullptr && m < tables_.digitalCount; ++m) {
        // A From of 32 or more is passed over: 32 is kSysPadNone, which in the cache means that
        // nothing was found yet.
        if (tables_.digital[m].To != C_UseWorld || tables_.digital[m].From >= kSysPadControlCount) continue;
        useWorldButton_ = tables_.digital[m].From;
        return useWorldButton_;
    }
    return kSysPadNone;
}
