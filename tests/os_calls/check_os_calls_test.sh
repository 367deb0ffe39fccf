#!/usr/bin/env bash
# The OS call check: each planted line outside a back end is found, the same
# lines inside posix/ and win32/ folders pass, and ordinary standard-library
# code passes. The system's code writing a standard stream itself is found;
# the platform's console may.
set -uo pipefail
check="$1"
. "$(dirname "${BASH_SOURCE[0]}")/../support/planted_lines.sh"

planted=(
  '#include <unistd.h>'
  '#include <sys/stat.h>'
  '#  include <fcntl.h>'
  '#include <windows.h>'
  '#include <filesystem>'
  '#include <fstream>'
  'int fd = ::open(p, 0);'
  'if (::fsync(fd) != 0) return;'
  '  ::rename(a, b);'
  'return ::unlink(p.c_str());'
  'DIR* d = opendir(".");'
  'std::FILE* f = std::fopen(p, "rb");'
  'std::filesystem::remove(p);'
  'std::ofstream out(p);'
  'localtime_r(&t, &tm);'
  'HANDLE h = CreateFileW(p, 0, 0, nullptr, 0, 0, nullptr);'
)
for line in "${planted[@]}"; do
  expect fail platform/fs "$line"
  expect fail repair "$line"
  expect pass platform/fs/posix "$line"
  expect pass platform/console/win32 "$line"
done

ordinary=(
  '#include <cstdio>'
  'std::snprintf(buf, sizeof buf, "%d", n);'
  'v.erase(std::remove(v.begin(), v.end(), 0), v.end());'
  'file_.Open(path);  handle_->Sync(&code);'
  'auto r = vfs.Rename(from, to, &code);'
  'bool Remove(const std::string& path, int* osCode) override;'
  '  // Puts it on disk (fsync; FlushFileBuffers on Windows).'
  ' * unlike ::rename, this keeps the link'
)
for line in "${ordinary[@]}"; do
  expect pass platform/fs "$line"
done

streams=(
  '#include <iostream>'
  'std::cout << line << '"'\\n'"';'
  '  std::cerr << text;'
  'std::fwrite(s.data(), 1, s.size(), stdout);'
  'std::fprintf(stderr, "%s\n", text);'
  'std::fflush(stdout);'
  'printf("%d", n);'
  'std::puts(text);'
)
for line in "${streams[@]}"; do
  expect fail repair "$line"
  expect fail app "$line"
  expect pass platform/console "$line"
done
expect pass repair '  // The report goes to standard output (not std::cout): the platform writes it.'
expect pass repair 'platform::console::WriteStandardText(StandardStream::Output, text);'
exit $status
