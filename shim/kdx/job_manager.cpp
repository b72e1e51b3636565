/*
 * Runs batches of jobs on worker threads, with barriers that split a sequence's work into ordered
 * stages. initialize builds the manager's state inside the caller's work memory and starts the
 * workers; the factory in that state makes sequences and registers them for the workers to scan.
 * Workers and the thread in Wait claim a task's indices one at a time, run the routine without the
 * lock and report back through Finish. Destroy sequences before shutdown, since destroying one
 * still uses the manager's mutex.
 */
#include "shim/kdx/job_manager.h"

#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace kdx::Job {

namespace {

class JobSequence;

// Hands out sequences of one manager; kept in the manager's state.
class JobFactory : public SequenceFactoryInterface {
public:
    explicit JobFactory(JobManagerState* owner) : owner_(owner) {}
    int32_t CreateSequence(SequenceInterface** sequence, uint32_t size, uint32_t hintA, uint32_t hintB,
                           uint32_t hintC, const char* name) override;
    int32_t DestroySequence(SequenceInterface* sequence) override;

private:
    JobManagerState* owner_;
};

} // namespace

// Built by placement new at the start of the work memory, so shutdown calls its destructor and
// frees no memory for it.
struct JobManagerState {
    explicit JobManagerState(const ConfigParams& configuration) : config(configuration), factory(this) {}

    std::mutex mutex;
    std::condition_variable work;     // workers: a job may be claimable, or stop
    std::condition_variable finished; // waiters: a job ended
    bool stopping = false;
    uint32_t threadCount = 0;
    uint32_t persistent = 0;
    ConfigParams config;
    std::vector<JobSequence*> sequences;
    JobFactory factory;
    pthread_t* threads = nullptr; // threadCount of them, after this record in the work memory
};

namespace {

// Tasks in submission order, each in the stage that was open when it came; a stage starts once
// every job of the stages before it has ended. All fields are guarded by the manager's mutex.
class JobSequence : public SequenceInterface {
public:
    explicit JobSequence(JobManagerState* owner) : owner_(owner) { pending_.push_back(0); }

    int32_t Submit(TaskRoutine routine, void* argument, uint32_t count, const char*) override {
        // Claim tests the count after handing out an index, so an empty task in the queue would
        // still run index 0.
        if (count == 0) return kJobOk;
        std::lock_guard lock(owner_->mutex);
        tasks_.push_back({routine, argument, count, 0, open_});
        pending_[open_] += count;
        owner_->work.notify_all();
        return kJobOk;
    }

    int32_t Barrier() override {
        std::lock_guard lock(owner_->mutex);
        if (pending_[open_] == 0) return kJobOk; // nothing to wait for: later tasks join this stage
        ++open_;
        pending_.push_back(0);
        return kJobOk;
    }

    /// Runs claimable jobs itself while others run, so a manager of 0 workers still finishes.
    int32_t Wait() override {
        std::unique_lock lock(owner_->mutex);
        while (!Idle()) {
            Job job;
            if (Claim(&job)) {
                // The routine runs unlocked: other threads can claim meanwhile, and the job itself
                // can call Submit, which takes the same mutex.
                lock.unlock();
                job.routine(job.argument, job.index);
                lock.lock();
                Finish(job.stage);
            } else {
                owner_->finished.wait(lock);
            }
        }
        // Everything has ended, so the queue goes back to a single empty stage and the sequence
        // can be reused.
        tasks_.clear();
        pending_.assign(1, 0);
        open_ = running_ = cursor_ = 0;
        return kJobOk;
    }

    struct Job {
        TaskRoutine routine;
        void* argument;
        uint32_t index;
        uint32_t stage;
    };

    /// Under the manager's mutex.
    bool Claim(Job* job) {
        if (cursor_ == tasks_.size()) return false;
        Task& task = tasks_[cursor_];
        // With a task of two jobs, a barrier and a task of one, pending_ is {2, 1}. Once both
        // first-stage jobs are claimed, cursor_ points at the second task, but it is refused until
        // both have ended and Finish moves running_ to 1.
        if (task.stage != running_) return false;
        *job = {task.routine, task.argument, task.next++, task.stage};
        if (task.next == task.count) ++cursor_;
        return true;
    }
    /// Under the manager's mutex: one job of `stage` ended.
    void Finish(uint32_t stage) {
        // A stage's last job opens the next one. The open stage is not passed, since tasks may yet
        // join it.
        if (--pending_[stage] == 0) {
            while (running_ < open_ && pending_[running_] == 0) ++running_;
            owner_->work.notify_all();
        }
        owner_->finished.notify_all();
    }

private:
    struct Task {
        TaskRoutine routine;
        void* argument;
        uint32_t count;
        uint32_t next; // the next index to hand out
        uint32_t stage;
    };

    // The open stage's count alone is not enough: after a barrier it is 0 while earlier jobs may
    // still run.
    bool Idle() const { return running_ == open_ && pending_[open_] == 0; }

