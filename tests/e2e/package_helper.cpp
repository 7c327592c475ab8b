// Small helper for the end-to-end tests:
//   e2e-package-helper register MANIFEST PACKAGE_DIR   registers a package dir in the device root
//   e2e-package-helper running APP_ID                  prints the pid of the running app (exit 1 if none)
#include <cstdio>
#include <cstring>

#include "watch_launch.h"
#include "watch_registry.h"

int main(int argc, char* argv[])
{
    if (argc == 4 && strcmp(argv[1], "register") == 0) {
        const int ret = watch_registry_install(argv[2], argv[3]);
        if (ret != 0) {
            fprintf(stderr, "register failed: %d %s\n", ret, watch_registry_last_error());
            return 1;
        }
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "running") == 0) {
        pid_t pid = 0;
        if (watch_app_running(argv[2], &pid) != 1)
            return 1;
        printf("%d\n", static_cast<int>(pid));
        return 0;
    }
    fprintf(stderr, "usage: %s register MANIFEST PACKAGE_DIR | running APP_ID\n", argv[0]);
    return 2;
}
