// Update manifests and version texts from the network on any input: no crash, and an update is
// offered only for a valid version above the current one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/updater/manifest.hpp"
#include "shell/updater/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ivra::updater;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto current = parse_semver("0.1.0-beta.8").value();

  if (auto v = parse_semver(text)) {
    if (compare_semver(*v, *v) != 0) std::abort();
    auto ab = compare_semver(*v, current);
    auto ba = compare_semver(current, *v);
    if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) std::abort();
  }

  auto result = evaluate_manifest(text, "0.1.0-beta.8", "linux-x86_64");
  if (result && *result) {
    auto offered = parse_semver((*result)->version);
    if (!offered || compare_semver(*offered, current) <= 0) std::abort();
    if ((*result)->url.empty() || (*result)->signature.empty()) std::abort();
  }
  return 0;
}
