#ifndef _WIN32
// The built program in a real terminal of 80 x 25, as a person sees it: the
// progress lines in their rows, Polish letters, the closing boxes over the
// console answered with Enter, and the terminal given back at the end; and a
// terminal closed under a running program.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "e2e/terminal_session.h"
#include "platform/text/cp852.h"
#include "support/run_program.h"
#include "support/testsupport.h"
#include "tools/builder/package_builder.h"

using namespace platform::literals;
using namespace std::chrono_literals;

namespace {

std::string Utf8(std::string_view cp852) { return platform::cp852::ToUtf8(cp852); }

// The column (in characters) at which `text` starts in a row of UTF-8, or -1.
int Column(const std::string& row, std::string_view text) {
  auto at = row.find(text);
  if (at == std::string::npos) return -1;
  int col = 0;
  for (std::size_t i = 0; i < at; ++i)
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++col;
  return col;
}

int RowWith(const e2e::ScreenRows& screen, std::string_view text) {
  for (std::size_t i = 0; i < screen.size(); ++i)
    if (screen[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

bool Shows(const e2e::ScreenRows& screen, std::string_view text) { return RowWith(screen, text) >= 0; }

// The rows of the box whose top edge holds `title`, checked to be one frame
// whose left and right edges line up from the top edge to the bottom edge.
struct Frame {
  int top = -1, bottom = -1, left = -1;
};
Frame FrameAround(const e2e::ScreenRows& screen, std::string_view title) {
  Frame f;
  int t = RowWith(screen, title);
  if (t < 0) return f;
  int left = Column(screen[t], "╔");
  if (left < 0 || Column(screen[t], "╗") < 0) return f;
  for (std::size_t r = static_cast<std::size_t>(t) + 1; r < screen.size(); ++r) {
    if (Column(screen[r], "╚") == left) {
      f = {t, static_cast<int>(r), left};
      return f;
    }
    if (Column(screen[r], "║") != left) return f;
  }
  return f;
}

// The box is on the screen whole: its frame closed, the text inside it and
// its button on the row above the bottom edge.
bool BoxDrawn(const e2e::ScreenRows& screen, std::string_view title, std::string_view text) {
  Frame f = FrameAround(screen, title);
  if (f.top < 0) return false;
  int at = RowWith(screen, text);
  return at > f.top && at < f.bottom && RowWith(screen, "[OK]") == f.bottom - 1;
}

// Each test needs tmux and a terminal type it can run the program under.
class ProgramInATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    tmux = e2e::FindOnPath("tmux");
    if (tmux.empty()) GTEST_SKIP() << "tmux is not on PATH (Debian package tmux; `make deps` installs it)";
    term = e2e::TerminalTypeForTmux();
    if (term.empty()) GTEST_SKIP() << "no terminfo entry tmux-256color or screen is installed";
  }
  decltype(e2e::FindOnPath("")) tmux;
  std::string term;
};

TEST_F(ProgramInATerminal, ShowsTheRunAndItsBoxesAndGivesTheTerminalBack) {

  // Company 1: only the purchase register has duplicates, so its line stays;
  // 2: clean, its line is replaced by 3's; 3: only the sales register has
  // duplicates, so 4's shorter line replaces it and leaves its tail standing.
  testsupport::TempDir dir;
  pkgbuild::Package p;
  auto c1 = pkgbuild::Generate(1, 50, 2, 2, 1);
  c1.sales = pkgbuild::Generate(1, 50, 0, 2, 1).sales;
  auto c3 = pkgbuild::Generate(3, 50, 2, 2, 1);
  c3.purchase = pkgbuild::Generate(3, 50, 0, 2, 1).purchase;
  p.companies = {c1, pkgbuild::Generate(2, 50, 0, 2, 1), c3, pkgbuild::Generate(4, 50, 0, 2, 1)};
  pkgbuild::Build(dir.path(), p);

  // The shell says how the program ended and whether the terminal's modes are
  // those it had before, then keeps the pane open for reading.
  const std::string command = "cd " + e2e::ShellQuoted(dir.str()) + " && S0=$(stty -g) && TERM=" + term + " " +
                              e2e::ShellQuoted(testsupport::WirdanBinary().string()) +
                              "; echo \"EXIT=$?\"; if [ \"$(stty -g)\" = \"$S0\" ]; then echo TTY=restored; "
                              "else echo TTY=changed; fi; exec sleep 300";
  e2e::TerminalSession session(tmux, 80, 25, command);
  ASSERT_TRUE(session.started()) << session.startError();
  e2e::ScreenRows screen;

  // The first closing box, waited for until it is drawn whole.
  const std::string title = "Lista firm w temp\\raport.txt";
  const std::string listed = Utf8("Firma3 (S) usunietych rekordów (4)"_cp);
  ASSERT_TRUE(session.WaitFor([&](const e2e::ScreenRows& s) { return BoxDrawn(s, title, listed); }, 60s, screen))
      << e2e::Dump(screen);

  // The console under the first box.
  EXPECT_EQ(screen[0], "") << e2e::Dump(screen);
  EXPECT_EQ(screen[1], Utf8(" - Firma nr:  1: (S) OK (Z) usunięto rekordów-4"_cp)) << e2e::Dump(screen);
  EXPECT_EQ(screen[2], Utf8(" - Firma nr:  4: (S) OK (Z) OKrekordów-4 (Z) OK"_cp)) << e2e::Dump(screen);
  EXPECT_FALSE(Shows(screen, " - Firma nr:  2:")) << e2e::Dump(screen);
  EXPECT_FALSE(Shows(screen, " - Firma nr:  3:")) << e2e::Dump(screen);
  EXPECT_EQ(screen[3], "") << e2e::Dump(screen);
  EXPECT_EQ(session.PaneFormat("#{pane_title}"), WIRDAN_TITLE);

  // The list of repaired registers, framed, one line a register.
  Frame list = FrameAround(screen, title);
  ASSERT_GE(list.top, 4) << "the box is a frame below the progress lines\n" << e2e::Dump(screen);
  EXPECT_NE(screen[list.top + 1].find(Utf8("Firma1 (Z) usunietych rekordów (4)"_cp)), std::string::npos)
      << e2e::Dump(screen);
  EXPECT_NE(screen[list.top + 2].find(Utf8("Firma3 (S) usunietych rekordów (4)"_cp)), std::string::npos)
      << e2e::Dump(screen);

  // Enter closes it; the box naming the report file takes its place.
  session.SendKeys({"Enter"});
  const std::string warning = "UWAGA! Lista porpawionych firm w pliku";
  ASSERT_TRUE(session.WaitFor([&](const e2e::ScreenRows& s) { return BoxDrawn(s, title, warning); }, 20s, screen))
      << e2e::Dump(screen);
  EXPECT_FALSE(Shows(screen, "usunietych")) << "the first box is gone\n" << e2e::Dump(screen);
  Frame where = FrameAround(screen, title);
  ASSERT_GE(where.top, 4) << e2e::Dump(screen);
  EXPECT_EQ(RowWith(screen, warning), where.top + 1) << e2e::Dump(screen);
  // Started outside its own folder, the program names the file it wrote.
  const std::string report = (std::filesystem::canonical(dir.path()) / "temp" / "raport.txt").string();
  EXPECT_NE(screen[where.top + 2].find(report), std::string::npos) << e2e::Dump(screen);
  EXPECT_EQ(screen[1], Utf8(" - Firma nr:  1: (S) OK (Z) usunięto rekordów-4"_cp)) << e2e::Dump(screen);

  // Enter closes the last box and the program ends: the screen the shell had
  // comes back with its modes and cursor, and the shell goes on.
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForText("TTY=", 20s, screen)) << e2e::Dump(screen);
  EXPECT_TRUE(Shows(screen, "EXIT=0")) << e2e::Dump(screen);
  EXPECT_TRUE(Shows(screen, "TTY=restored")) << e2e::Dump(screen);
  EXPECT_FALSE(Shows(screen, "Firma")) << "the program's screen was left\n" << e2e::Dump(screen);
  EXPECT_EQ(session.PaneFormat("#{alternate_on}"), "0");
  EXPECT_EQ(session.PaneFormat("#{cursor_flag}"), "1");
  EXPECT_EQ(testsupport::ReadFile(dir / "temp" / "raport.txt"),
            std::string("Firma1 (Z) usunietych rekordów (4) \r\nFirma3 (S) usunietych rekordów (4) \r\n"_cp));
}

// True once the process has ended (gone, or a zombie nobody has reaped yet).
bool ProcessEnded(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST_F(ProgramInATerminal, FinishesTheRunWhenItsTerminalIsClosed) {

  constexpr int kCompanies = 6, kEntries = 2000, kGroups = 5;
  testsupport::TempDir dir;
  pkgbuild::Package p;
  std::string expectedReport;
  for (int n = 1; n <= kCompanies; ++n) {
    const bool damaged = n % 2 == 1;
    p.companies.push_back(pkgbuild::Generate(n, kEntries, damaged ? kGroups : 0, 2, 1));
    if (damaged)
      for (const char* reg : {" (S)", " (Z)"})
        expectedReport += "Firma" + std::to_string(n) + reg + std::string(" usunietych rekordów ("_cp) +
                          std::to_string(2 * kGroups) + ") \r\n";
  }
  pkgbuild::Build(dir.path(), p);

  // The program is the pane's own process, so that closing the terminal
  // hangs up on it directly.
  const std::string command = "cd " + e2e::ShellQuoted(dir.str()) + " && export TERM=" + term + " && exec " +
                              e2e::ShellQuoted(testsupport::WirdanBinary().string());
  e2e::TerminalSession session(tmux, 80, 25, command);
  ASSERT_TRUE(session.started()) << session.startError();
  e2e::ScreenRows screen;
  ASSERT_TRUE(session.WaitForText(" - Firma nr:  1:", 60s, screen)) << e2e::Dump(screen);
  const int pid = std::stoi(session.PaneFormat("#{pane_pid}"));

  // The terminal goes away while company 1 is being repaired. The close
  // request is refused, no box can be answered any more, and the run still
  // goes on to its end and writes its report.
  session.Close();
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!ProcessEnded(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  if (!ProcessEnded(pid)) {
    kill(pid, SIGKILL);
    FAIL() << "the program did not end after its terminal was closed";
  }
  EXPECT_EQ(testsupport::ReadFile(dir / "temp" / "raport.txt"), expectedReport);
  EXPECT_FALSE(std::filesystem::exists(dir / "temp" / "error.log"));
}

TEST_F(ProgramInATerminal, BoxesAreClosedWithoutAChoiceWhenTheInputHasEnded) {

  testsupport::TempDir dir;
  pkgbuild::Package p;
  p.companies = {pkgbuild::Generate(1, 20, 1, 2, 0)};
  pkgbuild::Build(dir.path(), p);

  // Shown on the terminal, keys from an input that is empty from the start.
  const std::string command = "cd " + e2e::ShellQuoted(dir.str()) + " && TERM=" + term + " " +
                              e2e::ShellQuoted(testsupport::WirdanBinary().string()) +
                              " </dev/null; echo \"EXIT=$?\"; exec sleep 300";
  e2e::TerminalSession session(tmux, 80, 25, command);
  ASSERT_TRUE(session.started()) << session.startError();
  e2e::ScreenRows screen;
  ASSERT_TRUE(session.WaitForText("EXIT=", 30s, screen)) << "the boxes wait for keys that cannot come\n"
                                                          << e2e::Dump(screen);
  EXPECT_TRUE(Shows(screen, "EXIT=0")) << e2e::Dump(screen);
  EXPECT_EQ(testsupport::ReadFile(dir / "temp" / "raport.txt"),
            std::string("Firma1 (S) usunietych rekordów (2) \r\nFirma1 (Z) usunietych rekordów (2) \r\n"_cp));
}

}  // namespace

#else
#include <gtest/gtest.h>
TEST(ProgramInATerminal, NeedsAPosixTerminal) { GTEST_SKIP() << "the program in a terminal multiplexer: POSIX terminals only; on Windows the console is the program's own window"; }
#endif
