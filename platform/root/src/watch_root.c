#include "watch_root.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char* g_root;
static unsigned g_generation;

static char* default_root(void) {
    const char* env = getenv("WATCH_ROOT");
    if (env && *env) return strdup(env);
    const char* state = getenv("XDG_STATE_HOME");
    char buf[PATH_MAX];
    if (state && *state) {
        snprintf(buf, sizeof buf, "%s/watch", state);
    } else {
        const char* home = getenv("HOME");
        snprintf(buf, sizeof buf, "%s/.local/state/watch", home && *home ? home : "/tmp");
    }
    return strdup(buf);
}

/* One level: an existing directory is fine, an existing file in its place is not. */
static int make_dir(const char* path, mode_t mode) {
    if (mkdir(path, mode) == 0) return 0;
    if (errno != EEXIST) return -errno;
    struct stat st;
    if (stat(path, &st) != 0) return -errno;
    return S_ISDIR(st.st_mode) ? 0 : -ENOTDIR;
}

int watch_root_mkdirs(const char* path, mode_t mode) {
    if (!path || !*path) return -EINVAL;
    char buf[PATH_MAX];
    if (strlen(path) >= sizeof buf) return -ENAMETOOLONG;
    strcpy(buf, path);
    for (char* p = buf + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        int r = make_dir(buf, mode);
        if (r != 0) return r;
        *p = '/';
    }
    return make_dir(buf, mode);
}

const char* watch_root(void) {
    if (!g_root) {
        g_root = default_root();
        watch_root_mkdirs(g_root, 0700);
    }
    return g_root;
}

int watch_root_status(void) {
    const char* root = watch_root();
    struct stat st;
    if (stat(root, &st) != 0) return -errno;
    if (!S_ISDIR(st.st_mode)) return -ENOTDIR;
    return access(root, R_OK | X_OK) == 0 ? 0 : -errno;
}

void watch_root_reset(void) {
    free(g_root);
    g_root = NULL;
    ++g_generation;
}

unsigned watch_root_generation(void) { return g_generation; }

char* watch_root_path(const char* relative) {
    const char* root = watch_root();
    while (relative && *relative == '/') ++relative;
    size_t n = strlen(root) + 1 + (relative ? strlen(relative) : 0) + 1;
    char* out = malloc(n);
    if (!out) return NULL;
    snprintf(out, n, "%s/%s", root, relative ? relative : "");
    return out;
}

char* watch_root_system_file(const char* system_path) {
    if (!system_path) return NULL;
    char* local = watch_root_path(system_path);
    /* lstat: a link under the root counts even when its target is missing on this host. */
    struct stat st;
    if (local && lstat(local, &st) == 0) return local;
    free(local);
    return strdup(system_path);
}