    JobManagerState* owner_;
    std::vector<Task> tasks_;
    std::vector<uint32_t> pending_; // jobs not ended, per stage
    uint32_t open_ = 0;             // the stage new tasks join
    uint32_t running_ = 0;          // the stage whose jobs are handed out
    size_t cursor_ = 0;             // the first task with jobs left to hand out
};

int32_t JobFactory::CreateSequence(SequenceInterface** sequence, uint32_t, uint32_t, uint32_t, uint32_t,
                                   const char*) {
    auto* made = new (std::nothrow) JobSequence(owner_);
    *sequence = made;
    if (made == nullptr) return kJobErrorArgument;
    std::lock_guard lock(owner_->mutex);
    owner_->sequences.push_back(made);
    return kJobOk;
}

int32_t JobFactory::DestroySequence(SequenceInterface* sequence) {
    if (sequence == nullptr) return kJobOk;
    // Comes before the mutex is taken, because Wait locks it too. Once it returns, no worker still
    // owes this sequence a Finish.
    sequence->Wait();
    {
        std::lock_guard lock(owner_->mutex);
        auto& list = owner_->sequences;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == sequence) {
                list.erase(it);
                break;
            }
        }
    }
    delete sequence;
    return kJobOk;
}

// Holds the mutex except while running a job or waiting, so a notify cannot slip in between a
// failed scan and the wait. The oldest sequence with claimable work goes first. Once stopping is
// set, workers claim no more jobs.
void* WorkerMain(void* argument) {
    auto* state = static_cast<JobManagerState*>(argument);
    std::unique_lock lock(state->mutex);
    while (!state->stopping) {
        JobSequence::Job job;
        JobSequence* from = nullptr;
        for (JobSequence* sequence : state->sequences) {
            if (sequence->Claim(&job)) {
                from = sequence;
                break;
            }
        }
        if (from == nullptr) {
            state->work.wait(lock);
            continue;
        }
        lock.unlock();
        job.routine(job.argument, job.index);
        lock.lock();
        // `from` is still alive here: its unfinished job keeps Wait, and so DestroySequence, from
        // returning.
        from->Finish(job.stage);
    }
    return nullptr;
}

MemorySizeQueryParams g_lastQuery{};

// Rounds the record up to 16 bytes and adds the thread handles: a 200-byte record would take 208,
// so 4 handles of 8 bytes make 240. initialize places the array with the same rounding, so the two
// must change together.
uint32_t RequiredBytes(uint32_t threads) {
    const size_t bytes = (sizeof(JobManagerState) + 15) / 16 * 16 + size_t{threads} * sizeof(pthread_t);
    return static_cast<uint32_t>(bytes);
}

} // namespace

JobManager::~JobManager() {
    shutdown();
}

uint32_t JobManager::calculateRequiredMemorySize(const MemorySizeQueryParams& query) {
    g_lastQuery = query;
    const uint32_t threads = query.words[1] < kJobManagerMaxThreads ? query.words[1] : kJobManagerMaxThreads;
    return RequiredBytes(threads);
}

const MemorySizeQueryParams& JobManager::lastMemorySizeQuery() {
    return g_lastQuery;
}

int32_t JobManager::initialize(void* workMemory, uint32_t workBytes, uint32_t numThreads, uint32_t,
                               const ConfigParams& config) {
    if (state_ != nullptr || workMemory == nullptr || (reinterpret_cast<uintptr_t>(workMemory) & 15) != 0 ||
        numThreads > kJobManagerMaxThreads || workBytes < RequiredBytes(numThreads))
        return kJobErrorArgument;
    auto* state = new (workMemory) JobManagerState(config);
    state->threads = reinterpret_cast<pthread_t*>(static_cast<uint8_t*>(workMemory) +
                                                  (sizeof(JobManagerState) + 15) / 16 * 16);
    char name[16] = {};
    // Linux limits thread names to 16 bytes with the terminator; copying at most 15 into a zeroed
    // buffer keeps it terminated.
    if (config.name != nullptr) std::strncpy(name, config.name, sizeof(name) - 1);
    for (uint32_t i = 0; i < numThreads; ++i) {
        if (pthread_create(&state->threads[i], nullptr, &WorkerMain, state) != 0) {
            // shutdown works on state_, so it must be set first; threadCount holds the threads
            // that did start, and those are joined.
            state_ = state;
            shutdown();
            return kJobErrorThread;
        }
        ++state->threadCount;
        if (name[0] != '\0') pthread_setname_np(state->threads[i], name);
    }
    state_ = state;
    return kJobOk;
}

int32_t JobManager::setPersistentThreadCount(uint32_t count) {
    if (state_ == nullptr) return kJobErrorNotInitialized;
    state_->persistent = count;
    return kJobOk;
}

SequenceFactoryInterface* JobManager::getSequenceFactoryInterface(uint32_t) {
    return state_ != nullptr ? &state_->factory : nullptr;
}

int32_t JobManager::shutdown() {
    if (state_ == nullptr) return kJobOk;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->work.notify_all();
    }
    for (uint32_t i = 0; i < state_->threadCount; ++i) pthread_join(state_->threads[i], nullptr);
    // Comes after the joins, since running workers still lock the mutex in this record.
    state_->~JobManagerState();
    state_ = nullptr;
    return kJobOk;
}

uint32_t JobManager::threadCount() const {
    return state_ != nullptr ? state_->threadCount : 0;
}

uint32_t JobManager::persistentThreadCount() const {
    return state_ != nullptr ? state_->persistent : 0;
}

const ConfigParams& JobManager::config() const {
    // Static, so the returned reference stays valid without a manager; otherwise it refers into
    // the state and ends with shutdown.
    static const ConfigParams none{};
    return state_ != nullptr ? state_->config : none;
}

} // namespace kdx::Job
