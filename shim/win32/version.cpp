/*
 * Answers version tests against a reported version that is either the built-in default or one set
 * at run time. VerSetConditionMask packs a comparison operator into three bits for a field, and
 * VerifyVersionInfoW unpacks those operators, reads the reported version once and combines the
 * field results with a logical and. The reported version lives in atomics that SetReportedVersion
 * fills before raising a flag, so readers need no lock.
 */
#include "shim/win32/version.h"

#include <atomic>

namespace win32 {

namespace {

constexpr ReportedVersion kDefaultVersion{10, 0, 19045, 0, 0};

// The flag is stored last with release order and loaded first with acquire order, so a reader that
// sees it set also sees the two values stored before it. The two values are separate atomics and
// do not change as one unit.
std::atomic<uint64_t> g_versionLow{0};
std::atomic<uint32_t> g_versionHigh{0};
std::atomic<bool> g_versionSet{false};

// Field order of the 3-bit condition slots: bit index of the type flag.
int ConditionSlot(DWORD typeBit) {
    return __builtin_ctz(typeBit);
}

BYTE ConditionOf(ULONGLONG mask, DWORD typeBit) {
    // The field's bit index times three is the shift: VER_BUILDNUMBER is 4, bit index 2, so its
    // condition sits in bits 6 to 8. `typeBit` must not be 0, as __builtin_ctz is undefined for
    // it.
    return static_cast<BYTE>((mask >> (ConditionSlot(typeBit) * 3)) & 7);
}

// -1, 0 or 1.
int Compare(uint64_t actual, uint64_t wanted) {
    return actual < wanted ? -1 : (actual > wanted ? 1 : 0);
}

bool Holds(int comparison, BYTE condition) {
    switch (condition) {
    case VER_EQUAL:
        return comparison == 0;
    case VER_GREATER:
        return comparison > 0;
    case VER_GREATER_EQUAL:
        return comparison >= 0;
    case VER_LESS:
        return comparison < 0;
    case VER_LESS_EQUAL:
        return comparison <= 0;
    // The values 0, 6 and 7 fit in three bits but name no comparison, so a test under them fails.
    default:
        return false;
    }
}

} // namespace

ReportedVersion GetReportedVersion() {
    if (!g_versionSet.load(std::memory_order_acquire)) return kDefaultVersion;
    uint64_t low = g_versionLow.load(std::memory_order_relaxed);
    uint32_t high = g_versionHigh.load(std::memory_order_relaxed);
    return ReportedVersion{static_cast<DWORD>(low & 0xFFFF), static_cast<DWORD>((low >> 16) & 0xFFFF),
                           static_cast<DWORD>(low >> 32), static_cast<WORD>(high & 0xFFFF),
                           static_cast<WORD>(high >> 16)};
}

void SetReportedVersion(const ReportedVersion& version) {
    // Major takes bits 0 to 15, minor bits 16 to 31 and build the upper half. Version 10.0 build
    // 19045 (0x4A65) is stored as 0x00004A650000000A.
    uint64_t low = (version.major & 0xFFFFu) | (uint64_t{version.minor & 0xFFFFu} << 16) |
                   (uint64_t{version.build} << 32);
    uint32_t high = version.servicePackMajor | (uint32_t{version.servicePackMinor} << 16);
    g_versionLow.store(low, std::memory_order_relaxed);
    g_versionHigh.store(high, std::memory_order_relaxed);
    g_versionSet.store(true, std::memory_order_release);
}

ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
    // Unless exactly one known field bit is given, the mask comes back unchanged and no error is
    // set. `x & (x - 1)` is nonzero when more than one bit is set.
    if (typeMask == 0 || (typeMask & (typeMask - 1)) != 0 || typeMask > VER_SERVICEPACKMAJOR) {
        return conditionMask;
    }
    int shift = ConditionSlot(typeMask) * 3;
    // The field's old three bits are cleared first, so a second call for the same field replaces
    // its condition instead of mixing with it.
    return (conditionMask & ~(ULONGLONG{7} << shift)) | (ULONGLONG{condition & 7u} << shift);
}

BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, ULONGLONG conditionMask) {
    constexpr DWORD kKnown = VER_MINORVERSION | VER_MAJORVERSION | VER_BUILDNUMBER | VER_PLATFORMID |
                             VER_SERVICEPACKMINOR | VER_SERVICEPACKMAJOR;
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW) || typeMask == 0 ||
        (typeMask & ~kKnown) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Conditions are checked before anything is compared, so a missing one is reported as a bad
    // parameter and not as a failed version test.
    for (DWORD bit = 1; bit <= VER_SERVICEPACKMAJOR; bit <<= 1) {
        if ((typeMask & bit) != 0 && ConditionOf(conditionMask, bit) == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    const ReportedVersion actual = GetReportedVersion();
    constexpr DWORD kVersionFields = VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR;
    bool ok = true;

    // Major, minor and service-pack major under one condition form one version number.
    DWORD versionFields = typeMask & kVersionFields;
    // `x & -x` keeps the lowest set bit, so the first requested field supplies the condition the
    // others are measured against.
    BYTE versionCondition =
        versionFields != 0 ? ConditionOf(conditionMask, versionFields & -versionFields) : 0;
    bool sameCondition = true;
    for (DWORD bit : {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR}) {
        if ((versionFields & bit) != 0 && ConditionOf(conditionMask, bit) != versionCondition)
            sameCondition = false;
    }
    if (versionFields != 0 && sameCondition) {
        // Packing puts major above minor above service pack, so a higher major outweighs a lower
        // minor. Reported 10.0 against a wanted 6.1 under VER_GREATER_EQUAL compares 0xA00000000
        // with 0x600010000 and holds, whereas minor 0 against 1 alone would not. Fields that were
        // not asked for stay 0 on both sides.
        auto pack = [&](DWORD major, DWORD minor, DWORD sp) {
            uint64_t value = 0;
            if (versionFields & VER_MAJORVERSION) value |= uint64_t{major & 0xFFFFu} << 32;
            if (versionFields & VER_MINORVERSION) value |= uint64_t{minor & 0xFFFFu} << 16;
            if (versionFields & VER_SERVICEPACKMAJOR) value |= sp & 0xFFFFu;
            return value;
        };
        ok = Holds(Compare(pack(actual.major, actual.minor, actual.servicePackMajor),
                           pack(info->dwMajorVersion, info->dwMinorVersion, info->wServicePackMajor)),
                   versionCondition);
    } else {
        // With differing conditions no single ordering fits, so the fields are tested one by one
        // and all of them must hold.
        if (typeMask & VER_MAJORVERSION)
            ok &= Holds(Compare(actual.major, info->dwMajorVersion),
                        ConditionOf(conditionMask, VER_MAJORVERSION));
        if (typeMask & VER_MINORVERSION)
            ok &= Holds(Compare(actual.minor, info->dwMinorVersion),
                        ConditionOf(conditionMask, VER_MINORVERSION));
        if (typeMask & VER_SERVICEPACKMAJOR)
            ok &= Holds(Compare(actual.servicePackMajor, info->wServicePackMajor),
                        ConditionOf(conditionMask, VER_SERVICEPACKMAJOR));
    }
    if (typeMask & VER_BUILDNUMBER)
        ok &= Holds(Compare(actual.build, info->dwBuildNumber), ConditionOf(conditionMask, VER_BUILDNUMBER));
    if (typeMask & VER_SERVICEPACKMINOR)
        ok &= Holds(Compare(actual.servicePackMinor, info->wServicePackMinor),
                    ConditionOf(conditionMask, VER_SERVICEPACKMINOR));
    if (typeMask & VER_PLATFORMID) {
        constexpr DWORD kPlatformNt = 2;
        ok &= Holds(Compare(kPlatformNt, info->dwPlatformId), ConditionOf(conditionMask, VER_PLATFORMID));
    }
    if (!ok) {
        SetLastError(ERROR_OLD_WIN_VERSION);
        return FALSE;
    }
    return TRUE;
}

} // namespace win32
