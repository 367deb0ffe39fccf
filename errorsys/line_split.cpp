/*
 * Wraps a text through the platform's memo functions, which must get the same width and tab
 * arguments so that line numbers match the count.
 */
#include "platform/callstack/callstack.h"
#include "platform/text/wrap.h"
#include "errorsys/errorsys.h"

namespace errorhandling {

std::string LineSplit(std::string_view cMessage, int nMaxCol) {
  ROUTINE("LINESPLIT");
  const platform::Value tabSize;  // the platform's default
  int nLines = platform::MLCount(cMessage, nMaxCol, tabSize, true);
  std::string cLines;
  for (int i = 1; i <= nLines; ++i) {
    cLines += platform::RTrim(platform::MemoLine(cMessage, nMaxCol, i, tabSize, true));
    cLines += ";";
  }
  // The loop ends every line with ";", the last included.
  if (!cLines.empty() && cLines.back() == ';') cLines.pop_back();
  return cLines;
}

}  // namespace errorhandling
