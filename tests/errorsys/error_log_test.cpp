/*
 * Raises errors through the installed handler and reads back the log it leaves. The tests build an
 * error with OpenFailure, pass it to Raise, and check the Outcome, the text from Log(), or both.
 * The report also draws on state outside the error: the public array Qsys, the date format, the
 * routine frames open at the failure and the thread it happens on, so these must be in place
 * before Raise is called.
 */
#include <regex>
#include <thread>

#include "handler_fixture.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/cp852.h"
#include "platform/thread/thread.h"

namespace {

using errortest::Outcome;
using errortest::Raise;
using platform::List;
using platform::Value;

std::string Cp(const std::string& utf8) { return platform::cp852::FromUtf8(utf8); }

// Ends the last line with CR LF too, so comparing joined texts cannot tell whether the log's own
// last line was ended.
std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// Splits at CR LF only and keeps empty lines. A closing CR LF adds no extra line, and a last line
// without one is still returned.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (std::size_t nl; (nl = text.find("\r\n", pos)) != std::string::npos; pos = nl + 2)
    out.push_back(text.substr(pos, nl - pos));
  if (pos < text.size()) out.push_back(text.substr(pos));
  return out;
}

// The indexes count from 0, so qsys[0] is slot 1. The K and P at 4 and 7 come out joined as KP in
// the options line.
void FillQsys() {
  List qsys(172);
  qsys[0] = "C:\\ORVEL\\firma1\\";
  qsys[4] = "K";
  qsys[7] = "P";
  qsys[23] = "2024";
  qsys[35] = "521-000-11-22";
  qsys[37] = Cp("Biuro Rachunkowe Łódź");
  qsys[153] = "2.41";
  qsys[154] = "2024.03";
  platform::PublicSet("Qsys", Value(qsys));
}

platform::ErrorPtr OpenFailure() {
  auto e = platform::MakeError(platform::kErrOpen, "DBFNTX", 1001, "Open error", "DBUSEAREA",
                               "firma1\\v_z.dbf", platform::kOsFileNotFound);
  e->Args = List{"firma1\\v_z.dbf", "vz", true};
  return e;
}

// Three routines of the run, the innermost one failing.
struct FailingRun {
  // Each number is the line at which that routine makes its inner call, the one the log prints
  // beside its name. Read them only after Main has returned.
  int mainLine = 0, firmaLine = 0, rejestrLine = 0;
  Outcome outcome;

  void Rejestr(const platform::ErrorPtr& e, platform::Here caller = {}) {
    platform::ProcFrame frame("REJESTR", platform::CalledFrom{caller});
    // The + 1 means the very next line, so the call must stay directly below; a line put between
    // them would make the expected stack wrong.
    rejestrLine = __LINE__ + 1;
    outcome = Raise(e);
  }
  void Firma(const platform::ErrorPtr& e, platform::Here caller = {}) {
    platform::ProcFrame frame("FIRMA", platform::CalledFrom{caller});
    firmaLine = __LINE__ + 1;
    Rejestr(e);
  }
  void Main(const platform::ErrorPtr& e) {
    ROUTINE("MAIN");
    mainLine = __LINE__ + 1;
    Firma(e);
  }
};

class ErrorLogTest : public errortest::HandlerTest {};

