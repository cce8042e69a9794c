// Sends the process-wide log to a file of the test's own for as long as it lives.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "support/temp_dir.hpp"

namespace ivra::test {

class LogCapture {
 public:
  LogCapture() {
    log::install(std::make_shared<log::Logger>(platform::system_platform(), dir_ / "ivra.log",
                                               [] { return std::int64_t{0}; }));
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() { log::install(nullptr); }

  // The messages of the lines written so far, each as "[target][LEVEL] message".
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(read_file(dir_ / "ivra.log"));
    for (std::string line; std::getline(in, line);) {
      out.push_back(line.substr(std::string("[1970-01-01][00:00:00]").size()));
    }
    return out;
  }

 private:
  TempDir dir_;
};

}  // namespace ivra::test
