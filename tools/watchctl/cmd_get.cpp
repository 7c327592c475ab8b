// watchctl get KEY: prints the value of a vconf key.
#include <stdio.h>

#include <string>

#include "command.h"
#include "vconf_util.h"

namespace {

// readKey classifies the key. For Corrupt and Error, value holds the message and is appended to
// the failure text; Corrupt also points to `set`, which replaces such a key. Every other type
// prints the value.
int runGet(int argc, char** argv) {
    if (argc != 2) return watchctl::usageError("get", "expected exactly one KEY");
    std::string value;
    switch (watchctl::readKey(argv[1], &value)) {
        case watchctl::KeyType::Missing:
            return watchctl::failure("get", std::string("no such key: ") + argv[1]);
        case watchctl::KeyType::Corrupt:
            return watchctl::failure("get", std::string(argv[1]) + ": " + value +
                                                "; `watchctl set " + argv[1] +
                                                " VALUE` replaces it");
        case watchctl::KeyType::Error:
            return watchctl::failure("get", std::string(argv[1]) + ": " + value);
        default:
            printf("%s\n", value.c_str());
            return watchctl::kExitOk;
    }
}

const watchctl::CommandRegistrar registrar{
    {"get", "KEY", "Print the value of a setting (vconf key).", &runGet, false}};

}  // namespace
