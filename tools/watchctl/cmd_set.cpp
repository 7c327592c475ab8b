// watchctl set [--int|--bool|--str] KEY VALUE: writes a vconf key. An existing key keeps its
// type; a new key is an int when VALUE is a decimal number, a bool for "true"/"false", else a
// string. The flags force the type. A key whose file is corrupt is replaced like a new key, with a
// warning.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "command.h"
#include "vconf.h"
#include "vconf_util.h"

namespace {

using watchctl::KeyType;

bool parseInt(const char* s, int* out) {
    if (!*s) return false;
    char* end = nullptr;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (errno || *end || v < INT_MIN || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

bool parseBool(const char* s, int* out) {
    if (!strcmp(s, "true") || !strcmp(s, "1")) {
        *out = 1;
        return true;
    }
    if (!strcmp(s, "false") || !strcmp(s, "0")) {
        *out = 0;
        return true;
    }
    return false;
}

// The type of a new key: an int for a decimal number, a bool for "true"/"false", else a string.
KeyType inferType(const char* text) {
    int dummy;
    if (parseInt(text, &dummy)) return KeyType::Int;
    if (!strcmp(text, "true") || !strcmp(text, "false")) return KeyType::Bool;
    return KeyType::String;
}

int runSet(int argc, char** argv) {
    KeyType forced = KeyType::Missing;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        std::string flag = argv[i];
        if (flag == "--int")
            forced = KeyType::Int;
        else if (flag == "--bool")
            forced = KeyType::Bool;
        else if (flag == "--str")
            forced = KeyType::String;
        else if (flag == "--") {
            ++i;
            break;
        } else
            return watchctl::usageError("set", ("unknown option " + flag).c_str());
    }
    if (argc - i != 2) return watchctl::usageError("set", "expected KEY and VALUE");
    const char* key = argv[i];
    const char* text = argv[i + 1];

    std::string current;
    KeyType type = watchctl::readKey(key, &current);
    if (type == KeyType::Corrupt) {
        // The tool that repairs keys must be able to repair this one too.
        fprintf(stderr, "watchctl set: warning: %s held no valid value (%s); replacing it\n", key,
                current.c_str());
        type = KeyType::Missing;
    }
    if (forced != KeyType::Missing)
        type = forced;
    else if (type == KeyType::Error)
        return watchctl::failure("set", std::string(key) + ": " + current);
    if (type == KeyType::Missing) type = inferType(text);
    int rc;
    int v = 0;
    switch (type) {
        case KeyType::Int:
            if (!parseInt(text, &v))
                return watchctl::usageError(
                    "set",
                    (std::string(key) + " holds an int; \"" + text + "\" is not one").c_str());
            rc = vconf_set_int(key, v);
            break;
        case KeyType::Bool:
            if (!parseBool(text, &v))
                return watchctl::usageError(
                    "set", (std::string(key) + " holds a bool; use true or false").c_str());
            rc = vconf_set_bool(key, v);
            break;
        default:
            rc = vconf_set_str(key, text);
            break;
    }
    if (rc != VCONF_OK)
        return watchctl::failure(
            "set", std::string(key) + ": " + watchctl::vconfErrorName(vconf_last_error()));
    return watchctl::kExitOk;
}

const watchctl::CommandRegistrar registrar{
    {"set", "[--int|--bool|--str] KEY VALUE",
     "Write a setting (keeps an existing key's type; a new key's type is inferred).", &runSet,
     false}};

}  // namespace
