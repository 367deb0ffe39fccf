// The POSIX host: the text goes out as UTF-8, like the plain console lines.
#include "platform/console/standard_text.h"

#include <cstdio>
#include <string>

#include "platform/text/cp852.h"

namespace platform::console {

void WriteStandardText(StandardStream stream, std::string_view cp852text) {
  std::FILE* f = stream == StandardStream::Output ? stdout : stderr;
  const std::string s = cp852::ToUtf8(cp852text);
  std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}

}  // namespace platform::console
