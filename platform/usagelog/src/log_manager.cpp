// Usage-log client: an insert hands its record to the handle's writer thread and returns without
// touching the disk; the thread spools records and moves them into the database
// (see vantrel_log_manager.h).
#include <Ecore.h>
#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dlog.h"
#include "queued.h"
#include "spool.h"
#include "store.h"
#include "vantrel_log_manager.h"
#include "watch_root.h"

namespace {

using Clock = std::chrono::steady_clock;
using watch::usagelog::Record;
using watch::usagelog::StoreWriter;

constexpr const char* kTag = "USAGE_LOG";
// How long destroy lets the writer store what is queued.
constexpr auto kDrainOnDestroy = std::chrono::milliseconds(250);
// A single wait for a lock, before the writer looks at new work and tries again.
constexpr auto kLockWait = std::chrono::milliseconds(500);
constexpr auto kMinRetry = std::chrono::milliseconds(10);
constexpr auto kMaxRetry = std::chrono::milliseconds(500);

std::atomic<unsigned> g_nextRequestId{1};

// A record handed to the writer thread.
struct Queued {
    std::string logDir;
    std::string spoolId;
    std::string bytes;  // encoded for the spool
    unsigned id;
    bool reportBack;  // a completion callback waits for it
};

// A spooled record that a completion callback waits for.
struct Job {
    std::string logDir;
    std::string file;  // its spool file
    std::string spoolId;
    unsigned id;
};

struct Callback {
    vantrel_log_manager_insert_cb cb;
    void* userData;
};

}  // namespace

struct vantrel_log_manager_s {
    // Main thread only.
    std::string logDir;  // of the device root below, its spool made
    unsigned generation = 0;
    std::map<unsigned, Callback> callbacks;  // by request id
    Ecore_Fd_Handler* handler = nullptr;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Shared with the writer thread, under mutex (held only to hand work over).
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Queued> inMemory;                    // not spooled yet
    std::vector<Queued> spooling;                    // taken by the writer, being spooled
    std::set<std::string> spooledIn;                 // log directories with spooled records
    std::vector<Job> waiting;                        // spooled records a callback waits for
    std::vector<std::pair<unsigned, int>> finished;  // (request id, result) to report back
    int eventFd = -1;                                // the writer signals finished jobs here
    std::atomic<bool> handedOver{false};             // records came since the writer looked
    std::atomic<bool> spoolFailing{false};           // the last spool write failed
    std::atomic<bool> stopping{false};
    std::atomic<Clock::rep> stopBy{0};  // when stopping: give up waiting for locks at this time

    std::thread writer;
    pid_t owner = getpid();  // a forked child has no writer thread
};

