#include "spool.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "bundle.h"

namespace watch::usagelog {

namespace {

constexpr size_t kNameLength = 13 + 1 + 10 + 1 + 10;  // "<ms>-<pid>-<sequence>"

using BundlePtr = std::unique_ptr<bundle, decltype(&bundle_free)>;

// A name that sorts after every earlier one of this process, even when the clock steps back.
std::string nextName(long long timeMs) {
    static std::mutex mutex;
    static long long lastMs = 0;
    static unsigned sequence = 0;
    std::lock_guard<std::mutex> lock(mutex);
    lastMs = std::max(lastMs, timeMs);
    char name[64];
    snprintf(name, sizeof name, "%013lld-%010d-%010u", lastMs, static_cast<int>(getpid()),
             ++sequence);
    return name;
}

bool addOptional(bundle* b, const char* key, const std::optional<std::string>& value) {
    return !value || bundle_add_str(b, key, value->c_str()) == BUNDLE_ERROR_NONE;
}

int encode(const Record& r, std::string* out) {
    BundlePtr b(bundle_create(), bundle_free);
    if (!b) return -ENOMEM;
    const std::string time = std::to_string(r.timeMs);
    if (bundle_add_str(b.get(), "time_ms", time.c_str()) != BUNDLE_ERROR_NONE ||
        bundle_add_str(b.get(), "uri", r.uri.c_str()) != BUNDLE_ERROR_NONE ||
        bundle_add_str(b.get(), "feature", r.feature.c_str()) != BUNDLE_ERROR_NONE ||
        !addOptional(b.get(), "app_id", r.appId) || !addOptional(b.get(), "extra", r.extra) ||
        !addOptional(b.get(), "value", r.value))
        return -ENOMEM;
    unsigned char* data = nullptr;
    size_t len = 0;
    int rc = bundle_encode_wire(b.get(), &data, &len);
    if (rc != BUNDLE_ERROR_NONE) return rc == BUNDLE_ERROR_OUT_OF_MEMORY ? -ENOMEM : -EINVAL;
    out->assign(reinterpret_cast<char*>(data), len);
    free(data);
    return 0;
}

const char* stringOf(bundle* b, const char* key) {
    char* s = nullptr;
    return bundle_get_type(b, key) == BUNDLE_TYPE_STR && bundle_get_str(b, key, &s) == 0 ? s
                                                                                         : nullptr;
}

std::optional<std::string> optionalOf(bundle* b, const char* key) {
    const char* s = stringOf(b, key);
    return s ? std::optional<std::string>(s) : std::nullopt;
}

int decode(const std::string& data, Record* r) {
    BundlePtr b(
        bundle_decode_wire(reinterpret_cast<const unsigned char*>(data.data()), data.size()),
        bundle_free);
    if (!b) return -EINVAL;
    const char* time = stringOf(b.get(), "time_ms");
    const char* uri = stringOf(b.get(), "uri");
    const char* feature = stringOf(b.get(), "feature");
    if (!time || !uri || !feature) return -EINVAL;
    char* end = nullptr;
    errno = 0;
    r->timeMs = strtoll(time, &end, 10);
    if (errno || *end || end == time) return -EINVAL;
    r->uri = uri;
    r->feature = feature;
    r->appId = optionalOf(b.get(), "app_id");
    r->extra = optionalOf(b.get(), "extra");
    r->value = optionalOf(b.get(), "value");
    return 0;
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads a whole regular file of at most max bytes.
int readAll(const std::string& path, size_t max, std::string* out) {
    // O_NONBLOCK: a FIFO put in the spool must not hang the reader.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return errno == ELOOP ? -EINVAL : -errno;
    struct stat st;
    int rc = 0;
    if (fstat(fd, &st) != 0)
        rc = -errno;
    else if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > max)
        rc = -EINVAL;
    char buf[4096];
    while (rc == 0) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) rc = -errno;
        if (n <= 0) break;
        out->append(buf, static_cast<size_t>(n));
        if (out->size() > max) rc = -EINVAL;
    }
    close(fd);
    return rc;
}

}  // namespace

std::string spoolDir(const std::string& logDir) { return logDir + "/spool"; }

int spoolRecord(const std::string& logDir, const Record& record, std::string* name) {
    std::string data;
    int rc = encode(record, &data);
    if (rc != 0) return rc;
    const std::string dir = spoolDir(logDir);
    std::string tmp = dir + "/.tmp-XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return -errno;
    const bool written = writeAll(fd, data);
    int err = written ? 0 : (errno ? errno : EIO);
    if (close(fd) != 0 && !err) err = errno;
    *name = nextName(record.timeMs);
    if (!err && rename(tmp.c_str(), (dir + "/" + *name).c_str()) != 0) err = errno;
    if (err) unlink(tmp.c_str());
    return -err;
}

std::vector<std::string> listSpool(const std::string& logDir) {
    std::vector<std::string> names;
    DIR* d = opendir(spoolDir(logDir).c_str());
    if (!d) return names;
    while (const dirent* e = readdir(d)) {
        // Temporary files start with '.'; names of another form were not written here.
        if (e->d_name[0] != '.' && strlen(e->d_name) == kNameLength) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

int readSpooled(const std::string& logDir, const std::string& name, Record* record) {
    std::string data;
    int rc = readAll(spoolDir(logDir) + "/" + name, BUNDLE_WIRE_MAX, &data);
    return rc != 0 ? rc : decode(data, record);
}

}  // namespace watch::usagelog
