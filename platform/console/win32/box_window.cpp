/*
 * Shows a modal box and waits in a message loop of its own until there is an answer. RunBox
 * measures the text, creates the window with its line and button controls, disables the owner and
 * pumps messages. The window procedure and the loop share one BoxState on RunBox's stack: button
 * and close messages write the answer there, and the loop ends once it is no longer negative. The
 * window is destroyed before RunBox returns, so the pointer it holds does not outlive the state.
 */
#include "platform/console/win32/box_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console/win32/window_names.h"
#include "platform/text/win32/wide.h"

namespace platform::win32 {
namespace {

struct BoxState {
  bool alert = false;
  int buttons = 0;
  // Negative means still open; 0 cannot serve for that, as it is the answer of a closed alert.
  int answer = -1;
};

constexpr int kMargin = 16;
constexpr int kGap = 8;
constexpr int kButtonHeight = 26;
constexpr int kButtonMinWidth = 80;

int Closed(const BoxState& s) { return s.alert ? 0 : 1; }

LRESULT CALLBACK BoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_NCCREATE has stored it; some messages arrive earlier, hence the checks below.
  auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
      // Goes on to DefWindowProcW, whose result lets the creation continue.
      break;
    }
    case WM_COMMAND:
      if (state) {
        int id = LOWORD(wp);
        // Identifiers count from 0 and answers from 1: with three buttons, 100 to 102 give 1 to 3.
        if (id >= kBoxFirstButtonId && id < kBoxFirstButtonId + state->buttons)
          state->answer = id - kBoxFirstButtonId + 1;
        else if (id == IDOK)
          state->answer = state->buttons > 0 ? 1 : Closed(*state);
        else if (id == IDCANCEL)
          state->answer = Closed(*state);
      }
      return 0;
    case WM_CLOSE:
      if (state) state->answer = Closed(*state);
      // Not passed on, because the default handling would destroy the window while RunBox still
      // uses it.
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void RegisterBoxClass() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = BoxProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Windows takes a system colour as a class brush only in this form, its index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kBoxWindowClass;
  RegisterClassExW(&wc);
}

HFONT MessageFont() {
  // Created on the first call and shared by later boxes, so callers must not delete it.
  static HFONT font = [] {
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof m;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) return CreateFontIndirectW(&m.lfMessageFont);
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }();
  return font;
}

SIZE Measure(HDC dc, const std::wstring& text) {
  SIZE s{0, 0};
  // A blank line is measured as a space so that it still has a height.
  std::wstring t = text.empty() ? L" " : text;
  GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &s);
  return s;
}

}  // namespace

int RunBox(HWND owner, const std::wstring& fallbackTitle, const console::Box& box) {
  RegisterBoxClass();
  BoxState state;
  state.alert = box.alert;
  state.buttons = static_cast<int>(box.buttons.size());

  std::vector<std::wstring> lines, captions;
  for (const auto& l : box.lines) lines.push_back(Wide(l));
  for (const auto& b : box.buttons) captions.push_back(Wide(b));
  std::wstring title = box.title.empty() ? fallbackTitle : Wide(box.title);

  // Sizes from the message font.
  HFONT font = MessageFont();
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  int textWidth = 0, lineHeight = 0;
  for (const auto& l : lines) {
    SIZE s = Measure(dc, l);
    textWidth = std::max<int>(textWidth, s.cx);
    lineHeight = std::max<int>(lineHeight, s.cy);
  }
  if (lineHeight == 0) lineHeight = Measure(dc, L"X").cy;
  std::vector<int> buttonWidths;
  int buttonsWidth = 0;
  for (const auto& c : captions) {
    int w = std::max<int>(kButtonMinWidth, Measure(dc, c).cx + 24);
    buttonWidths.push_back(w);
    // The gap is added only between buttons: two of width 80 make 80 + 88 = 168.
    buttonsWidth += w + (buttonsWidth ? kGap : 0);
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);

  int clientW = std::max(textWidth, buttonsWidth) + 2 * kMargin;
  clientW = std::max(clientW, 240);
  int textH = lineHeight * static_cast<int>(lines.size());
  // Two lines of height 16 with buttons give 16 + 32 + 42 + 16 = 106.
  int clientH = kMargin + textH + (captions.empty() ? 0 : kGap * 2 + kButtonHeight) + kMargin;

  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  // With no owner to stay above, the box is kept over other windows instead.
  if (!owner) exStyle |= WS_EX_TOPMOST;
  RECT r{0, 0, clientW, clientH};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  int w = r.right - r.left, h = r.bottom - r.top;
  RECT over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // Centred over a visible owner, otherwise on the primary screen.
  if (owner && IsWindowVisible(owner)) GetWindowRect(owner, &over);
  int x = over.left + ((over.right - over.left) - w) / 2;
  int y = over.top + ((over.bottom - over.top) - h) / 2;

  HINSTANCE inst = GetModuleHandleW(nullptr);
  HWND hwnd = CreateWindowExW(exStyle, kBoxWindowClass, title.c_str(), style, x, y, w, h, owner, nullptr, inst, &state);
  if (!hwnd) return Closed(state);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // SS_NOPREFIX shows an ampersand in the text as it is instead of underlining the next letter.
    HWND line = CreateWindowExW(0, L"STATIC", lines[i].c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                                kMargin, kMargin + static_cast<int>(i) * lineHeight, clientW - 2 * kMargin, lineHeight,
                                hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBoxFirstLineId + i)), inst, nullptr);
    SendMessageW(line, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  int bx = (clientW - buttonsWidth) / 2;
  int by = kMargin + textH + kGap * 2;
  HWND first = nullptr;
  for (std::size_t i = 0; i < captions.size(); ++i) {
    DWORD bs = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    HWND b = CreateWindowExW(0, L"BUTTON", captions[i].c_str(), bs, bx, by, buttonWidths[i], kButtonHeight, hwnd,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBoxFirstButtonId + i)), inst, nullptr);
    SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (!first) first = b;
    bx += buttonWidths[i] + kGap;
  }

  // Remembered so that an owner that was already disabled is not enabled at the end.
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  SetFocus(first ? first : hwnd);

  // The box's own loop: the run waits here until the box is closed.
  MSG msg;
  while (state.answer < 0) {
    // No window filter, so the thread's other windows, the owner included, still get their
    // messages and can repaint.
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // This loop has consumed the WM_QUIT; posting it again lets the outer loop see it too.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      state.answer = Closed(state);
      break;
    }
    // A key for the box whichever of its controls has the focus.
    if (msg.message == WM_KEYDOWN && (msg.hwnd == hwnd || IsChild(hwnd, msg.hwnd))) {
      if (msg.wParam == VK_ESCAPE) {
        state.answer = Closed(state);
        continue;
      }
      // Tab and the modifier keys do not count as an answer and go on to the dialog handling.
      if (!box.alert && msg.wParam != VK_TAB && msg.wParam != VK_SHIFT && msg.wParam != VK_CONTROL &&
          msg.wParam != VK_MENU) {
        state.answer = 1;  // any key closes a message box
        continue;
      }
    }
    // Moves the focus and presses buttons by keyboard; a message it has handled must not be
    // dispatched again.
    if (!IsDialogMessageW(hwnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  // Enabled before the box is destroyed, since Windows would not activate a disabled owner and
  // another program's window could come forward.
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  DestroyWindow(hwnd);
  if (owner) SetForegroundWindow(owner);
  return state.answer;
}

}  // namespace platform::win32
