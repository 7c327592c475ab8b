/*
 * Checks a locale name's shape before it reaches ICU. The name is split from the right: first the
 * keywords after the first '@', then the codeset after a '.', then the language and its subtags.
 * matches applies a length range and a character test to each piece. The empty root name is
 * accepted, and anything longer than ICU's full-name buffer is refused.
 */
#include "locale_name.h"

#include <unicode/uloc.h>

#include <cstring>

namespace watch::i18n {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }

// Whether s[0, n) consists of min..max characters that all satisfy pred.
template <typename Pred>
bool matches(const char* s, size_t n, size_t min, size_t max, Pred pred) {
    if (n < min || n > max) return false;
    for (size_t i = 0; i < n; ++i)
        if (!pred(s[i])) return false;
    return true;
}

// Subtags after the language: an optional script (4 letters), an optional region (2 letters or 3
// digits), then variants (4 to 8 letters or digits), separated by '_' or '-'.
bool validSubtags(const char* s, size_t n) {
    // Order of subtags: a script is accepted only first, and a region only before any variant. For
    // "_Latn_RS", Latn is read as the script and RS as the region. For "_DE_Latn", DE is read as
    // the region and Latn as a variant.
    enum { kScript, kRegion, kVariant } next = kScript;
    size_t i = 0;
    while (i < n) {
        // Each subtag must start with a separator, so a trailing "_" leaves an empty tag that
        // fails every test.
        if (s[i] != '_' && s[i] != '-') return false;
        const size_t start = ++i;
        while (i < n && s[i] != '_' && s[i] != '-') ++i;
        const char* tag = s + start;
        const size_t len = i - start;
        if (next == kScript && matches(tag, len, 4, 4, isAlpha)) {
            next = kRegion;
        } else if (next != kVariant &&
                   (matches(tag, len, 2, 2, isAlpha) || matches(tag, len, 3, 3, isDigit))) {
            next = kVariant;
        } else if (matches(tag, len, 4, 8, isAlnum)) {
            next = kVariant;
        } else {
            return false;
        }
    }
    return true;
}

// "key=value" pairs separated by ';': keys of 1 to 24 letters or digits, values of letters,
// digits and "_-/+".
bool validKeywords(const char* s, size_t n) {
    size_t i = 0;
    // A do loop runs at least once, so an '@' with nothing after it fails on its empty key.
    do {
        const size_t keyStart = i;
        while (i < n && s[i] != '=') ++i;
        if (i == n || !matches(s + keyStart, i - keyStart, 1, 24, isAlnum)) return false;
        const size_t valueStart = ++i;
        while (i < n && s[i] != ';') ++i;
        // Values need at least one character; n is only an upper bound.
        if (!matches(s + valueStart, i - valueStart, 1, n, [](char c) {
                return isAlnum(c) || c == '_' || c == '-' || c == '/' || c == '+';
            }))
            return false;
    } while (i++ < n);
    return true;
}

}  // namespace

bool validLocaleName(const char* name) {
    const size_t n = std::strlen(name);
    if (n == 0) return true;
    // ULOC_FULLNAME_CAPACITY counts the terminator, hence the minus one.
    if (n > ULOC_FULLNAME_CAPACITY - 1) return false;
    const char* at = std::strchr(name, '@');
    const size_t beforeAt = at ? static_cast<size_t>(at - name) : n;
    if (at && !validKeywords(at + 1, n - beforeAt - 1)) return false;
    // '.' is searched for only before the '@', so dots inside keyword values don't count.
    const char* dot = static_cast<const char*>(std::memchr(name, '.', beforeAt));
    const size_t id = dot ? static_cast<size_t>(dot - name) : beforeAt;
    // The codeset takes 1 to 16 letters, digits or '-': in "en_US.UTF-8" the codeset is "UTF-8", 5
    // characters.
    if (dot &&
        !matches(dot + 1, beforeAt - id - 1, 1, 16, [](char c) { return isAlnum(c) || c == '-'; }))
        return false;
    size_t lang = 0;
    while (lang < id && name[lang] != '_' && name[lang] != '-') ++lang;
    // For "de_DE", lang is 2 and "de" is accepted; "_DE" is then checked as a region.
    return matches(name, lang, 2, 8, isAlpha) && validSubtags(name + lang, id - lang);
}

}  // namespace watch::i18n
