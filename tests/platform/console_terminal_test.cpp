#ifndef _WIN32
// The full-screen terminal back end on a real pseudo-terminal: what reaches
// the terminal, a box answered with keys, and the terminal given back as it
// was, also when the program dies of a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/error/error.h"
#include "platform/text/cp852.h"
#include "platform/window/window.h"
#include "support/testsupport.h"

using namespace platform;
using namespace platform::literals;

namespace {

struct Session {
  std::string output;  // everything the child wrote to the terminal
  int status = 0;
  termios modesAfter{};
};

// Runs `child` in a child process whose standard input and output are an
// 80 x 25 pseudo-terminal; `keys` answers once `waitFor` has been written.
// With `hangUp` the terminal is closed under the child once `waitFor` has
// been written, as when its window is closed.
Session RunOnTerminal(const std::function<int()>& child, const std::string& waitFor = {},
                      const std::string& keys = {}, bool hangUp = false) {
  Session s;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    ConsoleResetForTests();
    int code = child();
    ConsoleSelectBackend(ConsoleBackend::Headless);  // gives the terminal back
    _exit(code);
  }
  EXPECT_GT(pid, 0);
  bool sent = keys.empty() && !hangUp;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // the child has closed the terminal
      s.output.append(buf, static_cast<std::size_t>(n));
    }
    if (!sent && hangUp && s.output.find(waitFor) != std::string::npos) {
      usleep(200000);
      close(master);
      master = -1;
      break;
    }
    if (!sent && s.output.find(waitFor) != std::string::npos) {
      usleep(200000);
      EXPECT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
      sent = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the child did not end; output so far:\n" << s.output;
      break;
    }
  }
  if (master >= 0) tcgetattr(master, &s.modesAfter);
  if (hangUp) {
    // The child has nobody to read its answer: it must end by itself.
    pid_t ended = 0;
    for (int i = 0; i < 200 && (ended = waitpid(pid, &s.status, WNOHANG)) == 0; ++i) usleep(50000);
    if (ended == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &s.status, 0);
      ADD_FAILURE() << "the child did not end after its terminal was closed";
    }
    return s;
  }
  waitpid(pid, &s.status, 0);
  close(master);
  return s;
}

std::string Utf8(std::string_view cp852) { return cp852::ToUtf8(cp852); }

TEST(ConsoleTerminal, ShowsTheConsoleAndABoxAndGivesTheTerminalBack) {
  Session s = RunOnTerminal(
      [] {
        ConsoleSelectBackend(ConsoleBackend::Terminal);
        if (CurrentConsoleBackend() != ConsoleBackend::Terminal) return 90;
        auto w = ConsoleWindow::New(nullptr, nullptr, {0, 0}, 25, 80, std::string("Naprawa rejestrów"_cp), false);
        w->create();
        w->show();
        SetColor("w/n");
        Scroll();
        SetPos(0, 0);
        QOut("Zażółć gęślą jaźń"_cp);
        int answer = Alert("Pytanie pierwsze;druga linia", {"Tak", "Nie"});
        if (RTrim(ConsoleRowText(1)) != "Zażółć gęślą jaźń"_cp) return 91;
        return 10 + answer;
      },
      "druga linia", "\t\r");
  ASSERT_TRUE(WIFEXITED(s.status)) << s.output;
  EXPECT_EQ(WEXITSTATUS(s.status), 12) << s.output;  // Tab moved to the second button
  EXPECT_NE(s.output.find(Utf8("Zażółć gęślą jaźń"_cp)), std::string::npos);
  EXPECT_NE(s.output.find("Pytanie pierwsze"), std::string::npos);
  EXPECT_NE(s.output.find("[Nie]"), std::string::npos);
  EXPECT_NE(s.output.find("\033]0;" + Utf8("Naprawa rejestrów"_cp) + "\007"), std::string::npos);
  EXPECT_NE(s.output.find("\033[8;25;80t"), std::string::npos);
  EXPECT_TRUE(s.modesAfter.c_lflag & ECHO);
  EXPECT_TRUE(s.modesAfter.c_lflag & ICANON);
}

TEST(ConsoleTerminal, EscapeClosesABoxWithoutAChoice) {
  Session s = RunOnTerminal(
      [] {
        ConsoleSelectBackend(ConsoleBackend::Terminal);
        return 10 + Alert("Zamknij mnie", {"Tak", "Nie"});
      },
      "Zamknij mnie", "\033");
  ASSERT_TRUE(WIFEXITED(s.status)) << s.output;
  EXPECT_EQ(WEXITSTATUS(s.status), 10);
}

