#include "platform/text/json_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/text/cp852.h"

namespace platform {

namespace {
// The escapes are ASCII and every byte they replace is below 0x80, where code
// page 852 and UTF-8 agree: escaping before the conversion gives the same line.
std::string Cp852JsonString(std::string_view cp852) {
  std::string out = "\"";
  for (char c : cp852) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}
}  // namespace

std::string JsonString(std::string_view cp852) { return cp852::ToUtf8(Cp852JsonString(cp852)); }

std::string JsonLine::str() const { return cp852::ToUtf8(cp852()); }

void JsonLine::Key(std::string_view key) {
  if (body_.size() > 1) body_ += ',';
  body_ += Cp852JsonString(key);
  body_ += ':';
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view cp852) {
  Key(key);
  body_ += Cp852JsonString(cp852);
  return *this;
}

JsonLine& JsonLine::Number(std::string_view key, double value) {
  Key(key);
  if (!std::isfinite(value)) {
    body_ += "null";
    return *this;
  }
  char buf[32];
  if (value == std::floor(value) && std::fabs(value) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", value == 0 ? 0.0 : value);
  else {
    // The shortest of the usual widths that reads back as the same number.
    std::snprintf(buf, sizeof buf, "%.15g", value);
    if (std::strtod(buf, nullptr) != value) std::snprintf(buf, sizeof buf, "%.17g", value);
  }
  body_ += buf;
  return *this;
}

JsonLine& JsonLine::Bool(std::string_view key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::Null(std::string_view key) {
  Key(key);
  body_ += "null";
  return *this;
}

}  // namespace platform
