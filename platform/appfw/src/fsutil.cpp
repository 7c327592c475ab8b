#include "fsutil.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "watch_root.h"

namespace watch::appfw {

int readFile(const std::string& path, std::string* out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    std::string data;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = -errno;
            close(fd);
            return err;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    *out = std::move(data);
    return 0;
}

int writeTemp(const std::string& path, const std::string& content, std::string* tmpPath) {
    static unsigned counter;
    char suffix[64];
    snprintf(suffix, sizeof suffix, ".tmp.%ld.%u", static_cast<long>(getpid()), ++counter);
    std::string tmp = path + suffix;
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -errno;
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = -errno;
            close(fd);
            unlink(tmp.c_str());
            return err;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        int err = -errno;
        unlink(tmp.c_str());
        return err;
    }
    *tmpPath = tmp;
    return 0;
}

int writeFileAtomic(const std::string& path, const std::string& content) {
    std::string tmp;
    int rc = writeTemp(path, content, &tmp);
    if (rc != 0) return rc;
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        int err = -errno;
        unlink(tmp.c_str());
        return err;
    }
    return 0;
}

int makeDirs(const std::string& path) { return watch_root_mkdirs(path.c_str(), 0700); }

std::string rootPath(const std::string& relative) {
    char* p = watch_root_path(relative.c_str());
    std::string out = p ? p : "";
    free(p);
    return out;
}

std::string escapeValue(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool unescapeValue(const std::string& s, std::string* out) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            r += s[i];
            continue;
        }
        if (++i == s.size()) return false;
        switch (s[i]) {
            case '\\':
                r += '\\';
                break;
            case 'n':
                r += '\n';
                break;
            case 't':
                r += '\t';
                break;
            default:
                return false;
        }
    }
    *out = std::move(r);
    return true;
}

bool isValidId(const char* id) {
    if (!id || !*id || *id == '.') return false;
    size_t n = 0;
    for (const char* p = id; *p; ++p, ++n) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
        if (!ok || n >= 128) return false;
    }
    return true;
}

char* dupString(const std::string& s) {
    char* p = static_cast<char*>(malloc(s.size() + 1));
    if (!p) return nullptr;
    memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

}  // namespace watch::appfw
