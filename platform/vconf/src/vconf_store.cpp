// Key files: one file per key under "<device root>/vconf/", written through a temporary file and a
// rename so readers only ever see whole values; and the get/set entry points.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "dlog.h"
#include "vconf.h"
#include "vconf_internal.h"
#include "watch_file.h"
#include "watch_root.h"

namespace vconf_internal {

namespace {

thread_local int t_lastError = VCONF_OK;

constexpr size_t kMaxFileSize = kMaxStringValue + 16;

// Parses "<n>" or "<n>\n" as a decimal int.
bool parseInt(const std::string& body, int* out) {
    std::string s = body;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (s.empty() || s.size() > 12) return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return false;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v < INT_MIN || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

// Content is "<tag>\n<body>"; the tag says the type.
bool parse(const std::string& content, _keynode_t* node) {
    if (content.size() < 2 || content[1] != '\n') return false;
    const std::string body = content.substr(2);
    switch (content[0]) {
        case 's':
            if (body.find('\0') != std::string::npos) return false;
            node->type = VCONF_TYPE_STRING;
            node->sval = body;
            return true;
        case 'i':
            node->type = VCONF_TYPE_INT;
            return parseInt(body, &node->ival);
        case 'b':
            if (body != "0" && body != "1" && body != "0\n" && body != "1\n") return false;
            node->type = VCONF_TYPE_BOOL;
            node->ival = body[0] == '1';
            return true;
        default:
            return false;
    }
}

std::string serialise(const _keynode_t& v) {
    switch (v.type) {
        case VCONF_TYPE_STRING:
            return "s\n" + v.sval;
        case VCONF_TYPE_INT:
            return "i\n" + std::to_string(v.ival);
        default:
            return std::string("b\n") + (v.ival ? "1" : "0");
    }
}

}  // namespace

int result(int code) {
    t_lastError = code;
    return code == VCONF_OK ? VCONF_OK : VCONF_ERROR;
}

int lastError() { return t_lastError; }

int validateKey(const char* key) {
    if (!key) return VCONF_ERROR_WRONG_PREFIX;
    const size_t len = std::strlen(key);
    if (len == 0 || len > kMaxKeyLength) return VCONF_ERROR_WRONG_PREFIX;
    bool segmentStart = true;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        if (c < 0x20 || c == 0x7f) return VCONF_ERROR_WRONG_PREFIX;
        if (c == '/') {
            if (segmentStart) return VCONF_ERROR_WRONG_PREFIX;  // leading '/' or "//"
            segmentStart = true;
            continue;
        }
        if (segmentStart && c == '.') return VCONF_ERROR_WRONG_PREFIX;
        segmentStart = false;
    }
    return segmentStart ? VCONF_ERROR_WRONG_PREFIX : VCONF_OK;  // trailing '/'
}

std::string keyPath(const std::string& key) {
    char* p = watch_root_path(("vconf/" + key).c_str());
    if (!p) throw std::bad_alloc();
    std::string s(p);
    std::free(p);
    return s;
}

std::string keyDir(const std::string& key) {
    std::string path = keyPath(key);
    return path.substr(0, path.rfind('/'));
}

int readKey(const std::string& key, _keynode_t* node) {
    std::string content;
    const int rc = watch::readFile(keyPath(key), &content, kMaxFileSize);
    // A directory of keys, or anything else that is not a file, is not a key.
    if (rc == -ENOENT || rc == -ENOTDIR || rc == -EISDIR || rc == -EINVAL)
        return VCONF_ERROR_FILE_NO_ENT;
    if (rc == -ENOMEM) throw std::bad_alloc();
    node->name = key;
    if (rc == -EFBIG || (rc == 0 && !parse(content, node))) {
        dlog_print(
            DLOG_ERROR, kLogTag, "key file of \"%s\" is corrupt (%s)", key.c_str(),
            rc == -EFBIG ? "too large" : (std::to_string(content.size()) + " bytes").c_str());
        return VCONF_ERROR_FILE_CORRUPT;
    }
    return rc == 0 ? VCONF_OK : VCONF_ERROR_FILE_PERM;
}

int writeKey(const std::string& key, const _keynode_t& value, bool noReplace) {
    const std::string path = keyPath(key);
    const std::string dir = path.substr(0, path.rfind('/'));
    if (watch_root_mkdirs(dir.c_str(), 0700) != 0) {
        dlog_print(DLOG_ERROR, kLogTag, "cannot create the directory of \"%s\"", key.c_str());
        return VCONF_ERROR_FILE_WRITE;
    }
    const int rc =
        watch::writeFileAtomic(path, serialise(value), noReplace ? WATCH_FILE_NOREPLACE : 0);
    if (rc == -EEXIST && noReplace) return VCONF_OK;
    if (rc != 0) {
        dlog_print(DLOG_ERROR, kLogTag, "cannot write \"%s\": %s", key.c_str(), std::strerror(-rc));
        return VCONF_ERROR_FILE_WRITE;
    }
    return VCONF_OK;
}

}  // namespace vconf_internal

