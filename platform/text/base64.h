// Base64 (the standard alphabet, "=" padding, no line breaks).
#pragma once

#include <string>
#include <string_view>

namespace platform {
std::string Base64(std::string_view bytes);
}  // namespace platform
