/* Device state files under "<root>/device/" and their readers. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "dlog.h"
#include "watch_device_state.h"
#include "watch_file.h"
#include "watch_root.h"

#define TAG "DEVICE"

/* Wall-clock time, since the values go into files and the event log as times since the epoch. For
   example, tv_sec 2 and tv_nsec 345678901 give 2345. */
long long watch_device_now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (long long)ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

/* "<root>/device/<relative>", malloc'd. */
static char* device_path(const char* relative) {
    /* The "device/" prefix is added here. A result that does not fit in 1024 bytes gives NULL,
       which callers report as -ENAMETOOLONG. */
    char rel[1024];
    if (snprintf(rel, sizeof rel, "device/%s", relative ? relative : "") >= (int)sizeof rel)
        return NULL;
    return watch_root_path(rel);
}

/* Creates the directories above path with mode 0700. A path with no slash, or whose only slash is
   the first character, needs nothing created. */
static int ensure_parent(const char* path) {
    char* dir = strdup(path);
    if (!dir) return -ENOMEM;
    char* slash = strrchr(dir, '/');
    int rc = 0;
    if (slash && slash != dir) {
        *slash = '\0';
        rc = watch_root_mkdirs(dir, 0700);
    }
    free(dir);
    return rc;
}

/* Accepts only non-empty paths relative to "<root>/device/". It rejects empty components (as in
   "a//b" or a trailing "/") and any ".." component, so "haptic/../x" fails on its second part. A
   single "." component is not rejected. */
static int valid_relative(const char* relative) {
    if (!relative || !*relative || relative[0] == '/') return 0;
    /* no ".." component */
    const char* p = relative;
    while (*p) {
        const char* end = strchr(p, '/');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len == 0 || (len == 2 && p[0] == '.' && p[1] == '.')) return 0;
        if (!end) break;
        p = end + 1;
    }
    return 1;
}

/* Loops because write may store only part of the buffer; EINTR is retried, and any other error is
   returned negated. */
static int write_all(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        data += n;
        len -= (size_t)n;
    }
    return 0;
}

/* Rejects bad paths and null content, then creates the parent directories and replaces the file.
   Failures are logged as well as returned. */
int watch_device_write_file(const char* relative, const char* content) {
    if (!valid_relative(relative) || !content) return -EINVAL;
    char* path = device_path(relative);
    if (!path) return -ENAMETOOLONG;
    int rc = ensure_parent(path);
    /* State of running processes: replaced atomically, not flushed (written on every tap). */
    if (rc == 0) rc = watch_file_write_atomic(path, content, strlen(content), WATCH_FILE_NOSYNC);
    if (rc < 0) dlog_print(DLOG_ERROR, TAG, "cannot write %s: %s", path, strerror(-rc));
    free(path);
    return rc;
}

static int remove_file(const char* relative) {
    char* path = device_path(relative);
    if (!path) return -ENAMETOOLONG;
    /* A file that is already gone counts as removed. */
    int rc = (unlink(path) < 0 && errno != ENOENT) ? -errno : 0;
    free(path);
    return rc;
}

int watch_device_remove_file(const char* relative);
int watch_device_remove_file(const char* relative) {
    if (!valid_relative(relative)) return -EINVAL;
    return remove_file(relative);
}

/* Reads a whole file; malloc'd, NULL when missing or unreadable. */
static char* read_small(const char* path) {
    char* data = NULL;
    /* No size limit is passed (SIZE_MAX); any non-zero result from watch_file_read is treated like
       a missing file. */
    return watch_file_read(path, SIZE_MAX, 0, &data, NULL) == 0 ? data : NULL;
}

/* Read, add and write happen under an exclusive flock on a ".lock" file in the counter's
   directory, so concurrent processes do not lose increments. A missing or unparsable file counts
   as 0. For example, content "41\n" plus delta 1 writes "42\n" and returns 42. */
