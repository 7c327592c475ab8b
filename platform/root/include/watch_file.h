/*
 * Whole files: read in one call, and replaced atomically.
 *
 * Every family that keeps state in files goes through these, so all such files follow one rule:
 * a writer puts the new content in a hidden temporary file (".tmp-XXXXXX", mode 0600) in the
 * target's folder, flushes it to disk, renames it over the target and flushes the folder. A
 * reader sees the old content or the new one, never a mix, and after a crash the file is whole.
 * Readers that list a folder skip names starting with '.', which keeps temporary files out.
 */
#ifndef WATCH_FILE_H
#define WATCH_FILE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* watch_file_read: a symbolic link is refused like any other file that is not a regular one. */
#define WATCH_FILE_NOFOLLOW 0x1
/* Writing: an existing target is kept and the write fails with -EEXIST. */
#define WATCH_FILE_NOREPLACE 0x2
/* Writing: skip the flushes to disk (the file is still replaced atomically). For state that
 * describes running processes (pid files, locks, counters of device events), which a restart
 * makes meaningless and which is written too often (on every tap) to wait for the disk. */
#define WATCH_FILE_NOSYNC 0x4

/* Reads the whole regular file at path, of at most max bytes, into a new buffer that ends with
 * a NUL byte (not counted in *len; len may be NULL). The caller frees *data. A FIFO in the
 * file's place never blocks the reader. Returns 0, or -errno: -EISDIR for a directory, -EINVAL
 * for anything else that is not a regular file, -EFBIG when the file holds more than max bytes.
 * On an error *data is NULL. */
int watch_file_read(const char* path, size_t max, int flags, char** data, size_t* len);

/* Writes len bytes to a new temporary file in dir and flushes it (unless WATCH_FILE_NOSYNC);
 * *tmp_path receives its name (malloc'd). The caller moves it into place with watch_file_commit
 * or unlinks it. Returns 0 or -errno, and leaves nothing behind on an error. */
int watch_file_write_temp(const char* dir, const void* data, size_t len, int flags,
                          char** tmp_path);

/* Renames a temporary file of dir to path in the same folder, then flushes the folder (unless
 * WATCH_FILE_NOSYNC) so the new name survives a crash. With WATCH_FILE_NOREPLACE an existing
 * path is kept: -EEXIST. On any error the temporary file is removed. Returns 0 or -errno. */
int watch_file_commit(const char* tmp_path, const char* path, int flags);

/* watch_file_write_temp in path's folder, then watch_file_commit. Returns 0 or -errno. */
int watch_file_write_atomic(const char* path, const void* data, size_t len, int flags);

#ifdef __cplusplus
}

#include <stdint.h>
#include <stdlib.h>

#include <string>

namespace watch {

// watch_file_read into a string.
inline int readFile(const std::string& path, std::string* out, size_t max = SIZE_MAX,
                    int flags = 0) {
    char* data = nullptr;
    size_t len = 0;
    int rc = watch_file_read(path.c_str(), max, flags, &data, &len);
    if (rc == 0) out->assign(data, len);
    free(data);
    return rc;
}

// watch_file_write_temp of a string.
inline int writeTemp(const std::string& dir, const std::string& content, int flags,
                     std::string* tmpPath) {
    char* tmp = nullptr;
    int rc = watch_file_write_temp(dir.c_str(), content.data(), content.size(), flags, &tmp);
    if (rc == 0) *tmpPath = tmp;
    free(tmp);
    return rc;
}

// watch_file_write_atomic of a string.
inline int writeFileAtomic(const std::string& path, const std::string& content, int flags = 0) {
    return watch_file_write_atomic(path.c_str(), content.data(), content.size(), flags);
}

}  // namespace watch
#endif

#endif
