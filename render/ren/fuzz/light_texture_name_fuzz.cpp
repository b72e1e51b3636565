// Light components' texture names come from packages: any bytes. The "CRT_" parse must accept
// exactly the prefix and the 36-character GUID text, and whatever it accepts must round-trip
// through the GUID's own text; resolving never leaves more than the table's references.
#include "render/ren/lights/ren_light_references.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size); // stops at an inner NUL
    Guid guid{1, 2, 3, 4};
    const bool ok = renParseCrtName(name.c_str(), &guid);
    if (ok) {
        Check(std::strlen(name.c_str()) == 40 && std::strncmp(name.c_str(), "CRT_", 4) == 0);
        char text[kGuidTextSize];
        guid.ToString(text);
        Check(strcasecmp(text, name.c_str() + 4) == 0);
    } else {
        Check(guid == (Guid{1, 2, 3, 4}));
    }
    if (std::strncmp(name.c_str(), "CRT_", 4) == 0) {
        const void* field = &guid;
        renLightServer_ResolveTextureName(&field, name.c_str());
        Check(field == nullptr);
        Check(renLightServer_CrtReferenceCount() <= kRenCrtReferenceCapacity);
        // Only a parsed name waits, and taking it back leaves the table empty.
        Check(renLightServer_CrtReferenceCount() == (ok ? 1 : 0));
        renLightServer_RemoveCrtReference(&field);
        Check(renLightServer_CrtReferenceCount() == 0);
    }
    return 0;
}
