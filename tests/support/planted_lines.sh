# For the tests of the source checks (tools/check_*.sh): plants a text as the
# one file of a scratch tree and runs the check on it. Sourced with the
# check's path in $check; the test ends with `exit $status`.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
status=0

expect() {  # expect pass|fail folder text
  local want="$1" folder="$2" text="$3" got
  rm -rf "${tree:?}"/* && mkdir -p "$tree/$folder"
  printf '%s\n' "$text" >"$tree/$folder/planted.cpp"
  if "$check" "$tree" >/dev/null; then got=pass; else got=fail; fi
  if [[ "$got" != "$want" ]]; then
    echo "expected $want, got $got: $folder: $text"
    status=1
  fi
}
