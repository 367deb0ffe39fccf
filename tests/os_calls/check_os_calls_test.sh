#!/usr/bin/env bash
# The OS call check: each planted line outside a back end is found, the same
# lines inside posix/ and win32/ folders pass, and ordinary standard-library
# code passes.
set -uo pipefail
check="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
status=0

expect() {  # expect pass|fail folder line
  local want="$1" folder="$2" line="$3" got
  rm -rf "${tree:?}"/* && mkdir -p "$tree/$folder"
  printf '%s\n' "$line" >"$tree/$folder/planted.cpp"
  if "$check" "$tree" >/dev/null; then got=pass; else got=fail; fi
  if [[ "$got" != "$want" ]]; then
    echo "expected $want, got $got: $folder: $line"
    status=1
  fi
}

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
exit $status
