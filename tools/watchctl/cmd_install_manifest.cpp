// watchctl install-manifest MANIFEST PKGDIR: registers every app of a package manifest with its
// installed package directory (used by scripts/install-package).
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "command.h"
#include "watch_registry.h"

namespace {

// PKGDIR is resolved with realpath before installing. The afterwards listing prints only entries
// whose package_dir equals that resolved path, which are the apps just registered from it.
int runInstallManifest(int argc, char** argv) {
    if (argc != 3) return watchctl::usageError("install-manifest", "expected MANIFEST and PKGDIR");
    char dir[PATH_MAX];
    // realpath fails for a path that does not exist, which is reported as a missing directory.
    if (!realpath(argv[2], dir))
        return watchctl::failure("install-manifest", std::string("no such directory: ") + argv[2]);
    int rc = watch_registry_install(argv[1], dir);
    if (rc != 0) return watchctl::failure("install-manifest", watch_registry_last_error());
    watch_app_entry* apps = nullptr;
    size_t count = 0;
    // A failed listing after a successful install only skips the summary; the command still exits
    // OK.
    if (watch_registry_list(&apps, &count) == 0) {
        for (size_t i = 0; i < count; ++i)
            if (std::string(apps[i].package_dir) == dir)
                printf("registered %s -> %s\n", apps[i].app_id, apps[i].exec);
        watch_registry_list_free(apps, count);
    }
    return watchctl::kExitOk;
}

const watchctl::CommandRegistrar registrar{{"install-manifest", "MANIFEST PKGDIR",
                                            "Register a package manifest with its directory.",
                                            &runInstallManifest, true}};

}  // namespace
