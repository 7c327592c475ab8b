// Defaults for the well-known keys, taken from the host's locale environment the first time a
// device root is used.
#include <unicode/uloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "dlog.h"
#include "utils_i18n.h"
#include "vconf.h"
#include "vconf_internal.h"
#include "watch_root.h"

namespace vconf_internal {

namespace {

constexpr const char* kFallbackLocale = "en_US.UTF-8";

const char* firstSet(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v && *v) return v;
    }
    return nullptr;
}

// "de_DE.utf8", "de_DE@euro", "de", "en-GB" -> "de_DE.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8",
// "en_GB.UTF-8"; "C", "POSIX", "C.UTF-8", nothing or garbage -> "en_US.UTF-8".
std::string normalise(const char* name) {
    if (!name) return kFallbackLocale;
    std::string id(name, std::strcspn(name, ".@"));
    if (id.empty() || id == "C" || id == "POSIX") return kFallbackLocale;
    for (char& c : id) {
        if (c == '-') c = '_';
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return kFallbackLocale;
    }
    char lang[16] = {};
    char country[8] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(id.c_str(), lang, sizeof lang, &status);
    uloc_getCountry(id.c_str(), country, sizeof country, &status);
    if (U_SUCCESS(status) && lang[0] && !country[0]) {
        // A bare language takes its most likely region: "de" -> "de_DE".
        char full[64] = {};
        uloc_addLikelySubtags(id.c_str(), full, sizeof full, &status);
        uloc_getCountry(full, country, sizeof country, &status);
    }
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || !lang[0])
        return kFallbackLocale;
    std::string out = lang;
    if (country[0]) out += std::string("_") + country;
    return out + ".UTF-8";
}

// Whether a date pattern shows a 12-hour clock (h or K outside quoted text).
bool patternIs12Hour(const i18n_uchar* p, int32_t len) {
    bool quoted = false;
    for (int32_t i = 0; i < len; ++i) {
        if (p[i] == u'\'')
            quoted = !quoted;
        else if (!quoted && (p[i] == u'h' || p[i] == u'K'))
            return true;
    }
    return false;
}

std::mutex g_seedMutex;
bool g_seeded = false;
unsigned g_seededGeneration = 0;

// Writes the default that makeDefault() gives when the key is missing; a key that is present
// (even corrupt) is left alone and its default never worked out.
template <typename MakeDefault>
void seedOne(const char* key, MakeDefault makeDefault) {
    _keynode_t existing;
    if (readKey(key, &existing) != VCONF_ERROR_FILE_NO_ENT) return;
    if (writeKey(key, makeDefault(), true) != VCONF_OK)
        dlog_print(DLOG_WARN, kLogTag, "cannot seed the default of \"%s\"", key);
}

_keynode_t stringNode(const std::string& value) {
    _keynode_t node;
    node.type = VCONF_TYPE_STRING;
    node.sval = value;
    return node;
}

}  // namespace

std::string hostRegionFormat() { return normalise(firstSet({"LC_ALL", "LC_TIME", "LANG"})); }

std::string hostLanguage() {
    const char* language = std::getenv("LANGUAGE");
    if (language && *language) {
        // LANGUAGE is a priority list "de:en"; the first entry decides.
        std::string first(language, std::strcspn(language, ":"));
        if (!first.empty()) return normalise(first.c_str());
    }
    return normalise(firstSet({"LC_ALL", "LC_MESSAGES", "LANG"}));
}

int timeFormatFor(const std::string& localeWithSuffix) {
    const std::string locale = localeWithSuffix.substr(0, localeWithSuffix.find('.'));
    // The i18n wrapper refuses a locale name that ICU cannot take (a region format such as
    // "German (Germany)"); such a region format gets the 24-hour default.
    i18n_udatepg_h gen = nullptr;
    if (i18n_udatepg_create(locale.c_str(), &gen) != I18N_ERROR_NONE)
        return VCONFKEY_TIME_FORMAT_24;
    // "j" is the locale's preferred hour field.
    const i18n_uchar skeleton[] = {'j', 0};
    i18n_uchar best[64];
    int32_t len = 0;
    int format = VCONFKEY_TIME_FORMAT_24;
    if (i18n_udatepg_get_best_pattern(gen, skeleton, 1, best, 64, &len) == I18N_ERROR_NONE &&
        patternIs12Hour(best, len))
        format = VCONFKEY_TIME_FORMAT_12;
    i18n_udatepg_destroy(gen);
    return format;
}

void ensureSeeded() {
    std::lock_guard<std::mutex> lock(g_seedMutex);
    const unsigned generation = watch_root_generation();
    if (g_seeded && g_seededGeneration == generation) return;
    g_seeded = true;
    g_seededGeneration = generation;

    // Each default is worked out only for a key that is missing.
    seedOne(VCONFKEY_REGIONFORMAT, [] { return stringNode(hostRegionFormat()); });
    seedOne(VCONFKEY_REGIONFORMAT_TIME1224, [] {
        // The 12/24-hour default follows the region format in effect, seeded or not.
        _keynode_t region;
        const bool readable =
            readKey(VCONFKEY_REGIONFORMAT, &region) == VCONF_OK && region.type == VCONF_TYPE_STRING;
        _keynode_t hours;
        hours.type = VCONF_TYPE_INT;
        hours.ival = timeFormatFor(readable ? region.sval : hostRegionFormat());
        return hours;
    });
    seedOne(VCONFKEY_LANGSET, [] { return stringNode(hostLanguage()); });
    seedOne(VCONFKEY_SETAPPL_ACCESSIBILITY_TTS, [] {
        _keynode_t tts;
        tts.type = VCONF_TYPE_BOOL;
        tts.ival = 0;
        return tts;
    });
}

}  // namespace vconf_internal
