#include <string>

#include "appsys/appsys.h"
#include "platform/callstack/callstack.h"

platform::List st_tok(std::string st) {
  ROUTINE("ST_TOK");
  // The result starts empty.
  platform::List aTok;
  // Each "|" ends one field.
  for (auto k = st.find('|'); k != std::string::npos; k = st.find('|')) {
    aTok.emplace_back(platform::AllTrim(std::string_view(st).substr(0, k)));
    st = st.substr(k + 1);
  }
  // Whatever follows the last "|" is dropped.
  return aTok;
}