TEST_F(ErrorLogTest, WholeReportOfOneFailure) {
  platform::Set(platform::kSetDateFormat, "dd.mm.yyyy");
  FillQsys();
  auto e = OpenFailure();
  FailingRun run;
  run.Main(e);
  ASSERT_EQ(run.outcome.kind, Outcome::Quit);

  auto call = [](int line, const char* name) {
    return " - call from [" + platform::Str(line, 5, 0) + "] -> " + name + "()";
  };
  const std::string separator(78, '-');
  // What differs between hosts and runs, such as the computer name and thread number, is asked of
  // the platform. The third line is a placeholder, because the time of day cannot be known
  // beforehand.
  std::vector<std::string> expected = {
      Cp("Raport z wystąpienia błędu systemowego w programie Orvel"),
      separator,
      "<date line>",
      "Wersja programu   : 2.41",
      "Wersja bazy danych: 2024.03",
      "Wersja pliku      : 3.8.15.57",
      Cp("Użytkownik        : Biuro Rachunkowe Łódź"),
      Cp("Nip użytkownika   : 521-000-11-22"),
      "Opcje w programie : KP",
      "Dane z roku       : 2024",
      "Wersja Talbrix    : " + platform::Version() + "." + platform::Version(3),
      "Wersja Windows    : " + platform::OS(),
      "Nazwa komputera   : " + platform::ComputerName(),
      "Katalog firmy     : C:\\ORVEL\\firma1\\",
      "Rok podatkowy     : 2024",
      separator,
      "Argumenty         : ",
      "( 1) typ=C: firma1\\v_z.dbf",
      "( 2) typ=C: vz",
      "( 3) typ=L: .T.",
      "canDefault        : .F.",
      "canRetry          : .F.",
      "canSubstitute     : .F.",
      "cargo             : NIL",
      "description       : Open error",
      "filename          : firma1\\v_z.dbf",
      "cargo             : NIL",
      "genCode           : 71",
      "operation         : DBUSEAREA",
      "osCode            : 2",
      "severity          : 2",
      "subCode           : 1001",
      "subSystem         : DBFNTX",
      "thread            : " + platform::NumberToText(platform::CurrentThreadId()),
      "tries             : 0",
      separator,
      "CallStack:(EVM Event Dispatcher)",
      "",
      call(run.rejestrLine, "REJESTR"),
      call(run.firmaLine, "FIRMA"),
      call(run.mainLine, "MAIN"),
  };

  std::string log = Log();
  auto lines = Lines(log);
  ASSERT_GE(lines.size(), 3u);
  // The date in the date format set at start, the time of day as hh:mm:ss.
  const std::string date = platform::DToC(platform::Date::Today());
  // The label takes 20 characters and the date 10, so the first 32 end with the blank and opening
  // bracket; the pattern then checks everything from offset 30.
  EXPECT_EQ(lines[2].substr(0, 20 + date.size() + 2), "Data, czas        : " + date + " [") << lines[2];
  EXPECT_TRUE(std::regex_match(lines[2].substr(20 + date.size()), std::regex(R"( \[\d{2}:\d{2}:\d{2}\])")))
      << lines[2];
  lines[2] = "<date line>";
  EXPECT_EQ(Join(lines), Join(expected));
  // Every line ends with CR LF, the last one too, and no ";" is left.
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  EXPECT_EQ(log.find(';'), std::string::npos);
  // An empty line is CR LF CR LF, where the line feeds are not neighbours, so a match would mean
  // one without its carriage return.
  EXPECT_EQ(log.find("\n\n"), std::string::npos);
}

// Covers an array with empty slots and no Qsys at all. The second pass depends on ResetPlatform to
// drop the array declared by the first, and errorsys() has to follow the reset to install the
// handler.
TEST_F(ErrorLogTest, EmptyQsysSlotsShowTheirLabelsAlone) {
  for (bool declared : {true, false}) {
    testsupport::ResetPlatform();
    errorsys();
    if (declared) platform::PublicSet("Qsys", Value(List(172)));
    ASSERT_EQ(Raise(OpenFailure()).kind, Outcome::Quit);
    auto lines = Lines(Log());
    ASSERT_GT(lines.size(), 16u);
    EXPECT_EQ(lines[3], "Wersja programu   : ");
    EXPECT_EQ(lines[4], "Wersja bazy danych: ");
    EXPECT_EQ(lines[6], Cp("Użytkownik        : "));
    EXPECT_EQ(lines[8], "Opcje w programie : ");
    EXPECT_EQ(lines[12].substr(0, 20), "Nazwa komputera   : ");
    // In the full report the company line is at index 13 and the tax year at 14; without a folder
    // the year moves up one.
    EXPECT_EQ(lines[13], "Rok podatkowy     : ") << "no company line without slot 1";
    EXPECT_EQ(Log().find("NIL\r\nWersja"), std::string::npos);
  }
}

// The lines between the arguments label and the first member line.
std::vector<std::string> ArgumentLines(const std::string& log) {
  auto lines = Lines(log);
  std::vector<std::string> out;
  bool in = false;
  for (const auto& l : lines) {
    if (l.rfind("canDefault", 0) == 0) break;
    if (in) out.push_back(l);
    // Tested after the push above, so the label line goes in once; the other order would add it
    // twice.
    if (l.rfind("Argumenty", 0) == 0) {
      in = true;
      out.push_back(l);
    }
  }
  return out;
}

TEST_F(ErrorLogTest, ArgumentsBlock) {
  List ten;
  for (char c = 'a'; c <= 'j'; ++c) ten.push_back(std::string(1, c));
  // No value puts NIL on the label line, while an empty list leaves the label bare. Elements get a
  // line each with their type letter, an object shown by its class name and a nested list in
  // braces. The ten letters check the width of the number: ( 9), then (10).
  struct Case {
    const char* name;
    Value args;
    std::vector<std::string> lines;
  } cases[] = {
      {"no value", Value(), {"Argumenty         :  NIL"}},
      {"empty list", List{}, {"Argumenty         : "}},
      {"number and object",
       List{12.5, Value(std::shared_ptr<platform::Object>(std::make_shared<errortest::TestWindow>()))},
       {"Argumenty         : ", "( 1) typ=N: 12.5", "( 2) typ=O: TestWindow"}},
      {"a list", List{List{1, "a"}}, {"Argumenty         : ", "( 1) typ=A: {1, a}"}},
      {"ten", ten,
       {"Argumenty         : ", "( 1) typ=C: a", "( 2) typ=C: b", "( 3) typ=C: c", "( 4) typ=C: d",
        "( 5) typ=C: e", "( 6) typ=C: f", "( 7) typ=C: g", "( 8) typ=C: h", "( 9) typ=C: i",
        "(10) typ=C: j"}},
  };
  // Works because each report replaces the previous log; if it were appended, ArgumentLines would
  // stop in the first report and return the first case's lines again.
  for (const auto& c : cases) {
    auto e = OpenFailure();
    e->Args = c.args;
    ASSERT_EQ(Raise(e).kind, Outcome::Quit) << c.name;
    EXPECT_EQ(ArgumentLines(Log()), c.lines) << c.name;
  }
}