long long watch_device_counter_add(const char* relative, long long delta) {
    if (!valid_relative(relative)) return -EINVAL;
    char* path = device_path(relative);
    if (!path) return -ENAMETOOLONG;
    int rc = ensure_parent(path);
    if (rc < 0) {
        free(path);
        return rc;
    }
    /* The lock file sits beside the counters (".lock" is skipped by readers). */
    char lockpath[4096];
    const char* slash = strrchr(path, '/');
    snprintf(lockpath, sizeof lockpath, "%.*s/.lock", (int)(slash - path), path);
    int lfd = open(lockpath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lfd < 0) {
        rc = -errno;
        free(path);
        return rc;
    }
    while (flock(lfd, LOCK_EX) < 0 && errno == EINTR) {
    }
    long long value = 0;
    char* old = read_small(path);
    if (old) {
        value = strtoll(old, NULL, 10);
        free(old);
    }
    value += delta;
    char buf[32];
    snprintf(buf, sizeof buf, "%lld\n", value);
    /* The new value goes through the atomic replace, so readers that do not take the lock see
       either the old count or the new one. */
    rc = watch_device_write_file(relative, buf);
    flock(lfd, LOCK_UN);
    close(lfd);
    free(path);
    return rc < 0 ? rc : value;
}

int watch_device_event_append(const char* event, const char* detail) {
    /* The event name must be a single word, since readers split a line at spaces and newlines. */
    if (!event || !*event || strchr(event, ' ') || strchr(event, '\n')) return -EINVAL;
    char* path = device_path("events.log");
    if (!path) return -ENAMETOOLONG;
    int rc = ensure_parent(path);
    if (rc < 0) {
        free(path);
        return rc;
    }
    char line[1024];
    int n = snprintf(line, sizeof line, "%lld %d %s %s", watch_device_now_ms(), (int)getpid(),
                     event, detail ? detail : "");
    if (n < 0) n = 0;
    /* snprintf returns the untruncated length, so a long line is cut to 1022 characters, leaving
       room for the newline and the terminator. For example, a would-be length of 1500 becomes
       1022, with '\n' at index 1022 and NUL at 1023. */
    if ((size_t)n >= sizeof line - 1) n = (int)sizeof line - 2;
    /* Line breaks inside the detail become spaces, so each event stays on exactly one line. */
    for (int i = 0; i < n; i++)
        if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
    line[n++] = '\n';
    line[n] = '\0';
    /* One write on an O_APPEND descriptor: lines of concurrent writers never interleave. */
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        rc = -errno;
    } else {
        rc = write_all(fd, line, (size_t)n);
        close(fd);
    }
    free(path);
    return rc;
}

/* ---- readers ---- */

static int pid_alive(pid_t pid) {
    /* kill with signal 0 only checks that the process exists; EPERM still means it exists, only
       owned by someone else. */
    if (pid <= 0) return 0;
    if (kill(pid, 0) == 0 || errno == EPERM) {
        /* A zombie counts as ended. */
        char p[64];
        snprintf(p, sizeof p, "/proc/%d/stat", (int)pid);
        char* st = read_small(p);
        if (st) {
            /* The state field follows the last ')', because the command name in parentheses may
               itself contain ')' or spaces. */
            const char* rp = strrchr(st, ')');
            int zombie = rp && rp[1] == ' ' && rp[2] == 'Z';
            free(st);
            return !zombie;
        }
        /* If the stat file cannot be read, the process is assumed alive. */
        return 1;
    }
    return 0;
}

/* Maps the public lock names to their directory names; any other name gives NULL, which becomes
   -EINVAL. */
static const char* lock_dir(const char* lock) {
    if (!lock) return NULL;
    if (strcmp(lock, "display") == 0) return "display_lock";
    if (strcmp(lock, "display_dim") == 0) return "display_dim_lock";
    if (strcmp(lock, "cpu") == 0) return "cpu_lock";
    return NULL;
}

/* Looks only at line starts and needs '=' right after the key, so "since" does not match
   "sinceX=". For "since=5\nexpires=0\n", key "expires" is found on the second line and gives 0. A
   missing key also gives 0. */
static long long kv_ll(const char* text, const char* key) {
    size_t klen = strlen(key);
    const char* p = text;
    while (p && *p) {
        if (strncmp(p, key, klen) == 0 && p[klen] == '=') return strtoll(p + klen + 1, NULL, 10);
        p = strchr(p, '\n');
        if (p) p++;
    }
    return 0;
}

