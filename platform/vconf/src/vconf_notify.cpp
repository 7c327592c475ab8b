// Change notification: one inotify descriptor per process, read by an Ecore fd handler on the main
// loop. Each watched key's directory is watched; a finished write (rename into place or close of a
// file opened for writing) of a watched key reads the key and calls its callbacks. Writes by this
// process arrive the same way as writes by others.
//
// Registrations belong to the device root they were made in: when the root changes (see
// watch_root_generation) they are dropped and never fire for the new root.
#include <Ecore.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "dlog.h"
#include "vconf.h"
#include "vconf_internal.h"
#include "watch_root.h"

using namespace vconf_internal;

namespace {

struct Watch {
    std::string key;
    vconf_callback_fn cb;
    void* data;
};

struct Notifier {
    int fd = -1;
    Ecore_Fd_Handler* handler = nullptr;
    unsigned generation = 0;
    std::map<int, std::string> dirOfWd;  // watch descriptor -> key prefix ("db/menu_widget")
    std::map<std::string, int> wdOfDir;
    std::vector<Watch> watches;
    unsigned epoch = 0;  // bumps on every teardown, so a dispatch in progress can stop
};

Notifier g_n;

constexpr uint32_t kMask = IN_MOVED_TO | IN_CLOSE_WRITE | IN_Q_OVERFLOW;

std::string prefixOf(const std::string& key) {
    const size_t slash = key.rfind('/');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

void teardown() {
    if (g_n.handler) ecore_main_fd_handler_del(g_n.handler);
    if (g_n.fd >= 0) {
        close(g_n.fd);
        ecore_shutdown();
    }
    g_n.fd = -1;
    g_n.handler = nullptr;
    g_n.dirOfWd.clear();
    g_n.wdOfDir.clear();
    g_n.watches.clear();
    ++g_n.epoch;
}

// Drops registrations made in a previous device root.
void checkRoot() {
    if (g_n.fd >= 0 && g_n.generation != watch_root_generation()) teardown();
}

bool registered(const std::string& key, vconf_callback_fn cb, void** data) {
    for (const auto& w : g_n.watches) {
        if (w.key == key && w.cb == cb) {
            if (data) *data = w.data;
            return true;
        }
    }
    return false;
}

// Reads the key once and calls each of its callbacks that is still registered at its turn.
void dispatch(const std::string& key) {
    std::vector<vconf_callback_fn> cbs;
    for (const auto& w : g_n.watches)
        if (w.key == key) cbs.push_back(w.cb);
    if (cbs.empty()) return;
    _keynode_t node;
    if (readKey(key, &node) != VCONF_OK) return;  // removed since, or corrupt (logged)
    const unsigned epoch = g_n.epoch;
    for (vconf_callback_fn cb : cbs) {
        void* data = nullptr;
        if (g_n.epoch != epoch || !registered(key, cb, &data)) continue;
        cb(&node, data);
    }
}

void readEvents();

Eina_Bool onReadable(void*, Ecore_Fd_Handler*) {
    try {
        readEvents();
    } catch (const std::exception& e) {
        // Nothing may unwind into the main loop; the values are read again on the next event.
        dlog_print(DLOG_ERROR, kLogTag, "change notification dropped: %s", e.what());
    }
    return ECORE_CALLBACK_RENEW;  // a teardown has already deleted the handler
}

void readEvents() {
    if (g_n.generation != watch_root_generation()) {
        teardown();
        return;
    }
    alignas(struct inotify_event) char buf[16384];
    const unsigned epoch = g_n.epoch;
    for (;;) {
        ssize_t n = read(g_n.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::vector<std::string> changed;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
            off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                // Events were lost: report the current value of every watched key.
                for (const auto& w : g_n.watches)
                    if (std::find(changed.begin(), changed.end(), w.key) == changed.end())
                        changed.push_back(w.key);
                continue;
            }
            if (ev->mask & IN_IGNORED) {
                auto it = g_n.dirOfWd.find(ev->wd);
                if (it != g_n.dirOfWd.end()) {
                    // The directory itself went away; its keys are no longer watched.
                    dlog_print(DLOG_WARN, kLogTag, "watched key directory \"%s\" was removed",
                               it->second.c_str());
                    g_n.wdOfDir.erase(it->second);
                    g_n.dirOfWd.erase(it);
                }
                continue;
            }
            if (!ev->len || ev->name[0] == '.') continue;  // temporary files
            auto it = g_n.dirOfWd.find(ev->wd);
            if (it == g_n.dirOfWd.end()) continue;
            std::string key =
                it->second.empty() ? std::string(ev->name) : it->second + "/" + ev->name;
            // Several writes in one batch are reported once, with the value current now.
            if (std::find(changed.begin(), changed.end(), key) == changed.end())
                changed.push_back(std::move(key));
        }
        for (const auto& key : changed) {
            dispatch(key);
            if (g_n.epoch != epoch) return;  // torn down by a callback
        }
    }
}

int start() {
    if (!ecore_init()) return VCONF_ERROR_NOT_INITIALIZED;
    g_n.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (g_n.fd < 0) {
        dlog_print(DLOG_ERROR, kLogTag, "inotify_init1 failed: %s", std::strerror(errno));
        ecore_shutdown();
        return VCONF_ERROR;
    }
    g_n.handler =
        ecore_main_fd_handler_add(g_n.fd, ECORE_FD_READ, onReadable, nullptr, nullptr, nullptr);
    if (!g_n.handler) {
        close(g_n.fd);
        g_n.fd = -1;
        ecore_shutdown();
        return VCONF_ERROR_NOT_INITIALIZED;
    }
    g_n.generation = watch_root_generation();
    return VCONF_OK;
}

int watchDir(const std::string& key) {
    const std::string prefix = prefixOf(key);
    if (g_n.wdOfDir.count(prefix)) return VCONF_OK;
    const std::string dir = keyDir(key);
    if (watch_root_mkdirs(dir.c_str(), 0700) != 0) return VCONF_ERROR_FILE_PERM;
    int wd = inotify_add_watch(g_n.fd, dir.c_str(), kMask);
    if (wd < 0) {
        dlog_print(DLOG_ERROR, kLogTag, "cannot watch \"%s\": %s", key.c_str(),
                   std::strerror(errno));
        return VCONF_ERROR_FILE_PERM;
    }
    g_n.dirOfWd[wd] = prefix;
    g_n.wdOfDir[prefix] = wd;
    return VCONF_OK;
}

void unwatchDirIfUnused(const std::string& key) {
    const std::string prefix = prefixOf(key);
    for (const auto& w : g_n.watches)
        if (prefixOf(w.key) == prefix) return;
    auto it = g_n.wdOfDir.find(prefix);
    if (it == g_n.wdOfDir.end()) return;
    inotify_rm_watch(g_n.fd, it->second);
    g_n.dirOfWd.erase(it->second);
    g_n.wdOfDir.erase(it);
}

}  // namespace

