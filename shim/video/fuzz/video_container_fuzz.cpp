// libFuzzer target of the video container: the input is parsed as a header against its own
// size; one that the reader takes is written as a file, opened by the codec and its first frame
// begun, decoded into buffers of its GPU data sizes and completed.
#include "shim/video/container.h"
#include "shim/video/video_codec.h"
#include "testsupport/fuzz_temp_folder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string MakeVideoPath() {
    return testsupport::FuzzTempFolder("video_fuzz") + "/fuzz.bk2";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    video::ContainerHeader header{};
    if (!video::ParseContainerHeader(data, size, size, &header)) return 0;
    static const std::string path = MakeVideoPath();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);

    video::BINK* bink = video::BinkOpen(path.c_str(), 0x100400);
    if (bink == nullptr) std::abort(); // the reader took it: the codec must too
    video::BINKGPUDATABUFFERS info{};
    if (video::BinkGetGPUDataBuffersInfo(bink, &info) != 1) std::abort();
    std::vector<uint8_t> coefficients[video::kBinkPlaneCount];
    std::vector<int16_t> blocks[video::kBinkPlaneCount];
    for (uint32_t p = 0; p < video::kBinkPlaneCount; ++p) {
        coefficients[p].resize(info.coefficientBytes[p]);
        blocks[p].resize(info.blockBytes[p] / 2);
        info.coefficientData[p] = info.coefficientBytes[p] != 0 ? coefficients[p].data() : nullptr;
        info.blockData[p] = info.blockBytes[p] != 0 ? blocks[p].data() : nullptr;
    }
    std::vector<int16_t> flags(info.blockFlagBytes / 2);
    info.blockFlags = flags.data();
    video::BinkRegisterGPUDataBuffers(bink, &info, 0);
    if (video::BinkWait(bink) != 0 || video::BinkDoFramePlane(bink, video::kBinkFrameBegin) != 1 ||
        video::BinkDoFramePlane(bink, video::kBinkFrameDecode) != 1 ||
        video::BinkDoFramePlane(bink, video::kBinkFrameComplete) != 1 || bink->frameNum.load() != 1)
        std::abort();
    if (coefficients[video::kBinkPlaneY][0] != data[video::kContainerHeaderBytes]) std::abort();
    video::BinkRegisterGPUDataBuffers(bink, nullptr, 0);
    video::BinkClose(bink);
    return 0;
}
