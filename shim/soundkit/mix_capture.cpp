// `--capture-audio`: the mix as a WAV file (IEEE float, mono), its sizes written at the stop.
#include "shim/soundkit/mix_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace soundkit {
namespace {

// RIFF, a fmt chunk of 18 bytes (non-PCM data has the extension size), a fact chunk, data.
constexpr uint32_t kHeaderBytes = 58;

// The lock covers the fields below, which the mixing thread's WriteFrame shares with the threads
// that start and stop a capture. A non-null file means a capture is running, even after a failed
// write.
struct MixCapture {
    std::mutex lock;
    FILE* file = nullptr;
    uint64_t samples = 0;
    bool failed = false;
};

MixCapture& Capture() {
    static MixCapture capture;
    return capture;
}

void PutU16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

/// The RIFF header of `samples` mono float samples (sizes held to what 32 bits can say).
void MakeHeader(uint8_t header[kHeaderBytes], uint64_t samples) {
    // The cap leaves room for the header, so the RIFF size below still fits 32 bits. One second,
    // 48000 samples, gives 192000 data bytes, a RIFF size of 192050 and a fact count of 48000.
    const uint64_t dataBytes =
        samples * 4 > 0xFFFFFFFFull - kHeaderBytes ? 0xFFFFFFFFull - kHeaderBytes : samples * 4;
    std::memcpy(header, "RIFF", 4);
    PutU32(header + 4, static_cast<uint32_t>(dataBytes + kHeaderBytes - 8));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutU32(header + 16, 18);
    PutU16(header + 20, 3); // IEEE float
    PutU16(header + 22, 1);
    PutU32(header + 24, kMixSampleRate);
    PutU32(header + 28, kMixSampleRate * 4);
    PutU16(header + 32, 4);
    PutU16(header + 34, 32);
    PutU16(header + 36, 0);
    std::memcpy(header + 38, "fact", 4);
    PutU32(header + 42, 4);
    PutU32(header + 46, static_cast<uint32_t>(dataBytes / 4));
    std::memcpy(header + 50, "data", 4);
    PutU32(header + 54, static_cast<uint32_t>(dataBytes));
}

// A short write ends the writing but leaves the file open for StopMixCapture. That frame is not
// counted, so the final header covers only frames written whole.
void WriteFrame(const float* mono, uint32_t samples, void* context) {
    auto* capture = static_cast<MixCapture*>(context);
    std::lock_guard guard(capture->lock);
    if (capture->file == nullptr || capture->failed) return;
    if (std::fwrite(mono, sizeof(float), samples, capture->file) != samples) {
        capture->failed = true;
        std::fprintf(stderr, "soundkit: the audio capture stopped: %s\n", std::strerror(errno));
        return;
    }
    capture->samples += samples;
}

} // namespace

bool StartMixCapture(const char* path) {
    MixCapture& capture = Capture();
    {
        std::lock_guard guard(capture.lock);
        if (capture.file != nullptr || path == nullptr || path[0] == '\0') {
            errno = capture.file != nullptr ? EBUSY : EINVAL;
            return false;
        }
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        capture.file = fdopen(fd, "wb");
        if (capture.file == nullptr) {
            // close may overwrite errno, and the caller reads errno to learn why the start failed.
            const int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        uint8_t header[kHeaderBytes];
        // A header for zero samples holds the first 58 bytes, so the frames land behind it and
        // StopMixCapture can overwrite it in place.
        MakeHeader(header, 0);
        capture.samples = 0;
        capture.failed = std::fwrite(header, 1, kHeaderBytes, capture.file) != kHeaderBytes;
    }
    // Capture's lock is released by now: WriteFrame takes it while the kit's lock is held, so
    // holding it here while asking for the kit's lock could deadlock.
    if (AddOutputSink(&WriteFrame, &capture)) return true;
    StopMixCapture();
    // Set after StopMixCapture, whose file calls may change errno.
    errno = EBUSY;
    return false;
}

uint64_t StopMixCapture() {
    MixCapture& capture = Capture();
    // The sink goes first and without capture's lock, since a running WriteFrame may be waiting
    // for that lock. Afterwards no frame can move the file position away from the header.
    RemoveOutputSink(&WriteFrame, &capture);
    std::lock_guard guard(capture.lock);
    if (capture.file == nullptr) return 0;
    uint8_t header[kHeaderBytes];
    MakeHeader(header, capture.samples);
    if (std::fseek(capture.file, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, kHeaderBytes, capture.file) != kHeaderBytes)
        std::fprintf(stderr, "soundkit: the audio capture's header could not be completed: %s\n",
                     std::strerror(errno));
    std::fclose(capture.file);
    capture.file = nullptr;
    return capture.samples;
}

} // namespace soundkit
