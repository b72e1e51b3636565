/*
 * Turns settings text into fields of the options record and back, driven by one table whose rows
 * pair a key with a storage field and a form that picks the conversion. A read runs from LoadFile
 * through Profile_Parse to ReadKey for each row, then clamps the mouse values. A write loads the
 * current text again, lets WriteKey replace or add one line per row in the parsed lines, and
 * passes the joined result to SaveFileAtomically when it differs. The path, adapter callback,
 * mouse values and layout index live in g_settings, so the path and the callback must be set
 * before the first read, and the layout is activated after it.
 */
#include "platform/options/settings_file.h"

#include "core/system/debug_output.h"
#include "core/system/file_info.h"
#include "platform/options/options_layout.h"
#include "platform/options/settings_names.h"
#include "shim/rawinput/keyboard_layout.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kSection = "Settings";

using namespace settings_names;

// Selects the conversion between text and stored value. ReadKey and WriteKey each switch on it, so
// a new form needs a case in both, and the two must be inverses or a value would drift with every
// save.
enum class eForm : uint8_t {
    kChoice, // a bit field holding the list index
    kInt,    // a byte or bit field with a range
    kPlain,  // a plain integer
    kVideoDevice,
    kAspect,
    kMotionBlur,
    kFilmGrain,
    kDlssSharpness,
    kRenderScale, // index + 5
    kHdrBrightness,
    kHdrContrast,
    kOcclusion, // index modulo 4
    kMouseMin,
    kMouseMax,
    kMouseExp,
    kKeyboardLayout,
};
// How GetField and SetField reach the stored value. kNone marks rows they don't handle: the
// record's floats, which the form's own case reads and writes by offset, and the values held in
// g_settings instead of the record.
enum class eField : uint8_t { kNone, kBits, kByte, kU16, kI24 };

// One row of the key table. The names and count serve the forms that pick from a list, low and
// high the numeric ones; the unused pair is left null or zero. The limits are whole numbers, so a
// form with fractional limits states them in its own cases.
struct SettingsKey {
    const char* name;
    eForm form;
    eField field;
    optrec::OptionsField bits; // the record's field (its offset alone for bytes and wider values)
    const char* const* names;
    int32_t count;
    int32_t low, high;
};

// Fills two columns at once, the list and its length, so the count can't go out of step with the
// names. The argument must be a real array, since std::size doesn't accept a pointer.
#define WYRM_LIST(list) list, static_cast<int32_t>(std::size(list))
using optrec::OptionsField;
// Makes a field of which just the offset counts; it suits rows of byte, 16-bit, 24-bit or float
// storage, not kBits rows.
constexpr OptionsField At(uint32_t offset) {
    return {offset, 0, 0};
}

