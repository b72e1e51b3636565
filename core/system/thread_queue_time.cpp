/*
 * Measures how long threads waited for a processor, from the per-thread schedstat files Linux
 * keeps under /proc. ThreadQueue_Sample stores each thread's running total with a time stamp, and
 * ThreadQueue_WaitBetween subtracts two such samples thread by thread. ThreadQueue_Percent then
 * relates the sum to wall time multiplied by threads. The totals only mean something as
 * differences, so a share needs two samples, the earlier one passed first. Input that cannot be
 * used gives an empty optional and not a zero, which would read as no waiting.
 */
#include "core/system/thread_queue_time.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

// A decimal field without sign; empty past 64 bits.
std::optional<uint64_t> ParseField(std::string_view text, size_t* at) {
    const size_t start = *at;
    uint64_t value = 0;
    while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
        const uint64_t digit = static_cast<uint64_t>(text[*at] - '0');
        // Tests before multiplying, so the value cannot wrap. With 1844674407370955161 read so
        // far, a next digit 5 still fits and gives UINT64_MAX; for a 6 the limit is one lower and
        // the field is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        ++*at;
    }
    // At least one digit is required. This is what refuses signs, double spaces and empty fields,
    // since the position has not moved.
    if (*at == start) return std::nullopt;
    return value;
}

} // namespace

std::optional<uint64_t> ThreadQueue_ParseSchedstat(std::string_view line) {
    // Takes off one newline at most; a second one fails the end check below.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    size_t at = 0;
    std::optional<uint64_t> fields[3];
    for (int i = 0; i < 3; ++i) {
        if (i != 0) {
            if (at >= line.size() || line[at] != ' ') return std::nullopt;
            ++at;
        }
        fields[i] = ParseField(line, &at);
        // All three fields must parse although only the second is returned, so a line in another
        // format is not half understood.
        if (!fields[i]) return std::nullopt;
    }
    if (at != line.size()) return std::nullopt;
    return fields[1];
}

std::optional<uint64_t> ThreadQueue_ReadNs(int tid) {
    if (tid <= 0) return std::nullopt;
    char path[64];
    // The path goes through /proc/self/task, so only threads of this process can be found.
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    // Three 64-bit numbers fit many times over; a line that fills the buffer is not one.
    char text[128];
    size_t used = 0;
    for (;;) {
        const ssize_t n = read(file, text + used, sizeof text - used);
        // End of file and a read error both end the loop. What was read by then must still parse
        // as a full line, so an empty read gives no value.
        if (n <= 0) break;
        used += static_cast<size_t>(n);
        if (used == sizeof text) break;
    }
    close(file);
    if (used == sizeof text) return std::nullopt;
    return ThreadQueue_ParseSchedstat(std::string_view(text, used));
}

std::optional<double> ThreadQueue_Percent(uint64_t queuedNs, uint64_t wallNs, uint32_t threads) {
    if (wallNs == 0 || threads == 0) return std::nullopt;
    // Computed in floating point, because wallNs * threads can exceed 64 bits.
    const double share = 100.0 * static_cast<double>(queuedNs) / (static_cast<double>(wallNs) * threads);
    // Counters and clock are not read at the same instant, so the share can come out slightly
    // above 100 and is capped.
    return share < 100.0 ? share : 100.0;
}

ThreadQueueSample ThreadQueue_Sample(const int* tids, size_t count) {
    ThreadQueueSample sample;
    // A steady clock, so that setting the system time between two samples does not distort the
    // window. It is read once, before the threads.
    sample.atNs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
    // A sample of no threads counts as unreadable.
    sample.readable = count != 0;
    // Threads beyond kMaxThreads are left out, and that alone does not clear readable.
    for (size_t i = 0; i < count && sample.count < ThreadQueueSample::kMaxThreads; ++i) {
        const std::optional<uint64_t> queued = ThreadQueue_ReadNs(tids[i]);
        if (!queued) sample.readable = false;
        sample.tids[sample.count] = tids[i];
        // An unreadable thread keeps its slot with 0. The cleared flag makes WaitBetween refuse
        // the sample, so this 0 is not taken for a real total.
        sample.queuedNs[sample.count] = queued.value_or(0);
        ++sample.count;
    }
    return sample;
}

std::optional<ThreadQueueWait> ThreadQueue_WaitBetween(const ThreadQueueSample& earlier,
                                                       const ThreadQueueSample& later) {
    // Equal times are refused along with reversed ones: the subtraction below is unsigned and
    // would wrap, and a window of zero has no share.
    if (!earlier.readable || !later.readable || later.atNs <= earlier.atNs) return std::nullopt;
    // Only threads in both: one that appears later has waited since a start we did not see.
    ThreadQueueWait wait{0, later.atNs - earlier.atNs, 0};
    // Compares every pair because the two samples may list their threads in different orders.
    for (uint32_t i = 0; i < later.count; ++i)
        for (uint32_t j = 0; j < earlier.count; ++j) {
            if (earlier.tids[j] != later.tids[i]) continue;
            // A total that went down cannot belong to one continuous wait. The whole result is
            // dropped, since the unsigned difference would be enormous.
            if (later.queuedNs[i] < earlier.queuedNs[j]) return std::nullopt;
            const uint64_t queued = later.queuedNs[i] - earlier.queuedNs[j];
            // Stops at UINT64_MAX instead of wrapping round to a small sum.
            wait.queuedNs = queued > UINT64_MAX - wait.queuedNs ? UINT64_MAX : wait.queuedNs + queued;
            ++wait.threads;
            break;
        }
    if (wait.threads == 0) return std::nullopt;
    return wait;
}

std::optional<double> ThreadQueue_PercentBetween(const ThreadQueueSample& earlier,
                                                 const ThreadQueueSample& later) {
    const std::optional<ThreadQueueWait> wait = ThreadQueue_WaitBetween(earlier, later);
    if (!wait) return std::nullopt;
    // Divides by the number of threads matched in both samples, not by the size of either one.
    return ThreadQueue_Percent(wait->queuedNs, wait->wallNs, wait->threads);
}
