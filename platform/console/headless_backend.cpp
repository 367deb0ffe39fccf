// The back end for tests: nothing is shown; boxes answer from the queue that
// tests fill (the first button when it is empty).
#include <deque>

#include "platform/console/backend.h"

namespace platform::console {
namespace {
std::deque<int> answers;

class HeadlessBackend : public Backend {
 public:
  ConsoleBackend kind() const override { return ConsoleBackend::Headless; }
  int ShowBox(const Screen&, const Box& box) override {
    if (!box.alert) return 1;
    if (answers.empty()) return box.buttons.empty() ? 0 : 1;
    int a = answers.front();
    answers.pop_front();
    return a;
  }
  int Inkey(int) override { return 0; }
};
}  // namespace

void QueueHeadlessAnswer(int answer) { answers.push_back(answer); }
void ClearHeadlessAnswers() { answers.clear(); }

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace platform::console