// The row order is the order in which keys are read and in which missing ones are added to a file.
// kSettingsKeyCount must equal the number of rows: too many rows don't compile, while too few
// leave zeroed rows at the end whose null name would reach the string functions.
const SettingsKey kKeys[kSettingsKeyCount] = {
    {"VideoDevice", eForm::kVideoDevice, eField::kByte, At(optrec::kAdapter), nullptr, 0, 0, 0},
    {"Monitor", eForm::kPlain, eField::kBits, optrec::Monitor, nullptr, 0, 0, 15},
    {"DisplayMode", eForm::kChoice, eField::kBits, optrec::DisplayMode, WYRM_LIST(kDisplayModes), 0, 0},
    {"WindowLeft", eForm::kPlain, eField::kI24, At(optrec::kLeft), nullptr, 0, -(1 << 23), (1 << 23) - 1},
    {"WindowTop", eForm::kPlain, eField::kI24, At(optrec::kTop), nullptr, 0, -(1 << 23), (1 << 23) - 1},
    {"WindowWidth", eForm::kPlain, eField::kU16, At(optrec::kWidth), nullptr, 0, 0, 65535},
    {"WindowHeight", eForm::kPlain, eField::kU16, At(optrec::kHeight), nullptr, 0, 0, 65535},
    {"AspectRatio", eForm::kAspect, eField::kBits, optrec::AspectRatio, WYRM_LIST(kAspects), 0, 0},
    {"Vsync", eForm::kChoice, eField::kBits, optrec::Vsync, WYRM_LIST(kSwitches), 0, 0},
    {"TripleBuffering", eForm::kChoice, eField::kBits, optrec::TripleBuffering, WYRM_LIST(kSwitches), 0, 0},
    {"FPSLimit", eForm::kChoice, eField::kBits, optrec::FpsLimitStep, WYRM_LIST(kFpsLimits), 0, 0},
    {"MotionBlur", eForm::kMotionBlur, eField::kByte, At(optrec::kMotionBlur), nullptr, 0, 0, 10},
    {"FilmGrain", eForm::kFilmGrain, eField::kNone, At(optrec::kFilmGrain), nullptr, 0, 0, 10},
    {"DLSSQuality", eForm::kChoice, eField::kBits, optrec::DlssMode, WYRM_LIST(kDlssModes), 0, 0},
    {"DLSSSharpness", eForm::kDlssSharpness, eField::kByte, At(optrec::kDlssSharpness), nullptr, 0, 0, 100},
    {"FSRQuality", eForm::kChoice, eField::kBits, optrec::FsrMode, WYRM_LIST(kFsrModes), 0, 0},
    {"RenderScale", eForm::kRenderScale, eField::kBits, optrec::RenderScaleStep, WYRM_LIST(kRenderScales), 0,
     0},
    {"Brightness", eForm::kInt, eField::kByte, At(optrec::kBrightness), nullptr, 0, 0, 100},
    {"HDR", eForm::kChoice, eField::kBits, optrec::HdrWanted, WYRM_LIST(kSwitches), 0, 0},
    {"HDRBrightness", eForm::kHdrBrightness, eField::kNone, At(optrec::kHdrBrightness), nullptr, 0, 0, 100},
    {"HDRContrast", eForm::kHdrContrast, eField::kNone, At(optrec::kHdrContrast), nullptr, 0, 0, 0},
    {"LatencyMarkers", eForm::kChoice, eField::kBits, optrec::LatencyMarkers, WYRM_LIST(kSwitches), 0, 0},
    {"LatencyEnable", eForm::kChoice, eField::kBits, optrec::LatencyEnable, WYRM_LIST(kSwitches), 0, 0},
    {"LatencyBoost", eForm::kChoice, eField::kBits, optrec::LatencyBoost, WYRM_LIST(kSwitches), 0, 0},
    {"LatencyFlash", eForm::kChoice, eField::kBits, optrec::LatencyFlash, WYRM_LIST(kSwitches), 0, 0},
    {"LatencyStats", eForm::kChoice, eField::kBits, optrec::LatencyStats, WYRM_LIST(kSwitches), 0, 0},
    {"Preset", eForm::kChoice, eField::kBits, optrec::Preset, WYRM_LIST(kPresets), 0, 0},
    {"TextureQuality", eForm::kChoice, eField::kBits, optrec::TextureQuality, WYRM_LIST(kTextureLevels), 0,
     0},
    {"FilterQuality", eForm::kChoice, eField::kBits, optrec::FilterQuality, WYRM_LIST(kTextureLevels), 0, 0},
    {"ModelQuality", eForm::kChoice, eField::kBits, optrec::ModelQuality, WYRM_LIST(kModelLevels), 0, 0},
    {"ShadowQuality", eForm::kChoice, eField::kBits, optrec::ShadowQuality, WYRM_LIST(kShadowLevels), 0, 0},
    {"AtmosphereQuality", eForm::kChoice, eField::kBits, optrec::AtmosphereQuality, WYRM_LIST(kShadowLevels),
     0, 0},
    {"ReflectionQuality", eForm::kChoice, eField::kBits, optrec::ReflectionQuality,
     WYRM_LIST(kReflectionLevels), 0, 0},
    {"OcclusionQuality", eForm::kOcclusion, eField::kBits, optrec::OcclusionQuality,
     WYRM_LIST(kReflectionLevels), 0, 0},
    {"MinimizeInBackground", eForm::kChoice, eField::kBits, optrec::MinimizeInBackground,
     WYRM_LIST(kSwitches), 0, 0},
    {"MouseMode", eForm::kChoice, eField::kBits, optrec::MouseMode, WYRM_LIST(kMouseModes), 0, 0},
    {"PrecisionMouseMinDpi", eForm::kMouseMin, eField::kNone, At(0), nullptr, 0, 1, 1000000},
    {"PrecisionMouseMaxDpi", eForm::kMouseMax, eField::kNone, At(0), nullptr, 0, 1, 1000000},
    {"PrecisionMouseExp", eForm::kMouseExp, eField::kNone, At(0), nullptr, 0, 1, 100},
    {"KeyboardLayout", eForm::kKeyboardLayout, eField::kNone, At(0), WYRM_LIST(kKeyboardLayouts), 0, 0},
};
#undef WYRM_LIST

// Everything that outlives a single call. Settings_Reset assigns a fresh one in place, so
// references and pointers into it stay valid.
struct SettingsState {
    char path[1100]; // a fixed buffer: the path lives for the whole run
    SettingsServices services{};
    PrecisionMouseSettings mouse{};
    int32_t keyboardLayout = 0; // index into kKeyboardLayouts
};
SettingsState g_settings;

/// The layout a value names: a layout name or identifier, without case (the first word only);
/// -1 when it names none of the built-in layouts.
int32_t MatchKeyboardLayout(const std::string& value) {
    // Cutting at the first blank drops a trailing comment, such as the list of values that
    // WriteKey puts after the name.
    const std::string word = value.substr(0, value.find_first_of(" \t"));
    // Names and identifiers are compared through the handle they load to, not as text, so
    // "0000040C" and "fr-FR" can lead to the same entry.
    const rawinput::HKL wanted = rawinput::LoadKeyboardLayoutA(word.c_str(), 0);
    if (wanted == nullptr) return -1;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kKeyboardLayouts)); ++i)
        if (rawinput::LoadKeyboardLayoutA(kKeyboardLayouts[i], 0) == wanted) return i;
    return -1;
}