using namespace vconf_internal;

namespace {

// Reads a key expecting a type; the error code on failure.
int getTyped(const char* key, int type, _keynode_t* node) {
    int r = validateKey(key);
    if (r != VCONF_OK) return r;
    try {
        ensureSeeded();
        r = readKey(key, node);
    } catch (const std::bad_alloc&) {
        return VCONF_ERROR_NO_MEM;
    }
    if (r != VCONF_OK) return r;
    return node->type == type ? VCONF_OK : VCONF_ERROR_WRONG_TYPE;
}

int setTyped(const char* key, int type, int ival, const char* sval) {
    int r = validateKey(key);
    if (r != VCONF_OK) return r;
    try {
        ensureSeeded();
        _keynode_t node;
        node.name = key;
        node.type = type;
        node.ival = ival;
        if (sval) node.sval = sval;
        return writeKey(key, node, false);
    } catch (const std::bad_alloc&) {
        return VCONF_ERROR_NO_MEM;
    }
}

}  // namespace

extern "C" {

char* vconf_get_str(const char* key) {
    _keynode_t node;
    int r = getTyped(key, VCONF_TYPE_STRING, &node);
    if (r != VCONF_OK) {
        result(r);
        return nullptr;
    }
    char* copy = strdup(node.sval.c_str());
    result(copy ? VCONF_OK : VCONF_ERROR_NO_MEM);
    return copy;
}

int vconf_get_int(const char* key, int* value) {
    if (!value) return result(VCONF_ERROR_WRONG_VALUE);
    _keynode_t node;
    int r = getTyped(key, VCONF_TYPE_INT, &node);
    if (r == VCONF_OK) *value = node.ival;
    return result(r);
}

int vconf_get_bool(const char* key, int* value) {
    if (!value) return result(VCONF_ERROR_WRONG_VALUE);
    _keynode_t node;
    int r = getTyped(key, VCONF_TYPE_BOOL, &node);
    if (r == VCONF_OK) *value = node.ival;
    return result(r);
}

int vconf_set_str(const char* key, const char* value) {
    if (!value || std::strlen(value) > kMaxStringValue) return result(VCONF_ERROR_WRONG_VALUE);
    return result(setTyped(key, VCONF_TYPE_STRING, 0, value));
}

int vconf_set_int(const char* key, int value) {
    return result(setTyped(key, VCONF_TYPE_INT, value, nullptr));
}

int vconf_set_bool(const char* key, int value) {
    return result(setTyped(key, VCONF_TYPE_BOOL, value ? 1 : 0, nullptr));
}

int vconf_unset(const char* key) {
    int r = validateKey(key);
    if (r != VCONF_OK) return result(r);
    try {
        ensureSeeded();
        const std::string path = keyPath(key);
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return result(VCONF_ERROR_FILE_NO_ENT);
        if (unlink(path.c_str()) != 0) return result(VCONF_ERROR_FILE_PERM);
        return result(VCONF_OK);
    } catch (const std::bad_alloc&) {
        return result(VCONF_ERROR_NO_MEM);
    }
}

int vconf_last_error(void) { return lastError(); }

const char* vconf_keynode_get_name(keynode_t* node) { return node ? node->name.c_str() : nullptr; }

int vconf_keynode_get_type(keynode_t* node) { return node ? node->type : VCONF_TYPE_NONE; }

int vconf_keynode_get_int(keynode_t* node) {
    return node && node->type == VCONF_TYPE_INT ? node->ival : 0;
}

int vconf_keynode_get_bool(keynode_t* node) {
    return node && node->type == VCONF_TYPE_BOOL ? node->ival : 0;
}

char* vconf_keynode_get_str(keynode_t* node) {
    return node && node->type == VCONF_TYPE_STRING ? node->sval.data() : nullptr;
}

}  // extern "C"