namespace {

// Live handles, for the readers of this process and for the end of the process.
std::mutex g_handlesMutex;
std::set<vantrel_log_manager_h> g_handles;

bool pastStop(vantrel_log_manager_h h) {
    return h->stopping && Clock::now().time_since_epoch().count() >= h->stopBy;
}

// Writes the records handed over into spool files, one file per directory and burst; those that
// cannot be written are handed back (or, when stopping, dropped with a log line). Writer thread.
void spool(vantrel_log_manager_h h, std::vector<Queued>* batch, std::set<std::string>* spooledIn,
           std::vector<Job>* jobs) {
    std::vector<Queued> failed;
    for (size_t start = 0; start < batch->size();) {
        const std::string& dir = (*batch)[start].logDir;
        std::vector<std::string> encoded;
        size_t bytes = 0, end = start;
        for (; end < batch->size() && (*batch)[end].logDir == dir &&
               encoded.size() < watch::usagelog::kSpoolFileRecords &&
               bytes + (*batch)[end].bytes.size() <= watch::usagelog::kSpoolFileBytes;
             ++end) {
            bytes += (*batch)[end].bytes.size();
            encoded.push_back(std::move((*batch)[end].bytes));
        }
        std::string file;
        const int rc = watch::usagelog::spoolRecords(dir, encoded, &file);
        for (size_t i = start; i < end; ++i) {
            Queued& q = (*batch)[i];
            if (rc != 0) {
                q.bytes = std::move(encoded[i - start]);
                failed.push_back(std::move(q));
            } else if (q.reportBack) {
                jobs->push_back(Job{dir, file, q.spoolId, q.id});
            }
        }
        if (rc == 0) spooledIn->insert(dir);
        if (rc != 0 && !h->spoolFailing)
            dlog_print(DLOG_ERROR, kTag, "cannot spool usage records in %s: %s", dir.c_str(),
                       strerror(-rc));
        h->spoolFailing = rc != 0;
        start = end;
    }
    if (!failed.empty() && h->stopping) {
        dlog_print(DLOG_ERROR, kTag, "%zu usage records are lost: they could not be spooled",
                   failed.size());
        failed.clear();
    }
    batch->swap(failed);
}

// What became of the records that callbacks wait for, after the merges of this round.
struct Round {
    std::map<std::string, StoreWriter::Outcome> outcomes;  // by log directory
    std::set<std::string> again;                           // directories to merge again
    std::vector<Job> stillWaiting;
    std::vector<std::pair<unsigned, int>> finished;
};

// The result of a waiting record after its directory was merged; false: not known yet.
bool resultOf(const Job& job, const StoreWriter::Outcome& out, int* result) {
    if (out.stored.count(job.spoolId)) {
        *result = VANTREL_LOG_MANAGER_ERROR_NONE;
    } else if (out.rejected.count(job.file) || out.result == StoreWriter::Result::Failed) {
        *result = VANTREL_LOG_MANAGER_ERROR_IO_ERROR;  // stays spooled for a later writer
    } else if (access((watch::usagelog::spoolDir(job.logDir) + "/" + job.file).c_str(), F_OK) !=
               0) {
        *result = VANTREL_LOG_MANAGER_ERROR_NONE;  // stored by another writer or reader
    } else {
        return false;  // locked, or spooled after the merge listed the spool
    }
    return true;
}

void settle(const std::vector<Job>& jobs, Round* round) {
    for (const auto& job : jobs) {
        auto out = round->outcomes.find(job.logDir);
        int result;
        if (out != round->outcomes.end() && resultOf(job, out->second, &result)) {
            round->finished.emplace_back(job.id, result);
            continue;
        }
        round->stillWaiting.push_back(job);
        if (out != round->outcomes.end()) round->again.insert(job.logDir);
    }
}

void merge(vantrel_log_manager_h h, const std::set<std::string>& dirs, Round* round) {
    for (const auto& dir : dirs) {
        const auto until = Clock::now() + kLockWait;
        auto& out = round->outcomes[dir];
        // New records end the wait, so they are spooled at once and not only held in memory.
        out = StoreWriter(dir, [h, until] {
                  return pastStop(h) || h->handedOver || Clock::now() >= until;
              }).mergeSpool();
        if (out.result == StoreWriter::Result::Busy) round->again.insert(dir);
    }
}

void runWriter(vantrel_log_manager_h h) {
    std::unique_lock<std::mutex> lock(h->mutex);
    auto retryIn = kMinRetry;
    for (;;) {
        h->wake.wait(lock,
                     [h] { return h->stopping || !h->inMemory.empty() || !h->spooledIn.empty(); });
        std::vector<Queued> batch;
        std::set<std::string> dirs;
        std::vector<Job> jobs;
        batch.swap(h->inMemory);
        h->spooling = batch;  // readers still find them until the spool files exist
        h->handedOver = false;
        dirs.swap(h->spooledIn);
        jobs.swap(h->waiting);
        lock.unlock();

        spool(h, &batch, &dirs, &jobs);
        Round round;
        if (!pastStop(h)) merge(h, dirs, &round);
        settle(jobs, &round);

        lock.lock();
        h->spooling.clear();
        // Back in front of what came meanwhile, so the order of inserts is kept.
        h->inMemory.insert(h->inMemory.begin(), std::make_move_iterator(batch.begin()),
                           std::make_move_iterator(batch.end()));
        h->spooledIn.insert(round.again.begin(), round.again.end());
        h->waiting.insert(h->waiting.end(), round.stillWaiting.begin(), round.stillWaiting.end());
        if (!round.finished.empty()) {
            h->finished.insert(h->finished.end(), round.finished.begin(), round.finished.end());
            const uint64_t one = 1;
            if (write(h->eventFd, &one, sizeof one) < 0) {
                // The counter only overflows after 2^64 - 2 unread signals.
            }
        }
        if (h->stopping) {
            // Everything handed over is spooled first; what is spooled but cannot be stored
            // in time stays for the next writer or reader.
            if (h->inMemory.empty() && (pastStop(h) || h->spooledIn.empty())) return;
            continue;
        }
        if (round.again.empty() && h->inMemory.empty()) {
            retryIn = kMinRetry;
            continue;
        }
        h->wake.wait_for(lock, retryIn, [h] { return h->stopping || h->handedOver; });
        retryIn = std::min(retryIn * 2, kMaxRetry);
    }
}

// Stops the writer thread, which first spools everything handed to it, then stores what it can
// until drainFor has passed.
void stopWriter(vantrel_log_manager_h h, Clock::duration drainFor) {
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        h->stopBy = (Clock::now() + drainFor).time_since_epoch().count();
        h->stopping = true;
    }
    h->wake.notify_one();
    if (h->writer.joinable()) h->writer.join();
}

