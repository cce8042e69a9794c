/*
 * Drives the updater end to end against a local HTTP server, a temporary folder and a freshly made
 * signing key, covering the update check, the download and install, and the rules for URLs and
 * replaceable executables. The fixture gives a test its own server, folder holding one fake
 * executable, key and multi-chunk package, while its helpers build settings and update data that
 * agree with these. A test registers responses by path, runs an Updater, then reads the result,
 * the server's request counts and the folder's contents. The counts prove that a step was skipped,
 * and the folder listing proves that a failed install left nothing behind.
 */
#include "shell/updater/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "shell/updater/install_place.hpp"
#include "shell/updater/semver.hpp"
#include "support/temp_dir.hpp"
#include "updater/http_server.hpp"
#include "updater/signing.hpp"

namespace ivra::updater {
namespace {

using test::TestHttpServer;

// The result has a single platform entry, so it offers an update just to an updater whose target
// is that same key. The URL and signature are copied in as given; the check tests pass
// placeholders there because they stop before a download.
std::string manifest_for(const std::string& version, const std::string& url,
                         const std::string& signature) {
  nlohmann::json m = {{"version", version},
                      {"notes", "notes"},
                      {"pub_date", "2025-03-01T10:00:00Z"},
                      {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
  return m.dump();
}

// Members are initialized in declaration order, so dir must stay above exe, whose path is built
// from it.
class UpdaterTest : public ::testing::Test {
 protected:
  TestHttpServer server;
  test::TempDir dir;
  test::SigningKey signer;
  std::filesystem::path exe = dir / "ivra";
  // Large enough for several chunks.
  std::string package = [] {
    std::string p;
    // The numbered lines make the content differ along its length, so lost or reordered chunks
    // would show up in a comparison. The loop stops at the first size of at least 300000, which is
    // 300005 bytes after the line numbered 14814.
    for (int i = 0; p.size() < 300000; ++i) p += "new build line " + std::to_string(i) + "\n";
    return p;
  }();

  void SetUp() override { test::write_file(exe, "old executable"); }

  // The public key belongs to this fixture's signer, so signatures from info_for verify under it.
  // Install tests pass an empty endpoint list, since download_and_install takes its address from
  // the UpdateInfo instead.
  UpdaterSettings settings(std::vector<std::string> endpoints) const {
    UpdaterSettings s;
    s.endpoints = std::move(endpoints);
    s.pubkey = test::to_base64(signer.pubkey_file());
    s.current_version = "0.1.0-beta.8";
    // The test server speaks plain HTTP on the local machine, which is refused without this flag.
    s.allow_local_http = true;
    return s;
  }

  // The signature covers signed_data, not whatever the server holds at path. Passing different
  // bytes from those registered there is how a test gets a mismatch.
  UpdateInfo info_for(const std::string& path, const std::string& signed_data) const {
    UpdateInfo info;
    info.current_version = "0.1.0-beta.8";
    info.version = "0.1.0";
    info.url = server.url(path);
    info.signature = test::to_base64(signer.sig_file(signed_data));
    return info;
  }

  // Directory iteration order is unspecified. The comparisons here expect exactly one name, so no
  // sorting is needed; a test expecting several would have to sort first.
  std::vector<std::string> dir_entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  // Checks the whole folder as well as the content, so it also fails on any extra file a test
  // itself put beside the executable.
  void expect_old_executable_untouched() const {
    EXPECT_EQ(test::read_file(exe), "old executable");
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"ivra"}) << "a temporary file was left";
  }
};

TEST_F(UpdaterTest, CheckFallsBackToTheNextEndpoint) {
  server.set("/broken.json", {200, "{not json", true});
  server.set("/latest.json", {200, manifest_for("0.1.0", "https://dl.example/ivra", "c2ln"), true});
  // The first path was never registered and the second holds broken JSON, so both must be passed
  // over. The last is unregistered too, and its zero count below shows that the search stops at
  // the first usable manifest.
  Updater updater(settings({server.url("/missing.json"), server.url("/broken.json"),
                            server.url("/latest.json"), server.url("/never.json")}));
  auto found = updater.check();
  // The result has two layers: the outer one is empty on an error, the inner one when there is no
  // newer version. Both are asserted before the double dereference that follows.
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "0.1.0");
  EXPECT_EQ((*found)->url, "https://dl.example/ivra");
  EXPECT_EQ(server.requests("/missing.json"), 1);
  EXPECT_EQ(server.requests("/broken.json"), 1);
  EXPECT_EQ(server.requests("/never.json"), 0);
}

TEST_F(UpdaterTest, AValidManifestWithNothingNewerDecides) {
  // This version equals the current one from settings(), so the answer is "nothing newer". The
  // second endpoint would offer 9.0.0, and asking it would turn that answer into an update.
  server.set("/a.json", {200, manifest_for("0.1.0-beta.8", "https://x/y", "c2ln"), true});
  server.set("/b.json", {200, manifest_for("9.0.0", "https://x/y", "c2ln"), true});
  Updater updater(settings({server.url("/a.json"), server.url("/b.json")}));
  auto found = updater.check();
  ASSERT_TRUE(found) << found.error();
  EXPECT_FALSE(*found);
  EXPECT_EQ(server.requests("/b.json"), 0);
}

TEST_F(UpdaterTest, CheckFailsWhenNoEndpointGivesAManifest) {
  // One byte over the limit, once with the length announced and once without. In the second case
  // the size can be noticed only while the body is arriving.
  server.set("/big.json", {200, std::string(MANIFEST_MAX_BYTES + 1, ' '), true});
  server.set("/unsized.json", {200, std::string(MANIFEST_MAX_BYTES + 1, ' '), false});
  // The body is a valid manifest for a newer version, so this endpoint fails on its status alone.
  server.set("/error.json", {500, manifest_for("1.0.0", "https://x/y", "c2ln"), true});
  Updater updater(settings({server.url("/big.json"), server.url("/unsized.json"),
                            server.url("/error.json"), "http://127.0.0.1:1/closed.json"}));
  auto found = updater.check();
  ASSERT_FALSE(found);
  for (const char* part : {"/big.json", "/unsized.json", "larger than", "/error.json",
                           "answered 500", "/closed.json"}) {
    EXPECT_NE(update_error_text(found.error()).find(part), std::string::npos)
        << part << " in " << found.error();
  }
  // One failure per endpoint, each naming its address.
  EXPECT_EQ(found.error().code, UpdateErrorCode::check_failed);
  // Asserted rather than expected, because the loop and the lines after it index the four causes.
  ASSERT_EQ(found.error().causes.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(found.error().causes[i].url, updater.settings().endpoints[i]) << i;
  }
  EXPECT_EQ(found.error().causes[2].code, UpdateErrorCode::server_status);
  EXPECT_EQ(found.error().causes[2].detail, "500");
  // Having no endpoints has its own code, distinct from check_failed, where endpoints were tried
  // and failed.
  EXPECT_EQ(Updater(settings({})).check().error().code, UpdateErrorCode::no_endpoint);
}

// The texts the page and the log show, whole: each endpoint's failure after its address (a
// refused address inside its own text), joined in the order they were tried.
TEST_F(UpdaterTest, ACheckFailureReadsEndpointByEndpoint) {
  server.set("/broken.json", {200, "{not json", true});
  server.set("/bad.json", {200, manifest_for("v0.2.0", "https://x/y", "c2ln"), true});
  // The refused address sits in the middle to show that a refusal counts as one more failure and
  // the search goes on to the third endpoint.
  auto found = Updater(settings({server.url("/broken.json"), "http://example.org/latest.json",
                                 server.url("/bad.json")}))
                   .check();
  ASSERT_FALSE(found);
  EXPECT_EQ(update_error_text(found.error()),
            "the update check failed: " + server.url("/broken.json") +
                ": invalid update manifest: not JSON; refused to fetch "
                "http://example.org/latest.json: only https is allowed; " +
                server.url("/bad.json") +
                ": invalid update manifest: \"v0.2.0\" is not a semantic version");
}

TEST_F(UpdaterTest, PlainHttpNeedsTheTestFlag) {
  server.set("/latest.json", {200, manifest_for("0.1.0", "https://x/y", "c2ln"), true});
  auto s = settings({server.url("/latest.json")});
  s.allow_local_http = false;
  auto found = Updater(s).check();
  ASSERT_FALSE(found);
  EXPECT_NE(update_error_text(found.error()).find("only https"), std::string::npos)
      << found.error();
  // The refusal comes before any connection, so the server never sees a request.
  EXPECT_EQ(server.requests("/latest.json"), 0);
}

TEST(UpdaterUrl, OnlyHttpsOrLocalHttpForTests) {
  struct Case {
    const char* url;
    bool plain;  // allowed without the test flag
    bool test;   // allowed with it
  } cases[] = {
      {"https://releases.ivra.app/updates/latest.json", true, true},
      {"HTTPS://releases.ivra.app/x", true, true},
      {"http://releases.ivra.app/updates/latest.json", false, false},
      {"http://127.0.0.1:8080/latest.json", false, true},
      {"http://127.0.0.1/latest.json", false, true},
      {"http://localhost:8080/latest.json", false, false},
      {"http://127.0.0.1:80@evil.example/latest.json", false, false},
      {"http://127.0.0.1.evil.example/latest.json", false, false},
      {"ftp://127.0.0.1/latest.json", false, false},
      {"file:///etc/passwd", false, false},
      {"not a url", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_allowed(c.url, false), c.plain) << c.url;
    EXPECT_EQ(url_allowed(c.url, true), c.test) << c.url;
  }
}

TEST_F(UpdaterTest, InstallsAVerifiedPackageWithProgress) {
  for (bool announce_length : {true, false}) {
    SCOPED_TRACE(announce_length ? "with length" : "without length");
    // The first round replaces the executable, so it is reset here for the second to prove its own
    // install.
    test::write_file(exe, "old executable");
    server.set("/pkg", {200, package, announce_length});
    std::vector<DownloadEvent> events;
    Updater updater(settings({}));
    auto done = updater.download_and_install(
        info_for("/pkg", package), [&](const DownloadEvent& e) { events.push_back(e); }, exe);
    ASSERT_TRUE(done) << done.error();

    EXPECT_EQ(test::read_file(exe), package);
    struct stat st {};
    ASSERT_EQ(stat(exe.c_str(), &st), 0);
    // The mask keeps the set-user-ID, set-group-ID and sticky bits along with the permissions, so
    // none of those may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"ivra"});

    ASSERT_GE(events.size(), 4u);  // Started, at least two chunks, Finished
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
    if (announce_length) {
      EXPECT_EQ(events.front().content_length, package.size());
    } else {
      EXPECT_FALSE(events.front().content_length);
    }
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
    std::uint64_t sum = 0;
    // Visits the events between the first and the last. With 4 events it covers indexes 1 and 2;
    // the sum of their chunk lengths must equal the package size, so no byte is reported twice or
    // missed.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].kind, DownloadEvent::Kind::Progress);
      EXPECT_GT(events[i].chunk_length, 0u);
      sum += events[i].chunk_length;
    }
    EXPECT_EQ(sum, package.size());
  }
}

