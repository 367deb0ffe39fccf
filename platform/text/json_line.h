// One JSON object on one line, for output that scripts read: members in the
// order they are added, texts given in code page 852 and written as UTF-8
// with every character JSON needs escaped (quote, backslash, control
// characters), numbers written so that a reader gets the same value back.
// The line is also had in code page 852, for output that the platform
// converts at its edge; converted, it is the UTF-8 line byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class JsonLine {
 public:
  // A code page 852 text.
  JsonLine& Text(std::string_view key, std::string_view cp852);
  // A number; one that is not finite is written as null.
  JsonLine& Number(std::string_view key, double value);
  JsonLine& Bool(std::string_view key, bool value);
  JsonLine& Null(std::string_view key);
  // The object as UTF-8, without a line end.
  std::string str() const;
  // The same object in code page 852.
  std::string cp852() const { return body_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string body_ = "{";  // code page 852
};

// A code page 852 text as a JSON string, quotes included.
std::string JsonString(std::string_view cp852);

}  // namespace platform