// Returns the raw stored number, or 0 for kNone. A signed 24-bit value passes through the unsigned
// result unchanged: -5 becomes 0xFFFFFFFB, and the callers' cast to int32_t gives -5 again.
uint32_t GetField(const uint8_t* r, const SettingsKey& k) {
    switch (k.field) {
    case eField::kBits:
        return k.bits.Get(r);
    case eField::kByte:
        return r[k.bits.at];
    case eField::kU16:
        return optrec::U16(r, k.bits.at);
    case eField::kI24:
        return static_cast<uint32_t>(optrec::I24(r, k.bits.at));
    case eField::kNone:
        break;
    }
    return 0;
}
// Narrows without a range check, so callers must pass a value that fits: 300 put into a byte would
// be stored as 44. The readers clamp to the row's limits or take a list index first.
void SetField(uint8_t* r, const SettingsKey& k, uint32_t v) {
    switch (k.field) {
    case eField::kBits:
        k.bits.Set(r, v);
        break;
    case eField::kByte:
        r[k.bits.at] = static_cast<uint8_t>(v);
        break;
    case eField::kU16:
        optrec::SetU16(r, k.bits.at, static_cast<uint16_t>(v));
        break;
    case eField::kI24:
        optrec::SetI24(r, k.bits.at, static_cast<int32_t>(v));
        break;
    case eField::kNone:
        break;
    }
}

/// The key's value when it is there and not empty.
bool ValueOf(const ProfileFile& file, const char* key, std::string* value) {
    // An empty value counts as missing here, which is why "Vsync=" leaves the stored field as it
    // was.
    return Profile_Get(file, kSection, key, value) && !value->empty();
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
// Takes the half-open range from..to and returns an empty string when it holds nothing but blanks.
// The second loop stops at the moved start, so the length can't go below zero.
std::string Trim(const std::string& text, size_t from, size_t to) {
    while (from < to && IsBlank(text[from])) ++from;
    while (to > from && IsBlank(text[to - 1])) --to;
    return text.substr(from, to - from);
}
/// The section name of a "[name]" line, or false.
bool SectionOf(const std::string& line, std::string* name) {
    // Text after the closing bracket is ignored, and blanks inside the brackets are trimmed: "[
    // Settings ] ; mine" gives "Settings". A line without the closing bracket is not a section and
    // may still be taken as a key line.
    const std::string t = Trim(line, 0, line.size());
    if (t.size() < 2 || t.front() != '[') return false;
    const size_t close = t.find(']');
    if (close == std::string::npos) return false;
    *name = Trim(t, 1, close);
    return true;
}
/// The key of a "key=value" line and where its value starts, or false.
bool KeyOf(const std::string& line, std::string* key, size_t* valueAt) {
    // Splits at the first equals sign, so a value may contain more of them. Comment lines need no
    // special case: "; Vsync=x" yields the key "; Vsync", which matches no table name.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    *key = Trim(line, 0, eq);
    *valueAt = eq + 1;
    return !key->empty();
}

/// Reads the file whole when it is a regular file no larger than the limit. Missing: true with
/// no text. Any other problem: false, logged.
bool LoadFile(const std::string& path, std::string* text, bool* exists) {
    text->clear();
    *exists = false;
    unsigned found = 0;
    // O_NOFOLLOW makes a symbolic link at the end of the path fail to open, so it is reported as a
    // problem instead of being read through.
    const int fd = File_OpenRegular(path.c_str(), O_RDONLY | O_NOFOLLOW, &found);
    if (fd < 0) {
        // A file that isn't there is a success with exists left false: a read goes on with empty
        // text, and Settings_Write may create the file.
        if (errno == ENOENT) return true;
        if (const char* what = found != 0 ? File_DescribeNonRegular(found) : nullptr)
            tb::DebugPrintf("settings.ini: %s is %s; the defaults stay\n", path.c_str(), what);
        else
            tb::DebugPrintf("settings.ini: %s cannot be opened (%s); the defaults stay\n", path.c_str(),
                            std::strerror(errno));
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        tb::DebugPrintf("settings.ini: %s cannot be read (%s)\n", path.c_str(), std::strerror(errno));
    } else if (static_cast<uint64_t>(st.st_size) > kSettingsFileMax) {
        tb::DebugPrintf("settings.ini: %s is larger than %zu bytes; the defaults stay\n", path.c_str(),
                        kSettingsFileMax);
        ok = false;
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // A signal can interrupt the read before any data arrives; that is not an error, so
            // the read is tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                tb::DebugPrintf("settings.ini: reading %s failed (%s)\n", path.c_str(), std::strerror(errno));
                ok = false;
                break;
            }
            if (n == 0) break;
            // The size was checked before reading, but the file can grow meanwhile, so the limit
            // is applied again before each piece is appended.
            if (text->size() + static_cast<size_t>(n) > kSettingsFileMax) {
                tb::DebugPrintf("settings.ini: %s grew past %zu bytes; the defaults stay\n", path.c_str(),
                                kSettingsFileMax);
                ok = false;
                break;
            }
            text->append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    // Text read before a failure is dropped. Settings_Read ignores the result and parses whatever
    // is here, so half a file would otherwise be applied as if it were whole.
    if (!ok) text->clear();
    *exists = ok;
    return ok;
}

/// Writes the text to a temporary file beside the path, synchronises it and renames it over.
bool SaveFileAtomically(const std::string& path, const std::string& text) {
    // The temporary must be in the same directory as the target, because rename replaces a file in
    // one step just within one file system.
    const std::string temp = path + ".tmp";
    // Made anew: a stale temporary (a link, a pipe, a name shared with a file elsewhere) goes first.
    const int fd = File_CreateFresh(temp.c_str(), 0644);
    if (fd < 0) {
        tb::DebugPrintf("settings.ini: %s cannot be created (%s)\n", temp.c_str(), std::strerror(errno));
        return false;
    }
    size_t done = 0;
    bool ok = true;
    // A write may take fewer bytes than asked, so the loop continues from the count done so far
    // until the whole text is out.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The data is synchronised before the rename. The other way round, a power cut could leave the
    // final name pointing at a file whose contents had not reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // Close stands first in the expression so that it runs even after an earlier failure;
    // otherwise the descriptor would leak. Its own error also counts as a failed save and prevents
    // the rename.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        tb::DebugPrintf("settings.ini: writing %s failed (%s); the old file stays\n", path.c_str(),
                        std::strerror(errno));
        ::unlink(temp.c_str());
    }
    return ok;
}

