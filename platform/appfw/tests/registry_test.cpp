/*
 * Checks the app registry, which turns package manifests into per-app entry files in the registry
 * directory under the test root. Manifests come in as a file through watch_registry_install or as
 * inline XML through watch_registry_install_data. Lookups fill a watch_app_entry, and listing
 * returns an array that is handed back to watch_registry_list_free. registryFiles counts entry
 * files on disk to show what a failed install left behind. Failures are negative errno values,
 * with a message from watch_registry_last_error.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "watch_registry.h"
#include "watch_test.h"

namespace fs = std::filesystem;
using watch::test::root;

namespace {

// Metadata key that the service entry of the staged manifest must carry, with value "1.0".
const char* kSdkKey = "http://developer.vantrel.com/tizen/metadata/tovik/sdk/version";

// Owns a lookup result and clears it at scope exit, so an ASSERT that returns early still releases
// the entry's strings; the zero-initialized e is what a failed lookup is expected to leave.
struct Entry {
    watch_app_entry e{};
    ~Entry() { watch_app_entry_clear(&e); }
};

// Counts every file in the registry directory, or 0 when the directory does not exist yet.
int registryFiles() {
    fs::path dir = fs::path(root()) / "registry";
    if (!fs::exists(dir)) return 0;
    int n = 0;
    for (const auto& f : fs::directory_iterator(dir)) {
        (void)f;
        ++n;
    }
    return n;
}

TEST(AppfwRegistry, InstallsThePackageManifest) {
    // The stage dir becomes package_dir, and exec is that directory plus bin/ plus the exec name.
    ASSERT_EQ(watch_registry_install(WATCH_PACKAGE_MANIFEST, WATCH_STAGE_DIR), 0)
        << watch_registry_last_error();
    Entry ui, agent;
    ASSERT_EQ(watch_registry_lookup("com.vantrel.stopwatch-qx3", &ui.e), 0);
    EXPECT_EQ(ui.e.type, WATCH_APP_TYPE_UI);
    EXPECT_STREQ(ui.e.package_id, "com.vantrel.stopwatch");
    EXPECT_STREQ(ui.e.package_dir, WATCH_STAGE_DIR);
    EXPECT_EQ(std::string(ui.e.exec), std::string(WATCH_STAGE_DIR) + "/bin/stopwatch-ui");
    EXPECT_EQ(ui.e.metadata_count, 0u);

    ASSERT_EQ(watch_registry_lookup("com.vantrel.stopwatch-tovik", &agent.e), 0);
    EXPECT_EQ(agent.e.type, WATCH_APP_TYPE_SERVICE);
    EXPECT_EQ(std::string(agent.e.exec), std::string(WATCH_STAGE_DIR) + "/bin/stopwatch-tovik");
    ASSERT_NE(watch_app_entry_metadata(&agent.e, kSdkKey), nullptr);
    EXPECT_STREQ(watch_app_entry_metadata(&agent.e, kSdkKey), "1.0");

    watch_app_entry* all = nullptr;
    size_t n = 0;
    // Three entries from the one manifest, in this order; the third app is the assistant.
    ASSERT_EQ(watch_registry_list(&all, &n), 0);
    ASSERT_EQ(n, 3u);
    EXPECT_STREQ(all[0].app_id, "com.vantrel.stopwatch-qx3");
    EXPECT_STREQ(all[1].app_id, "com.vantrel.stopwatch-tovik");
    EXPECT_STREQ(all[2].app_id, "com.vantrel.tovik-assistant");
    EXPECT_EQ(std::string(all[2].exec), std::string(WATCH_STAGE_DIR) + "/bin/tovik-assistant");
    watch_registry_list_free(all, n);

    Entry missing;
    // A miss returns -ENOENT and leaves the entry empty.
    EXPECT_EQ(watch_registry_lookup("com.example.none", &missing.e), -ENOENT);
    EXPECT_EQ(missing.e.app_id, nullptr);
}

TEST(AppfwRegistry, KeepsOddTextsAndOverridesTheExecutableDirectory) {
    // Manifest with a multi-line label holding a tab and a backslash, character references in a
    // metadata value, a repeated metadata key and an icon element.
    const char* xml =
        "<manifest package='p.q' version='2'>"
        "<ui-application appid='p.q-ui' exec='./bin/ui'><label>\n Two\tparts \\ here\n</label>"
        "<metadata key='k=1' value='line1&#10;line2&#9;tab'/>"
        "<metadata key='k=1' value='later'/><icon>x.png</icon></ui-application></manifest>";
    // With an exec dir given, only the file name ui of ./bin/ui is joined to /build/bin, and
    // package_dir loses its trailing slash.
    ASSERT_EQ(watch_registry_install_data(xml, -1, "/opt/pkg/", "/build/bin"), 0)
        << watch_registry_last_error();
    Entry e;
    ASSERT_EQ(watch_registry_lookup("p.q-ui", &e.e), 0);
    // Surrounding whitespace of the label is trimmed, while the inner tab and backslash are kept.
    EXPECT_STREQ(e.e.label, "Two\tparts \\ here");
    EXPECT_STREQ(e.e.exec, "/build/bin/ui");
    EXPECT_STREQ(e.e.package_dir, "/opt/pkg");
    // Both entries with key k=1 are kept in order, but watch_app_entry_metadata returns the later
    // value.
    ASSERT_EQ(e.e.metadata_count, 2u);
    EXPECT_STREQ(e.e.metadata[0].key, "k=1");
    EXPECT_STREQ(e.e.metadata[0].value, "line1\nline2\ttab");
    EXPECT_STREQ(watch_app_entry_metadata(&e.e, "k=1"), "later");

    // Reinstalling without an exec dir replaces the entry, and exec now resolves against the
    // package dir.
    ASSERT_EQ(watch_registry_install_data(xml, -1, "/opt/pkg", nullptr), 0);
    Entry again;
    ASSERT_EQ(watch_registry_lookup("p.q-ui", &again.e), 0);
    EXPECT_STREQ(again.e.exec, "/opt/pkg/bin/ui");

    // Uninstalling by package id removes the entry file; a second uninstall finds nothing and no
    // registry file remains.
    EXPECT_EQ(watch_registry_uninstall("p.q"), 0);
    EXPECT_EQ(watch_registry_uninstall("p.q"), -ENOENT);
    EXPECT_EQ(registryFiles(), 0);
}

// Each bad manifest must fail with -EBADMSG, set an error text and leave exactly the one earlier
// file; the last case shows every app is validated before anything is written.
TEST(AppfwRegistry, RejectsBadManifestsAndWritesNothing) {
    // One good app installed first: a bad manifest must leave it untouched.
    ASSERT_EQ(watch_registry_install_data(
                  "<manifest package='a.b'><ui-application appid='a.b-x' exec='x'/></manifest>", -1,
                  "/pkg", nullptr),
              0);
    const struct {
        const char* xml;
        const char* why;
    } cases[] = {
        {"not xml at all <", "not XML"},
        {"<manifest package='a.b'><ui-application appid='a.b-x' exec='y'>", "truncated"},
        {"<other/>", "wrong root"},
        {"<manifest><ui-application appid='a' exec='x'/></manifest>", "no package"},
        {"<manifest package='a.b'></manifest>", "no application"},
        {"<manifest package='a.b'><ui-application exec='x'/></manifest>", "no appid"},
        {"<manifest package='a.b'><ui-application appid='../evil' exec='x'/></manifest>",
         "id escaping the registry"},
        {"<manifest package='a.b'><ui-application appid='a.b-y'/></manifest>", "no exec"},
        {"<manifest package='a.b'><service-application appid='a.b-y' exec='x' type='ui'/>"
         "</manifest>",
         "type contradicts the element"},
        {"<manifest package='a.b'><ui-application appid='a.b-y' exec='x'/>"
         "<ui-application appid='a.b-y' exec='z'/></manifest>",
         "duplicate id"},
        {"<manifest package='a.b'><ui-application appid='a.b-y' exec='x'>"
         "<metadata value='v'/></ui-application></manifest>",
         "metadata without key"},
        // The first app is fine, the second is not: neither may be written.
        {"<manifest package='a.b'><ui-application appid='a.b-x' exec='changed'/>"
         "<ui-application appid='a.b-z'/></manifest>",
         "second app bad"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(watch_registry_install_data(c.xml, -1, "/pkg", nullptr), -EBADMSG) << c.why;
        EXPECT_STRNE(watch_registry_last_error(), "") << c.why;
        EXPECT_EQ(registryFiles(), 1) << c.why;
    }
    Entry e;
    ASSERT_EQ(watch_registry_lookup("a.b-x", &e.e), 0);
    // The good entry still has exec x under /pkg, so the changed exec in the last case was never
    // written.
    EXPECT_STREQ(e.e.exec, "/pkg/x");

    // A relative package dir and a null manifest path give -EINVAL; a missing manifest file gives
    // -ENOENT.
    EXPECT_EQ(watch_registry_install(WATCH_PACKAGE_MANIFEST, "relative/dir"), -EINVAL);
    EXPECT_EQ(watch_registry_install("/nonexistent/manifest.xml", "/pkg"), -ENOENT);
    EXPECT_EQ(watch_registry_install(nullptr, "/pkg"), -EINVAL);
}

TEST(AppfwRegistry, CorruptEntryIsAnErrorNotACrash) {
    // An entry file with only some fields and one with no line structure both read as -EIO.
    watch::test::writeFile("registry/x.y.app", "format=1\napp_id=x.y\ntype=ui\n");
    watch::test::writeFile("registry/x.z.app", "garbage without newline");
    Entry e;
    EXPECT_EQ(watch_registry_lookup("x.y", &e.e), -EIO);
    EXPECT_EQ(watch_registry_lookup("x.z", &e.e), -EIO);
    watch_app_entry* all = nullptr;
    // n starts at 7 to show that list resets it: unreadable entries are skipped, and an empty
    // result comes back as a null array.
    size_t n = 7;
    EXPECT_EQ(watch_registry_list(&all, &n), 0);  // unreadable entries are skipped
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(all, nullptr);
}

TEST(AppfwRegistry, UnwritableRegistryFailsCleanly) {
    // A plain file where the registry directory belongs makes the install fail with -EIO and an
    // error text.
    watch::test::writeFile("registry", "a file where the directory should be");
    EXPECT_EQ(watch_registry_install(WATCH_PACKAGE_MANIFEST, WATCH_STAGE_DIR), -EIO);
    EXPECT_STRNE(watch_registry_last_error(), "");
}

}  // namespace