extern "C" {

int vconf_notify_key_changed(const char* key, vconf_callback_fn cb, void* user_data) {
    int r = validateKey(key);
    if (r != VCONF_OK) return result(r);
    if (!cb) return result(VCONF_ERROR_WRONG_VALUE);
    try {
        ensureSeeded();
        checkRoot();
        for (auto& w : g_n.watches) {
            if (w.key == key && w.cb == cb) {
                w.data = user_data;
                return result(VCONF_OK);
            }
        }
        const bool started = g_n.fd < 0;
        if (started && (r = start()) != VCONF_OK) return result(r);
        if ((r = watchDir(key)) != VCONF_OK) {
            if (started) teardown();
            return result(r);
        }
        g_n.watches.push_back({key, cb, user_data});
        return result(VCONF_OK);
    } catch (const std::bad_alloc&) {
        return result(VCONF_ERROR_NO_MEM);
    }
}

int vconf_ignore_key_changed(const char* key, vconf_callback_fn cb) {
    int r = validateKey(key);
    if (r != VCONF_OK) return result(r);
    if (!cb) return result(VCONF_ERROR_WRONG_VALUE);
    checkRoot();
    for (auto it = g_n.watches.begin(); it != g_n.watches.end(); ++it) {
        if (it->key == key && it->cb == cb) {
            g_n.watches.erase(it);
            try {
                unwatchDirIfUnused(key);
            } catch (const std::bad_alloc&) {
            }
            if (g_n.watches.empty()) teardown();
            return result(VCONF_OK);
        }
    }
    return result(VCONF_ERROR_NOT_FOUND);
}

}  // extern "C"
