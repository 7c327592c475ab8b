// tovik-assistant: sends an action or app state request to an app and prints its answer.
#include <stdio.h>

#include "assistant.h"

int main(int argc, char** argv) {
    assistant::Options opts;
    std::string error;
    if (!assistant::parseOptions(argc, argv, opts, error)) {
        fprintf(stderr, "%s: %s\n%s", argv[0], error.c_str(), assistant::usage(argv[0]).c_str());
        return assistant::kExitUsage;
    }
    if (opts.help) {
        fputs(assistant::usage(argv[0]).c_str(), stdout);
        return 0;
    }
    return assistant::run(opts);
}
