// Fuzzed bytes laid out as a text object's text (with wrap, a scroll and a line limit from the
// first bytes) over the small font, then filled into vertices.
#include "ui/fuzz/text_fuzz_font.h"
#include "ui/text_object.h"
#include "ui/text_render.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextFuzz_Start();
    if (size < 4) return 0;
    tTextObject record{};
    std::memcpy(&record.MsgID, data, 2); // any id, including -1 and 0
    record.MsgID = static_cast<int16_t>(record.MsgID) % 4 == 0 ? 0 : record.MsgID;
    record.Size = 1;
    record.Wrap = data[2] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    const float frame[4][3] = {
        {0, 0, 0}, {float(data[3] % 64), 0, 0}, {0, 4, 0}, {float(data[3] % 64), 4, 0}};
    TextObject* object = TextObject_Create(&record, nullptr, frame, 1);
    if (object == nullptr) return 0;
    object->SetScroll(static_cast<int8_t>(data[2]) >> 4, static_cast<uint16_t>(data[3] >> 6), 0.5f);
    object->SetText(text.c_str(), true);
    object->SetVisible(true);
    TextObjects_UpdateAll(1.0f / 30);
    TextObjects_UpdateAll(1.0f / 30);
    std::vector<TextVertex> vertices(4 * kTextGlyphQuota);
    TextRender_FillInto(vertices.data(), TextObjects_FrameQuota());
    TextObject_Destroy(object);
    return 0;
}
