/*
 * Registers three page commands on the bridge. The check and the installation are posted to the
 * worker pool and reply from there, while the restart replaces the running process on the thread
 * that calls it. When the pool does not take a job, the caller gets an error at once instead of
 * waiting for a reply that would not come.
 */
#include "shell/update_services.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.hpp"

namespace ivra::shell {

namespace {

using Text = tl::expected<std::string, updater::UpdateError>;
using updater::UpdateError;
using updater::UpdateErrorCode;

// The updater's failures are worded here, where the page (and for an installation, the log)
// shows them.
Answer refusal_of(const UpdateError& error) {
  return refusal(updater::update_error_text(error));
}

Answer answer_of(const Text& text) {
  return text ? Answer{true, *text} : refusal_of(text.error());
}

// An explicit target wins, then the path recorded at start; the running program is looked up only
// when both are missing, and only that lookup can fail.
tl::expected<std::filesystem::path, UpdateError> install_target(const UpdateServices& services) {
  if (services.install_target) return *services.install_target;
  if (!services.executable.empty()) return services.executable;
  return updater::running_executable();
}

void check(ThreadPool& workers, UpdateServices& services, const ServiceCall& call) {
  // The job may run after this function has returned, so it holds its own copy of the reply;
  // `services` is held by reference and must outlive it.
  const bool posted = workers.post([&services, reply = call.reply] {
    reply(answer_of(updater::answer_check(services.updater, services.handles)));
  });
  if (!posted) call.reply(refusal_of(update_error(UpdateErrorCode::check_not_started)));
}

void download_and_install(ThreadPool& workers, UpdateServices& services, const ServiceCall& call) {
  auto reject = [&](const Rejection& r) { call.reply(rejection(r)); };
  auto rid = call.args.u64("rid");
  // Both arguments are checked before anything is posted, so a bad call is rejected without using
  // a worker.
  if (!rid) return reject(rid.error());
  auto on_event = callback_id(call.args, "onEvent", "expected a channel id number");
  if (!on_event) return reject(on_event.error());
  const PageChannel channel = call.reply.channel(std::move(*on_event));
  const bool posted = workers.post([&services, reply = call.reply, channel, handle = *rid] {
    auto executable = install_target(services);
    // When no target is found, its error becomes the result and the download is not started.
    const Text installed =
        executable ? updater::answer_download_and_install(services.updater, services.handles,
                                                          handle, *executable, channel)
                   : Text(tl::unexpected(executable.error()));
    if (!installed) {
      log::warn(log::TARGET_LIB,
                "the update failed: " + updater::update_error_text(installed.error()));
    }
    reply(answer_of(installed));
  });
  if (!posted) {
    call.reply(refusal_of(update_error(UpdateErrorCode::install_not_started)));
  }
}

void restart(const UpdateServices& services, const ServiceCall& call) {
  log::info(log::TARGET_LIB, "restarting");
  // A successful exec discards whatever stdio still holds in its buffers, so they are written out
  // first, the log line above included if it is buffered there.
  std::fflush(nullptr);
  // The program's file with the same arguments (a new one when an update replaced it); only a
  // failed exec comes back here.
  const char* file = services.executable.empty() ? "/proc/self/exe" : services.executable.c_str();
  // On success the page gets no reply, because this process image is gone. The argument list must
  // end with nullptr, as execv reads up to it.
  execv(file, services.restart_args.data());
  call.reply(refusal_of(update_error(UpdateErrorCode::restart_failed, std::strerror(errno))));
}

}  // namespace

void add_update_services(Bridge& bridge, ThreadPool& workers, UpdateServices& services) {
  bridge.add_service("updater|check", [&workers, &services](const ServiceCall& call) {
    check(workers, services, call);
  });
  bridge.add_service("updater|download_and_install",
                     [&workers, &services](const ServiceCall& call) {
                       download_and_install(workers, services, call);
                     });
  bridge.add_service("process|restart",
                     [&services](const ServiceCall& call) { restart(services, call); });
}

}  // namespace ivra::shell
