#include "spool.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "bundle.h"

namespace watch::usagelog {

namespace {

constexpr size_t kNameLength = 13 + 1 + 10 + 1 + 10;  // "<ms>-<pid>-<sequence>"
// Larger files are no spool files (writers stay below kSpoolFileBytes).
constexpr size_t kMaxFileSize = 2 * kSpoolFileBytes;

using BundlePtr = std::unique_ptr<bundle, decltype(&bundle_free)>;

bool addOptional(bundle* b, const char* key, const std::optional<std::string>& value) {
    return !value || bundle_add_str(b, key, value->c_str()) == BUNDLE_ERROR_NONE;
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

long long wallClockMs() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

std::string newSpoolId(long long timeMs) {
    static std::mutex mutex;
    static long long lastMs = 0;
    static unsigned sequence = 0;
    std::lock_guard<std::mutex> lock(mutex);
    lastMs = std::max(lastMs, timeMs);
    char id[64];
    snprintf(id, sizeof id, "%013lld-%010d-%010u", lastMs, static_cast<int>(getpid()), ++sequence);
    return id;
}

int encodeRecord(const Record& r, std::string* bytes) {
    BundlePtr b(bundle_create(), bundle_free);
    if (!b) return -ENOMEM;
    const std::string time = std::to_string(r.timeMs);
    if (bundle_add_str(b.get(), "spool_id", r.spoolId.c_str()) != BUNDLE_ERROR_NONE ||
        bundle_add_str(b.get(), "time_ms", time.c_str()) != BUNDLE_ERROR_NONE ||
        bundle_add_str(b.get(), "uri", r.uri.c_str()) != BUNDLE_ERROR_NONE ||
        bundle_add_str(b.get(), "feature", r.feature.c_str()) != BUNDLE_ERROR_NONE ||
        !addOptional(b.get(), "app_id", r.appId) || !addOptional(b.get(), "extra", r.extra) ||
        !addOptional(b.get(), "value", r.value))
        return -ENOMEM;
    unsigned char* data = nullptr;
    size_t len = 0;
    int rc = bundle_encode_wire(b.get(), &data, &len);
    if (rc != BUNDLE_ERROR_NONE) return rc == BUNDLE_ERROR_OUT_OF_MEMORY ? -ENOMEM : -EINVAL;
    bytes->assign(reinterpret_cast<char*>(data), len);
    free(data);
    return 0;
}

int decodeRecord(const std::string& bytes, Record* r) {
    BundlePtr b(
        bundle_decode_wire(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
        bundle_free);
    if (!b) return -EINVAL;
    const char* id = stringOf(b.get(), "spool_id");
    const char* time = stringOf(b.get(), "time_ms");
    const char* uri = stringOf(b.get(), "uri");
    const char* feature = stringOf(b.get(), "feature");
    if (!id || !time || !uri || !feature) return -EINVAL;
    char* end = nullptr;
    errno = 0;
    r->timeMs = strtoll(time, &end, 10);
    if (errno || *end || end == time) return -EINVAL;
    r->spoolId = id;
    r->uri = uri;
    r->feature = feature;
    r->appId = optionalOf(b.get(), "app_id");
    r->extra = optionalOf(b.get(), "extra");
    r->value = optionalOf(b.get(), "value");
    return 0;
}

std::string spoolDir(const std::string& logDir) { return logDir + "/spool"; }

// A spool file is its records one after the other, each a u32 little-endian byte count and the
// encoded record.
int spoolRecords(const std::string& logDir, const std::vector<std::string>& encoded,
                 std::string* name) {
    std::string data;
    for (const auto& e : encoded) {
        const uint32_t n = static_cast<uint32_t>(e.size());
        const unsigned char len[4] = {
            static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
            static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
        data.append(reinterpret_cast<const char*>(len), 4);
        data += e;
    }
    const std::string dir = spoolDir(logDir);
    std::string tmp = dir + "/.tmp-XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return -errno;
    FILE* f = fdopen(fd, "w");
    if (!f) {
        const int err = errno;
        close(fd);
        unlink(tmp.c_str());
        return -err;
    }
    errno = 0;
    int err = fwrite(data.data(), 1, data.size(), f) == data.size() ? 0 : (errno ? errno : EIO);
    if (fclose(f) != 0 && !err) err = errno;
    *name = newSpoolId(wallClockMs());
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

int readSpoolFile(const std::string& logDir, const std::string& name,
                  std::vector<Record>* records) {
    std::string data;
    int rc = readAll(spoolDir(logDir) + "/" + name, kMaxFileSize, &data);
    std::vector<Record> read;
    for (size_t at = 0; rc == 0 && at < data.size();) {
        if (data.size() - at < 4) return -EINVAL;
        const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
        const size_t n = p[0] | p[1] << 8 | p[2] << 16 | static_cast<size_t>(p[3]) << 24;
        at += 4;
        if (n > data.size() - at) return -EINVAL;
        Record r;
        rc = decodeRecord(data.substr(at, n), &r);
        read.push_back(std::move(r));
        at += n;
    }
    if (rc == 0) records->insert(records->end(), read.begin(), read.end());
    return rc;
}

}  // namespace watch::usagelog