/// A missing motion blur or film grain still rounds the stored amount down to a tenth.
void RoundWhenMissing(const SettingsKey& k, uint8_t* r) {
    // Integer division does the rounding for motion blur: 47 / 10 * 10 gives 40. Film grain 0.37
    // becomes 3.7, is cut to 3 and is stored as 0.3. Fields of other forms are left alone.
    const uint32_t at = k.bits.at;
    if (k.form == eForm::kMotionBlur) r[at] = static_cast<uint8_t>(r[at] / 10 * 10);
    if (k.form == eForm::kFilmGrain) {
        const float grain = optrec::F32(r, at);
        // The self-comparison is false for NaN, and the limit keeps ten times the value inside
        // int32_t, where the conversion is defined. Values that fail either test stay as stored.
        if (grain == grain && std::fabs(grain) < 1e6f)
            optrec::SetF32(r, at, static_cast<float>(static_cast<int32_t>(grain * 10.0f)) * 0.1f);
    }
}

/// One key read into the record (or the precision mouse) by its form.
void ReadKey(const ProfileFile& file, const SettingsKey& k, uint8_t* r) {
    PrecisionMouseSettings& mouse = g_settings.mouse;
    const uint32_t at = k.bits.at;
    std::string value;
    // The value fetched here serves the forms that interpret the text themselves; the
    // Settings_Read... helpers look the key up again by name.
    if (!ValueOf(file, k.name, &value)) {
        RoundWhenMissing(k, r);
        return;
    }
    switch (k.form) {
    case eForm::kChoice:
        // The current index is the fallback, so an unknown name stores the same value back.
        SetField(r, k,
                 static_cast<uint32_t>(Settings_ReadChoice(file, k.name, static_cast<int32_t>(GetField(r, k)),
                                                           k.names, k.count)));
        break;
    case eForm::kOcclusion: {
        const int32_t index = Settings_ReadChoice(file, k.name, -1, k.names, k.count);
        // Names from index 4 on fold onto the first four: index 5 is stored as 1, and the next
        // save writes the name at index 1. The -1 fallback tells an unknown name apart, and the
        // field then stays.
        if (index >= 0) SetField(r, k, static_cast<uint32_t>(index % 4));
        break;
    }
    case eForm::kRenderScale: {
        const int32_t index = Settings_ReadChoice(file, k.name, -1, k.names, k.count);
        // The stored step starts at 5 for the first name, so index 2 is stored as 7. WriteKey
        // subtracts the same 5.
        if (index >= 0) SetField(r, k, static_cast<uint32_t>(index + 5));
        break;
    }
    case eForm::kInt:
    case eForm::kPlain:
        SetField(r, k,
                 static_cast<uint32_t>(
                     Settings_ReadInt(file, k.name, static_cast<int32_t>(GetField(r, k)), k.low, k.high)));
        break;
    case eForm::kVideoDevice: {
        // Without the callback a name can't be turned into an index, so the stored adapter stays.
        if (g_settings.services.adapterName == nullptr) break;
        // The index is stored in one byte, hence the bound of 256. The search ends at the first
        // index the callback rejects.
        for (int32_t i = 0; i < 256; ++i) {
            // The callback is given one byte less than the buffer has, so the last zero remains as
            // a terminator even if all 128 bytes are filled.
            char name[129] = {};
            if (!g_settings.services.adapterName(i, name, sizeof name - 1)) break;
            // The whole value must match, with case, since adapter names contain spaces. With two
            // adapters of the same name the lower index wins; with no match the byte keeps its
            // value.
            if (value == name) {
                r[at] = static_cast<uint8_t>(i);
                break;
            }
        }
        break;
    }
    case eForm::kAspect: {
        int32_t index = 0; // any other non-empty value sets Auto
        for (int32_t i = 0; i < k.count; ++i)
            if (value == k.names[i]) index = i;
        SetField(r, k, static_cast<uint32_t>(index));
        break;
    }
    case eForm::kMotionBlur:
        // The file counts in tenths and the record in hundredths: 7 is stored as 70. The product
        // can't exceed 100, because the number is clamped to 0..10 first.
        r[at] = static_cast<uint8_t>(Settings_ReadInt(file, k.name, 0, k.low, k.high) * 10);
        break;
    case eForm::kFilmGrain:
        optrec::SetF32(r, at, static_cast<float>(Settings_ReadInt(file, k.name, 0, k.low, k.high)) * 0.1f);
        break;
    case eForm::kDlssSharpness: {
        // Outside the range means "not set" (the writer gives 101 or -1 for that).
        const long v = std::strtol(value.c_str(), nullptr, 0);
        // The stored byte is one more than the number in the file, so 0..100 occupies 1..101 and
        // 102 is left to mean unset. An entry of 50 is stored as 51.
        if (v >= k.low && v <= k.high) {
            r[at] = static_cast<uint8_t>(v + 1);
        } else {
            // 101 and -1 are what WriteKey produces for stored 102 and 0, so reading back a saved
            // file must not log them as mistakes.
            if (v != -1 && v != 101)
                tb::DebugPrintf("settings.ini: %s=%s is outside %d - %d and leaves it unset\n", k.name,
                                value.c_str(), k.low, k.high);
            r[at] = 102;
        }
        break;
    }
    case eForm::kHdrBrightness:
        optrec::SetF32(r, at, static_cast<float>(Settings_ReadInt(file, k.name, 0, k.low, k.high)));
        break;
    case eForm::kHdrContrast:
        // The limits stand here because the row's integer columns can't hold 0.8 and 1.8. WriteKey
        // repeats them in the range it prints, so both places change together.
        optrec::SetF32(r, at, Settings_ReadFloat(file, k.name, optrec::F32(r, at), 0.8f, 1.8f));
        break;
    case eForm::kMouseMin:
        mouse.minDpi = Settings_ReadInt(file, k.name, mouse.minDpi, k.low, k.high);
        break;
    case eForm::kMouseMax:
        mouse.maxDpi = Settings_ReadInt(file, k.name, mouse.maxDpi, k.low, k.high);
        break;
    case eForm::kMouseExp:
        mouse.exponent = Settings_ReadFloat(file, k.name, mouse.exponent, 1.0f, 100.0f);
        break;
    case eForm::kKeyboardLayout: {
        // The stored index changes on a match alone, so it stays a valid index into
        // kKeyboardLayouts for the code that uses it unchecked.
        const int32_t index = MatchKeyboardLayout(value);
        if (index >= 0)
            g_settings.keyboardLayout = index;
        else
            tb::DebugPrintf("settings.ini: %s=%s names no keyboard layout; %s stays\n", k.name, value.c_str(),
                            k.names[g_settings.keyboardLayout]);
        break;
    }
    }
}

