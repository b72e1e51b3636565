// Benchmark entry. Benchmarks are named "<case>/ours:<variant>", "<case>/peer:<name>" or
// "<case>/floor:<name>", followed by the library's own suffixes (/threads:2 ...). After the
// usual output, every variant of ours is set beside every peer and floor of the same case: our
// time, theirs, the ratio. A floor is a bound of our own, not a peer: its row says "floor" so
// that nobody reads it as a comparison. With WYRM_BENCH_RATIOS set, each row is also appended
// to that file as soon as both of its cases have run, so that a binary stopped by its time
// limit keeps the rows it finished (bench.sh prints them all at the end).
#include "core/threads/thread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string impl; // "ours:x" or "peer:y"
    std::vector<double> ns; // one per repetition
    double median = -1;     // the library's median when it ran repetitions
    double NsPerIteration() const {
        if (median >= 0) return median;
        std::vector<double> sorted = ns;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            std::string name = run.benchmark_name();
            const bool isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !isMedian) continue;
            if (isMedian && name.size() > 7 && name.compare(name.size() - 7, 7, "_median") == 0)
                name.resize(name.size() - 7);
            size_t first = name.find('/');
            if (first == std::string::npos) continue;
            size_t second = name.find('/', first + 1);
            std::string impl =
                name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
            std::string key =
                name.substr(0, first) + (second == std::string::npos ? "" : name.substr(second));
            // Repetitions (--benchmark_repetitions) add a suffix of their own: one entry per case.
            size_t repeats = key.find("/repeats:");
            if (repeats != std::string::npos) {
                size_t end = key.find('/', repeats + 1);
                key.erase(repeats, end == std::string::npos ? std::string::npos : end - repeats);
            }
            // A row timed by hand pairs with one the library timed.
            if (size_t manual = key.find("/manual_time"); manual != std::string::npos) key.erase(manual, 12);
            const double ns = run.GetAdjustedRealTime() * ToNanoseconds(run.time_unit);
            std::vector<Entry>& entries = cases_[key];
            auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.impl == impl; });
            if (it == entries.end()) it = entries.insert(entries.end(), Entry{impl, {}, -1});
            if (isMedian)
                it->median = ns;
            else
                it->ns.push_back(ns);
            if (std::find(order_.begin(), order_.end(), key) == order_.end()) order_.push_back(key);
        }
        AppendFinishedRows();
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-48s %-22s %12s %-26s %12s %8s\n", "case", "ours", "ns", "peer or floor", "ns", "ratio");
        for (const std::string& key : order_) {
            const auto& entries = cases_[key];
            for (const Entry& ours : entries) {
                if (ours.impl.rfind("ours", 0) != 0) continue;
                for (const Entry& peer : entries) {
                    // A floor of our own (the least any way could cost) is set beside ours too.
                    if (peer.impl.rfind("peer", 0) != 0 && peer.impl.rfind("floor", 0) != 0) continue;
                    std::fputs(Row(key, ours, peer).c_str(), stdout);
                }
            }
        }
    }

private:
    static bool IsOurs(const Entry& e) { return e.impl.rfind("ours", 0) == 0; }
    static bool IsOther(const Entry& e) { return e.impl.rfind("peer", 0) == 0 || e.impl.rfind("floor", 0) == 0; }

    static std::string Row(const std::string& key, const Entry& ours, const Entry& peer) {
        char row[320];
        std::snprintf(row, sizeof row, "%-48s %-22s %12.1f %-26s %12.1f %8.2f%s\n", key.c_str(), ours.impl.c_str(),
                      ours.NsPerIteration(), peer.impl.c_str(), peer.NsPerIteration(),
                      ours.NsPerIteration() / peer.NsPerIteration(),
                      peer.impl.rfind("floor", 0) == 0 ? "  (vs own floor)" : "");
        return row;
    }

    // Every pair whose two cases have both reported goes to the file once, flushed at once.
    void AppendFinishedRows() {
        const char* path = std::getenv("WYRM_BENCH_RATIOS");
        if (path == nullptr || path[0] == '\0') return;
        std::string rows;
        for (const std::string& key : order_) {
            for (const Entry& ours : cases_[key]) {
                if (!IsOurs(ours)) continue;
                for (const Entry& peer : cases_[key]) {
                    if (!IsOther(peer) || !written_.insert(key + '\n' + ours.impl + '\n' + peer.impl).second) continue;
                    rows += Row(key, ours, peer);
                }
            }
        }
        if (rows.empty()) return;
        std::FILE* file = std::fopen(path, "a");
        if (file == nullptr) return;
        std::fputs(rows.c_str(), file);
        std::fclose(file);
    }

    static double ToNanoseconds(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1.0;
        }
    }

    std::map<std::string, std::vector<Entry>> cases_;
    std::vector<std::string> order_;
    std::set<std::string> written_;
};

} // namespace

int main(int argc, char** argv) {
    Thread_RegisterMain();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
