// Benchmark entry. Benchmarks are named "<case>/ours:<variant>", "<case>/peer:<name>" or
// "<case>/floor:<name>", followed by the library's own suffixes (/threads:2 ...). After the
// usual output, every variant of ours is set beside every peer and floor of the same case: our
// time, theirs, the ratio.
#include "core/threads/thread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string impl; // "ours:x" or "peer:y"
    double nsPerIteration;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            std::string name = run.benchmark_name();
            size_t first = name.find('/');
            if (first == std::string::npos) continue;
            size_t second = name.find('/', first + 1);
            std::string impl =
                name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
            std::string key =
                name.substr(0, first) + (second == std::string::npos ? "" : name.substr(second));
            double ns = run.GetAdjustedRealTime() * ToNanoseconds(run.time_unit);
            cases_[key].push_back({impl, ns});
            if (std::find(order_.begin(), order_.end(), key) == order_.end()) order_.push_back(key);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-48s %-22s %12s %-22s %12s %8s\n", "case", "ours", "ns", "peer", "ns", "ratio");
        for (const std::string& key : order_) {
            const auto& entries = cases_[key];
            for (const Entry& ours : entries) {
                if (ours.impl.rfind("ours", 0) != 0) continue;
                for (const Entry& peer : entries) {
                    // A floor of our own (the least any way could cost) is set beside ours too.
                    if (peer.impl.rfind("peer", 0) != 0 && peer.impl.rfind("floor", 0) != 0) continue;
                    std::printf("%-48s %-22s %12.1f %-22s %12.1f %8.2f\n", key.c_str(), ours.impl.c_str(),
                                ours.nsPerIteration, peer.impl.c_str(), peer.nsPerIteration,
                                ours.nsPerIteration / peer.nsPerIteration);
                }
            }
        }
    }

private:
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
