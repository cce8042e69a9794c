// A tiny HTTP/1.1 server on 127.0.0.1 for updater tests: fixed answers by path, one connection at
// a time, and a count of the requests each path received.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace ivra::test {

class TestHttpServer {
 public:
  struct Response {
    int status = 200;
    std::string body;
    bool send_length = true;  // without it the body ends when the connection closes
    // Close the connection after this many body bytes although the full length was announced.
    std::size_t cut_after = std::string::npos;
  };

  TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;
  ~TestHttpServer();

  void set(const std::string& path, Response response);
  std::string url(std::string_view path) const;
  int requests(const std::string& path) const;

 private:
  void serve();
  void answer(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Response> responses_;
  std::map<std::string, int> requests_;
  std::thread thread_;
};

}  // namespace ivra::test
