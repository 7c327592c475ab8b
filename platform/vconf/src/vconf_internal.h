// Shared pieces of the vconf family: key validation, the key files and the seeding of defaults.
#pragma once

#include <string>

#include "vconf.h"

struct _keynode_t {
    std::string name;
    int type = VCONF_TYPE_NONE;
    int ival = 0;  // the int or bool value
    std::string sval;
};

namespace vconf_internal {

constexpr const char* kLogTag = "VCONF";
constexpr size_t kMaxKeyLength = 255;
constexpr size_t kMaxStringValue = 1024 * 1024;

// Records code as the calling thread's last error and returns VCONF_ERROR (VCONF_OK for VCONF_OK).
int result(int code);

// The calling thread's last error code.
int lastError();

// VCONF_OK or VCONF_ERROR_WRONG_PREFIX.
int validateKey(const char* key);

// "<device root>/vconf/<key>" and the directory that holds it.
std::string keyPath(const std::string& key);
std::string keyDir(const std::string& key);

// Reads a key into node (name, type and value): VCONF_OK, VCONF_ERROR_FILE_NO_ENT,
// VCONF_ERROR_FILE_CORRUPT (logged), VCONF_ERROR_FILE_PERM or VCONF_ERROR_NO_MEM.
int readKey(const std::string& key, _keynode_t* node);

// Writes a key atomically. With noReplace an existing key is kept and VCONF_OK is returned.
int writeKey(const std::string& key, const _keynode_t& value, bool noReplace);

// Seeds the missing well-known keys once per device root (see vconf.h).
void ensureSeeded();

// Defaults derived from the host environment; exposed for tests through the seeding.
std::string hostRegionFormat();
std::string hostLanguage();
int timeFormatFor(const std::string& localeWithSuffix);

}  // namespace vconf_internal
