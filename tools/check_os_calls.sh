#!/usr/bin/env bash
# Fails, listing them, when code of the platform or of the system reaches the
# operating system other than through a back end (the posix/ and win32/
# folders): OS headers, raw file and process calls, and the standard library's
# own file access, which would go round the platform's file interface. The
# system's code (everything but platform/) does not write the standard
# streams itself either: its texts for the user go through the platform's
# console, which converts them from code page 852 at its edge.
# Lines that are wholly comments may name them.
#
# Usage: tools/check_os_calls.sh [source root]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

folders=()
for f in platform app appsys dbesys errorsys orvel_lib repair; do
  [[ -d "$f" ]] && folders+=("$f")
done
[[ ${#folders[@]} -gt 0 ]] || { echo "no source folders under $PWD"; exit 2; }

headers='unistd|fcntl|dirent|termios|poll|pwd|grp|dlfcn|pthread|signal|csignal|windows|winbase|io|direct|filesystem|fstream'
calls='open|openat|creat|read|write|pread|pwrite|close|fsync|fdatasync|rename|renameat|unlink|unlinkat|remove|rmdir|mkdir|flock|fcntl|lockf|stat|lstat|fstat|ftruncate|truncate|chmod|fchmod|chown|fchown|readlink|symlink|link|getcwd|chdir|gethostname|getpid|sleep|usleep|nanosleep|kill|fork|exec[lv]p?e?|system|popen|isatty|ioctl|mmap|munmap|localtime_r|gmtime_r'
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*<(${headers}|sys/[a-z_/]+)(\.h)?>"
pattern+="|(^|[^[:alnum:]_.>:])::(${calls})[[:space:]]*\("
pattern+="|std::(rename|system|tmpfile|tmpnam)[[:space:]]*\("
pattern+="|(^|[^[:alnum:]_])(f?opendir|readdir|closedir|fopen|freopen|fdopen|localtime_r|gmtime_r)[[:space:]]*\("
pattern+="|std::(filesystem|ifstream|ofstream|fstream|FILE)\b|\bFILE[[:space:]]*\*"
pattern+="|\b(CreateFile[AW]?|MoveFileExW?|FlushFileBuffers|DeleteFile[AW]?|FindFirstFile[AW]?)\b"

sources=(--include='*.cpp' --include='*.h' --include='*.hpp' --include='*.cc')
comment='^[^:]*:[0-9]+:[[:space:]]*(//|/?\*)'
found=$(grep -rnE "${sources[@]}" "$pattern" "${folders[@]}" \
          | grep -vE '^[^:]*/(posix|win32)/' | grep -vE "$comment" || true)

streams='std::(cout|cerr|clog)\b|#[[:space:]]*include[[:space:]]*<iostream>|\b(stdout|stderr)\b'
streams+='|\b(printf|puts|fputs|fprintf|fwrite|putchar)[[:space:]]*\('
system=()
for f in "${folders[@]}"; do [[ "$f" != platform ]] && system+=("$f"); done
written=""
if [[ ${#system[@]} -gt 0 ]]; then
  written=$(grep -rnE "${sources[@]}" "$streams" "${system[@]}" | grep -vE "$comment" || true)
fi

status=0
if [[ -n "$found" ]]; then
  echo "OS calls outside the back ends (move them into a posix/ or win32/ back end):"
  echo "$found"
  status=1
fi
if [[ -n "$written" ]]; then
  echo "Standard streams written by the system's code (write through platform/console/standard_text.h):"
  echo "$written"
  status=1
fi
[[ $status -eq 0 ]] && echo "No OS calls outside the back ends."
exit $status
