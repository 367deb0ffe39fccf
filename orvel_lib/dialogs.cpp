// The library's two signal dialogs, shown as the platform's message boxes.
// The first two numbers (a colour scheme and a position in the library's
// own dialogs) and the style and time arguments of SYGNAL change nothing here.
#include "orvel_lib/orvel_lib.h"
#include "platform/console/dialogs.h"

namespace orvel {

void SYGNAL(int, int, std::string_view message, std::string_view, int) {
  platform::Alert(message, {" OK "});
}

int SYGNAL1(int, int, std::string_view line1, std::string_view line2, std::string_view button1,
            std::string_view button2) {
  std::string text(line1);
  text += ";";
  text += line2;
  int answer = platform::Alert(text, {std::string(button1), std::string(button2)});
  // Closing the box without a choice counts as the second button.
  return answer == 1 ? 1 : 2;
}

}  // namespace orvel