// A process that ends without destroying its handles still spools what they hold.
void onExit() {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    for (vantrel_log_manager_h h : g_handles)
        if (h->owner == getpid()) stopWriter(h, Clock::duration::zero());
}

// On the main loop: calls the callbacks of the jobs the writer finished.
Eina_Bool onFinished(void* data, Ecore_Fd_Handler*) {
    auto* h = static_cast<vantrel_log_manager_h>(data);
    uint64_t count;
    if (read(h->eventFd, &count, sizeof count) < 0) {
        // Nothing to read: another wakeup already took the signal.
    }
    std::vector<std::pair<unsigned, int>> done;
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        done.swap(h->finished);
    }
    const std::shared_ptr<bool> alive = h->alive;  // a callback may destroy the handle
    for (const auto& [id, result] : done) {
        if (!*alive) break;
        auto it = h->callbacks.find(id);
        if (it == h->callbacks.end()) continue;
        const Callback c = it->second;
        h->callbacks.erase(it);
        c.cb(result, id, c.userData);
    }
    return ECORE_CALLBACK_RENEW;
}

// The channel through which finished jobs reach the main loop, made on first need.
int ensureCallbackChannel(vantrel_log_manager_h h) {
    if (h->handler) return 0;
    if (!ecore_init()) return VANTREL_LOG_MANAGER_ERROR_IO_ERROR;
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd >= 0)
        h->handler = ecore_main_fd_handler_add(fd, ECORE_FD_READ, onFinished, h, nullptr, nullptr);
    if (!h->handler) {
        if (fd >= 0) close(fd);
        ecore_shutdown();
        return VANTREL_LOG_MANAGER_ERROR_IO_ERROR;
    }
    std::lock_guard<std::mutex> lock(h->mutex);
    h->eventFd = fd;
    return 0;
}

// The log directory of the current device root, with a spool that can be written (checked once
// per device root, so inserts do not touch the disk).
int currentLogDir(vantrel_log_manager_h h, std::string* dir) {
    if (h->logDir.empty() || h->generation != watch_root_generation()) {
        const std::string candidate = watch::usagelog::logDir();
        const std::string spool = watch::usagelog::spoolDir(candidate);
        int rc = watch_root_mkdirs(spool.c_str(), 0700);
        if (rc == 0 && access(spool.c_str(), W_OK) != 0) rc = -errno;
        if (rc != 0) {
            dlog_print(DLOG_ERROR, kTag, "cannot write usage records in %s: %s", spool.c_str(),
                       strerror(-rc));
            return VANTREL_LOG_MANAGER_ERROR_IO_ERROR;
        }
        h->logDir = candidate;
        h->generation = watch_root_generation();
    }
    *dir = h->logDir;
    return 0;
}

const char* stringOf(bundle* data, const char* key) {
    if (bundle_get_type(data, key) != BUNDLE_TYPE_STR) return nullptr;
    char* s = nullptr;
    return bundle_get_str(data, key, &s) == BUNDLE_ERROR_NONE ? s : nullptr;
}