/// One key written from the record (or the precision mouse) by its form.
void WriteKey(ProfileFile* file, const SettingsKey& k, const uint8_t* r) {
    const PrecisionMouseSettings& mouse = g_settings.mouse;
    const uint32_t at = k.bits.at;
    switch (k.form) {
    case eForm::kChoice:
    case eForm::kOcclusion:
        // An index outside the list writes nothing, so the file's existing line for the key stays
        // as it is.
        Settings_WriteChoice(file, k.name, static_cast<int32_t>(GetField(r, k)), k.names, k.count);
        return;
    case eForm::kRenderScale:
        // A stored step below 5 gives a negative index, which Settings_WriteChoice skips.
        Settings_WriteChoice(file, k.name, static_cast<int32_t>(GetField(r, k)) - 5, k.names, k.count);
        return;
    case eForm::kPlain:
        Settings_WritePlainInt(file, k.name, static_cast<int32_t>(GetField(r, k)));
        return;
    case eForm::kInt:
        Settings_WriteInt(file, k.name, static_cast<int32_t>(GetField(r, k)), k.low, k.high);
        return;
    case eForm::kVideoDevice: {
        // The buffer starts zeroed, so without a callback an empty name is written, and the next
        // read treats that as a missing key and keeps the stored adapter.
        char name[129] = {};
        if (g_settings.services.adapterName != nullptr)
            g_settings.services.adapterName(r[at], name, sizeof name - 1);
        // Written without padding or comment, because the reader compares the whole value and
        // extra text would break the match. The same holds for the aspect ratio below.
        Profile_Set(file, kSection, k.name, name);
        return;
    }
    case eForm::kAspect: {
        const uint32_t code = GetField(r, k);
        // The test keeps an unexpected code from being used as an index into the list.
        Profile_Set(file, kSection, k.name, code < 4 ? k.names[code] : "Unknown");
        return;
    }
    case eForm::kMotionBlur:
        Settings_WriteInt(file, k.name, r[at] / 10, k.low, k.high);
        return;
    case eForm::kFilmGrain:
        Settings_WriteInt(file, k.name, optrec::TruncToInt(optrec::F32(r, at) * 10.0f, INT32_MIN, INT32_MAX),
                          k.low, k.high);
        return;
    case eForm::kDlssSharpness:
        // Goes out unclamped on purpose of the form: stored 51 gives 50, while stored 102 gives
        // 101, outside the printed range, which the reader turns back into 102.
        Settings_WriteInt(file, k.name, r[at] - 1, k.low, k.high);
        return;
    case eForm::kHdrBrightness:
        Settings_WriteInt(file, k.name, optrec::TruncToInt(optrec::F32(r, at), INT32_MIN, INT32_MAX), k.low,
                          k.high);
        return;
    case eForm::kHdrContrast:
        Settings_WriteFloat(file, k.name, optrec::F32(r, at), 0.8f, 1.8f);
        return;
    case eForm::kMouseMin:
        Settings_WriteInt(file, k.name, mouse.minDpi, k.low, k.high);
        return;
    case eForm::kMouseMax:
        Settings_WriteInt(file, k.name, mouse.maxDpi, k.low, k.high);
        return;
    case eForm::kMouseExp:
        Settings_WriteFloat(file, k.name, mouse.exponent, 1.0f, 100.0f);
        return;
    case eForm::kKeyboardLayout:
        Settings_WriteChoice(file, k.name, g_settings.keyboardLayout, k.names, k.count);
        return;
    }
}