// The report breaks its lines at semicolons, so one inside a value does the same: druga gets a
// line of its own, without a label.
TEST_F(ErrorLogTest, SemicolonInAValueBreaksTheLine) {
  auto e = OpenFailure();
  e->description = "Pierwsza;druga";
  Raise(e);
  EXPECT_NE(Log().find("\r\ndescription       : Pierwsza\r\ndruga\r\nfilename"), std::string::npos);
}

TEST_F(ErrorLogTest, WithoutCallerRoutinesTheStackEndsWithTheEmptyLine) {
  Raise(OpenFailure());
  std::string log = Log();
  const std::string tail = "CallStack:(EVM Event Dispatcher)\r\n\r\n";
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST_F(ErrorLogTest, FailureOnAnotherThreadSaysNoEvent) {
  platform::UIThreadId();  // this thread is the user-interface thread
  Outcome out;
  std::thread other([&] { out = Raise(OpenFailure()); });
  other.join();
  ASSERT_EQ(out.kind, Outcome::Quit);
  EXPECT_NE(Log().find("\r\nCallStack:No Event\r\n\r\n"), std::string::npos);
}

TEST_F(ErrorLogTest, ExistingLogIsReplacedWhole) {
  std::filesystem::create_directories("temp");
  // A report written over the start of this file, or added to its end, would leave x's behind,
  // which the search for eleven in a row finds.
  testsupport::WriteFile("temp/error.log", std::string(100000, 'x'));
  Raise(OpenFailure());
  std::string log = Log();
  EXPECT_EQ(log.find('x' + std::string(10, 'x')), std::string::npos);
  EXPECT_EQ(log.rfind(Cp("Raport z wystąpienia"), 0), 0u);
}

TEST_F(ErrorLogTest, LogThatCannotBeWrittenIsSaidOnStandardErrorAndTheMailStillGoes) {
  // "temp" is a file, so the log cannot be written. That is said on standard
  // error with the system's reason; the report goes on and ends the run as
  // usual, and the mail, when the user agreed, is then the only copy.
  errortest::SmtpSink sink;
  if (!sink.Running()) GTEST_SKIP() << "no python3 with aiosmtpd on this host";
  errortest::WriteMailSettings("smtp://127.0.0.1:" + std::to_string(sink.Port()));
  testsupport::WriteFile("temp", "not a folder");
  // The mail count is a running total: the first case sends one, and the second must leave it at
  // 1.
  struct Case {
    const char* name;
    bool window;
    Outcome::Kind kind;
    int mails;  // mails received so far
  } cases[] = {{"with the window, send agreed", true, Outcome::Broke, 1},
               {"without the window", false, Outcome::Quit, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetAppWindow(nullptr);
    if (c.window) {
      WithWindow();
      platform::QueueBoxAnswer(1);  // the error box
      platform::QueueBoxAnswer(1);  // send
    }
    testing::internal::CaptureStderr();
    Outcome out = Raise(OpenFailure());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_NE(err.find("error.log"), std::string::npos) << err;
    EXPECT_NE(err.find("OS code 3 The system cannot find the path specified."), std::string::npos) << err;
    EXPECT_EQ(err.find("nested failure"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::is_regular_file("temp"));
    EXPECT_EQ(sink.Count(c.mails, 10), c.mails);
  }
  // The mail carries the whole report of the failure, not of the log's.
  std::string body = sink.Part(1, "body");
  // Compared with UTF-8 text, without Cp, unlike the first line of the log.
  EXPECT_EQ(body.rfind("Raport z wystąpienia błędu systemowego w programie Orvel\r\n", 0), 0u) << body;
  EXPECT_NE(body.find("\r\ndescription       : Open error\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find("\r\nCallStack:(EVM Event Dispatcher)\r\n"), std::string::npos) << body;
  EXPECT_EQ(body.find("WRITEFILE"), std::string::npos) << body;
}

}  // namespace
