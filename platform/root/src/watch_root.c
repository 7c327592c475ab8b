#include "watch_root.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The device's zone link and the zone database its target lies in: the target is this directory
   followed by the zone id, which readers take by stripping the directory. */
#define LOCALTIME_LINK "/opt/etc/localtime"
#define ZONEINFO_DIR "/usr/share/zoneinfo/"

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

/* A zone id as the zone database names it ("Europe/Berlin"): relative, no "..", plain characters,
   and a file of that name in the database. */
static int is_zone_id(const char* zone) {
    if (!zone || !*zone || *zone == '/' || strstr(zone, "..")) return 0;
    for (const char* p = zone; *p; ++p)
        if (!isalnum((unsigned char)*p) && !strchr("/_+-", *p)) return 0;
    char path[PATH_MAX];
    if ((size_t)snprintf(path, sizeof path, "%s%s", ZONEINFO_DIR, zone) >= sizeof path) return 0;
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

/* Copies the zone id in `text` ("Europe/Berlin", ":Europe/Berlin" or any path ending in
   ".../zoneinfo/Europe/Berlin") into `out` when it names a zone of the database. */
static int take_zone(const char* text, char* out, size_t size) {
    if (!text) return 0;
    if (*text == ':') ++text;
    const char* in_db = strstr(text, "zoneinfo/");
    const char* zone = in_db ? in_db + strlen("zoneinfo/") : text;
    if (!is_zone_id(zone) || strlen(zone) >= size) return 0;
    strcpy(out, zone);
    return 1;
}

/* The host's zone: TZ when it names a zone of the database (a rule such as "UTC0" does not), then
   the target of /etc/localtime, then /etc/timezone. */
static int host_zone(char* out, size_t size) {
    if (take_zone(getenv("TZ"), out, size)) return 1;
    char target[PATH_MAX];
    ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        if (take_zone(target, out, size)) return 1;
    }
    char line[256] = {0};
    FILE* f = fopen("/etc/timezone", "r");
    if (!f) return 0;
    int ok = fgets(line, sizeof line, f) != NULL;
    fclose(f);
    line[strcspn(line, "\r\n")] = '\0';
    return ok && take_zone(line, out, size);
}

/* Seeds a root with the host's zone: links "<root>/opt/etc/localtime" to the zone file under
   ZONEINFO_DIR. Whatever is at that path already is kept (a zone chosen for this device). A host
   that names no zone of the database leaves the root without a link, which readers report. */
static void seed_zone(const char* root) {
    char link_path[PATH_MAX];
    if ((size_t)snprintf(link_path, sizeof link_path, "%s%s", root, LOCALTIME_LINK) >=
        sizeof link_path)
        return;
    struct stat st;
    char zone[256];
    if (lstat(link_path, &st) == 0 || !host_zone(zone, sizeof zone)) return;
    char dir[PATH_MAX];
    snprintf(dir, sizeof dir, "%s", link_path);
    *strrchr(dir, '/') = '\0';
    if (watch_root_mkdirs(dir, 0755) != 0) return;
    char target[PATH_MAX];
    snprintf(target, sizeof target, "%s%s", ZONEINFO_DIR, zone);
    symlink(target, link_path); /* EEXIST: another process seeded it first */
}

const char* watch_root(void) {
    if (!g_root) {
        g_root = default_root();
        if (watch_root_mkdirs(g_root, 0700) == 0) seed_zone(g_root);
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
