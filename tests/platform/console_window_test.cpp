// The window and font objects, and close requests: a signal only records the
// request, which reaches the window's close callback at the next safe point.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/error/error.h"
#include "platform/settings/settings.h"
#include "platform/window/close_request.h"
#include "platform/window/window.h"
#include "support/testsupport.h"

using namespace platform;

namespace {

class ConsoleWindowTest : public testsupport::PlatformTest {
 protected:

  // A created application window whose close callback counts its calls and
  // runs `also` each time.
  std::shared_ptr<ConsoleWindow> CountingWindow(std::function<void()> also = {}) {
    auto w = ConsoleWindow::New(nullptr, nullptr, {10, 20}, 25, 80, "T", false);
    w->close = [this, also](std::vector<Value>&) {
      ++closes;
      if (also) also();
      return Value();
    };
    w->create();
    SetAppWindow(w);
    return w;
  }

  int closes = 0;
};

TEST_F(ConsoleWindowTest, TheWindowMeasuresEightyByTwentyFiveCellsOfItsFont) {
  auto w = ConsoleWindow::New(nullptr, nullptr, {10, 20}, 25, 80, "Tytuł", false);
  EXPECT_EQ(w->currentSize(), (Size{640, 400}));  // the default cell before setfont
  auto f = Font::New();
  f->width = 12;
  f->height = 22;
  EXPECT_TRUE(w->setfont(f));
  EXPECT_EQ(w->currentSize(), (Size{960, 550}));
  EXPECT_TRUE(w->setpos({-5, 7}));
  EXPECT_EQ(w->position, (Point{-5, 7}));
  EXPECT_FALSE(w->visible);
  w->show();
  EXPECT_TRUE(w->visible);

  EXPECT_EQ(AppDesktop()->currentSize(), (Size{1280, 1024}));
  SetDesktopSize({1366, 768});
  EXPECT_EQ(AppDesktop()->currentSize(), (Size{1366, 768}));
  EXPECT_EQ(SetAppFocus(w), nullptr);
  EXPECT_EQ(AppFocus(), w);
}

#ifndef _WIN32
TEST_F(ConsoleWindowTest, CloseSignalsRunTheCallbackOnlyAtASafePoint) {
  CountingWindow();
  for (int sig : {SIGTERM, SIGHUP}) {
    int before = closes;
    raise(sig);
    EXPECT_EQ(closes, before) << sig;
    EXPECT_TRUE(CloseRequestPending());
    DeliverCloseRequests();
    EXPECT_EQ(closes, before + 1) << sig;
    DeliverCloseRequests();  // delivered once
    EXPECT_EQ(closes, before + 1) << sig;
  }
  // Console output, boxes and key waits are safe points as well.
  raise(SIGTERM);
  QQOut("x");
  EXPECT_EQ(closes, 3);
  raise(SIGTERM);
  Alert("a", {"OK"});
  EXPECT_EQ(closes, 4);
  raise(SIGTERM);
  Inkey(0);
  EXPECT_EQ(closes, 5);
  EXPECT_EQ(ConsoleCell(0, 0), 'x');
}
#else
TEST_F(ConsoleWindowTest, CloseSignalsRunTheCallbackOnlyAtASafePoint) {
  GTEST_SKIP() << "POSIX signals; on Windows the close button of the window makes the request (see the Windows window tests)";
}
#endif

TEST_F(ConsoleWindowTest, ARequestDuringTheCallbackWaitsForTheNextSafePoint) {
  CountingWindow([] {
    RequestWindowClose();
    QOut("inside");  // a safe point, but the callback is still running
  });
  RequestWindowClose();
  DeliverCloseRequests();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(CloseRequestPending());
  DeliverCloseRequests();
  EXPECT_EQ(closes, 2);
}

#ifndef _WIN32
TEST_F(ConsoleWindowTest, TheInterruptKeyEndsTheProgramOnlyWhileTheCancelKeyIsEnabled) {
  CountingWindow();
  SetCancel(false);
  raise(SIGINT);
  EXPECT_NO_THROW(DeliverCloseRequests());
  EXPECT_FALSE(CloseRequestPending());
  EXPECT_EQ(ErrorLevel(), 0);

  SetCancel(true);
  raise(SIGINT);
  EXPECT_THROW(QOut("x"), QuitException);
  EXPECT_EQ(ErrorLevel(), 1);
  EXPECT_EQ(closes, 0);
}
#else
TEST_F(ConsoleWindowTest, TheInterruptKeyEndsTheProgramOnlyWhileTheCancelKeyIsEnabled) {
  GTEST_SKIP() << "POSIX signals; on Windows the close button of the window makes the request (see the Windows window tests)";
}
#endif

}  // namespace
