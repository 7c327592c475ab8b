// A fresh device root for one benchmark run, so that the run neither reads nor creates the
// user's state. WATCH_ROOT points at it from construction; it is removed with the object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "watch_root.h"

class BenchRoot {
public:
    // The folder is /tmp/<name>-XXXXXX; path() is empty when it could not be made.
    explicit BenchRoot(const char* name) {
        std::string tmpl = std::string("/tmp/") + name + "-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) return;
        _path = tmpl;
        setenv("WATCH_ROOT", _path.c_str(), 1);
        watch_root_reset();
    }
    ~BenchRoot() {
        if (_path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    BenchRoot(const BenchRoot&) = delete;
    BenchRoot& operator=(const BenchRoot&) = delete;

    const std::string& path() const { return _path; }

private:
    std::string _path;
};
