// Start at login on a freedesktop desktop: the autostart entry
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop, present while the switch is on.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace ivra::platform {

// One argument of an Exec key, quoted when it holds a reserved character ("\"" … "\""
// with "\"", "`", "$" and "\\" escaped), "%" doubled, and then escaped as a desktop-entry string
// value ("\\" for a backslash, "\n", "\t", "\r").
std::string desktop_exec_argument(std::string_view argument);

// The whole autostart entry that starts `program` with "--hidden".
std::string autostart_entry(const Path& program);

// The entry's file.
tl::expected<Path, IoError> autostart_file();

}  // namespace ivra::platform
