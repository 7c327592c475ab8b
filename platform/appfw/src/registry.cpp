// The installed-package registry: manifest parsing (GMarkup) and one file per application id.
#include <dirent.h>
#include <errno.h>
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fsutil.h"
#include "watch_file.h"
#include "watch_registry.h"

namespace {

using watch::appfw::isValidId;

// Each thread keeps its own last message, so concurrent registry calls on other threads cannot
// overwrite it.
thread_local std::string t_lastError;

// Records the message and hands back code, so error paths can write "return fail(...)" in one
// step.
int fail(int code, std::string message) {
    t_lastError = std::move(message);
    return code;
}

// One <ui-application> or <service-application> element. Metadata pairs keep their declaration
// order, and duplicate keys are kept.
struct AppDecl {
    std::string appId;
    std::string exec;
    std::string label;
    watch_app_type_e type = WATCH_APP_TYPE_UI;
    std::vector<std::pair<std::string, std::string>> metadata;
};

struct Manifest {
    std::string package;
    std::string version;
    std::vector<AppDecl> apps;
};

// Parser state: which element we are in.
struct ParseState {
    Manifest manifest;
    // sawManifest rejects a second <manifest> and any element that appears before one. inApp and
    // inLabel tell onStart and onText which application a <label> or <metadata> belongs to.
    bool sawManifest = false;
    bool inApp = false;
    bool inLabel = false;
};

// names and values are parallel, null-terminated arrays supplied by GMarkup. The value of the
// first attribute with a matching name is returned.
const char* findAttr(const gchar** names, const gchar** values, const char* name) {
    for (int i = 0; names[i]; ++i)
        if (strcmp(names[i], name) == 0) return values[i];
    return nullptr;
}

// Setting *error from a callback makes GMarkup stop the parse and return false. The message
// carries the line where the parser stood.
void setError(GError** error, GMarkupParseContext* ctx, const std::string& msg) {
    int line = 0, col = 0;
    g_markup_parse_context_get_position(ctx, &line, &col);
    g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "line %d: %s", line,
                msg.c_str());
}

void onStart(GMarkupParseContext* ctx, const gchar* element, const gchar** names,
             const gchar** values, gpointer data, GError** error) {
    auto* st = static_cast<ParseState*>(data);
    std::string el = element;
    if (el == "manifest") {
        // A second <manifest>, even one nested inside the first, is rejected rather than replacing
        // the package attributes.
        if (st->sawManifest) return setError(error, ctx, "more than one <manifest>");
        st->sawManifest = true;
        const char* pkg = findAttr(names, values, "package");
        const char* ver = findAttr(names, values, "version");
        if (!pkg || !isValidId(pkg))
            return setError(error, ctx, "<manifest> needs a valid package attribute");
        st->manifest.package = pkg;
        st->manifest.version = ver ? ver : "";
        return;
    }
    if (!st->sawManifest) return setError(error, ctx, "the root element must be <manifest>");
    if (el == "ui-application" || el == "service-application") {
        if (st->inApp) return setError(error, ctx, "applications cannot be nested");
        AppDecl app;
        app.type = el == "ui-application" ? WATCH_APP_TYPE_UI : WATCH_APP_TYPE_SERVICE;
        const char* id = findAttr(names, values, "appid");
        const char* exec = findAttr(names, values, "exec");
        const char* type = findAttr(names, values, "type");
        if (!id || !isValidId(id))
            return setError(error, ctx, "<" + el + "> needs a valid appid attribute");
        if (!exec || !*exec)
            return setError(error, ctx,
                            "application " + std::string(id) + " needs an exec attribute");
        // The type attribute is optional. When present, it must agree with the element name: "ui"
        // inside <ui-application>, "service" inside <service-application>.
        if (type && strcmp(type, app.type == WATCH_APP_TYPE_UI ? "ui" : "service") != 0)
            return setError(
                error, ctx,
                "application " + std::string(id) + " has type \"" + type + "\" in a <" + el + ">");
        // Duplicate ids are checked only within this manifest. An id already registered by another
        // package is not detected here.
        for (const auto& other : st->manifest.apps)
            if (other.appId == id)
                return setError(error, ctx,
                                "application " + std::string(id) + " is declared twice");
        std::string e = exec;
        // e.back() is safe because exec was checked to be non-empty above.
        if (e.find('\n') != std::string::npos || e.back() == '/')
            return setError(error, ctx, "application " + std::string(id) + " has a bad exec");
        app.appId = id;
        app.exec = e;
        st->manifest.apps.push_back(std::move(app));
        st->inApp = true;
        return;
    }
    if (el == "label" && st->inApp) {
        st->inLabel = true;
        // The label is cleared at each <label> start, so when an application has several labels,
        // the last one wins.
        st->manifest.apps.back().label.clear();
        return;
    }
    if (el == "metadata" && st->inApp) {
        const char* key = findAttr(names, values, "key");
        const char* value = findAttr(names, values, "value");
        if (!key || !*key) return setError(error, ctx, "<metadata> needs a key attribute");
        // A <metadata> without a value attribute is stored with an empty value.
        st->manifest.apps.back().metadata.emplace_back(key, value ? value : "");
        return;
    }
    // Other elements (icons, privileges, ...) are not used here and are skipped.
}

