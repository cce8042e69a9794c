// Calls from the page on any input: no crash; a call that is taken has an id the page can hold
// and an object of arguments; a refusal that names an id names one in the same range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/bridge_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::int64_t max_id = (std::int64_t{1} << 53) - 1;
  auto call = ivra::shell::parse_bridge_call(text);
  if (call) {
    if (call->id < 1 || call->id > max_id) std::abort();
    const auto args = nlohmann::json::parse(call->args_text, nullptr, false);
    if (args.is_discarded() || !args.is_object()) std::abort();
  } else {
    if (call.error().text.empty()) std::abort();
    if (call.error().id && (*call.error().id < 1 || *call.error().id > max_id)) std::abort();
  }
  return 0;
}
