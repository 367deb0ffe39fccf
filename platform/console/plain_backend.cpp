// The back end for a standard output that is not a terminal: each QOut is a
// new output line, each QQOut goes onto the current one; a cursor moved back
// starts a new output line, so nothing written is lost. Boxes are printed and
// answered from the input, one line an answer: an empty line chooses the
// first button, the end of the input closes the box without a choice.
#include <ostream>

#include "platform/console/backend.h"
#include "platform/text/cp852.h"
#include "platform/value/value.h"

namespace platform::console {
namespace {

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

class PlainBackend : public Backend {
 public:
  ConsoleBackend kind() const override { return ConsoleBackend::Plain; }

  void NewLineWritten(const Screen&, std::string_view text) override {
    if (line_open_) out() << '\n';
    Write(text);
  }

  void TextWritten(const Screen&, std::string_view text) override { Write(text); }

  void CursorMoved(const Screen& screen, int fromRow, int fromCol) override {
    if (!line_open_) return;
    if (screen.row() == fromRow && screen.col() >= fromCol) {
      out() << std::string(static_cast<std::size_t>(screen.col() - fromCol), ' ');
      return;
    }
    EndLine();
  }

  int ShowBox(const Screen&, const Box& box) override {
    EndLine();
    auto& o = out();
    if (!box.title.empty()) o << cp852::ToUtf8(box.title) << '\n';
    for (const auto& l : box.lines) o << cp852::ToUtf8(l) << '\n';
    for (;;) {
      PrintButtons(box);
      std::string line;
      // The end of the input is no answer: nobody pressed a key, so the box
      // is closed without a choice, whatever its first button would do.
      if (!ReadInputLine(line)) return 0;
      if (!box.alert) return 1;
      int chosen = Choose(box, AllTrim(cp852::FromUtf8(line)));
      if (chosen > 0) return chosen;
    }
  }

  int Inkey(int) override {
    out().flush();
    std::string line;
    if (!ReadInputLine(line)) return 0;
    if (line.empty() || line == "\r") return 13;
    return static_cast<unsigned char>(cp852::FromUtf8(line)[0]);
  }

  void Finish() override { EndLine(); }

 private:
  std::ostream& out() { return PlainOutput(); }

  void Write(std::string_view text) {
    out() << cp852::ToUtf8(text);
    out().flush();
    line_open_ = true;
  }

  void EndLine() {
    if (!line_open_) return;
    out() << '\n';
    out().flush();
    line_open_ = false;
  }

  void PrintButtons(const Box& box) {
    auto& o = out();
    for (std::size_t i = 0; i < box.buttons.size(); ++i)
      o << (i ? " " : "") << "[ " << cp852::ToUtf8(AllTrim(box.buttons[i])) << " ]";
    o << '\n';
    o.flush();
  }

  // The button a non-empty answer names by its number or caption; 1 for an
  // empty answer; 0 when it names none.
  static int Choose(const Box& box, const std::string& answer) {
    int n = static_cast<int>(box.buttons.size());
    if (answer.empty()) return 1;
    if (AllDigits(answer) && answer.size() < 4) {
      int k = std::stoi(answer);
      return k >= 1 && k <= n ? k : 0;
    }
    for (int i = 0; i < n; ++i)
      if (Upper(AllTrim(box.buttons[i])) == Upper(answer)) return i + 1;
    return 0;
  }

  bool line_open_ = false;
};

}  // namespace

std::unique_ptr<Backend> MakePlainBackend() { return std::make_unique<PlainBackend>(); }

}  // namespace platform::console
