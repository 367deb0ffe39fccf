// Boxes and the key wait: the composed text is cut into lines here, every box
// is recorded, and the back end in use shows it. Boxes and key waits are safe
// points for close requests.
#include "platform/console/dialogs.h"

#include "platform/console/backend.h"
#include "platform/window/close_request.h"

namespace platform {
namespace {
std::vector<ShownBox> shown;

// The request delivery comes before the box opens. The back end reads the box before its parts are
// moved into the record, and the record is added only once the box has closed.
int Show(console::Box box, std::string_view text) {
  DeliverCloseRequests();
  auto& screen = console::TheScreen();
  int answer = console::CurrentBackend().ShowBox(screen, box);
  ShownBox record;
  record.alert = box.alert;
  record.title = std::move(box.title);
  record.text = std::string(text);
  record.lines = std::move(box.lines);
  record.buttons = std::move(box.buttons);
  record.answer = answer;
  shown.push_back(std::move(record));
  return answer;
}
}  // namespace

std::vector<std::string> BoxLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ';' || c == '\n' || c == '\r') {
      lines.push_back(std::move(current));
      current.clear();
      // CR LF counts as one break: "a\r\nb" gives two lines, while "a\n\nb" gives three with an
      // empty one between.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current += c;
    }
  }
  // The rest is added even when empty, so "a;" gives "a" and "", and an empty text gives one empty
  // line.
  lines.push_back(std::move(current));
  return lines;
}

void MsgBox(std::string_view text, std::string_view title) {
  console::Box box;
  box.title = std::string(title);
  box.lines = BoxLines(text);
  box.buttons = {"OK"};
  Show(std::move(box), text);
}

int Alert(std::string_view text, const std::vector<std::string>& buttons) {
  console::Box box;
  box.alert = true;
  box.lines = BoxLines(text);
  box.buttons = buttons;
  int answer = Show(std::move(box), text);
  // An answer that names no button counts as no choice: with two buttons, a queued 5 becomes 0.
  if (answer < 0 || answer > static_cast<int>(buttons.size())) answer = 0;
  // Show has recorded the raw answer as the last entry, so the corrected one replaces it there.
  shown.back().answer = answer;
  return answer;
}

int Inkey(int hundredths) {
  DeliverCloseRequests();
  int key = console::CurrentBackend().Inkey(hundredths);
  // A close request that arrived during the wait is delivered before the caller gets the key.
  DeliverCloseRequests();
  return key;
}

const std::vector<ShownBox>& ShownBoxes() { return shown; }
void ClearShownBoxes() { shown.clear(); }
void QueueBoxAnswer(int answer) { console::QueueHeadlessAnswer(answer); }

namespace console {
void ResetBoxesForTests() {
  shown.clear();
  ClearHeadlessAnswers();
}
}  // namespace console

}  // namespace platform
