/*
 * Turns records into spool bytes and back, names spool files, and writes, lists and reads the
 * files under the spool directory. encodeRecord stores each field as a string in a bundle and
 * takes the bundle's wire encoding. spoolRecords puts a length prefix before each such encoding,
 * writes them all as one file under a temporary name, and commits that file under a fresh spool
 * id. listSpool and readSpoolFile find and decode those files and reject anything of another form.
 * newSpoolId keeps process-wide state behind a mutex, so ids taken by any thread of the process
 * keep increasing.
 */
#include "spool.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "bundle.h"
#include "bundle_handle.h"
#include "watch_file.h"

namespace watch::usagelog {

namespace {

// 13 + 1 + 10 + 1 + 10 = 35, the exact length newSpoolId's fixed-width format gives, so listSpool
// can use it to tell spool names from other entries.
constexpr size_t kNameLength = 13 + 1 + 10 + 1 + 10;  // "<ms>-<pid>-<sequence>"
// Larger files are no spool files (writers stay below kSpoolFileBytes).
constexpr size_t kMaxFileSize = 2 * kSpoolFileBytes;

// An absent value adds no key and still counts as success; decodeRecord reads the missing key back
// as nullopt.
bool addOptional(bundle* b, const char* key, const std::optional<std::string>& value) {
    return !value || bundle_add_str(b, key, value->c_str()) == BUNDLE_ERROR_NONE;
}

// Gives nullptr when the key is missing or holds something other than a string, so a bundle of
// unexpected shape fails decoding instead of being misread.
const char* stringOf(bundle* b, const char* key) {
    char* s = nullptr;
    return bundle_get_type(b, key) == BUNDLE_TYPE_STR && bundle_get_str(b, key, &s) == 0 ? s
                                                                                         : nullptr;
}

std::optional<std::string> optionalOf(bundle* b, const char* key) {
    const char* s = stringOf(b, key);
    return s ? std::optional<std::string>(s) : std::nullopt;
}

}  // namespace

// Microseconds are truncated: 5 s and 999999 µs give 5999 ms.
long long wallClockMs() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// lastMs never goes down and sequence always goes up, so a later call never yields a smaller id,
// even when the clock steps back. For example, timeMs 5 in process 42 on the first call gives
// "0000000000005-0000000042-0000000001". Fixed-width fields make string order equal numeric order.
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
    watch::UniqueBundle b(bundle_create());
    if (!b) return -ENOMEM;
    const std::string time = std::to_string(r.timeMs);
    // Any failed add is reported as -ENOMEM, whichever field it was.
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
    // Any encoding failure other than out-of-memory is reported as -EINVAL, the "too large" case
    // the header names.
    if (rc != BUNDLE_ERROR_NONE) return rc == BUNDLE_ERROR_OUT_OF_MEMORY ? -ENOMEM : -EINVAL;
    bytes->assign(reinterpret_cast<char*>(data), len);
    free(data);
    return 0;
}

// Three keys are optional and four are required; a missing required key or a time that is not a
// whole decimal number makes the bytes no record.
int decodeRecord(const std::string& bytes, Record* r) {
    watch::UniqueBundle b(
        bundle_decode_wire(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    if (!b) return -EINVAL;
    const char* id = stringOf(b.get(), "spool_id");
    const char* time = stringOf(b.get(), "time_ms");
    const char* uri = stringOf(b.get(), "uri");
    const char* feature = stringOf(b.get(), "feature");
    if (!id || !time || !uri || !feature) return -EINVAL;
    char* end = nullptr;
    errno = 0;
    r->timeMs = strtoll(time, &end, 10);
    // This rejects overflow (errno), trailing characters ("12x" leaves *end at 'x') and an empty
    // string (end == time).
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
        // The length goes out least-significant byte first: an encoding of 300 bytes gets the
        // prefix 2C 01 00 00.
        const unsigned char len[4] = {
            static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
            static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
        data.append(reinterpret_cast<const char*>(len), 4);
        data += e;
    }
    const std::string dir = spoolDir(logDir);
    std::string tmp;
    // The file is written completely under a temporary name first; the name is only taken after
    // that, and the commit makes the file appear under it.
    int rc = watch::writeTemp(dir, data, 0, &tmp);
    if (rc != 0) return rc;
    *name = newSpoolId(wallClockMs());
    return watch_file_commit(tmp.c_str(), (dir + "/" + *name).c_str(), 0);
}

std::vector<std::string> listSpool(const std::string& logDir) {
    std::vector<std::string> names;
    // A spool directory that does not exist yet is not an error: it simply means there is nothing
    // spooled.
    DIR* d = opendir(spoolDir(logDir).c_str());
    if (!d) return names;
    while (const dirent* e = readdir(d)) {
        // Temporary files start with '.'; names of another form were not written here.
        if (e->d_name[0] != '.' && strlen(e->d_name) == kNameLength) names.push_back(e->d_name);
    }
    closedir(d);
    // Sorting the fixed-width names puts them oldest first, the order the header promises.
    std::sort(names.begin(), names.end());
    return names;
}

int readSpoolFile(const std::string& logDir, const std::string& name,
                  std::vector<Record>* records) {
    std::string data;
    // The read is capped at twice the largest size a writer produces and does not follow symbolic
    // links.
    int rc =
        watch::readFile(spoolDir(logDir) + "/" + name, &data, kMaxFileSize, WATCH_FILE_NOFOLLOW);
    if (rc == -EISDIR || rc == -EFBIG) rc = -EINVAL;  // anything may be put in the spool
    std::vector<Record> read;
    for (size_t at = 0; rc == 0 && at < data.size();) {
        // A trailing fragment shorter than a length prefix means the file is truncated or foreign.
        if (data.size() - at < 4) return -EINVAL;
        const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
        // p[3] is widened before the shift, because shifting an int-promoted byte of 128 or more
        // left by 24 would go past int's range.
        const size_t n = p[0] | p[1] << 8 | p[2] << 16 | static_cast<size_t>(p[3]) << 24;
        at += 4;
        // Comparing against the bytes left, instead of computing at + n, cannot overflow, even for
        // a huge prefix.
        if (n > data.size() - at) return -EINVAL;
        Record r;
        rc = decodeRecord(data.substr(at, n), &r);
        read.push_back(std::move(r));
        at += n;
    }
    // Records only reach the caller when the whole file decoded, so a bad file contributes
    // nothing.
    if (rc == 0) records->insert(records->end(), read.begin(), read.end());
    return rc;
}

}  // namespace watch::usagelog