/// The value is left-aligned in a field that puts the comment's semicolon in column 31.
int32_t PadWidth(const char* key) {
    // Key, equals sign and padded value fill 29 columns, then comes a space and the semicolon. For
    // "Vsync" the width is 23: 5 + 1 + 23 = 29. A value longer than the width isn't cut; it pushes
    // the semicolon to the right.
    return 28 - static_cast<int32_t>(std::strlen(key));
}

} // namespace

// Callers get the live values and may change them; the changes are clamped at the next read and
// stored by the next write.
PrecisionMouseSettings& Settings_PrecisionMouse() {
    return g_settings.mouse;
}

const char* Settings_KeyboardLayout() {
    return kKeyboardLayouts[g_settings.keyboardLayout];
}

void Settings_ActivateKeyboardLayout() {
    const rawinput::HKL layout = rawinput::LoadKeyboardLayoutA(Settings_KeyboardLayout(), 0);
    // Nothing is switched or logged when the layout can't be loaded or is already the current one,
    // so repeated calls do no harm.
    if (layout == nullptr || rawinput::GetKeyboardLayout(0) == layout) return;
    rawinput::ActivateKeyboardLayout(layout, 0);
    tb::DebugPrintf("settings.ini: keyboard layout %s\n", Settings_KeyboardLayout());
}

void Profile_Parse(const char* text, size_t size, ProfileFile* out) {
    out->lines.clear();
    out->refused.clear();
    size_t start = 0;
    int32_t refused = 0;
    // A line break at the very end of the text adds no empty line, because the start then equals
    // the size. A last line without a break is still taken.
    while (start < size) {
        size_t end = start;
        while (end < size && text[end] != '\n') ++end;
        size_t stop = end;
        // Just one CR directly before the break is removed. A CR elsewhere stays in the line and
        // makes it refused as a control byte.
        if (stop > start && text[stop - 1] == '\r') --stop;
        std::string line(text + start, stop - start);
        bool bad = line.size() > kSettingsLineMax;
        for (size_t i = 0; !bad && i < line.size(); ++i) {
            // The byte is compared as unsigned, so bytes from 0x80 up, as in UTF-8 text, are
            // accepted; as signed char they could fall below 0x20 and be refused.
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if ((c < 0x20 && c != '\t') || c == 0x7F) bad = true;
        }
        if (bad) ++refused;
        // Both vectors grow together: entry i of one describes entry i of the other, and
        // Profile_Get and Profile_Set index them in step.
        out->lines.push_back(std::move(line));
        out->refused.push_back(bad);
        start = end + 1;
    }
    if (refused > 0)
        tb::DebugPrintf("settings.ini: %d line(s) too long or holding control bytes were ignored\n", refused);
}

