// The netrc file read through the platform's file layer.
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/mail/netrc.h"

namespace platform::smtp {

namespace {
// A netrc file is a few lines; anything far larger is not one.
constexpr std::int64_t kMaxNetrcBytes = 1024 * 1024;
}  // namespace

std::optional<Login> NetrcLogin(std::string_view host) {
  for (const auto& file : NetrcFiles()) {
    int osCode = 0;
    auto in = fs::OsFile::Open(file, false, fs::Lock::None, &osCode);
    if (!in.IsOpen()) {
      if (osCode == kOsFileNotFound || osCode == kOsPathNotFound) continue;
      return std::nullopt;
    }
    std::int64_t size = in.Size();
    if (size < 0 || size > kMaxNetrcBytes) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    if (in.ReadAt(0, text.data(), text.size()) != size) return std::nullopt;
    return NetrcLookup(text, host);
  }
  return std::nullopt;
}

}  // namespace platform::smtp
