// The console as a window of its own: the 25 x 80 cells drawn with the wide
// text functions in the window's font (code page 852 converted to UTF-16),
// one cell every font-width pixels whatever the glyphs measure. The run works
// on this thread; the window's messages are answered at its safe points. The
// close button only records a close request, which the close callback
// receives at the next safe point: the window stays open unless the program
// ends.
#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/console/backend.h"
#include "platform/console/win32/box_window.h"
#include "platform/console/win32/window_names.h"
#include "platform/text/cp852.h"
#include "platform/text/win32/wide.h"
#include "platform/window/close_request.h"
#include "platform/window/host_events.h"

namespace platform::console {
namespace {

using win32::Wide;

// The sixteen colours of the attribute's four bits.
constexpr COLORREF kPalette[16] = {
    RGB(0, 0, 0),       RGB(0, 0, 170),     RGB(0, 170, 0),     RGB(0, 170, 170),
    RGB(170, 0, 0),     RGB(170, 0, 170),   RGB(170, 85, 0),    RGB(170, 170, 170),
    RGB(85, 85, 85),    RGB(85, 85, 255),   RGB(85, 255, 85),   RGB(85, 255, 255),
    RGB(255, 85, 85),   RGB(255, 85, 255),  RGB(255, 255, 85),  RGB(255, 255, 255),
};

// The cell size of the font a window has before one is applied.
constexpr int kDefaultCellWidth = 8;
constexpr int kDefaultCellHeight = 16;

class WindowBackend : public Backend {
 public:
  ~WindowBackend() override { Finish(); }

  ConsoleBackend kind() const override { return ConsoleBackend::Terminal; }

  void NewLineWritten(const Screen&, std::string_view) override { Invalidate(); }
  void TextWritten(const Screen&, std::string_view) override { Invalidate(); }
  void CursorMoved(const Screen&, int, int) override { Invalidate(); }
  void Changed(const Screen&) override { Invalidate(); }

  int ShowBox(const Screen&, const Box& box) override {
    if (hwnd_) UpdateWindow(hwnd_);
    return win32::RunBox(hwnd_, title_, box);
  }

  int Inkey(int hundredths) override {
    if (hwnd_) UpdateWindow(hwnd_);
    ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(hundredths) * 10;
    for (;;) {
      if (!keys_.empty()) {
        int k = keys_.front();
        keys_.pop_front();
        return k;
      }
      // Without a window no key can come.
      if (!hwnd_ || !IsWindow(hwnd_)) return 0;
      ULONGLONG now = GetTickCount64();
      if (hundredths > 0 && now >= until) return 0;
      WaitForHostEvents(hundredths > 0 ? static_cast<int>(until - now) : 100);
      DeliverCloseRequests();
    }
  }

  void Finish() override {
    if (hwnd_) {
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
      hwnd_ = nullptr;
    }
    if (font_) {
      DeleteObject(font_);
      font_ = nullptr;
    }
  }

  bool HasHostWindow() const override { return true; }