/* Copies the value up to the end of its line, truncated to outlen - 1 bytes. A missing key leaves
   an empty string. */
static void kv_str(const char* text, const char* key, char* out, size_t outlen) {
    size_t klen = strlen(key);
    out[0] = '\0';
    const char* p = text;
    while (p && *p) {
        if (strncmp(p, key, klen) == 0 && p[klen] == '=') {
            const char* v = p + klen + 1;
            size_t len = strcspn(v, "\n");
            if (len >= outlen) len = outlen - 1;
            memcpy(out, v, len);
            out[len] = '\0';
            return;
        }
        p = strchr(p, '\n');
        if (p) p++;
    }
}

static int name_cmp(const struct dirent** a, const struct dirent** b) {
    return strcmp((*a)->d_name, (*b)->d_name);
}

/* Hides dot files, such as the counters' ".lock", and any name containing ".tmp.". */
static int visible(const struct dirent* d) {
    return d->d_name[0] != '.' && !strstr(d->d_name, ".tmp.");
}

int watch_device_lock_holders(const char* lock, watch_device_lock_holder* out, int max) {
    const char* dir = lock_dir(lock);
    if (!dir) return -EINVAL;
    char* path = device_path(dir);
    if (!path) return -ENAMETOOLONG;
    struct dirent** names = NULL;
    /* A missing or unreadable directory means no holders and returns 0, not an error. */
    int n = scandir(path, &names, visible, name_cmp);
    if (n < 0) {
        free(path);
        return 0;
    }
    int count = 0;
    long long now = watch_device_now_ms();
    for (int i = 0; i < n; i++) {
        char* end = NULL;
        long pid = strtol(names[i]->d_name, &end, 10);
        /* Only names made entirely of digits that name a live, non-zombie process count as
           holders. */
        if (end && *end == '\0' && pid > 0 && pid_alive((pid_t)pid)) {
            char fp[4096];
            snprintf(fp, sizeof fp, "%s/%s", path, names[i]->d_name);
            char* content = read_small(fp);
            /* An unreadable lock file gives since and expires of 0, so it counts as a lock with no
               timeout. */
            long long since = content ? kv_ll(content, "since") : 0;
            long long expires = content ? kv_ll(content, "expires") : 0;
            free(content);
            if (expires == 0 || expires > now) {
                /* Holders beyond max are still counted, so the caller learns how large a buffer it
                   needs. */
                if (out && count < max) {
                    out[count].pid = (pid_t)pid;
                    out[count].since_ms = since;
                    out[count].expires_ms = expires;
                }
                count++;
            }
        }
        free(names[i]);
    }
    free(names);
    free(path);
    return count;
}

const char* watch_device_display_state(void) {
    char* path = device_path("display_state");
    char* content = path ? read_small(path) : NULL;
    free(path);
    const char* state = "normal";
    if (content) {
        /* Only a prefix is compared, so a trailing newline does not matter; missing, unreadable or
           unknown content reads as "normal". */
        if (strncmp(content, "dim", 3) == 0)
            state = "dim";
        else if (strncmp(content, "off", 3) == 0)
            state = "off";
        free(content);
    }
    return state;
}

long long watch_device_haptic_count(const char* pattern) {
    /* Rejecting '/' keeps the pattern a single file name inside "haptic/". */
    if (!pattern || !*pattern || strchr(pattern, '/')) return 0;
    char rel[512];
    snprintf(rel, sizeof rel, "haptic/%s", pattern);
    char* path = device_path(rel);
    char* content = path ? read_small(path) : NULL;
    free(path);
    long long v = content ? strtoll(content, NULL, 10) : 0;
    free(content);
    return v;
}

int watch_device_haptic_foreach(void (*cb)(const char*, long long, void*), void* data) {
    char* path = device_path("haptic");
    if (!path) return 0;
    struct dirent** names = NULL;
    int n = scandir(path, &names, visible, name_cmp);
    free(path);
    if (n < 0) return 0;
    for (int i = 0; i < n; i++) {
        /* Each count is read again from its own file. */
        if (cb) cb(names[i]->d_name, watch_device_haptic_count(names[i]->d_name), data);
        free(names[i]);
    }
    free(names);
    /* Returns the number of visible names, even when cb is NULL. */
    return n;
}