void onEnd(GMarkupParseContext*, const gchar* element, gpointer data, GError**) {
    auto* st = static_cast<ParseState*>(data);
    std::string el = element;
    if (el == "ui-application" || el == "service-application") st->inApp = false;
    if (el == "label") st->inLabel = false;
}

void onText(GMarkupParseContext*, const gchar* text, gsize len, gpointer data, GError**) {
    auto* st = static_cast<ParseState*>(data);
    // GMarkup may deliver the text of one element in several pieces, so text is appended rather
    // than assigned.
    if (st->inLabel && st->inApp) st->manifest.apps.back().label.append(text, len);
}

int parseManifest(const char* xml, gsize len, Manifest* out) {
    GMarkupParser parser{};
    parser.start_element = onStart;
    parser.end_element = onEnd;
    parser.text = onText;
    ParseState st;
    GMarkupParseContext* ctx =
        g_markup_parse_context_new(&parser, G_MARKUP_TREAT_CDATA_AS_TEXT, &st, nullptr);
    GError* err = nullptr;
    // end_parse is what reports a document that stops inside an open element. parse alone accepts
    // a truncated prefix.
    bool ok = g_markup_parse_context_parse(ctx, xml, static_cast<gssize>(len), &err) &&
              g_markup_parse_context_end_parse(ctx, &err);
    g_markup_parse_context_free(ctx);
    if (!ok) {
        std::string msg = std::string("malformed manifest: ") + (err ? err->message : "?");
        g_clear_error(&err);
        return fail(-EBADMSG, msg);
    }
    if (!st.sawManifest) return fail(-EBADMSG, "malformed manifest: no <manifest> element");
    if (st.manifest.apps.empty()) return fail(-EBADMSG, "malformed manifest: no application");
    // Surrounding whitespace is trimmed from each label. For example, "  Clock\n" gives b = 2 and
    // e = 6, so the label becomes substr(2, 5) = "Clock".
    for (auto& app : st.manifest.apps) {
        std::string lbl = app.label;
        size_t b = lbl.find_first_not_of(" \t\r\n");
        size_t e = lbl.find_last_not_of(" \t\r\n");
        app.label = b == std::string::npos ? "" : lbl.substr(b, e - b + 1);
    }
    *out = std::move(st.manifest);
    return 0;
}

std::string registryDir() { return watch::appfw::rootPath("registry"); }

std::string entryPath(const std::string& appId) { return registryDir() + "/" + appId + ".app"; }

