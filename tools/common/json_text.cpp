/*
 * Writes JSON string literals for the command-line tools. appendJsonString first has GLib repair
 * the bytes into valid UTF-8. It then copies them between quotes and escapes quotes, backslashes
 * and control bytes. jsonString wraps it for C strings and turns NULL into the null literal.
 */
#include "json_text.h"

#include <glib.h>
#include <stdio.h>
#include <string.h>

namespace tooltext {

void appendJsonString(std::string& out, const char* data, size_t len) {
    gchar* valid = g_utf8_make_valid(data, static_cast<gssize>(len));
    out += '"';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(valid); *p; ++p) {
        switch (*p) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (*p < 0x20 || *p == 0x7f) {
                    char esc[8];
                    snprintf(esc, sizeof esc, "\\u%04x", *p);
                    out += esc;
                } else {
                    out += static_cast<char>(*p);
                }
        }
    }
    out += '"';
    g_free(valid);
}

std::string jsonString(const char* s) {
    if (!s) return "null";
    std::string out;
    appendJsonString(out, s, strlen(s));
    return out;
}

}  // namespace tooltext