static int read_ongoing(const char* dirpath, const char* app_id, watch_device_ongoing* out) {
    char fp[4096];
    snprintf(fp, sizeof fp, "%s/%s", dirpath, app_id);
    char* content = read_small(fp);
    if (!content) return 0;
    /* Cleared first, so fields missing from the file end up empty or zero. */
    memset(out, 0, sizeof *out);
    snprintf(out->app_id, sizeof out->app_id, "%s", app_id);
    kv_str(content, "icon", out->icon, sizeof out->icon);
    kv_str(content, "path", out->path, sizeof out->path);
    out->pid = (pid_t)kv_ll(content, "pid");
    out->since_ms = kv_ll(content, "since");
    out->alive = pid_alive(out->pid);
    free(content);
    return 1;
}

int watch_device_ongoing_get(const char* app_id, watch_device_ongoing* out) {
    /* '/' or a leading '.' could reach outside "ongoing/" or name a file the listing hides. */
    if (!app_id || !*app_id || strchr(app_id, '/') || app_id[0] == '.' || !out) return -EINVAL;
    char* path = device_path("ongoing");
    if (!path) return -ENAMETOOLONG;
    int rc = read_ongoing(path, app_id, out);
    free(path);
    return rc;
}

int watch_device_ongoing_foreach(void (*cb)(const watch_device_ongoing*, void*), void* data) {
    char* path = device_path("ongoing");
    if (!path) return 0;
    struct dirent** names = NULL;
    int n = scandir(path, &names, visible, name_cmp);
    int count = 0;
    for (int i = 0; i < n; i++) {
        watch_device_ongoing icon;
        /* Entries that cannot be read are neither counted nor passed to cb. */
        if (read_ongoing(path, names[i]->d_name, &icon) == 1) {
            count++;
            if (cb) cb(&icon, data);
        }
        free(names[i]);
    }
    free(names);
    free(path);
    return count;
}

int watch_device_events_foreach(void (*cb)(const watch_device_event*, void*), void* data) {
    char* path = device_path("events.log");
    /* The 'e' mode flag opens the stream with close-on-exec. */
    FILE* f = path ? fopen(path, "re") : NULL;
    free(path);
    if (!f) return 0;
    int count = 0;
    char line[2048];
    while (fgets(line, sizeof line, f)) {
        watch_device_event ev;
        memset(&ev, 0, sizeof ev);
        line[strcspn(line, "\n")] = '\0';
        int pid = 0, off = 0;
        /* "%31s" fits the 32-byte event field, and %n records where the detail begins. For "1000
           42 haptic tap", off is 15 and the detail is "tap". Lines with fewer than three fields
           are skipped. */
        if (sscanf(line, "%lld %d %31s %n", &ev.time_ms, &pid, ev.event, &off) < 3) continue;
        ev.pid = (pid_t)pid;
        if (off > 0 && (size_t)off <= strlen(line))
            snprintf(ev.detail, sizeof ev.detail, "%s", line + off);
        count++;
        if (cb) cb(&ev, data);
    }
    fclose(f);
    return count;
}

/* Filter and running total shared with count_cb while the event log is walked. */
struct count_ctx {
    const char* event;
    const char* prefix;
    pid_t pid;
    int count;
};

static void count_cb(const watch_device_event* ev, void* data) {
    struct count_ctx* c = data;
    if (strcmp(ev->event, c->event) != 0) return;
    /* pid 0 matches any pid, and a NULL prefix matches any detail. */
    if (c->pid && ev->pid != c->pid) return;
    if (c->prefix && strncmp(ev->detail, c->prefix, strlen(c->prefix)) != 0) return;
    c->count++;
}

/* A NULL event name counts nothing and returns 0. */
int watch_device_event_count(const char* event, const char* detail_prefix, pid_t pid) {
    if (!event) return 0;
    struct count_ctx c = {event, detail_prefix, pid, 0};
    watch_device_events_foreach(count_cb, &c);
    return c.count;
}
