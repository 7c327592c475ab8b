// Which application a process is: the launcher's record of the processes it started, else the
// installed application whose executable the process runs.
#include "identity.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fsutil.h"
#include "watch_file.h"
#include "watch_launch.h"
#include "watch_registry.h"

namespace watch::appfw {

namespace {

std::string launchedDir() { return rootPath("run/launched"); }

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), which
// tells a process from a later one that got the same pid; "" when the process is gone.
std::string startTime(pid_t pid) {
    std::string stat;
    if (watch::readFile("/proc/" + std::to_string(pid) + "/stat", &stat) != 0) return "";
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return "";
    // Fields after the command name start with field 3 (state); the start time is field 22.
    size_t pos = close + 1;
    for (int field = 3; field < 22 && pos != std::string::npos; ++field)
        pos = stat.find(' ', pos + 1);
    if (pos == std::string::npos) return "";
    size_t end = stat.find(' ', pos + 1);
    return stat.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
}

// The app id the launcher recorded for pid, or "" (no record, or the pid is another process now).
std::string launchedAs(pid_t pid) {
    std::string text;
    if (watch::readFile(launchedDir() + "/" + std::to_string(pid), &text) != 0) return "";
    size_t nl = text.find('\n');
    if (nl == std::string::npos) return "";
    std::string appId = text.substr(0, nl);
    std::string started = text.substr(nl + 1);
    if (!started.empty() && started.back() == '\n') started.pop_back();
    return !started.empty() && started == startTime(pid) ? appId : "";
}

// Removes the records of processes that have ended.
void pruneLaunched() {
    std::string dir = launchedDir();
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> stale;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end || pid <= 0) continue;
        if (launchedAs(static_cast<pid_t>(pid)).empty()) stale.push_back(e->d_name);
    }
    closedir(d);
    for (const auto& name : stale) unlink((dir + "/" + name).c_str());
}

std::string realPath(const char* path) {
    char buf[PATH_MAX];
    return path && realpath(path, buf) ? std::string(buf) : std::string();
}

// The installed apps whose executable is the program that pid runs.
std::vector<std::string> appsRunningExe(pid_t pid, bool* gone) {
    std::vector<std::string> ids;
    char exe[PATH_MAX];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
    *gone = n < 0 && errno == ENOENT;
    if (n <= 0) return ids;
    exe[n] = '\0';
    watch_app_entry* apps = nullptr;
    size_t count = 0;
    if (watch_registry_list(&apps, &count) != 0) return ids;
    for (size_t i = 0; i < count; ++i)
        if (realPath(apps[i].exec) == exe) ids.emplace_back(apps[i].app_id);
    watch_registry_list_free(apps, count);
    return ids;
}

bool installed(const char* appId) {
    watch_app_entry entry;
    if (watch_registry_lookup(appId, &entry) != 0) return false;
    watch_app_entry_clear(&entry);
    return true;
}

int refuse(const std::string& actual, char** out) {
    if (out) *out = actual.empty() ? nullptr : dupString(actual);
    return -EPERM;
}

}  // namespace

void recordLaunched(pid_t pid, const std::string& appId) {
    std::string started = startTime(pid);
    if (started.empty()) return;  // already gone
    pruneLaunched();
    std::string dir = launchedDir();
    if (makeDirs(dir) == 0)
        watch::writeFileAtomic(dir + "/" + std::to_string(pid), appId + "\n" + started + "\n",
                               WATCH_FILE_NOSYNC);
}

}  // namespace watch::appfw

extern "C" int watch_app_verify_identity(pid_t pid, const char* claimed_id, char** actual) {
    using namespace watch::appfw;
    if (actual) *actual = nullptr;
    if (pid <= 0 || !claimed_id) return -EINVAL;
    std::string launched = launchedAs(pid);
    if (!launched.empty()) return launched == claimed_id ? 0 : refuse(launched, actual);
    bool gone = false;
    std::vector<std::string> apps = appsRunningExe(pid, &gone);
    if (gone) return -ESRCH;
    if (!apps.empty()) {
        for (const auto& id : apps)
            if (id == claimed_id) return 0;
        return refuse(apps.front(), actual);
    }
    return installed(claimed_id) ? refuse("", actual) : 0;
}
