#!/usr/bin/env bash
# Fails, listing them, when code of the platform hands the error handler a
# description written as a literal at the call site instead of taking it from
# the catalogue of failure descriptions (platform/error/messages.cpp), so that
# every description the user reads is Polish. A call is a failure constructor
# (MakeError, MakeTableError), one of the platform's Fail helpers given a
# general code, or the expression parser's Syntax; a literal in it with a
# blank is a description (operation and subsystem names have none). So is a
# literal given to a problem, description, what or error text that goes into
# one. The operating system's texts are not literals and are not looked at.
#
# Usage: tools/check_descriptions.sh [source root]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"
[[ -d platform ]] || { echo "no platform folder under $PWD"; exit 2; }
found=$(find platform -name '*.cpp' -o -name '*.h' | sort | xargs perl -0777 -ne '
  my $file = $ARGV;
  s{//[^\n]*}{}g;  # comments say what they like
  while (/\b(?:(?:MakeError|MakeTableError|Fail|Failed)\s*\(\s*(?=(?:ctx\s*,\s*)?k[A-Z])|(?:Syntax|Fail|TagFails|Damaged|FormatError|Unwritable|Unreadable|invalid_argument)\s*\(\s*(?="))/g) {
    my ($start, $depth, $i) = (pos($_), 1, pos($_));
    while ($depth > 0 && $i < length($_)) {
      my $c = substr($_, $i, 1);
      if ($c eq "\"") {
        substr($_, $i) =~ /^"(?:[^"\\]|\\.)*"/s or last;
        $i += length($&);
        next;
      }
      $depth++ if $c eq "(";
      $depth-- if $c eq ")";
      $i++;
    }
    my $call = substr($_, $start, $i - $start);
    while ($call =~ /"((?:[^"\\]|\\.)*)"/g) {
      my $text = $1;
      next unless $text =~ / /;
      my $line = 1 + (substr($_, 0, $start) =~ tr/\n//);
      print "$file:$line: \"$text\"\n";
    }
  }
  while (/\b(problem|description|what|error)\s*=\s*"((?:[^"\\]|\\.)*)"/g) {
    my ($text, $at) = ($2, pos($_));
    next unless $text =~ / /;
    my $line = 1 + (substr($_, 0, $at) =~ tr/\n//);
    print "$file:$line: \"$text\"\n";
  }
' || true)
if [[ -n "$found" ]]; then
  echo "Failure descriptions written at the call site (give them an entry in platform/error/messages.cpp):"
  echo "$found"
  exit 1
fi
echo "Every failure description of the platform comes from the catalogue."