TEST_F(UpdaterTest, AFailedDownloadLeavesTheOldExecutable) {
  // The full length of 300005 is announced but the transfer stops after 150002 bytes, so the
  // shortfall is detectable.
  server.set("/cut", {200, package, true, package.size() / 2});
  server.set("/gone", {404, "no such file", true});
  for (const char* path : {"/cut", "/gone"}) {
    SCOPED_TRACE(path);
    std::vector<DownloadEvent> events;
    auto done =
        Updater(settings({}))
            .download_and_install(
                info_for(path, package), [&](const DownloadEvent& e) { events.push_back(e); }, exe);
    ASSERT_FALSE(done);
    EXPECT_NE(update_error_text(done.error()).find("the download failed"), std::string::npos)
        << done.error();
    // A cut transfer never finishes; an error page is no package and starts nothing.
    if (std::string_view(path) == "/cut") {
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
      EXPECT_NE(events.back().kind, DownloadEvent::Kind::Finished);
    } else {
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(update_error_text(done.error()),
                "the download failed: " + server.url("/gone") + ": the server answered 404");
    }
    expect_old_executable_untouched();
  }
}

TEST_F(UpdaterTest, ABadSignatureLeavesTheOldExecutable) {
  std::string tampered = package;
  // Flips one bit and keeps the length, turning a "w" into "W" in the line numbered 69. The
  // signature is made over the unchanged package, so nothing but the signature check can tell the
  // two apart.
  tampered[1234] ^= 0x20;
  server.set("/pkg", {200, tampered, true});
  auto done = Updater(settings({})).download_and_install(info_for("/pkg", package), {}, exe);
  ASSERT_FALSE(done);
  EXPECT_EQ(update_error_text(done.error()),
            "the update was refused: the package signature does not match");
  expect_old_executable_untouched();

  // Here the signature would match the served bytes, until it is replaced by text outside the
  // base64 alphabet. A signature that cannot be decoded must be refused just like a wrong one.
  UpdateInfo garbled = info_for("/pkg", tampered);
  garbled.signature = "%%%";
  EXPECT_FALSE(Updater(settings({})).download_and_install(garbled, {}, exe));
  expect_old_executable_untouched();
}

