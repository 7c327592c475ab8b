/* Whole files: read in one call, and replaced through a temporary file and a rename. */
#define _GNU_SOURCE
#include "watch_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define TEMP_NAME "/.tmp-XXXXXX"

/* 0, -errno from open or fstat, or why the file is not one to read whole. */
static int check_regular(int fd, size_t max) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -errno;
    if (S_ISDIR(st.st_mode)) return -EISDIR;
    if (!S_ISREG(st.st_mode)) return -EINVAL;
    return (uintmax_t)st.st_size > max ? -EFBIG : 0;
}

/* Reads fd to its end into *buf (grown as needed, room kept for a NUL). */
static int read_to_end(int fd, size_t max, char** buf, size_t* used) {
    size_t cap = 0;
    for (;;) {
        if (cap - *used < 2) {
            size_t grown = cap ? cap * 2 : 4096;
            char* p = realloc(*buf, grown);
            if (!p) return -ENOMEM;
            *buf = p;
            cap = grown;
        }
        ssize_t n = read(fd, *buf + *used, cap - *used - 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        if (n == 0) return 0;
        *used += (size_t)n;
        if (*used > max) return -EFBIG;
    }
}

int watch_file_read(const char* path, size_t max, int flags, char** data, size_t* len) {
    if (!data) return -EINVAL;
    *data = NULL;
    if (len) *len = 0;
    if (!path) return -EINVAL;
    /* O_NONBLOCK: a FIFO planted in a file's place must not hang the reader. */
    int oflags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (flags & WATCH_FILE_NOFOLLOW) oflags |= O_NOFOLLOW;
    int fd = open(path, oflags);
    if (fd < 0) return errno == ELOOP && (flags & WATCH_FILE_NOFOLLOW) ? -EINVAL : -errno;
    char* buf = NULL;
    size_t used = 0;
    int rc = check_regular(fd, max);
    if (rc == 0) rc = read_to_end(fd, max, &buf, &used);
    close(fd);
    if (rc == 0 && !buf && !(buf = malloc(1))) rc = -ENOMEM;
    if (rc != 0) {
        free(buf);
        return rc;
    }
    buf[used] = '\0';
    *data = buf;
    if (len) *len = used;
    return 0;
}

static int write_all(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        data += n;
        len -= (size_t)n;
    }
    return 0;
}

int watch_file_write_temp(const char* dir, const void* data, size_t len, int flags,
                          char** tmp_path) {
    if (!dir || (!data && len) || !tmp_path) return -EINVAL;
    *tmp_path = NULL;
    size_t size = strlen(dir) + sizeof TEMP_NAME;
    char* tmp = malloc(size);
    if (!tmp) return -ENOMEM;
    snprintf(tmp, size, "%s" TEMP_NAME, dir);
    int fd = mkostemp(tmp, O_CLOEXEC); /* mode 0600 */
    if (fd < 0) {
        int err = -errno;
        free(tmp);
        return err;
    }
    int rc = write_all(fd, data, len);
    if (rc == 0 && !(flags & WATCH_FILE_NOSYNC) && fsync(fd) != 0) rc = -errno;
    if (close(fd) != 0 && rc == 0) rc = -errno;
    if (rc != 0) {
        unlink(tmp);
        free(tmp);
        return rc;
    }
    *tmp_path = tmp;
    return 0;
}

/* The folder that holds path ("." for a bare name), malloc'd. */
static char* folder_of(const char* path) {
    const char* slash = strrchr(path, '/');
    if (!slash) return strdup(".");
    return strndup(path, slash == path ? 1 : (size_t)(slash - path));
}

/* Moves tmp to path without replacing an existing file: -EEXIST when it exists. */
static int rename_no_replace(const char* tmp, const char* path) {
    if (renameat2(AT_FDCWD, tmp, AT_FDCWD, path, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -errno;
    /* File systems without RENAME_NOREPLACE: a hard link fails the same way when path exists. */
    if (link(tmp, path) != 0) return -errno;
    unlink(tmp);
    return 0;
}

/* Flushes the folder that holds path, so a rename in it is on disk. A file system that cannot
 * flush a folder (EINVAL) has nothing more to offer and is not an error. */
static int sync_folder(const char* path) {
    char* dir = folder_of(path);
    if (!dir) return -ENOMEM;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    free(dir);
    if (fd < 0) return -errno;
    int rc = fsync(fd) != 0 && errno != EINVAL ? -errno : 0;
    close(fd);
    return rc;
}

int watch_file_commit(const char* tmp_path, const char* path, int flags) {
    if (!tmp_path || !path) return -EINVAL;
    int rc = 0;
    if (flags & WATCH_FILE_NOREPLACE)
        rc = rename_no_replace(tmp_path, path);
    else if (rename(tmp_path, path) != 0)
        rc = -errno;
    if (rc != 0) {
        unlink(tmp_path);
        return rc;
    }
    return flags & WATCH_FILE_NOSYNC ? 0 : sync_folder(path);
}

int watch_file_write_atomic(const char* path, const void* data, size_t len, int flags) {
    if (!path) return -EINVAL;
    char* dir = folder_of(path);
    if (!dir) return -ENOMEM;
    char* tmp = NULL;
    int rc = watch_file_write_temp(dir, data, len, flags, &tmp);
    free(dir);
    if (rc == 0) rc = watch_file_commit(tmp, path, flags);
    free(tmp);
    return rc;
}
