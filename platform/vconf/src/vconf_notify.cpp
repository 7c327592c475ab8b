// Change notification: one inotify descriptor per process, read by an Ecore fd handler on the main
// loop. Each watched key's directory is watched; a finished write (rename into place or close of a
// file opened for writing) of a watched key reads the key and calls its callbacks. Writes by this
// process arrive the same way as writes by others.
//
// A key directory that is removed while watched is waited for: the nearest existing directory
// above it is watched for new directories, and once the key directory is back its keys are watched
// again (and reported, since they may have been written meanwhile).
//
// Registrations belong to the device root they were made in: when the root changes (see
// watch_root_generation) they are dropped and never fire for the new root.
#include <Ecore.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <set>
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
    std::set<std::string> lostDirs;      // key prefixes whose directory was removed
    std::map<int, std::string> waitWds;  // watches on directories above lost ones -> their path
    std::vector<Watch> watches;
    unsigned epoch = 0;  // bumps on every teardown, so a dispatch in progress can stop
};

Notifier g_n;

// One mask for every watch (a directory may be both a key directory and above a lost one):
// IN_CREATE and IN_MOVED_TO of a directory may bring a lost key directory back.
constexpr uint32_t kMask = IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE | IN_Q_OVERFLOW | IN_ONLYDIR;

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
    g_n.lostDirs.clear();
    g_n.waitWds.clear();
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

void addOnce(std::vector<std::string>* keys, std::string key) {
    if (std::find(keys->begin(), keys->end(), key) == keys->end()) keys->push_back(std::move(key));
}

// The absolute directory of a key prefix.
std::string prefixDir(const std::string& prefix) {
    return prefix.empty() ? keyDir("key") : keyPath(prefix);
}

// The nearest existing directory that holds path ("/" at worst).
std::string nearestExistingAbove(std::string path) {
    for (;;) {
        const size_t slash = path.rfind('/');
        if (slash == 0 || slash == std::string::npos) return "/";
        path.resize(slash);
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
    }
}

// A watched directory went away (its watch descriptor was dropped by the kernel).
void lostWatch(int wd) {
    g_n.waitWds.erase(wd);
    auto it = g_n.dirOfWd.find(wd);
    if (it == g_n.dirOfWd.end()) return;
    dlog_print(DLOG_WARN, kLogTag,
               "watched key directory \"%s\" was removed; its keys are watched again once it is "
               "back",
               it->second.c_str());
    g_n.lostDirs.insert(it->second);
    g_n.wdOfDir.erase(it->second);
    g_n.dirOfWd.erase(it);
}

// Watches the lost key directories that are back, adding their watched keys to changed (they may
// have been written while unwatched). For one still missing, the nearest existing directory above
// it is watched for new directories; that is checked again after each such watch is added, so a
// directory made in between is not missed.
void rewatchLost(std::vector<std::string>* changed) {
    for (auto lost = g_n.lostDirs.begin(); lost != g_n.lostDirs.end();) {
        const std::string dir = prefixDir(*lost);
        std::string waitingOn;
        int wd;
        while ((wd = inotify_add_watch(g_n.fd, dir.c_str(), kMask)) < 0) {
            const std::string above = nearestExistingAbove(dir);
            if (above == waitingOn) break;
            const int waitWd = inotify_add_watch(g_n.fd, above.c_str(), kMask);
            if (waitWd >= 0) g_n.waitWds[waitWd] = above;
            waitingOn = above;
        }
        if (wd < 0) {
            ++lost;
            continue;
        }
        dlog_print(DLOG_INFO, kLogTag, "key directory \"%s\" is back; its keys are watched again",
                   lost->c_str());
        g_n.dirOfWd[wd] = *lost;
        g_n.wdOfDir[*lost] = wd;
        for (const auto& w : g_n.watches)
            if (prefixOf(w.key) == *lost) addOnce(changed, w.key);
        lost = g_n.lostDirs.erase(lost);
    }
    if (!g_n.lostDirs.empty()) return;
    for (const auto& [wd, path] : g_n.waitWds)
        if (!g_n.dirOfWd.count(wd)) inotify_rm_watch(g_n.fd, wd);
    g_n.waitWds.clear();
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
        bool sawNewDir = false;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
            off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                // Events were lost: report the current value of every watched key.
                for (const auto& w : g_n.watches) addOnce(&changed, w.key);
                sawNewDir = true;
                continue;
            }
            if (ev->mask & IN_IGNORED) {
                lostWatch(ev->wd);
                sawNewDir = true;  // look again for what is gone, and above it
                continue;
            }
            if (ev->mask & IN_ISDIR) {
                sawNewDir = true;
                continue;
            }
            // A created file is reported once it is written or moved into place.
            if (!ev->len || ev->name[0] == '.' || (ev->mask & IN_CREATE)) continue;
            auto it = g_n.dirOfWd.find(ev->wd);
            if (it == g_n.dirOfWd.end()) continue;
            std::string key =
                it->second.empty() ? std::string(ev->name) : it->second + "/" + ev->name;
            // Several writes in one batch are reported once, with the value current now.
            addOnce(&changed, std::move(key));
        }
        if (sawNewDir && !g_n.lostDirs.empty()) rewatchLost(&changed);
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
    g_n.lostDirs.erase(prefix);  // made again above
    return VCONF_OK;
}

void unwatchDirIfUnused(const std::string& key) {
    const std::string prefix = prefixOf(key);
    for (const auto& w : g_n.watches)
        if (prefixOf(w.key) == prefix) return;
    g_n.lostDirs.erase(prefix);
    auto it = g_n.wdOfDir.find(prefix);
    if (it == g_n.wdOfDir.end()) return;
    // The same directory may also be watched above a lost one.
    if (!g_n.waitWds.count(it->second)) inotify_rm_watch(g_n.fd, it->second);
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