TEST_F(UpdaterTest, AMissingOrMalformedKeyRefusesBeforeDownloading) {
  server.set("/pkg", {200, package, true});
  test::SigningKey other;
  struct Case {
    const char* what;
    std::string pubkey;
    const char* error;
  } cases[] = {
      {"empty", "", "no updater public key is configured"},
      {"not base64", "@@@@", "not valid base64"},
      {"not a key file", test::to_base64("hello"), "public key is malformed"},
  };
  // The cases fail at successive stages: no key configured, a key that does not decode, and one
  // that decodes to something other than a key file.
  for (const auto& c : cases) {
    auto s = settings({});
    s.pubkey = c.pubkey;
    bool any_event = false;
    auto done = Updater(s).download_and_install(
        info_for("/pkg", package), [&](const DownloadEvent&) { any_event = true; }, exe);
    ASSERT_FALSE(done) << c.what;
    EXPECT_NE(update_error_text(done.error()).find(c.error), std::string::npos)
        << c.what << ": " << done.error();
    EXPECT_FALSE(any_event) << c.what;
  }
  // The count covers the three rounds together, so a download in any of them would fail here.
  EXPECT_EQ(server.requests("/pkg"), 0);
  expect_old_executable_untouched();
}

TEST_F(UpdaterTest, ASystemInstallationIsRefusedBeforeDownloading) {
  server.set("/pkg", {200, package, true});
  // The marker is looked for beside the executable, so its path follows from the executable's
  // folder.
  const auto marker = package_marker(exe);
  EXPECT_EQ(marker, dir / "package-managed");
  // A broken link of that name marks it too.
  const std::function<void()> marks[] = {
      [&] { test::write_file(marker, ""); },
      [&] { std::filesystem::create_directory_symlink(dir / "gone", marker); },
  };
  for (const auto& mark : marks) {
    mark();
    bool any_event = false;
    auto done =
        Updater(settings({}))
            .download_and_install(
                info_for("/pkg", package), [&](const DownloadEvent&) { any_event = true; }, exe);
    ASSERT_FALSE(done);
    EXPECT_NE(update_error_text(done.error()).find("package manager"), std::string::npos)
        << done.error();
    EXPECT_NE(update_error_text(done.error()).find(marker.string()), std::string::npos)
        << done.error();
    EXPECT_FALSE(any_event);
    // The content is compared directly because the marker is still in the folder, and
    // expect_old_executable_untouched would count it as a leftover.
    EXPECT_EQ(test::read_file(exe), "old executable");
    // Creating the link in the next round would throw if the name were taken, and the final check
    // needs the marker gone. For a link, this removes the link and not its target.
    std::filesystem::remove(marker);
  }
  EXPECT_EQ(server.requests("/pkg"), 0);
  // The same program without the marker is the user's own.
  EXPECT_TRUE(check_replaceable(exe));
}

TEST_F(UpdaterTest, InstallIntoAMissingFolderFails) {
  auto done = install_executable(dir / "nowhere" / "ivra", "bytes");
  ASSERT_FALSE(done);
  EXPECT_NE(update_error_text(done.error()).find("could not create"), std::string::npos)
      << done.error();
  // The folder listing also shows that the missing folder was not created along the way.
  expect_old_executable_untouched();
}

TEST(UpdaterDefaults, ComeFromTheBuildConfiguration) {
  auto s = default_settings();
  // The same key that manifest_for writes; a manifest without an entry for the target has nothing
  // to offer this build.
  EXPECT_EQ(s.target, "linux-x86_64");
  EXPECT_FALSE(s.allow_local_http);
  ASSERT_EQ(s.endpoints.size(), 2u);
  for (const auto& e : s.endpoints) {
    // Checked with the test flag off, so the built-in endpoints must be https.
    EXPECT_TRUE(url_allowed(e, false)) << e;
    EXPECT_TRUE(e.ends_with("/updates/latest.json")) << e;
  }
  // The current version is one side of the comparison that decides whether a manifest is newer, so
  // it has to parse.
  EXPECT_TRUE(parse_semver(s.current_version));
}

}  // namespace
}  // namespace ivra::updater
