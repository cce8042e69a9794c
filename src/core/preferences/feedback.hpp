// The feedback link: a "mailto:" link to the support address, opened by the default handler,
// so that the user's own mail program prepares the message.
#pragma once

#include <string>
#include <string_view>

#include "base/message.hpp"
#include "core/app.hpp"

namespace ivra {

// Every byte of the UTF-8 text except A-Z, a-z, 0-9, "-", ".", "_" and "~" becomes "%XX"
// (upper-case hexadecimal).
std::string percent_encode(std::string_view text);

// "mailto:{address}?subject={}&body={}"; the address is inserted unchanged.
std::string feedback_link(std::string_view address, std::string_view subject,
                          std::string_view body);

// Opens the link to the build's support address. Failure: `internal` {detail: the opener's text}.
Status send_feedback(AppState& state, std::string_view subject, std::string_view body);

}  // namespace ivra
