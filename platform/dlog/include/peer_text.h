// Text that came from another process: whether it is UTF-8, and how it goes into a log line
// safely, so that it can neither end the line nor steer a terminal.
#pragma once

#include <stdio.h>

#include <string>
#include <string_view>

namespace watch {

// The length of the well-formed UTF-8 sequence at text[i] (1 to 4), or 0 when there is none:
// overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
inline size_t utf8SequenceAt(std::string_view text, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char c = at(0);
    if (c < 0x80) return 1;
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // bounds of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
        len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        len = 3;
        if (c == 0xe0) lo = 0xa0;
        if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4;
        if (c == 0xf0) lo = 0x90;
        if (c == 0xf4) hi = 0x8f;
    }
    if (len == 0 || i + len > text.size() || at(1) < lo || at(1) > hi) return 0;
    for (size_t k = 2; k < len; ++k)
        if ((at(k) & 0xc0) != 0x80) return 0;
    return len;
}

inline bool isUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t len = utf8SequenceAt(text, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Control characters (C0, DEL and C1) become "\xNN" (C1: "\u00NN"), bytes that are not UTF-8
// "\xNN", and a backslash doubles; everything else is kept.
inline std::string dlogEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char buf[8];
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t len = utf8SequenceAt(text, i);
        if (len == 1 && c >= 0x20 && c != 0x7f) {
            if (c == '\\') out += '\\';
            out += static_cast<char>(c);
        } else if (len == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
            out += buf;
        } else if (len > 1) {
            out.append(text.substr(i, len));
        } else {
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
        i += len > 0 ? len : 1;
    }
    return out;
}

}  // namespace watch
