// Captures the engine's debug output while alive, so tests can check what was logged.
#pragma once

#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

/// Every message of the debug output while alive.
class LogCapture {
public:
    LogCapture() : previous_(tb::SetDebugSink(&Sink)) {
        ScopedHeap outside(nullptr);
        Lines().clear();
    }
    ~LogCapture() {
        tb::SetDebugSink(previous_);
        ScopedHeap outside(nullptr);
        Lines().clear();
        Lines().shrink_to_fit();
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    bool Contains(const std::string& text) const {
        std::lock_guard<std::mutex> lock(Mutex());
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    /// The lines that hold the text.
    int Count(const std::string& text) const {
        std::lock_guard<std::mutex> lock(Mutex());
        int count = 0;
        for (const std::string& line : Lines()) count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    std::string All() const {
        std::lock_guard<std::mutex> lock(Mutex());
        std::string all;
        for (const std::string& line : Lines()) all += line;
        return all;
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static void Sink(const char* text) {
        ScopedHeap outside(nullptr); // messages come while a package heap is current
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().push_back(text);
    }
    tb::DebugSink previous_;
};

} // namespace testsupport
