// Preferences: one file per key under "<root>/preference/<app id>/", replaced atomically.
//
// File name: the key with every byte outside [A-Za-z0-9_-] written as "%XX" (".themeInfo" is
// "%2EthemeInfo"), so no key names "..", a hidden file or a temporary file (those contain '.').
// Content: the type name ("int", "double", "bool", "string"), a newline, then the value.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "app_preference.h"
#include "fsutil.h"
#include "watch_file.h"

namespace {

// Keys are limited by their raw byte length; fileName can make the stored name up to three times
// longer, because each byte outside the plain set takes three characters.
constexpr size_t kMaxKey = 255;

// A key is accepted only if it is non-null, non-empty and at most kMaxKey bytes long; an empty key
// would otherwise map to an empty file name, which is the directory itself.
bool validKey(const char* key) { return key && *key && strlen(key) <= kMaxKey; }

// Each byte becomes either itself or '%' followed by two uppercase hex digits. For example, "a.b"
// gives "a%2Eb": '.' is 0x2E, so c >> 4 picks '2' and c & 15 picks 'E'. Distinct keys always give
// distinct names.
std::string fileName(const char* key) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p) {
        unsigned char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The directory of the calling application's preferences; "" without a context.
std::string prefDir() {
    // The application id comes from the environment, and isValidId must accept it before it
    // becomes a path component. An unset or rejected id leads to PREFERENCE_ERROR_INVALID_CONTEXT
    // in every caller.
    const char* id = getenv("WATCH_APP_ID");
    if (!watch::appfw::isValidId(id)) return "";
    return watch::appfw::rootPath(std::string("preference/") + id);
}

// Creates the directory on demand, then writes the type line and the value through
// writeFileAtomic. A reader sees either the old content or the new content, never a half-written
// file.
int store(const char* key, const char* type, const std::string& value) {
    if (!validKey(key)) return PREFERENCE_ERROR_INVALID_PARAMETER;
    std::string dir = prefDir();
    if (dir.empty()) return PREFERENCE_ERROR_INVALID_CONTEXT;
    if (watch::appfw::makeDirs(dir) != 0) return PREFERENCE_ERROR_IO_ERROR;
    // Only the first newline separates the type from the value, so a string value that contains
    // newlines still round-trips through load.
    std::string content = std::string(type) + "\n" + value;
    return watch::writeFileAtomic(dir + "/" + fileName(key), content) == 0
               ? PREFERENCE_ERROR_NONE
               : PREFERENCE_ERROR_IO_ERROR;
}

// A missing file is reported as PREFERENCE_ERROR_NO_KEY. A file without a newline is treated as
// damaged (IO_ERROR). A stored type that differs from the requested one gives TYPE_MISMATCH, so a
// key set as "int" cannot be read with preference_get_double.
int load(const char* key, const char* type, std::string* value) {
    if (!validKey(key)) return PREFERENCE_ERROR_INVALID_PARAMETER;
    std::string dir = prefDir();
    if (dir.empty()) return PREFERENCE_ERROR_INVALID_CONTEXT;
    std::string content;
    int rc = watch::readFile(dir + "/" + fileName(key), &content);
    if (rc == -ENOENT) return PREFERENCE_ERROR_NO_KEY;
    if (rc != 0) return PREFERENCE_ERROR_IO_ERROR;
    size_t nl = content.find('\n');
    if (nl == std::string::npos) return PREFERENCE_ERROR_IO_ERROR;
    // compare returns 0 only when the first line has exactly the length and bytes of type, so
    // "int" does not match a stored "integer".
    if (content.compare(0, nl, type) != 0) return PREFERENCE_ERROR_TYPE_MISMATCH;
    *value = content.substr(nl + 1);
    return PREFERENCE_ERROR_NONE;
}

}  // namespace

