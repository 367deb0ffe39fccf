// The byte-order mark that some editors write at the start of a text file
// saved as UTF-8 (EF BB BF). A settings file that starts with it is read as
// the same file without it.
#pragma once

#include <string_view>

namespace platform {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

inline std::string_view WithoutUtf8Bom(std::string_view text) {
  return text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? text.substr(kUtf8Bom.size()) : text;
}

}  // namespace platform