// An absolute rel is returned unchanged. Otherwise trailing slashes of dir are removed, keeping a
// lone "/", and leading "./" pieces of rel are dropped. For example, "/opt/pkg/" with "./bin/app"
// gives "/opt/pkg/bin/app".
std::string joinPath(const std::string& dir, const std::string& rel) {
    if (!rel.empty() && rel[0] == '/') return rel;
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    std::string r = rel;
    while (r.compare(0, 2, "./") == 0) r.erase(0, 2);
    return d + "/" + r;
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// When execDir is given, only the file name of exec is kept and placed under execDir; otherwise
// exec is resolved against packageDir. The output has one "name=value" line per field, with
// escaped values. Each metadata pair is written as key and value separated by a tab.
std::string serialize(const Manifest& m, const AppDecl& app, const std::string& packageDir,
                      const char* execDir) {
    using watch::appfw::escapeValue;
    std::string exec =
        execDir ? joinPath(execDir, baseName(app.exec)) : joinPath(packageDir, app.exec);
    std::string out = "format=1\n";
    out += "app_id=" + escapeValue(app.appId) + "\n";
    out += "package=" + escapeValue(m.package) + "\n";
    out += "version=" + escapeValue(m.version) + "\n";
    out += std::string("type=") + (app.type == WATCH_APP_TYPE_UI ? "ui" : "service") + "\n";
    out += "label=" + escapeValue(app.label) + "\n";
    out += "exec=" + escapeValue(exec) + "\n";
    out += "package_dir=" + escapeValue(packageDir) + "\n";
    for (const auto& kv : app.metadata)
        out += "metadata=" + escapeValue(kv.first) + "\t" + escapeValue(kv.second) + "\n";
    return out;
}

int parseEntry(const std::string& text, watch_app_entry* out) {
    using watch::appfw::dupString;
    using watch::appfw::unescapeValue;
    // Slots follow names[]: 0 app_id, 3 type, 4 label, 7 format. Unknown names are ignored, and a
    // repeated name keeps its last value.
    std::string fields[8];
    static const char* names[] = {"app_id", "package", "version",     "type",
                                  "label",  "exec",    "package_dir", "format"};
    bool seen[8] = {};
    std::vector<std::pair<std::string, std::string>> meta;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // Every line, including the last, must end in a newline, so a file cut off mid-write is
        // rejected.
        if (nl == std::string::npos) return -EIO;  // truncated last line
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos) return -EIO;
        std::string name = line.substr(0, eq), raw = line.substr(eq + 1);
        if (name == "metadata") {
            size_t tab = raw.find('\t');
            std::string k, v;
            if (tab == std::string::npos || !unescapeValue(raw.substr(0, tab), &k) ||
                !unescapeValue(raw.substr(tab + 1), &v))
                return -EIO;
            meta.emplace_back(k, v);
            continue;
        }
        for (int i = 0; i < 8; ++i) {
            if (name == names[i]) {
                if (!unescapeValue(raw, &fields[i])) return -EIO;
                seen[i] = true;
            }
        }
    }
    for (int i = 0; i < 8; ++i)
        if (!seen[i] && i != 4) return -EIO;  // label may be absent
    if (fields[7] != "1") return -EIO;
    if (fields[3] != "ui" && fields[3] != "service") return -EIO;

    // Strings are copied one by one. On any allocation failure, watch_app_entry_clear frees
    // whatever was set, and *out is left untouched.
    watch_app_entry e{};
    e.app_id = dupString(fields[0]);
    e.package_id = dupString(fields[1]);
    e.version = dupString(fields[2]);
    e.type = fields[3] == "ui" ? WATCH_APP_TYPE_UI : WATCH_APP_TYPE_SERVICE;
    e.label = dupString(fields[4]);
    e.exec = dupString(fields[5]);
    e.package_dir = dupString(fields[6]);
    bool ok = e.app_id && e.package_id && e.version && e.label && e.exec && e.package_dir;
    if (ok && !meta.empty()) {
        e.metadata =
            static_cast<watch_app_metadata*>(calloc(meta.size(), sizeof(watch_app_metadata)));
        ok = e.metadata != nullptr;
        for (size_t i = 0; ok && i < meta.size(); ++i) {
            e.metadata[i].key = dupString(meta[i].first);
            e.metadata[i].value = dupString(meta[i].second);
            // metadata_count is raised before the pair is checked, so clearing after a failure
            // also frees the half-filled pair i.
            e.metadata_count = i + 1;
            ok = e.metadata[i].key && e.metadata[i].value;
        }
    }
    if (!ok) {
        watch_app_entry_clear(&e);
        return -ENOMEM;
    }
    *out = e;
    return 0;
}

