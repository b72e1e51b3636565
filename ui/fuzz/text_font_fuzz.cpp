// A fuzzed "TBF" asset loaded into slot 1 and used by one layout of a fixed text; the same bytes
// checked as a glyph texture.
#include "ui/fuzz/text_fuzz_font.h"
#include "ui/text_font.h"
#include "ui/text_object.h"
#include "ui/text_render.h"
#include "ui/text_style.h"

#include <cstdint>
#include <vector>

namespace {

int g_texture = 0;

const tTextStyle* FuzzStyle(wadContext*, uint64_t) {
    static tTextStyle style = [] {
        tTextStyle s = TextStyle_Default();
        s.Font = 0; // matched by the fuzzed font's name hash only when it is empty
        s.FixedWidth_IsNull = 1;
        s.SmallCaps = 1;
        return s;
    }();
    return &style;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextFuzz_Start();
    TextStyle_SetFinder(&FuzzStyle);
    const std::vector<uint8_t> asset(data, data + size); // an asset of exactly its size
    (void)TextGlyphTexture_Check(asset.data(), asset.size(), "fuzz");
    TextFonts_LoadSlot(0, asset.data(), asset.size(), &g_texture);
    TextFonts_FinishLoad();
    tTextObject record{};
    record.Size = 1;
    record.Wrap = 1;
    record.Text = "AVAT <x>small\\x{1EA}caps\\t|</x> \xC3\xA9\xD7\x90 x\n\\x{A0}A";
    const float frame[4][3] = {{0, 0, 0}, {8, 0, 0}, {0, 2, 0}, {8, 2, 0}};
    TextObject* object = TextObject_Create(&record, nullptr, frame, 1);
    if (object != nullptr) {
        object->SetVisible(true);
        TextObjects_UpdateAll(0);
        TextObjects_UpdateAll(0);
        std::vector<TextVertex> vertices(4 * kTextGlyphQuota);
        TextRender_FillInto(vertices.data(), TextObjects_FrameQuota());
        TextObject_Destroy(object);
    }
    const std::vector<uint8_t> good = TextFuzz_FontBytes();
    TextFonts_LoadSlot(0, good.data(), good.size(), &g_texture);
    return 0;
}
