/*
 * Turns a subject and a body into a mail link and has the shell open it; success means that the
 * link was opened, not that a message was sent.
 */
#include "core/preferences/feedback.hpp"

#include "ivra_config.hpp"

namespace ivra {

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could give a negative table
    // index. "é" (C3 A9) becomes "%C3%A9".
    const auto b = static_cast<unsigned char>(ch);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 0x0F]);
    }
  }
  return out;
}

std::string feedback_link(std::string_view address, std::string_view subject,
                          std::string_view body) {
  // Encoding turns an "&" in the subject into "%26", so it can't start another field.
  return "mailto:" + std::string(address) + "?subject=" + percent_encode(subject) +
         "&body=" + percent_encode(body);
}

Status send_feedback(AppState& state, std::string_view subject, std::string_view body) {
  auto opened =
      state.shell.open_with_default(feedback_link(config::SUPPORT_ADDRESS, subject, body));
  if (!opened) return fail(Message(Code::internal).with_opener_error(opened.error()));
  return {};
}

}  // namespace ivra
