// Text: UTF-8 decoding beside utf8proc; laying out paragraphs with word wrap beside raqm
// (FriBiDi and HarfBuzz over a FreeType font) followed by the same greedy line breaking, for
// Latin, CJK and right-to-left text; and the frame's vertex fill of 4,096 glyphs with shadows
// and curvature beside a memcpy of the whole vertex buffer (a floor).
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/threads/thread_init.h"
#include "platform/language/language_list.h"
#include "ui/text_chars.h"
#include "ui/text_font.h"
#include "ui/text_object.h"
#include "ui/text_render.h"
#include "ui/text_style.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <raqm.h>
#include <utf8proc.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Three groups of benchmarks share one synthetic font, one style and one text generator. StartText
// brings up threads, memory and the text system once and must come before a text object is
// created; the decoding pair needs only the generated strings. Paragraph sets and the mixed text
// are cached on first use, outside the timed loops. Layout reuses one text object and feeds it a
// paragraph at a time, while the fill lays its text out beforehand and times the vertex writing
// alone.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kBoxWidth = 480; // about 60 Latin letters of 8 units
// Stands in as the font's texture; only its address is used here.
int g_texture = 0;

// Stores the low byte first whatever the host's byte order: 2048 (0x0800) becomes 00 08. There is
// no bounds check, so at + 1 must lie inside out.
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// ASCII, Hebrew and 512 CJK ideographs, every glyph 8 units wide (space 4).
std::vector<uint8_t> BenchFont() {
    // 95 ASCII codes, 27 Hebrew and 512 CJK make 634, pushed in ascending order.
    std::vector<uint16_t> codes;
    for (uint16_t c = 0x20; c <= 0x7E; ++c) codes.push_back(c);
    for (uint16_t c = 0x5D0; c <= 0x5EA; ++c) codes.push_back(c);
    for (uint16_t c = 0x4E00; c < 0x4E00 + 512; ++c) codes.push_back(c);
    // A 90-byte header and 24 bytes per glyph: 90 + 24 * 634 = 15,306. The zero fill covers the
    // fields not written below and also ends the name, which is copied without its terminator.
    std::vector<uint8_t> bytes(90 + 24 * codes.size(), 0);
    std::memcpy(bytes.data() + 4, "BenchSans", 9);
    Put16(bytes, 72, 2048);
    Put16(bytes, 74, 2048);
    Put16(bytes, 76, 96);
    Put16(bytes, 78, 32);
    Put16(bytes, 80, static_cast<uint16_t>(codes.size()));
    Put16(bytes, 86, 16);
    for (size_t i = 0; i < codes.size(); ++i) {
        const size_t g = 90 + 24 * i;
        Put16(bytes, g + 4, 80);
        Put16(bytes, g + 6, 16);
        Put16(bytes, g + 10, 56);
        // The space gets half the value of the other glyphs, which matches its 4 units against
        // their 8.
        Put16(bytes, g + 12, codes[i] == 0x20 ? 32 : 64);
        Put16(bytes, g + 16, codes[i]);
    }
    return bytes;
}

tTextStyle g_style;
// Ignores both arguments, so whatever style name a record carries, the lookup yields g_style.
const tTextStyle* BenchStyle(wadContext*, uint64_t) {
    return &g_style;
}

void StartText() {
    // The static initialiser makes repeated calls cheap: the first benchmark to need text does the
    // start-up and the others fall straight through.
    static bool started = [] {
        ThreadInit_Run();
        MemConfig* config = Mem_GetConfig();
        config->root = 256;
        config->surfaces = 8;
        config->streaming = 8;
        config->texture = 16;
        config->frame = 16;
        Mem_Startup();
        TextSystem_Init();
        // Static so that the bytes handed to the loader stay in place for the rest of the process.
        static const std::vector<uint8_t> font = BenchFont();
        TextFonts_LoadSlot(0, font.data(), font.size(), &g_texture);
        TextFonts_FinishLoad();
        // Filled in before the finder is installed below. The shadow and curvature set here are
        // what give the fill benchmark its second draw and its bending.
        g_style = TextStyle_Default();
        g_style.ShadowTint[3] = 0.5f;
        g_style.ShadowX = 0.1f;
        g_style.ShadowY = 0.1f;
        g_style.Curvature = 20;
        TextStyle_SetFinder(&BenchStyle);
        return true;
    }();
    (void)started;
}

enum class Script { kLatin, kCjk, kRtl };

