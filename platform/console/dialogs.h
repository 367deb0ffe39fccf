// Modal boxes over the console, the key wait, and the application-window
// registration. In a composed text ";" and CR LF both break lines.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.h"

namespace platform {

// A box with the text and title; returns when the user closes it.
void MsgBox(std::string_view text, std::string_view title);
// A box with the text and one button per caption; answers the number of the
// chosen button, counted from 1 (0 when the box was closed without a choice).
int Alert(std::string_view text, const std::vector<std::string>& buttons);

// Waits for a key for at most the given hundredths of a second (0: until a
// key comes) and answers its code, 0 when none came. The plain back end reads
// one line of its input (13 for an empty line, 0 at end of input); the
// headless one answers 0 at once. When no key can come any more (the input
// has ended, or the terminal has been hung up) the key wait answers 0 and a
// box is closed without a choice (Alert answers 0), on the plain and the
// terminal back ends: the lack of an answer is never taken for the first button.
int Inkey(int hundredths = 0);

// The lines of a composed text: ";" and CR LF (or a lone CR or LF) break it.
std::vector<std::string> BoxLines(std::string_view text);

// The registered application window, or null while none is registered.
std::shared_ptr<Object> SetAppWindow();
// Registers the application window; answers the previous one.
std::shared_ptr<Object> SetAppWindow(std::shared_ptr<Object> window);

// Every box shown, whatever the back end, for tests.
struct ShownBox {
  bool alert = false;          // Alert (true) or MsgBox (false)
  std::string title;           // MsgBox only
  std::string text;            // as given
  std::vector<std::string> lines;
  std::vector<std::string> buttons;  // MsgBox: the one "OK"
  int answer = 0;
};
const std::vector<ShownBox>& ShownBoxes();
void ClearShownBoxes();
// Headless back end: the answers the next Alerts take, in order; when the
// queue is empty an Alert answers 1 (its first button).
void QueueBoxAnswer(int answer);

}  // namespace platform
