// Usage-log client: an insert queues its record in the spool and returns; the handle's writer
// thread moves queued records into the database (see vantrel_log_manager.h).
#include <Ecore.h>
#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dlog.h"
#include "spool.h"
#include "store.h"
#include "vantrel_log_manager.h"
#include "watch_root.h"

namespace {

using Clock = std::chrono::steady_clock;
using watch::usagelog::StoreWriter;

constexpr const char* kTag = "USAGE_LOG";
// How long destroy lets the writer store what is queued.
constexpr auto kDrainOnDestroy = std::chrono::milliseconds(250);
// A single wait for a lock, before the writer looks at new work and tries again.
constexpr auto kLockWait = std::chrono::milliseconds(500);
constexpr auto kMinRetry = std::chrono::milliseconds(10);
constexpr auto kMaxRetry = std::chrono::milliseconds(500);

std::atomic<unsigned> g_nextRequestId{1};

// A queued record the writer thread has not seen stored yet.
struct Job {
    std::string logDir;
    std::string name;  // its spool file
    unsigned id;
    bool reportBack;  // a completion callback waits for it
};

struct Callback {
    vantrel_log_manager_insert_cb cb;
    void* userData;
};

}  // namespace

struct vantrel_log_manager_s {
    // Main thread only.
    std::string logDir;  // of the device root below
    unsigned generation = 0;
    std::map<unsigned, Callback> callbacks;  // by request id
    int eventFd = -1;                        // the writer signals finished jobs here
    Ecore_Fd_Handler* handler = nullptr;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Shared with the writer thread, under mutex.
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Job> pending;
    std::vector<std::pair<unsigned, int>> finished;  // (request id, result) to report back
    std::atomic<bool> stopping{false};
    std::atomic<Clock::rep> stopBy{0};  // when stopping: give up waiting at this time

    std::thread writer;
};

