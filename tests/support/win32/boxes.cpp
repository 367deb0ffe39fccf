/*
 * Watches a given process for its visible boxes, reads each through window messages and answers it
 * with posted input, then waits for the box to go. The search polls the top-level windows, since
 * nothing announces a new box. BoxCloser repeats that search on its own thread with a short limit,
 * so its stop flag is looked at often. What it has seen is shared with the caller under a mutex.
 */
#include "support/win32/boxes.h"

#include <chrono>

#include "platform/console/win32/window_names.h"
#include "platform/text/win32/wide.h"

namespace testsupport::win32 {

namespace {

// The message is sent directly because GetWindowText does not fetch a control's text from another
// process. A hung window costs at most two seconds and leaves the text empty; longer texts are cut
// at 1023 characters.
std::wstring TextOf(HWND w) {
  wchar_t buf[1024] = {};
  DWORD_PTR got = 0;
  SendMessageTimeoutW(w, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, &got);
  return std::wstring(buf, got);
}

struct Search {
  DWORD pid;
  HWND found = nullptr;
};

BOOL CALLBACK FindBox(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<Search*>(lp);
  wchar_t cls[64] = {};
  GetClassNameW(w, cls, 64);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  // Other processes may have windows of the same class, so the process id must match too.
  // Returning FALSE ends the enumeration at the first match.
  if (owner == s->pid && std::wstring(cls) == platform::win32::kBoxWindowClass && IsWindowVisible(w)) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

struct Controls {
  std::vector<std::pair<int, HWND>> all;
};

BOOL CALLBACK CollectChild(HWND w, LPARAM lp) {
  reinterpret_cast<Controls*>(lp)->all.emplace_back(GetDlgCtrlID(w), w);
  return TRUE;
}

}  // namespace

HWND WaitForConsoleWindow(DWORD pid, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    for (HWND w = FindWindowW(platform::win32::kConsoleWindowClass, nullptr); w;
         w = FindWindowExW(nullptr, w, platform::win32::kConsoleWindowClass, nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(w, &owner);
      if (owner == pid && IsWindowVisible(w)) return w;
    }
    // Checked after a full pass, so even a wait of zero seconds looks once.
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    Sleep(20);
  }
}

std::wstring Wide852(const std::string& cp852) { return platform::win32::Wide(cp852); }

bool CloseNextBox(DWORD pid, int press, double seconds, SeenBox* seen) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  Search s{pid};
  while (!s.found) {
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&s));
    if (s.found) break;
    if (std::chrono::steady_clock::now() > deadline) return false;
    Sleep(20);
  }
  Controls c;
  EnumChildWindows(s.found, CollectChild, reinterpret_cast<LPARAM>(&c));
  SeenBox box;
  box.title = TextOf(s.found);
  HWND firstButton = nullptr, chosen = nullptr;
  for (const auto& [id, w] : c.all) {
    if (id >= platform::win32::kBoxFirstLineId) box.lines.push_back(TextOf(w));
    if (id >= platform::win32::kBoxFirstButtonId && id < platform::win32::kBoxFirstLineId) {
      box.buttons.push_back(TextOf(w));
      if (!firstButton) firstButton = w;
      // Buttons are numbered by control id, not by enumeration order: press 2 picks the id
      // kBoxFirstButtonId + 1.
      if (id - platform::win32::kBoxFirstButtonId + 1 == press) chosen = w;
    }
  }
  // Must be read before the answer is posted, while the box still holds its owner disabled.
  HWND owner = GetWindow(s.found, GW_OWNER);
  box.ownerDisabled = owner && !IsWindowEnabled(owner);
  if (seen) *seen = box;
  if (press == 0) {
    // Esc as the keyboard gives it, to the control that has the focus.
    PostMessageW(firstButton ? firstButton : s.found, WM_KEYDOWN, VK_ESCAPE, 0);
  } else if (chosen) {
    PostMessageW(s.found, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(chosen), BN_CLICKED), reinterpret_cast<LPARAM>(chosen));
  } else {
    PostMessageW(s.found, WM_CLOSE, 0, 0);
  }
  // Gone before the next one is looked for: on a loaded machine that may take
  // longer than the search was given, and a box still there would be seen twice.
  const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (IsWindow(s.found) && IsWindowVisible(s.found) && std::chrono::steady_clock::now() < gone) Sleep(10);
  return true;
}

BoxCloser::BoxCloser(DWORD pid, std::vector<int> presses) {
  thread_ = std::thread([this, pid, presses] {
    std::size_t n = 0;
    while (!stop_) {
      // Presses {2, 1} give 2 for the first box and 1 for each later one; an empty list gives 1.
      int press = presses.empty() ? 1 : presses[std::min(n, presses.size() - 1)];
      SeenBox box;
      if (CloseNextBox(pid, press, 0.2, &box)) {
        std::lock_guard<std::mutex> g(m_);
        seen_.push_back(std::move(box));
        ++n;
      }
    }
  });
}

BoxCloser::~BoxCloser() { Stop(); }

void BoxCloser::Stop() {
  stop_ = true;
  // Waits for the search or closing in progress; a repeated call finds nothing to join.
  if (thread_.joinable()) thread_.join();
}

std::vector<SeenBox> BoxCloser::Seen() {
  std::lock_guard<std::mutex> g(m_);
  return seen_;
}

}  // namespace testsupport::win32