// The seed and word number fix the text, so both sides of a comparison get the same bytes.
std::string Paragraph(Script script, int seed) {
    static const char* words[] = {"the",   "dragon", "sleeps", "under", "old",
                                  "stone", "while",  "rivers", "freeze"};
    std::string out;
    for (int w = 0; w < 36; ++w) {
        if (script == Script::kLatin) {
            // 7 and 9 share no factor, so the 36 steps use each of the nine words four times. Seed
            // 0 starts "the rivers stone". A paragraph is 180 letters and 36 spaces, 1,584 units
            // at the bench font's widths, so it has to wrap in a 480-unit box.
            out += words[(seed + w * 7) % 9];
            out += ' ';
        } else if (script == Script::kCjk) {
            // Written as three-byte UTF-8 with no spaces at all: 0x4E00 becomes E4 B8 80, and the
            // character after it E4 B8 81.
            const uint16_t c = static_cast<uint16_t>(0x4E00 + (seed * 31 + w * 17) % 512);
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | (((c + 1) >> 6) & 0x3F));
            out += static_cast<char>(0x80 | ((c + 1) & 0x3F));
        } else {
            for (int k = 0; k < 5; ++k) {
                // Stays within 0x5D0 to 0x5EA, which fits the two-byte form: 0x5D0 becomes D7 90.
                const uint16_t c = static_cast<uint16_t>(0x5D0 + (seed + w + k) % 27);
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
            // A Latin word follows every sixth Hebrew one, so these paragraphs mix directions and
            // need reordering.
            out += w % 6 == 5 ? " dragon " : " ";
        }
    }
    return out;
}

const std::vector<std::string>& Paragraphs(Script script) {
    // Indexed by the Script value, so a new script needs a fourth element here.
    static std::vector<std::string> sets[3];
    std::vector<std::string>& set = sets[static_cast<int>(script)];
    if (set.empty())
        for (int i = 0; i < 1000; ++i) set.push_back(Paragraph(script, i));
    return set;
}

// ---------------------------------------------------------------------------------------------
// UTF-8 decoding of 10 MB of mixed Latin, CJK and Hebrew text.

const std::string& MixedText() {
    static const std::string text = [] {
        std::string out;
        // Appends whole paragraphs, so the text ends slightly past 10 MiB. The rates use its real
        // size.
        while (out.size() < 10u * 1024 * 1024) {
            out += Paragraph(Script::kLatin, int(out.size() % 97));
            out += Paragraph(Script::kCjk, int(out.size() % 89));
            out += Paragraph(Script::kRtl, int(out.size() % 83));
        }
        return out;
    }();
    return text;
}

