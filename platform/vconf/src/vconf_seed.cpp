// Defaults for the well-known keys, taken from the host's locale environment the first time a
// device root is used.
#include <unicode/udatpg.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "dlog.h"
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
bool patternIs12Hour(const UChar* p, int32_t len) {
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

void seedOne(const char* key, const _keynode_t& value) {
    _keynode_t existing;
    if (readKey(key, &existing) != VCONF_ERROR_FILE_NO_ENT) return;  // present (even corrupt)
    if (writeKey(key, value, true) != VCONF_OK)
        dlog_print(DLOG_WARN, kLogTag, "cannot seed the default of \"%s\"", key);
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
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator* gen = udatpg_open(locale.c_str(), &status);
    int format = VCONFKEY_TIME_FORMAT_24;
    if (U_SUCCESS(status)) {
        // "j" is the locale's preferred hour field.
        UChar best[64];
        int32_t len = udatpg_getBestPattern(gen, u"j", 1, best, 64, &status);
        if (U_SUCCESS(status) && patternIs12Hour(best, len < 64 ? len : 64))
            format = VCONFKEY_TIME_FORMAT_12;
    }
    if (gen) udatpg_close(gen);
    return format;
}

void ensureSeeded() {
    std::lock_guard<std::mutex> lock(g_seedMutex);
    const unsigned generation = watch_root_generation();
    if (g_seeded && g_seededGeneration == generation) return;
    g_seeded = true;
    g_seededGeneration = generation;

    _keynode_t region;
    region.type = VCONF_TYPE_STRING;
    region.sval = hostRegionFormat();
    seedOne(VCONFKEY_REGIONFORMAT, region);
    // The 12/24-hour default follows the region format in effect, seeded or not.
    _keynode_t current;
    if (readKey(VCONFKEY_REGIONFORMAT, &current) == VCONF_OK && current.type == VCONF_TYPE_STRING)
        region.sval = current.sval;
    _keynode_t hours;
    hours.type = VCONF_TYPE_INT;
    hours.ival = timeFormatFor(region.sval);
    _keynode_t language;
    language.type = VCONF_TYPE_STRING;
    language.sval = hostLanguage();
    _keynode_t tts;
    tts.type = VCONF_TYPE_BOOL;
    tts.ival = 0;

    seedOne(VCONFKEY_REGIONFORMAT_TIME1224, hours);
    seedOne(VCONFKEY_LANGSET, language);
    seedOne(VCONFKEY_SETAPPL_ACCESSIBILITY_TTS, tts);
}

}  // namespace vconf_internal