bool Profile_Get(const ProfileFile& file, const char* section, const char* key, std::string* value) {
    bool inSection = false;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        if (file.refused[i]) continue;
        const std::string& line = file.lines[i];
        std::string name;
        if (SectionOf(line, &name)) {
            // Recomputed at each header, so lines before the first section are skipped and a
            // section that appears twice is searched in both places.
            inSection = strcasecmp(name.c_str(), section) == 0;
            continue;
        }
        size_t at = 0;
        // The first matching key decides, even with an empty value; a later duplicate is not
        // looked at.
        if (!inSection || !KeyOf(line, &name, &at) || strcasecmp(name.c_str(), key) != 0) continue;
        *value = Trim(line, at, line.size());
        if (value->size() > kSettingsValueMax) value->resize(kSettingsValueMax);
        return true;
    }
    return false;
}

void Profile_Set(ProfileFile* file, const char* section, const char* key, const std::string& value) {
    const std::string newLine = std::string(key) + "=" + value;
    bool inSection = false;
    // Where a new key would go. It moves past each line of the section that isn't blank, so blank
    // lines before the next header stay below the new key: after "[Settings]", "A=1", "",
    // "[Other]" the new line lands at index 2.
    size_t insertAt = file->lines.size();
    bool found = false;
    for (size_t i = 0; i < file->lines.size(); ++i) {
        if (file->refused[i]) continue;
        std::string name;
        if (SectionOf(file->lines[i], &name)) {
            // The search ends with the first section of that name. If the key stands in a later
            // section of the same name, a new line is added here, and Profile_Get then finds this
            // one first.
            if (inSection) break;
            inSection = strcasecmp(name.c_str(), section) == 0;
            if (inSection) {
                found = true;
                insertAt = i + 1;
            }
            continue;
        }
        if (!inSection) continue;
        size_t at = 0;
        if (KeyOf(file->lines[i], &name, &at) && strcasecmp(name.c_str(), key) == 0) {
            // The whole line is replaced, including anything written after the old value. Later
            // duplicates remain but are not read.
            file->lines[i] = newLine;
            return;
        }
        if (!Trim(file->lines[i], 0, file->lines[i].size()).empty()) insertAt = i + 1;
    }
    // The new header goes in at the end, and the insertion point moves behind it so the key falls
    // inside the section.
    if (!found) {
        file->lines.push_back(std::string("[") + section + "]");
        file->refused.push_back(false);
        insertAt = file->lines.size();
    }
    file->lines.insert(file->lines.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
    // The flag goes in at the same index as the line; otherwise the flags after it would belong to
    // the wrong lines.
    file->refused.insert(file->refused.begin() + static_cast<std::ptrdiff_t>(insertAt), false);
}

std::string Profile_Text(const ProfileFile& file) {
    std::string text;
    // Refused lines are written out too, so they survive a save. Every line ends in CR LF, so a
    // file that used bare LF differs from this text and is rewritten once even if no value
    // changed.
    for (const std::string& line : file.lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// Stores the function pointer, which later reads and writes call, so it must remain callable for
// as long as they happen.
void Settings_SetServices(const SettingsServices& services) {
    g_settings.services = services;
}

bool Settings_SetPath(const char* path) {
    // Cleared before the checks, so a null or overlong path also drops the one set earlier. Null
    // counts as a success with no file; 1099 characters are the most that fit with the terminator.
    g_settings.path[0] = '\0';
    if (path == nullptr) return true;
    if (std::strlen(path) >= sizeof g_settings.path) {
        tb::DebugPrintf("settings.ini: the path is too long; no settings file is used\n");
        return false;
    }
    std::snprintf(g_settings.path, sizeof g_settings.path, "%s", path);
    return true;
}

const char* Settings_GetPath() {
    return g_settings.path;
}

int32_t Settings_MatchChoice(const std::string& value, const char* const* names, int32_t count) {
    const size_t blank = value.find(' ');
    const std::string word = value.substr(0, blank);
    // Comparing zero characters would succeed with the first name, so an empty word has to be
    // turned away here.
    if (word.empty()) return -1;
    // The word needs to be just the start of a name, with case: for a list of "Low", "High", the
    // word "Hi" gives 1. When several names begin with it, the earlier one wins, so the list order
    // matters.
    for (int32_t i = 0; i < count; ++i)
        if (std::strncmp(names[i], word.c_str(), word.size()) == 0) return i;
    return -1;
}

const char* Settings_ChoiceName(int32_t index, const char* const* names, int32_t count) {
    return index >= 0 && index < count ? names[index] : "OutOfRange";
}

int32_t Settings_ReadInt(const ProfileFile& file, const char* key, int32_t fallback, int32_t low,
                         int32_t high) {
    std::string value;
    if (!ValueOf(file, key, &value)) return fallback;
    // Parsing stops at the first character that isn't part of the number, so a trailing range
    // comment does no harm. "0x10" reads as 16 and "010" as 8. Text with no digits reads as 0 and
    // is then clamped like a number, and one too large for long saturates and is clamped as well.
    long v = std::strtol(value.c_str(), nullptr, 0);
    if (v < low || v > high) {
        tb::DebugPrintf("settings.ini: %s=%s is outside %d - %d and was clamped\n", key, value.c_str(), low,
                        high);
        v = v < low ? low : high;
    }
    return static_cast<int32_t>(v);
}

float Settings_ReadFloat(const ProfileFile& file, const char* key, float fallback, float low, float high) {
    std::string value;
    if (!ValueOf(file, key, &value)) return fallback;
    float v = std::strtof(value.c_str(), nullptr);
    // Written as a negated test because comparisons with NaN are false; asking for v < low or v >
    // high would let it through.
    if (!(v >= low && v <= high)) {
        tb::DebugPrintf("settings.ini: %s=%s is outside %.1f - %.1f and was clamped\n", key, value.c_str(),
                        static_cast<double>(low), static_cast<double>(high));
        v = v > high ? high : low; // NaN reads as the low end
    }
    return v;
}

int32_t Settings_ReadChoice(const ProfileFile& file, const char* key, int32_t fallback,
                            const char* const* names, int32_t count) {
    std::string value;
    if (!ValueOf(file, key, &value)) return fallback;
    const int32_t index = Settings_MatchChoice(value, names, count);
    return index >= 0 ? index : fallback;
}

void Settings_WriteChoice(ProfileFile* file, const char* key, int32_t index, const char* const* names,
                          int32_t count) {
    if (index < 0 || index >= count) return;
    char text[64];
    // The buffer holds just the padded name and the label; the list of names can be longer than
    // that and is added to a string.
    std::snprintf(text, sizeof text, "%-*s ; Values: ", PadWidth(key),
                  Settings_ChoiceName(index, names, count));
    std::string out = text;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        out += names[i];
    }
    Profile_Set(file, kSection, key, out);
}

void Settings_WriteInt(ProfileFile* file, const char* key, int32_t value, int32_t low, int32_t high) {
    // The value is written as given, not clamped to the range it is shown with; the reader does
    // the clamping.
    char text[96];
    std::snprintf(text, sizeof text, "%-*d ; Range: %d - %d", PadWidth(key), value, low, high);
    Profile_Set(file, kSection, key, text);
}

void Settings_WritePlainInt(ProfileFile* file, const char* key, int32_t value) {
    // Room for the longest int32_t, "-2147483648", and its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    Profile_Set(file, kSection, key, text);
}

void Settings_WriteFloat(ProfileFile* file, const char* key, float value, float low, float high) {
    char text[96];
    // A stored value far out of range would print hundreds of digits; the reader clamps anyway.
    if (!(value >= -1e9f && value <= 1e9f)) value = low;
    std::snprintf(text, sizeof text, "%-*.3f ; Range: %.1f - %.1f", PadWidth(key), static_cast<double>(value),
                  static_cast<double>(low), static_cast<double>(high));
    Profile_Set(file, kSection, key, text);
}

void Settings_ReadText(const char* text, size_t size, uint8_t* record) {
    ProfileFile file;
    Profile_Parse(text, size, &file);
    for (const SettingsKey& k : kKeys) ReadKey(file, k, record);
    PrecisionMouseSettings& mouse = g_settings.mouse;
    // Needed besides the clamping in ReadKey: a missing key keeps the current value, which a
    // caller may have changed to anything through Settings_PrecisionMouse.
    mouse.minDpi = mouse.minDpi < 1 ? 1 : (mouse.minDpi > 1000000 ? 1000000 : mouse.minDpi);
    mouse.maxDpi = mouse.maxDpi < 1 ? 1 : (mouse.maxDpi > 1000000 ? 1000000 : mouse.maxDpi);
    // The negated form also catches NaN and sets it to 1.
    if (!(mouse.exponent >= 1.0f)) mouse.exponent = 1.0f;
    if (mouse.exponent > 100.0f) mouse.exponent = 100.0f;
}

void Settings_Read(uint8_t* record) {
    std::string text;
    bool exists = false;
    // Without a path, or after a failed load, the text is empty but the keys are still processed:
    // the record's motion blur and film grain are rounded even then.
    if (g_settings.path[0] != '\0') LoadFile(g_settings.path, &text, &exists);
    Settings_ReadText(text.data(), text.size(), record);
}

std::string Settings_WriteText(const ProfileFile& current, const uint8_t* record) {
    // Works on a copy, so the caller's lines stay as parsed.
    ProfileFile file = current;
    for (const SettingsKey& k : kKeys) WriteKey(&file, k, record);
    return Profile_Text(file);
}

bool Settings_Write(const uint8_t* record) {
    if (g_settings.path[0] == '\0') return false;
    std::string old;
    bool exists = false;
    if (!LoadFile(g_settings.path, &old, &exists)) return false; // refused: the user's file stays
    ProfileFile file;
    Profile_Parse(old.data(), old.size(), &file);
    const std::string text = Settings_WriteText(file, record);
    // A missing file is created even so; an existing one with the same text is left untouched,
    // which spares the disk and keeps its time stamp.
    if (exists && text == old) return true;
    return SaveFileAtomically(g_settings.path, text);
}

void Settings_Reset() {
    g_settings = SettingsState{};
}