namespace {

bool pastStop(vantrel_log_manager_h h) {
    return h->stopping && Clock::now().time_since_epoch().count() >= h->stopBy;
}

// Settles the jobs of one log directory after a merge; true when some are left to retry.
bool settle(vantrel_log_manager_h h, const std::string& dir, const StoreWriter::Outcome& out) {
    bool retry = false;
    for (auto it = h->pending.begin(); it != h->pending.end();) {
        if (it->logDir != dir) {
            ++it;
            continue;
        }
        int result;
        if (out.stored.count(it->name)) {
            result = VANTREL_LOG_MANAGER_ERROR_NONE;
        } else if (out.rejected.count(it->name) || out.result == StoreWriter::Result::Failed) {
            result = VANTREL_LOG_MANAGER_ERROR_IO_ERROR;  // stays queued for a later writer
        } else if (access((watch::usagelog::spoolDir(dir) + "/" + it->name).c_str(), F_OK) != 0) {
            result = VANTREL_LOG_MANAGER_ERROR_NONE;  // stored by another writer or reader
        } else {
            retry = true;  // locked, or queued after the merge listed the spool
            ++it;
            continue;
        }
        if (it->reportBack) h->finished.emplace_back(it->id, result);
        it = h->pending.erase(it);
    }
    return retry;
}

void runWriter(vantrel_log_manager_h h) {
    std::unique_lock<std::mutex> lock(h->mutex);
    auto retryIn = kMinRetry;
    for (;;) {
        h->wake.wait(lock, [h] { return h->stopping || !h->pending.empty(); });
        if (h->pending.empty() || pastStop(h)) return;  // the rest stays queued
        std::set<std::string> dirs;
        for (const auto& job : h->pending) dirs.insert(job.logDir);
        lock.unlock();
        std::map<std::string, StoreWriter::Outcome> outcomes;
        for (const auto& dir : dirs) {
            const auto until = Clock::now() + kLockWait;
            outcomes[dir] = StoreWriter(dir, [h, until] {
                                return pastStop(h) || Clock::now() >= until;
                            }).mergeSpool();
        }
        lock.lock();
        bool retry = false, busy = false;
        for (const auto& [dir, outcome] : outcomes) {
            retry = settle(h, dir, outcome) || retry;
            busy = busy || outcome.result == StoreWriter::Result::Busy;
        }
        if (!h->finished.empty() && h->eventFd >= 0) {
            const uint64_t one = 1;
            if (write(h->eventFd, &one, sizeof one) < 0) {
                // The counter only overflows after 2^64 - 2 unread signals.
            }
        }
        if (retry && busy) {
            h->wake.wait_for(lock, retryIn, [h] { return h->stopping.load(); });
            retryIn = std::min(retryIn * 2, kMaxRetry);
        } else {
            retryIn = kMinRetry;
        }
    }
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

// The log directory of the current device root, with its spool made.
int currentLogDir(vantrel_log_manager_h h, std::string* dir) {
    if (h->logDir.empty() || h->generation != watch_root_generation()) {
        const std::string candidate = watch::usagelog::logDir();
        const std::string spool = watch::usagelog::spoolDir(candidate);
        const int rc = watch_root_mkdirs(spool.c_str(), 0700);
        if (rc != 0) {
            dlog_print(DLOG_ERROR, kTag, "cannot make %s: %s", spool.c_str(), strerror(-rc));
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

long long nowMs() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

int queue(vantrel_log_manager_h h, const char* uri, bundle* data, vantrel_log_manager_insert_cb cb,
          void* userData, unsigned* requestId) {
    watch::usagelog::Record record;
    const char* feature = stringOf(data, "feature");
    if (!feature) return VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER;
    record.timeMs = nowMs();
    record.uri = uri;
    record.feature = feature;
    record.appId = optionalOf(data, "app_id");
    record.extra = optionalOf(data, "extra");
    record.value = optionalOf(data, "value");

    std::string dir;
    if (currentLogDir(h, &dir) != 0) return VANTREL_LOG_MANAGER_ERROR_IO_ERROR;
    // The callback channel before the record: once queued, the record is not taken back.
    if (cb && ensureCallbackChannel(h) != 0) return VANTREL_LOG_MANAGER_ERROR_IO_ERROR;
    std::string name;
    int rc = watch::usagelog::spoolRecord(dir, record, &name);
    if (rc == -ENOENT) {
        // The spool was removed since it was made: make it again.
        h->logDir.clear();
        if (currentLogDir(h, &dir) != 0) return VANTREL_LOG_MANAGER_ERROR_IO_ERROR;
        rc = watch::usagelog::spoolRecord(dir, record, &name);
    }
    if (rc == -EINVAL) return VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER;  // too large
    if (rc == -ENOMEM) return VANTREL_LOG_MANAGER_ERROR_OUT_OF_MEMORY;
    if (rc != 0) {
        dlog_print(DLOG_ERROR, kTag, "cannot queue a usage record: %s", strerror(-rc));
        return VANTREL_LOG_MANAGER_ERROR_IO_ERROR;
    }
    const unsigned id = g_nextRequestId.fetch_add(1);
    if (cb) h->callbacks[id] = Callback{cb, userData};
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        h->pending.push_back(Job{dir, name, id, cb != nullptr});
    }
    h->wake.notify_one();
    if (requestId) *requestId = id;
    return VANTREL_LOG_MANAGER_ERROR_NONE;
}

}  // namespace

extern "C" {

int vantrel_log_manager_create(vantrel_log_manager_h* handle) {
    if (!handle) return VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER;
    try {
        auto h = std::make_unique<vantrel_log_manager_s>();
        h->writer = std::thread(runWriter, h.get());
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
        std::lock_guard<std::mutex> lock(handle->mutex);
        handle->stopBy = (Clock::now() + kDrainOnDestroy).time_since_epoch().count();
        handle->stopping = true;
    }
    handle->wake.notify_one();
    handle->writer.join();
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
