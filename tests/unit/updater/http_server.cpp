/*
 * Serves canned HTTP answers to tests from one background thread, which accepts a connection,
 * reads the request head, looks up the path, replies and closes. The test thread sets answers and
 * reads request counts meanwhile, so a mutex guards both maps. The thread starts once the socket
 * listens and is joined before the socket is closed.
 */
#include "updater/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ivra::test {
namespace {

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has hung
// up into an error return; otherwise SIGPIPE could end the test process.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

TestHttpServer::TestHttpServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back for url().
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 8) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("could not listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  // Comes last because serve() uses the listening socket at once.
  thread_ = std::thread([this] { serve(); });
}

TestHttpServer::~TestHttpServer() {
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

void TestHttpServer::set(const std::string& path, Response response) {
  std::lock_guard lock(mutex_);
  responses_[path] = std::move(response);
}

std::string TestHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int TestHttpServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  // find and not [], so that asking about a path adds no entry.
  auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

void TestHttpServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stop_ when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

void TestHttpServer::answer(int fd) {
  std::string request;
  char buf[4096];
  // The head may arrive in pieces; the blank line marks its end.
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  // "GET /path HTTP/1.1"
  auto first = request.find(' ');
  auto second = request.find(' ', first + 1);
  // For "GET /pkg HTTP/1.1" the spaces are at 3 and 8, so 4 characters from position 4 give
  // "/pkg".
  std::string path = request.substr(first + 1, second - first - 1);
  Response r;
  {
    // The answer is copied so the lock is not held while sending. Paths without an answer are
    // counted too, and the count is up before the client sees a reply.
    std::lock_guard lock(mutex_);
    ++requests_[path];
    auto it = responses_.find(path);
    if (it == responses_.end()) {
      r.status = 404;
      r.body = "not found";
    } else {
      r = it->second;
    }
  }
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
  // Uses the full size even if cut_after shortens the body below, so the client can notice the
  // missing bytes.
  if (r.send_length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  head += "\r\n";
  if (!send_all(fd, head)) return;
  std::string_view body = r.body;
  if (r.cut_after < body.size()) body = body.substr(0, r.cut_after);
  // Several writes, so that the client sees several chunks.
  while (!body.empty()) {
    std::size_t n = std::min<std::size_t>(body.size(), 8192);
    if (!send_all(fd, body.substr(0, n))) return;
    body.remove_prefix(n);
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace ivra::test
