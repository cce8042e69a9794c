// The VDF reader and the app manifest parser on any input: no crash, no unbounded stack, and
// every parsed tree written back as quoted VDF reads back as the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/steam/manifest.hpp"
#include "core/steam/vdf.hpp"

namespace {

using ivra::VdfBlock;

void quote(std::string& out, const std::string& text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

void write(std::string& out, const VdfBlock& block) {
  for (const auto& entry : block) {
    quote(out, entry.key);
    out.push_back(' ');
    if (const auto* text = entry.value.text()) {
      quote(out, *text);
    } else {
      out += "{\n";
      write(out, *entry.value.block());
      out += "}";
    }
    out.push_back('\n');
  }
}

bool same(const VdfBlock& a, const VdfBlock& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key) return false;
    const auto* ta = a[i].value.text();
    const auto* tb = b[i].value.text();
    if ((ta == nullptr) != (tb == nullptr)) return false;
    if (ta != nullptr ? *ta != *tb : !same(*a[i].value.block(), *b[i].value.block())) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = ivra::parse_vdf(text);
  if (tree) {
    std::string written;
    write(written, *tree);
    auto again = ivra::parse_vdf(written);
    if (!again || !same(*tree, *again)) std::abort();
  }
  // The manifest parser reads the text without a leading byte-order mark.
  auto manifest = ivra::parse_app_manifest(text);
  auto unmarked = ivra::parse_vdf(ivra::without_byte_order_mark(text));
  if (!unmarked) {
    // A syntax error is the manifest's error too.
    if (manifest || manifest.error() != unmarked.error()) std::abort();
    return 0;
  }
  if (manifest) {
    // The id read back from the first AppState's first appid.
    const auto* app = ivra::find_vdf_entry(*unmarked, "appstate");
    if (app == nullptr || ivra::find_vdf_key(app->value, "APPID") == std::nullopt) std::abort();
  }
  return 0;
}
