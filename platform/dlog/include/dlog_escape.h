// Text that came from another process, made safe for a log line: it can neither end the line
// nor steer a terminal. Control characters (C0, DEL and C1) become "\xNN" (C1: "\u00NN"),
// bytes that are not UTF-8 become "\xNN", a backslash doubles; everything else is kept.
#pragma once

#include <stdio.h>

#include <string>
#include <string_view>

namespace watch {

inline std::string dlogEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char buf[8];
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f) {
                snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                if (c == '\\') out += '\\';
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A UTF-8 sequence: lead byte, then 1 to 3 continuation bytes.
        size_t len = c >= 0xc2 && c <= 0xdf   ? 2
                     : c >= 0xe0 && c <= 0xef ? 3
                     : c >= 0xf0 && c <= 0xf4 ? 4
                                              : 0;
        bool whole = len > 0 && i + len <= text.size();
        for (size_t k = 1; whole && k < len; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        if (!whole) {
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
            ++i;
            continue;
        }
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (c == 0xc2 && second < 0xa0) {
            snprintf(buf, sizeof buf, "\\u%04x", second);
            out += buf;
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

}  // namespace watch