  bool HostWindowCreate(const HostWindow& wanted) override {
    RegisterClassOnce();
    if (hwnd_) Finish();
    rows_ = wanted.rows > 0 ? wanted.rows : 25;
    cols_ = wanted.cols > 0 ? wanted.cols : 80;
    title_ = Wide(wanted.title);
    // Border style 2: a fixed frame with a caption; the window is not resized by hand.
    style_ = WS_OVERLAPPED | WS_CAPTION | WS_MINIMIZEBOX | (wanted.closeable ? WS_SYSMENU : 0);
    exStyle_ = wanted.taskList ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
    x_ = wanted.x;
    y_ = wanted.y;
    SIZE outer = OuterSize();
    POINT topLeft = ScreenTopLeft(outer);
    hwnd_ = CreateWindowExW(exStyle_, win32::kConsoleWindowClass, title_.c_str(), style_, topLeft.x, topLeft.y,
                            outer.cx, outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    return hwnd_ != nullptr;
  }

  bool HostWindowSetFont(const HostFont& f) override {
    if (!hwnd_) return false;
    cellW_ = static_cast<int>(f.width + 0.5);
    cellH_ = static_cast<int>(f.height + 0.5);
    if (cellW_ < 1) cellW_ = 1;
    if (cellH_ < 1) cellH_ = 1;
    LOGFONTW lf{};
    lf.lfHeight = cellH_;
    lf.lfWidth = cellW_;
    lf.lfWeight = f.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = f.italic ? TRUE : FALSE;
    lf.lfStrikeOut = f.strikeout ? TRUE : FALSE;
    // The text is drawn as UTF-16, so any character set of the family serves;
    // asking for the OEM one would leave hosts without OEM fonts with none.
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    std::wstring face = Wide(f.family);
    face.resize(std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    if (!font) return false;
    if (font_) DeleteObject(font_);
    font_ = font;
    // The lower-left corner stays where it is; the window grows upward.
    Place();
    Invalidate();
    return true;
  }

  bool HostWindowSize(double& width, double& height) const override {
    RECT r;
    if (!hwnd_ || !GetWindowRect(hwnd_, &r)) return false;
    width = r.right - r.left;
    height = r.bottom - r.top;
    return true;
  }

  bool HostWindowMove(double x, double y) override {
    if (!hwnd_) return false;
    x_ = x;
    y_ = y;
    Place();
    return true;
  }

  bool HostWindowShow() override {
    if (!hwnd_) return false;
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    return true;
  }

  bool HostWindowFocus() override {
    if (!hwnd_) return false;
    SetForegroundWindow(hwnd_);
    SetActiveWindow(hwnd_);
    SetFocus(hwnd_);
    return true;
  }

  bool HostDesktopSize(double& width, double& height) const override {
    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
    return width > 0 && height > 0;
  }

 private:
  static void RegisterClassOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.lpszClassName = win32::kConsoleWindowClass;
    RegisterClassExW(&wc);
  }

  // The outer size for rows x cols cells of the current font.
  SIZE OuterSize() const {
    RECT r{0, 0, cols_ * cellW_, rows_ * cellH_};
    AdjustWindowRectEx(&r, style_, FALSE, exStyle_);
    return SIZE{r.right - r.left, r.bottom - r.top};
  }

  // The platform's lower-left position, y upward, as the screen's top-left corner.
  POINT ScreenTopLeft(SIZE outer) const {
    double deskH = GetSystemMetrics(SM_CYSCREEN);
    return POINT{static_cast<LONG>(x_ + 0.5), static_cast<LONG>(deskH - y_ - outer.cy + 0.5)};
  }

  void Place() {
    SIZE outer = OuterSize();
    POINT topLeft = ScreenTopLeft(outer);
    SetWindowPos(hwnd_, nullptr, topLeft.x, topLeft.y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void Invalidate() {
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
  }

  void Paint(HDC dc) {
    const Screen& s = TheScreen();
    HGDIOBJ oldFont = SelectObject(dc, font_ ? font_ : GetStockObject(OEM_FIXED_FONT));
    std::vector<INT> dx(static_cast<std::size_t>(cols_), cellW_);
    std::wstring run;
    for (int r = 0; r < rows_ && r < kConsoleRows; ++r) {
      int c = 0;
      while (c < cols_ && c < kConsoleCols) {
        std::uint8_t attr = s.at(r, c).attr;
        int start = c;
        run.clear();
        while (c < cols_ && c < kConsoleCols && s.at(r, c).attr == attr) {
          const unsigned char ch = static_cast<unsigned char>(s.at(r, c).ch);
          run += ch == 0 ? L' ' : static_cast<wchar_t>(cp852::ToUnicode(ch));
          ++c;
        }
        SetTextColor(dc, kPalette[attr & 0x0F]);
        SetBkColor(dc, kPalette[(attr >> 4) & 0x0F]);
        RECT cell{start * cellW_, r * cellH_, c * cellW_, (r + 1) * cellH_};
        ExtTextOutW(dc, cell.left, cell.top, ETO_OPAQUE | ETO_CLIPPED, &cell, run.c_str(),
                    static_cast<UINT>(run.size()), dx.data());
      }
    }
    // The cursor: a bar at the foot of its cell.
    if (s.row() < rows_ && s.col() < cols_) {
      std::uint8_t attr = s.at(s.row(), s.col()).attr;
      RECT bar{s.col() * cellW_, (s.row() + 1) * cellH_ - std::max(2, cellH_ / 8), (s.col() + 1) * cellW_,
               (s.row() + 1) * cellH_};
      HBRUSH brush = CreateSolidBrush(kPalette[attr & 0x0F]);
      FillRect(dc, &bar, brush);
      DeleteObject(brush);
    }
    SelectObject(dc, oldFont);
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<WindowBackend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
      switch (msg) {
        case WM_CLOSE:
          RequestWindowClose();
          return 0;
        case WM_ERASEBKGND:
          return 1;
        case WM_PAINT: {
          PAINTSTRUCT ps;
          HDC dc = BeginPaint(hwnd, &ps);
          self->Paint(dc);
          EndPaint(hwnd, &ps);
          return 0;
        }
        case WM_GETMINMAXINFO: {
          // The window is as large as its cells, larger than the screen if
          // the font asks for it (the set-up then moves it to the top left).
          auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
          mm->ptMaxTrackSize.x = mm->ptMaxSize.x = 32767;
          mm->ptMaxTrackSize.y = mm->ptMaxSize.y = 32767;
          return 0;
        }
        case WM_GETFONT:
          return reinterpret_cast<LRESULT>(self->font_);
        case WM_CHAR:
          self->keys_.push_back(static_cast<int>(wp));
          return 0;
        default:
          break;
      }
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  std::wstring title_;
  DWORD style_ = 0, exStyle_ = 0;
  double x_ = 0, y_ = 0;
  int rows_ = 25, cols_ = 80;
  int cellW_ = kDefaultCellWidth, cellH_ = kDefaultCellHeight;
  std::deque<int> keys_;
};

}  // namespace

std::unique_ptr<Backend> MakeTerminalBackend() { return std::make_unique<WindowBackend>(); }

}  // namespace platform::console
