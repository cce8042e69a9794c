// The flush faults that tests inject, kept where every flush can ask for them.
#include "platform/flush_faults.hpp"

#include <atomic>
#include <mutex>
#include <utility>

namespace ivra::platform {

namespace {

std::atomic<bool> g_faults_armed{false};
std::mutex g_faults_mutex;
FlushFaults g_faults;

}  // namespace

namespace detail {

bool flush_fault(FlushKind kind, const Path& path) {
  if (!g_faults_armed.load()) return false;
  std::lock_guard lock(g_faults_mutex);
  return g_faults.fails && g_faults.fails(kind, path);
}

bool volume_flush_withheld() {
  if (!g_faults_armed.load()) return false;
  std::lock_guard lock(g_faults_mutex);
  return g_faults.no_volume_flush;
}

}  // namespace detail

void inject_flush_faults(FlushFaults faults) {
  std::lock_guard lock(g_faults_mutex);
  g_faults = std::move(faults);
  g_faults_armed.store(g_faults.fails != nullptr || g_faults.no_volume_flush);
}

}  // namespace ivra::platform
