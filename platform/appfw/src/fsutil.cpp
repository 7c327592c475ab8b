/*
 * Helpers shared by the framework sources: creating directories and resolving paths under the
 * device root, a reversible backslash escaping of values, checking application and package ids,
 * and making malloc'd copies of strings.
 */
#include "fsutil.h"

#include <stdlib.h>
#include <string.h>

#include "watch_root.h"

namespace watch::appfw {

int makeDirs(const std::string& path) { return watch_root_mkdirs(path.c_str(), 0700); }

std::string rootPath(const std::string& relative) {
    // A NULL from watch_root_path becomes "", and its malloc'd result is freed here.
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
        // A lone backslash at the end makes the whole input invalid.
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
            // Any escape other than backslash, n or t is rejected; out is written only on success.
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
        // n is the index of c, so the check fails on the 129th byte and exactly 128 bytes pass.
        if (!ok || n >= 128) return false;
    }
    return true;
}

char* dupString(const std::string& s) {
    char* p = static_cast<char*>(malloc(s.size() + 1));
    if (!p) return nullptr;
    // Copies s.size() + 1 bytes so the terminator comes along.
    memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

}  // namespace watch::appfw