void Decode_Ours(benchmark::State& state) {
    const std::string& text = MixedText();
    for (auto _ : state) {
        uint32_t sum = 0;
        // Stops at the terminator that std::string keeps after its last byte; the generated text
        // holds no zero byte of its own. The decoder moves i forward.
        for (size_t i = 0; text[i] != '\0';) sum += Text_DecodeUtf8(text.c_str(), &i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

void Decode_Utf8proc(benchmark::State& state) {
    const std::string& text = MixedText();
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto length = static_cast<utf8proc_ssize_t>(text.size());
    for (auto _ : state) {
        uint32_t sum = 0;
        for (utf8proc_ssize_t i = 0; i < length;) {
            utf8proc_int32_t c;
            const utf8proc_ssize_t n = utf8proc_iterate(bytes + i, length - i, &c);
            // An error comes back as a negative length; stepping one byte instead keeps the loop
            // moving forward.
            i += n > 0 ? n : 1;
            sum += static_cast<uint32_t>(c);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

// ---------------------------------------------------------------------------------------------
// 1,000 paragraphs laid out with word wrap.

void Layout_Ours(benchmark::State& state, Script script) {
    StartText();
    tTextObject record{};
    record.Size = 16;
    record.Wrap = 1;
    const float frame[4][3] = {{0, 0, 0}, {kBoxWidth, 0, 0}, {0, 16, 0}, {kBoxWidth, 16, 0}};
    TextObject* object = TextObject_Create(&record, nullptr, frame, 1);
    const auto& paragraphs = Paragraphs(script);
    // The language is shared state and not part of the text object. It is reset before the run and
    // again after it, so the right-to-left setting does not reach the next benchmark.
    LanguageList_Reset();
    if (script == Script::kRtl) Language_SetText(kTextLanguageRightToLeft);
    int64_t glyphs = 0;
    for (auto _ : state) {
        for (const std::string& p : paragraphs) {
            object->SetText(p.c_str(), false);
            object->Layout();
            glyphs += object->glyphs.count;
        }
    }
    LanguageList_Reset();
    TextObject_Destroy(object);
    state.SetItemsProcessed(state.iterations() * int64_t(paragraphs.size()));
    benchmark::DoNotOptimize(glyphs);
}

void Layout_Raqm(benchmark::State& state, Script script) {
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFontFile, 0, &face) != 0) {
        state.SkipWithError("no FreeType font");
        return;
    }
    // The size is in 1/64 points, and at 72 dpi a point is a pixel, so this is 16 pixels per em,
    // in line with the Size of 16 on the other side.
    FT_Set_Char_Size(face, 0, 16 * 64, 72, 72);
    const auto& paragraphs = Paragraphs(script);
    int64_t lines = 0;
    for (auto _ : state) {
        for (const std::string& p : paragraphs) {
            raqm_t* rq = raqm_create();
            raqm_set_text_utf8(rq, p.c_str(), p.size());
            raqm_set_freetype_face(rq, face);
            raqm_set_par_direction(rq, script == Script::kRtl ? RAQM_DIRECTION_RTL : RAQM_DIRECTION_DEFAULT);
            raqm_layout(rq);
            size_t count = 0;
            // The glyph array belongs to rq, so the line breaking has to finish before
            // raqm_destroy.
            raqm_glyph_t* glyphs = raqm_get_glyphs(rq, &count);
            // The same greedy breaking at spaces to the same width (in 26.6 units).
            long pen = 0, lastBreak = 0;
            for (size_t i = 0; i < count; ++i) {
                pen += glyphs[i].x_advance;
                // For text set as UTF-8 the cluster is a byte offset, so it indexes the source
                // string directly.
                if (p[glyphs[i].cluster] == ' ') lastBreak = pen;
                // The limit is 480 * 64 = 30,720. With pen at 31,000 and the last space ending at
                // 28,000, the new line starts with pen = 3,000, the part already past the break. A
                // run with no space yet is left to overflow.
                if (pen - 0 > long(kBoxWidth * 64) && lastBreak > 0) {
                    ++lines;
                    pen -= lastBreak;
                    lastBreak = 0;
                }
            }
            raqm_destroy(rq);
        }
    }
    benchmark::DoNotOptimize(lines);
    // The face belongs to the library, so it is released first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    state.SetItemsProcessed(state.iterations() * int64_t(paragraphs.size()));
}

// ---------------------------------------------------------------------------------------------
// The frame's fill: 2,048 glyphs drawn twice (shadow and text), curved, into 786,432 bytes.

void Fill_Ours(benchmark::State& state) {
    StartText();
    tTextObject record{};
    record.Size = 16;
    record.Style = "bench";
    // 2,048 letters of 8 units take 16,384, so the 100,000-unit frame holds them on a single line.
    const float frame[4][3] = {{0, 0, 0}, {100000, 0, 0}, {0, 16, 0}, {100000, 16, 0}};
    TextObject* object = TextObject_Create(&record, nullptr, frame, 1);
    std::string text;
    for (int i = 0; i < 2048; ++i) text += char('a' + i % 26);
    object->SetText(text.c_str(), true);
    object->SetVisible(true);
    TextObjects_UpdateAll(0);
    TextObjects_UpdateAll(0);
    // Four vertices per glyph: 4 * 4,096 = 16,384, which at 786,432 bytes in all is 48 bytes each.
    std::vector<TextVertex> vertices(4 * kTextGlyphQuota);
    uint32_t written = 0;
    for (auto _ : state) {
        object->passes[object->parity].ready = true; // the transform update of a real frame
        written = TextRender_FillInto(vertices.data(), TextObjects_FrameQuota());
        benchmark::DoNotOptimize(vertices.data());
    }
    // 2,048 letters drawn twice should fill the quota of 4,096 exactly; a lower count would make
    // the per-glyph rate below wrong.
    if (written != kTextGlyphQuota) state.SkipWithError("not every glyph was written");
    TextObject_Destroy(object);
    state.SetItemsProcessed(state.iterations() * kTextGlyphQuota);
}

void Fill_Memcpy(benchmark::State& state) {
    // Filling both buffers here touches their memory before timing starts.
    std::vector<uint8_t> from(kTextVertexBufferBytes, 1), to(kTextVertexBufferBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    // Counted in glyphs and not bytes, so the rate reads directly against the fill above.
    state.SetItemsProcessed(state.iterations() * kTextGlyphQuota);
}

} // namespace

BENCHMARK(Decode_Ours)->Name("Utf8Decode10MB/ours:Text_DecodeUtf8");
BENCHMARK(Decode_Utf8proc)->Name("Utf8Decode10MB/peer:utf8proc_iterate");
// The captured script is passed as the second argument, so one function serves all three scripts.
BENCHMARK_CAPTURE(Layout_Ours, latin, Script::kLatin)->Name("LayoutLatin1000/ours:TextObject_Layout");
BENCHMARK_CAPTURE(Layout_Raqm, latin, Script::kLatin)->Name("LayoutLatin1000/peer:raqm");
BENCHMARK_CAPTURE(Layout_Ours, cjk, Script::kCjk)->Name("LayoutCjk1000/ours:TextObject_Layout");
BENCHMARK_CAPTURE(Layout_Raqm, cjk, Script::kCjk)->Name("LayoutCjk1000/peer:raqm");
BENCHMARK_CAPTURE(Layout_Ours, rtl, Script::kRtl)->Name("LayoutRtl1000/ours:TextObject_Layout");
BENCHMARK_CAPTURE(Layout_Raqm, rtl, Script::kRtl)->Name("LayoutRtl1000/peer:raqm");
BENCHMARK(Fill_Ours)->Name("Fill4096/ours:TextRender_FillInto");
BENCHMARK(Fill_Memcpy)->Name("Fill4096/floor:memcpy");