TEST(ConsoleTerminal, ABoxWithNoKeysToComeIsClosedWithoutAChoice) {
  // Keys cannot come when the input has ended, or when the terminal has been
  // hung up under the program. Neither may count as the first button.
  struct Case {
    const char* name;
    bool inputEnded;  // else the terminal goes away while the box waits
  } cases[] = {{"input ended", true}, {"terminal hung up", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool inputEnded = c.inputEnded;
    Session s = RunOnTerminal(
        [inputEnded] {
          signal(SIGHUP, SIG_IGN);  // the program's own close handling is not under test
          if (inputEnded) {
            int null = open("/dev/null", O_RDONLY);
            if (null < 0 || dup2(null, STDIN_FILENO) < 0) return 90;
          }
          ConsoleSelectBackend(ConsoleBackend::Terminal);
          if (CurrentConsoleBackend() != ConsoleBackend::Terminal) return 91;
          int answer = Alert("Czy wysłać?;bez odpowiedzi"_cp, {std::string(" WYSŁAĆ "_cp), " NIE "});
          MsgBox("Informacja", "Koniec");
          return 10 + answer;
        },
        inputEnded ? std::string() : "bez odpowiedzi", std::string(), !inputEnded);
    ASSERT_TRUE(WIFEXITED(s.status)) << s.output;
    EXPECT_EQ(WEXITSTATUS(s.status), 10) << s.output;
  }
}

// The output after the terminal's own screen came back.
std::string AfterTheScreenIsLeft(const std::string& output) {
  auto left = output.rfind("\033[?1049l");
  return left == std::string::npos ? std::string() : output.substr(left);
}

TEST(ConsoleTerminal, NotesOnStandardErrorAreReadableAfterTheScreenIsLeft) {
  // Standard error is the same terminal: a note written while the console
  // holds it would be drawn over and go with the console's screen. It is
  // written once the terminal is given back, also when the process has to
  // end at once.
  struct Case {
    const char* name;
    bool emergencyExit;
    const char* note;
    int status;
  } cases[] = {{"note while the console runs", false, "the error log cannot be written", 0},
               {"emergency exit", true, "nested failure while handling an error", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool emergency = c.emergencyExit;
    Session s = RunOnTerminal([emergency] {
      ConsoleSelectBackend(ConsoleBackend::Terminal);
      if (CurrentConsoleBackend() != ConsoleBackend::Terminal) return 90;
      QOut("konsola");
      Inkey(1);
      if (emergency) {
        // A handler whose own work fails.
        ErrorBlock([](const ErrorPtr&) -> Value { return RaiseError(MakeError(kErrCorrupt, "DAC", 7, "lost")); });
      } else {
        ErrorBlock([](const ErrorPtr&) -> Value {
          FailuresOnStderr note("the error log cannot be written");
          return RaiseError(MakeError(kErrCreate, "ORVEL", 1, "no folder"));
        });
      }
      RaiseError(MakeError(kErrWrite, "DBFDBE", 1020, "first"));
      Inkey(1);
      return 0;
    });
    ASSERT_TRUE(WIFEXITED(s.status)) << s.output;
    EXPECT_EQ(WEXITSTATUS(s.status), c.status) << s.output;
    EXPECT_NE(s.output.find("konsola"), std::string::npos);
    EXPECT_NE(AfterTheScreenIsLeft(s.output).find(c.note), std::string::npos) << s.output;
    EXPECT_TRUE(s.modesAfter.c_lflag & ECHO);
    EXPECT_TRUE(s.modesAfter.c_lflag & ICANON);
  }
}

TEST(ConsoleTerminal, AFatalSignalStillGivesTheTerminalBack) {
  Session s = RunOnTerminal([] {
    ConsoleSelectBackend(ConsoleBackend::Terminal);
    QOut("przed awarią"_cp);
    Inkey(1);
    std::abort();
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(s.status)) << s.output;
  EXPECT_EQ(WTERMSIG(s.status), SIGABRT);
  EXPECT_NE(s.output.find(Utf8("przed awarią"_cp)), std::string::npos);
  EXPECT_NE(s.output.rfind("\033[?1049l"), std::string::npos);
  EXPECT_TRUE(s.modesAfter.c_lflag & ECHO);
  EXPECT_TRUE(s.modesAfter.c_lflag & ICANON);
}

}  // namespace

#else
#include <gtest/gtest.h>
TEST(ConsoleTerminal, NeedsAPosixTerminal) { GTEST_SKIP() << "the full-screen terminal back end on a pseudo-terminal: POSIX only"; }
#endif