// Each entry is written to a temporary file before any rename. A write failure therefore removes
// all staged files before any entry is replaced. Entries are then committed in manifest order.
int installManifest(const Manifest& m, const std::string& packageDir, const char* execDir) {
    std::string dir = registryDir();
    int rc = watch::appfw::makeDirs(dir);
    if (rc != 0) return fail(-EIO, "cannot create " + dir + ": " + strerror(-rc));
    // Write every entry to a temporary file first; only when all are written are they renamed
    // into place, so a failure leaves the registry as it was.
    std::vector<std::pair<std::string, std::string>> staged;  // (tmp, final)
    for (const auto& app : m.apps) {
        std::string tmp, path = entryPath(app.appId);
        rc = watch::writeTemp(dir, serialize(m, app, packageDir, execDir), 0, &tmp);
        if (rc != 0) {
            for (const auto& s : staged) unlink(s.first.c_str());
            return fail(-EIO, "cannot write " + path + ": " + strerror(-rc));
        }
        staged.emplace_back(tmp, path);
    }
    for (const auto& s : staged) {
        rc = watch_file_commit(s.first.c_str(), s.second.c_str(), 0);
        if (rc != 0) {
            for (const auto& t : staged) unlink(t.first.c_str());
            return fail(-EIO, "cannot rename into " + s.second + ": " + strerror(-rc));
        }
    }
    return 0;
}

// Both directories must be absolute and free of newlines, and the manifest is parsed before
// anything is written. Trailing slashes of packageDir are removed, so "/opt/pkg//" is stored as
// "/opt/pkg" while "/" stays "/".
int installData(const char* xml, size_t len, const char* packageDir, const char* execDir) {
    if (!packageDir || packageDir[0] != '/')
        return fail(-EINVAL, "the package directory must be an absolute path");
    if (execDir && execDir[0] != '/')
        return fail(-EINVAL, "the executable directory must be an absolute path");
    if (strchr(packageDir, '\n') || (execDir && strchr(execDir, '\n')))
        return fail(-EINVAL, "a path contains a newline");
    Manifest m;
    int rc = parseManifest(xml, len, &m);
    if (rc != 0) return rc;
    std::string dir = packageDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return installManifest(m, dir, execDir);
}

}  // namespace

