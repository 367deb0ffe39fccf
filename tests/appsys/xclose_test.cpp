// The close guard, called directly and as the console window's close callback.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#endif

#include <string>

#include "appsys/appsys.h"
#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/error/error.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "platform/window/close_request.h"
#include "platform/window/window.h"
#include "support/testsupport.h"

using namespace platform;
using namespace platform::literals;

namespace {

class XcloseTest : public testsupport::PlatformTest {
 protected:
};

const std::string kRefusal(std::string("Aby zamknąć program musisz być na głównym menu"_cp));

// The switch wolno_zamykac does not exist at first. The guard declares it as false and refuses;
// the second call finds it and refuses again without changing it.
TEST_F(XcloseTest, RequestsAreRefusedWithTheMessageWhileClosingIsNotAllowed) {
  ASSERT_FALSE(PublicExists("wolno_zamykac"));
  xclose();
  ASSERT_TRUE(PublicExists("wolno_zamykac"));
  EXPECT_EQ(PublicGet("wolno_zamykac"), Value(false));
  xclose();  // again: the message again
  ASSERT_EQ(ShownBoxes().size(), 2u);
  for (const auto& box : ShownBoxes()) EXPECT_EQ(box.lines, std::vector<std::string>{kRefusal});
  EXPECT_EQ(PublicGet("wolno_zamykac"), Value(false));
}

// Quitting travels as an exception, so the code above the guard can unwind. No box is shown and
// the switch keeps its value.
TEST_F(XcloseTest, WithClosingAllowedTheProgramEndsWithoutAMessage) {
  PublicDeclare("wolno_zamykac", true);
  EXPECT_THROW(xclose(), QuitException);
  EXPECT_TRUE(ShownBoxes().empty());
  EXPECT_EQ(PublicGet("wolno_zamykac"), Value(true));
}

#ifndef _WIN32
// The signal only leaves a request behind. raise comes back after the handler has finished, so the
// empty list of boxes shows that the handler itself put up none; the following QOut calls the
// guard.
TEST_F(XcloseTest, ATerminateSignalReachesTheGuardAtTheNextConsoleLine) {
  testsupport::TempDir dir;
  testsupport::ChangeDir cd(dir.path());
  AppSys();
  QOut("working");
  raise(SIGTERM);
  EXPECT_TRUE(ShownBoxes().empty());  // nothing happens inside the signal
  QOut("next line");
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text, kRefusal);
  EXPECT_EQ(RTrim(ConsoleRowText(2)), "next line");  // the run went on

  PublicSet("wolno_zamykac", true);
  // A hang-up takes the same way as a terminate signal, and with closing allowed the next QOut
  // throws.
  raise(SIGHUP);
  EXPECT_THROW(QOut("last"), QuitException);
}
#else
TEST_F(XcloseTest, ATerminateSignalReachesTheGuardAtTheNextConsoleLine) {
  GTEST_SKIP() << "POSIX signals; on Windows the close button of the window makes the request (see the Windows window tests)";
}
#endif

}  // namespace
