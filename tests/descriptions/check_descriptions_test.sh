#!/usr/bin/env bash
# The description check: each planted failure with a description written at
# the call site is found, also over several lines; the same calls taking the
# catalogue's text and comments pass.
set -uo pipefail
check="$1"
. "$(dirname "${BASH_SOURCE[0]}")/../support/planted_lines.sh"

fails=(
  'Fail(kErrOpen, os, "the table cannot be opened", "DbUseArea");'
  $'t->Fail(kErrRead, 0,\n        "records from " + Num(first) + " on cannot be read", "DbEval");'
  'auto e = MakeError(kErrOpen, "BASE", 1001, "cannot tell: " + path, "File");'
  $'auto e = MakeTableError(kErrOpen,\n    os == 32 ? "in use" : "not opened", "DbUseArea");'
  'return Failed(kErrWrite, os, "record " + Num(r) + " cannot be written", "DbCommit");'
  'Fail(ctx, kErrZeroDiv, kSubZeroDiv, "zero divisor", List{a, b});'
  'problem = "the field list has no terminator";'
  'description = "the table " + t + " was not opened";'
  'Syntax("unexpected " + Describe(t));'
  'Fail("file shorter than its header");'
  'throw FormatError("NTX: " + what + " is wrong");'
)
passes=(
  'Fail(kErrOpen, os, Describe(Msg::TableCannotOpen), "DbUseArea");'
  'auto e = MakeTableError(kErrOpen, Describe(Msg::IndexInUse, {path}), "OrdListAdd", path, os);'
  'auto e = MakeError(kErrExpression, "BASE", 1449, Describe(Msg::SyntaxError), "&");'
  '// Fail(kErrOpen, os, "a note in a comment", "DbUseArea");'
  'problem = Describe(Msg::HeaderShort);'
  'Fail(Describe(Msg::CdxShort));  // a format reader of its own'
)
for text in "${fails[@]}"; do expect fail platform/dbf "$text"; done
for text in "${passes[@]}"; do expect pass platform/dbf "$text"; done
expect fail platform/expr 'error = "unterminated string";'
exit $status