std::optional<std::string> optionalOf(bundle* data, const char* key) {
    const char* s = stringOf(data, key);
    return s ? std::optional<std::string>(s) : std::nullopt;
}

int queue(vantrel_log_manager_h h, const char* uri, bundle* data, vantrel_log_manager_insert_cb cb,
          void* userData, unsigned* requestId) {
    const char* feature = stringOf(data, "feature");
    if (!feature) return VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER;
    Record record;
    record.timeMs = watch::usagelog::wallClockMs();
    record.spoolId = watch::usagelog::newSpoolId(record.timeMs);
    record.uri = uri;
    record.feature = feature;
    record.appId = optionalOf(data, "app_id");
    record.extra = optionalOf(data, "extra");
    record.value = optionalOf(data, "value");
    Queued q{"", record.spoolId, "", 0, cb != nullptr};
    const int rc = watch::usagelog::encodeRecord(record, &q.bytes);
    if (rc != 0)
        return rc == -ENOMEM ? VANTREL_LOG_MANAGER_ERROR_OUT_OF_MEMORY
                             : VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER;  // too large
    if (currentLogDir(h, &q.logDir) != 0 || h->spoolFailing || h->stopping ||
        (cb && ensureCallbackChannel(h) != 0))
        return VANTREL_LOG_MANAGER_ERROR_IO_ERROR;
    q.id = g_nextRequestId.fetch_add(1);
    if (cb) h->callbacks[q.id] = Callback{cb, userData};
    if (requestId) *requestId = q.id;
    bool wasIdle;
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        wasIdle = h->inMemory.empty();
        h->inMemory.push_back(std::move(q));
        h->handedOver = true;
    }
    // The writer takes all it was handed at once: a wakeup per burst is enough.
    if (wasIdle) h->wake.notify_one();
    return VANTREL_LOG_MANAGER_ERROR_NONE;
}

}  // namespace

namespace watch::usagelog {

std::vector<Record> queuedInMemory(const std::string& logDir) {
    std::vector<Record> out;
    std::lock_guard<std::mutex> handlesLock(g_handlesMutex);
    for (vantrel_log_manager_h h : g_handles) {
        std::lock_guard<std::mutex> lock(h->mutex);
        for (const auto* queue : {&h->spooling, &h->inMemory}) {  // oldest first
            for (const auto& q : *queue) {
                Record r;
                if (q.logDir == logDir && decodeRecord(q.bytes, &r) == 0)
                    out.push_back(std::move(r));
            }
        }
    }
    return out;
}

}  // namespace watch::usagelog

extern "C" {

int vantrel_log_manager_create(vantrel_log_manager_h* handle) {
    if (!handle) return VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER;
    try {
        static const bool exitHook = std::atexit(onExit) == 0;
        if (!exitHook) dlog_print(DLOG_WARN, kTag, "records queued at exit may be lost");
        auto h = std::make_unique<vantrel_log_manager_s>();
        h->writer = std::thread(runWriter, h.get());
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        g_handles.insert(h.get());
        *handle = h.release();
        return VANTREL_LOG_MANAGER_ERROR_NONE;
    } catch (const std::exception&) {
        return VANTREL_LOG_MANAGER_ERROR_OUT_OF_MEMORY;  // no memory or no thread
    }
}

int vantrel_log_manager_insert(vantrel_log_manager_h handle, const char* uri, bundle* data,
                               vantrel_log_manager_insert_cb cb, void* user_data,
                               unsigned int* request_id) {
    if (!handle || !uri || !*uri || !data) return VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER;
    try {
        return queue(handle, uri, data, cb, user_data, request_id);
    } catch (const std::bad_alloc&) {
        return VANTREL_LOG_MANAGER_ERROR_OUT_OF_MEMORY;
    }
}

int vantrel_log_manager_destroy(vantrel_log_manager_h handle) {
    if (!handle) return VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        g_handles.erase(handle);
    }
    stopWriter(handle, kDrainOnDestroy);
    *handle->alive = false;
    if (handle->handler) {
        ecore_main_fd_handler_del(handle->handler);
        close(handle->eventFd);
        ecore_shutdown();
    }
    delete handle;
    return VANTREL_LOG_MANAGER_ERROR_NONE;
}

}  // extern "C"
