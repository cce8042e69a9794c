/*
 * Checks the JSON texts with which the updater answers the page, and the handles by which the page
 * names an update it was offered. A check stores the update it finds in UpdateHandles and answers
 * with its id; the install call takes that id back, looks the update up and reports its progress
 * through a callback. The last test runs this whole path against a local HTTP server with a signed
 * package.
 */
#include "shell/updater/plugin_answers.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "updater/http_server.hpp"
#include "updater/signing.hpp"

namespace ivra::updater {
namespace {

using nlohmann::json;

TEST(UpdaterBridge, ChannelMessagesHaveThePageShape) {
  // The texts are compared character by character, so the order of the names counts too. An
  // unknown length is sent as null and not left out, while Finished has no data at all.
  EXPECT_EQ(channel_message({DownloadEvent::Kind::Started, 50000000u, 0}),
            R"({"data":{"contentLength":50000000},"event":"Started"})");
  EXPECT_EQ(channel_message({DownloadEvent::Kind::Started, std::nullopt, 0}),
            R"({"data":{"contentLength":null},"event":"Started"})");
  EXPECT_EQ(channel_message({DownloadEvent::Kind::Progress, std::nullopt, 16384}),
            R"({"data":{"chunkLength":16384},"event":"Progress"})");
  EXPECT_EQ(channel_message({DownloadEvent::Kind::Finished, std::nullopt, 0}),
            R"({"event":"Finished"})");
}

TEST(UpdaterBridge, HandleCarriesTheUpdate) {
  UpdateInfo info;
  info.current_version = "0.1.0-beta.8";
  info.version = "0.1.0";
  info.date = "2025-03-01T10:00:00Z";
  info.raw_json = json{{"version", "0.1.0"}};
  // `body` was never set, and the handle must still carry the name, with null as its value.
  json handle = handle_json(7, info);
  EXPECT_EQ(handle, (json{{"rid", 7},
                          {"currentVersion", "0.1.0-beta.8"},
                          {"version", "0.1.0"},
                          {"date", "2025-03-01T10:00:00Z"},
                          {"body", nullptr},
                          {"rawJson", {{"version", "0.1.0"}}}}));
}

TEST(UpdaterBridge, HandlesStayValidAndAreDistinct) {
  UpdateHandles handles;
  UpdateInfo a;
  a.version = "1.0.0";
  UpdateInfo b;
  b.version = "2.0.0";
  auto ra = handles.add(a);
  auto rb = handles.add(b);
  EXPECT_NE(ra, rb);
  ASSERT_TRUE(handles.find(ra));
  EXPECT_EQ(handles.find(ra)->version, "1.0.0");
  EXPECT_EQ(handles.find(ra)->version, "1.0.0");  // finding does not use it up
  EXPECT_EQ(handles.find(rb)->version, "2.0.0");
  EXPECT_FALSE(handles.find(0));
  EXPECT_FALSE(handles.find(rb + 1));
  // This id has the same low 32 bits as `ra`: for an `ra` of 1 it is 4294967297. A lookup that
  // narrowed ids to 32 bits would wrongly find the first update.
  EXPECT_FALSE(handles.find(std::uint64_t{ra} + (std::uint64_t{1} << 32)));
}

TEST(UpdaterBridge, TheSameUpdateFoundAgainKeepsItsHandle) {
  UpdateHandles handles;
  UpdateInfo info;
  info.version = "1.0.0";
  info.url = "https://example.test/ivra";
  info.signature = "c2ln";
  info.raw_json = json{{"version", "1.0.0"}};
  const auto first = handles.add(info);
  EXPECT_EQ(handles.add(info), first);
  // Anything that changes what would be installed is another update.
  UpdateInfo resigned = info;
  resigned.signature = "b3RoZXI=";
  // Only the signature differs, with version and url unchanged, and that is enough for a handle of
  // its own. The first handle must keep the old signature.
  const auto second = handles.add(resigned);
  EXPECT_NE(second, first);
  EXPECT_EQ(handles.find(second)->signature, "b3RoZXI=");
  EXPECT_EQ(handles.find(first)->signature, "c2ln");
}

TEST(UpdaterBridge, CheckThenInstallByHandle) {
  test::TestHttpServer server;
  test::TempDir dir;
  test::SigningKey signer;
  std::string package(70000, 'p');
  server.set("/pkg", {200, package, true});
  json manifest = {{"version", "0.1.0"},
                   {"notes", "New"},
                   {"platforms",
                    {{"linux-x86_64",
                      {{"url", server.url("/pkg")},
                       {"signature", test::to_base64(signer.sig_file(package))}}}}}};
  server.set("/latest.json", {200, manifest.dump(), true});
  UpdaterSettings s;
  s.endpoints = {server.url("/latest.json")};
  s.pubkey = test::to_base64(signer.pubkey_file());
  s.current_version = "0.1.0-beta.8";
  // The test server speaks plain HTTP on 127.0.0.1.
  s.allow_local_http = true;
  Updater updater(s);
  UpdateHandles handles;

  auto answer = answer_check(updater, handles);
  ASSERT_TRUE(answer) << answer.error();
  json handle = json::parse(*answer);
  EXPECT_EQ(handle["version"], "0.1.0");
  EXPECT_EQ(handle["currentVersion"], "0.1.0-beta.8");
  // The manifest has no pub_date, so the date is null; its notes come back as the body.
  EXPECT_EQ(handle["date"], nullptr);
  EXPECT_EQ(handle["body"], "New");
  EXPECT_EQ(handle["rawJson"], manifest);

  auto exe = dir / "ivra";
  test::write_file(exe, "old");
  std::vector<std::string> sent;
  auto rid = handle["rid"].get<std::uint64_t>();
  // An id that was never handed out must fail before the callback receives any message.
  EXPECT_FALSE(answer_download_and_install(updater, handles, rid + 1, exe,
                                           [&](const std::string& m) { sent.push_back(m); }));
  EXPECT_TRUE(sent.empty());
  auto done = answer_download_and_install(updater, handles, rid, exe,
                                          [&](const std::string& m) { sent.push_back(m); });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, "null");
  EXPECT_EQ(test::read_file(exe), package);
  // Started, at least one Progress and Finished. This stops the test early, since front() and
  // back() below need messages to read.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), R"({"data":{"contentLength":70000},"event":"Started"})");
  EXPECT_EQ(sent.back(), R"({"event":"Finished"})");
  std::uint64_t sum = 0;
  // Skips the first and the last message; with exactly three, it runs for i = 1 alone. The sizes
  // of the chunks are left open, and only their sum has to equal the 70000 bytes of the package.
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
    json m = json::parse(sent[i]);
    EXPECT_EQ(m["event"], "Progress");
    sum += m["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(sum, package.size());

  // Nothing newer any more: the check answers null.
  s.current_version = "0.1.0";
  // The server still offers 0.1.0, which now equals the running version given to this second
  // Updater.
  EXPECT_EQ(answer_check(Updater(s), handles).value(), "null");
}

}  // namespace
}  // namespace ivra::updater