extern "C" {

int preference_set_int(const char* key, int value) {
    return store(key, "int", std::to_string(value));
}

int preference_get_int(const char* key, int* value) {
    if (!value) return PREFERENCE_ERROR_INVALID_PARAMETER;
    std::string s;
    int rc = load(key, "int", &s);
    if (rc != 0) return rc;
    char* end = nullptr;
    // strtol signals overflow only through errno, so errno is cleared first to avoid acting on a
    // stale value.
    errno = 0;
    long v = strtol(s.c_str(), &end, 10);
    // The end checks reject empty text and trailing characters such as "12x". The range check
    // rejects values that fit a 64-bit long but not a 32-bit int.
    if (errno || end == s.c_str() || *end || v < INT32_MIN || v > INT32_MAX)
        return PREFERENCE_ERROR_IO_ERROR;
    *value = static_cast<int>(v);
    return PREFERENCE_ERROR_NONE;
}

int preference_set_double(const char* key, double value) {
    char buf[64];
    // "%.17g" writes enough significant digits for strtod to read back the same double.
    snprintf(buf, sizeof buf, "%.17g", value);
    return store(key, "double", buf);
}

int preference_get_double(const char* key, double* value) {
    if (!value) return PREFERENCE_ERROR_INVALID_PARAMETER;
    std::string s;
    int rc = load(key, "double", &s);
    if (rc != 0) return rc;
    char* end = nullptr;
    double v = strtod(s.c_str(), &end);
    if (end == s.c_str() || *end) return PREFERENCE_ERROR_IO_ERROR;
    *value = v;
    return PREFERENCE_ERROR_NONE;
}

int preference_set_boolean(const char* key, bool value) {
    return store(key, "bool", value ? "true" : "false");
}

int preference_get_boolean(const char* key, bool* value) {
    if (!value) return PREFERENCE_ERROR_INVALID_PARAMETER;
    std::string s;
    int rc = load(key, "bool", &s);
    if (rc != 0) return rc;
    // Only the exact strings written by preference_set_boolean are accepted; "1" or "TRUE" count
    // as damaged content.
    if (s != "true" && s != "false") return PREFERENCE_ERROR_IO_ERROR;
    *value = s == "true";
    return PREFERENCE_ERROR_NONE;
}

int preference_set_string(const char* key, const char* value) {
    if (!value) return PREFERENCE_ERROR_INVALID_PARAMETER;
    return store(key, "string", value);
}

int preference_get_string(const char* key, char** value) {
    if (!value) return PREFERENCE_ERROR_INVALID_PARAMETER;
    std::string s;
    int rc = load(key, "string", &s);
    if (rc != 0) return rc;
    // The caller receives a newly allocated copy of the value.
    char* p = watch::appfw::dupString(s);
    if (!p) return PREFERENCE_ERROR_OUT_OF_MEMORY;
    *value = p;
    return PREFERENCE_ERROR_NONE;
}

int preference_remove(const char* key) {
    if (!validKey(key)) return PREFERENCE_ERROR_INVALID_PARAMETER;
    std::string dir = prefDir();
    if (dir.empty()) return PREFERENCE_ERROR_INVALID_CONTEXT;
    if (unlink((dir + "/" + fileName(key)).c_str()) == 0) return PREFERENCE_ERROR_NONE;
    return errno == ENOENT ? PREFERENCE_ERROR_NO_KEY : PREFERENCE_ERROR_IO_ERROR;
}

int preference_is_existing(const char* key, bool* existing) {
    if (!validKey(key) || !existing) return PREFERENCE_ERROR_INVALID_PARAMETER;
    std::string dir = prefDir();
    if (dir.empty()) return PREFERENCE_ERROR_INVALID_CONTEXT;
    // Only ENOENT means "absent". Any other access failure returns IO_ERROR and leaves *existing
    // untouched.
    if (access((dir + "/" + fileName(key)).c_str(), F_OK) == 0) {
        *existing = true;
    } else if (errno == ENOENT) {
        *existing = false;
    } else {
        return PREFERENCE_ERROR_IO_ERROR;
    }
    return PREFERENCE_ERROR_NONE;
}

int preference_remove_all(void) {
    std::string dir = prefDir();
    if (dir.empty()) return PREFERENCE_ERROR_INVALID_CONTEXT;
    DIR* d = opendir(dir.c_str());
    // A directory that was never created means there is nothing to remove, which counts as
    // success.
    if (!d) return errno == ENOENT ? PREFERENCE_ERROR_NONE : PREFERENCE_ERROR_IO_ERROR;
    int rc = PREFERENCE_ERROR_NONE;
    while (struct dirent* de = readdir(d)) {
        std::string name = de->d_name;
        // Encoded key names never contain '.', so skipping such names leaves ".", ".." and
        // temporary files from writeFileAtomic alone.
        if (name == "." || name == ".." || name.find('.') != std::string::npos) continue;
        // A failed unlink does not stop the loop. The remaining keys are still removed, and the
        // error is reported at the end.
        if (unlink((dir + "/" + name).c_str()) != 0) rc = PREFERENCE_ERROR_IO_ERROR;
    }
    closedir(d);
    return rc;
}

}  // extern "C"