extern "C" {

int watch_registry_install(const char* manifest_xml, const char* package_dir) {
    t_lastError.clear();
    if (!manifest_xml || !*manifest_xml || !package_dir || !*package_dir)
        return fail(-EINVAL, "missing manifest or package directory");
    std::string xml;
    int rc = watch::readFile(manifest_xml, &xml);
    // Only a missing manifest keeps -ENOENT; every other read error becomes -EIO.
    if (rc != 0)
        return fail(rc == -ENOENT ? -ENOENT : -EIO,
                    std::string("cannot read ") + manifest_xml + ": " + strerror(-rc));
    return installData(xml.data(), xml.size(), package_dir, nullptr);
}

int watch_registry_install_data(const char* xml, long len, const char* package_dir,
                                const char* exec_dir) {
    t_lastError.clear();
    if (!xml || !package_dir) return fail(-EINVAL, "missing manifest or package directory");
    // A negative len means xml is NUL-terminated and its length is measured.
    size_t n = len < 0 ? strlen(xml) : static_cast<size_t>(len);
    return installData(xml, n, package_dir, exec_dir);
}

// Works from watch_registry_list, so only entries that still parse can be found and removed. The
// call succeeds if at least one file of the package was unlinked.
int watch_registry_uninstall(const char* package_id) {
    t_lastError.clear();
    if (!package_id || !*package_id) return fail(-EINVAL, "missing package id");
    watch_app_entry* entries = nullptr;
    size_t count = 0;
    int rc = watch_registry_list(&entries, &count);
    if (rc != 0) return rc;
    int removed = 0;
    for (size_t i = 0; i < count; ++i) {
        if (strcmp(entries[i].package_id, package_id) != 0) continue;
        if (unlink(entryPath(entries[i].app_id).c_str()) == 0) ++removed;
    }
    watch_registry_list_free(entries, count);
    return removed ? 0 : fail(-ENOENT, std::string("package ") + package_id + " is not installed");
}

int watch_registry_lookup(const char* app_id, watch_app_entry* out) {
    t_lastError.clear();
    if (!out) return fail(-EINVAL, "missing output");
    *out = watch_app_entry{};
    if (!app_id || !*app_id) return fail(-EINVAL, "missing application id");
    // Ids that isValidId rejects are reported as unknown and never become part of a path.
    if (!isValidId(app_id)) return fail(-ENOENT, std::string("no application ") + app_id);
    std::string text;
    int rc = watch::readFile(entryPath(app_id), &text);
    if (rc == -ENOENT)
        return fail(-ENOENT, std::string("application ") + app_id + " is not registered");
    if (rc != 0) return fail(-EIO, std::string("cannot read the entry of ") + app_id);
    rc = parseEntry(text, out);
    if (rc != 0) return fail(rc, std::string("the registry entry of ") + app_id + " is corrupt");
    // The id stored inside the file must match the id in the file name; otherwise the parsed entry
    // is freed.
    if (strcmp(out->app_id, app_id) != 0) {
        watch_app_entry_clear(out);
        return fail(-EIO, std::string("the registry entry of ") + app_id + " names another id");
    }
    return 0;
}

int watch_registry_list(watch_app_entry** out, size_t* count) {
    t_lastError.clear();
    if (!out || !count) return fail(-EINVAL, "missing output");
    *out = nullptr;
    *count = 0;
    std::vector<std::string> ids;
    DIR* d = opendir(registryDir().c_str());
    if (!d) return errno == ENOENT ? 0 : fail(-EIO, "cannot read the registry");
    while (struct dirent* de = readdir(d)) {
        std::string name = de->d_name;
        // Only names with a non-empty stem before ".app" count as entries.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0)
            ids.push_back(name.substr(0, name.size() - 4));
    }
    closedir(d);
    // Entries are returned in id order, whatever order readdir gives.
    std::sort(ids.begin(), ids.end());
    std::vector<watch_app_entry> entries;
    for (const auto& id : ids) {
        watch_app_entry e;
        // An entry that fails lookup, such as an unreadable or corrupt one, is skipped rather than
        // failing the whole list.
        if (watch_registry_lookup(id.c_str(), &e) == 0) entries.push_back(e);
    }
    // The skipped lookups may have set a message, so it is cleared again; the list itself
    // succeeded.
    t_lastError.clear();
    // With no entries, *out stays null and *count stays 0.
    if (entries.empty()) return 0;
    auto* arr = static_cast<watch_app_entry*>(calloc(entries.size(), sizeof(watch_app_entry)));
    if (!arr) {
        for (auto& e : entries) watch_app_entry_clear(&e);
        return -ENOMEM;
    }
    // The copy is shallow. The strings already allocated for entries become owned by arr and are
    // freed through watch_registry_list_free.
    std::copy(entries.begin(), entries.end(), arr);
    *out = arr;
    *count = entries.size();
    return 0;
}

void watch_registry_list_free(watch_app_entry* entries, size_t count) {
    if (!entries) return;
    for (size_t i = 0; i < count; ++i) watch_app_entry_clear(&entries[i]);
    free(entries);
}

void watch_app_entry_clear(watch_app_entry* e) {
    if (!e) return;
    free(e->app_id);
    free(e->package_id);
    free(e->version);
    free(e->label);
    free(e->exec);
    free(e->package_dir);
    for (size_t i = 0; i < e->metadata_count; ++i) {
        free(e->metadata[i].key);
        free(e->metadata[i].value);
    }
    free(e->metadata);
    *e = watch_app_entry{};
}

const char* watch_app_entry_metadata(const watch_app_entry* entry, const char* key) {
    if (!entry || !key) return nullptr;
    const char* found = nullptr;
    // The loop runs to the end, so when a key is declared more than once, the last declaration's
    // value is returned.
    for (size_t i = 0; i < entry->metadata_count; ++i)
        if (strcmp(entry->metadata[i].key, key) == 0) found = entry->metadata[i].value;
    return found;
}

// The pointer stays valid only until the next registry call on this thread changes the message.
const char* watch_registry_last_error(void) { return t_lastError.c_str(); }

}  // extern "C"
