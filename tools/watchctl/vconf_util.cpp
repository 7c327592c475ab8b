/*
 * Reads a vconf key without knowing its type by trying the typed getters in turn, and renders the
 * value as text. Failures map to a KeyType, with a short message from vconfErrorName as the
 * reason.
 */
#include "vconf_util.h"

#include <stdlib.h>

#include "vconf.h"

namespace watchctl {

const char* vconfErrorName(int code) {
    switch (code) {
        case VCONF_OK:
            return "VCONF_OK";
        case VCONF_ERROR_WRONG_PREFIX:
            return "invalid key name";
        case VCONF_ERROR_WRONG_TYPE:
            return "the key holds another type";
        case VCONF_ERROR_WRONG_VALUE:
            return "invalid value";
        case VCONF_ERROR_NOT_INITIALIZED:
            return "no main loop";
        case VCONF_ERROR_NO_MEM:
            return "out of memory";
        case VCONF_ERROR_FILE_PERM:
            return "permission denied";
        case VCONF_ERROR_FILE_NO_ENT:
            return "no such key";
        case VCONF_ERROR_FILE_CORRUPT:
            return "the key's file is corrupt";
        case VCONF_ERROR_FILE_WRITE:
            return "cannot write the key";
        default:
            return "error";
    }
}

namespace {

KeyType failed(int err, std::string* value) {
    // A missing key leaves *value untouched; only the other errors write a reason into it.
    if (err == VCONF_ERROR_FILE_NO_ENT) return KeyType::Missing;
    *value = vconfErrorName(err);
    return err == VCONF_ERROR_FILE_CORRUPT ? KeyType::Corrupt : KeyType::Error;
}

}  // namespace

KeyType readKey(const char* key, std::string* value) {
    int i = 0;
    if (vconf_get_int(key, &i) == VCONF_OK) {
        *value = std::to_string(i);
        return KeyType::Int;
    }
    int err = vconf_last_error();
    // Only a type mismatch means the key exists under another type; any other failure of the int
    // read ends the probe here.
    if (err != VCONF_ERROR_WRONG_TYPE) return failed(err, value);
    int b = 0;
    if (vconf_get_bool(key, &b) == VCONF_OK) {
        *value = b ? "true" : "false";
        return KeyType::Bool;
    }
    char* s = vconf_get_str(key);
    if (s) {
        *value = s;
        // The string getter returns a buffer the caller must free, so it is released after
        // copying.
        free(s);
        return KeyType::String;
    }
    // The reason comes from the error left by the string read.
    return failed(vconf_last_error(), value);
}

}  // namespace watchctl
