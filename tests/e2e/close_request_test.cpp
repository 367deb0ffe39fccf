// Closing the window during a real run: the built program is sent a terminate
// signal, and later a hang-up, while it works through a generated package. Each
// request is refused with the close guard's message, and the run goes on to its
// end as if nothing had happened.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>

#include "platform/dbf/table.h"
#include "platform/text/cp852.h"
#include "support/run_program.h"
#include "support/testsupport.h"
#include "tools/builder/package_builder.h"

using namespace platform::literals;

namespace {

std::string Utf8(std::string_view cp852) { return platform::cp852::ToUtf8(cp852); }

// Runs the program in cwd with its standard output a pipe (the plain console)
// and `input` as its standard input. `watch` sees the output gathered so far
// each time more has come and may send the program signals.
testsupport::ProgramResult RunWatched(const std::filesystem::path& cwd, const std::string& input,
                                      const std::function<void(pid_t, const std::string&)>& watch,
                                      int timeoutSeconds = 60) {
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  const std::string program = testsupport::WirdanBinary().string();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A few short lines fit in the pipe at once.
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    ADD_FAILURE() << "the input could not be written";
  close(in[1]);

  testsupport::ProgramResult r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the program did not end; output so far:\n" << r.out;
      break;
    }
    pollfd fds[2];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (poll(fds, static_cast<nfds_t>(n), 100) <= 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      bool isOut = fds[i].fd == out[0];
      if (got <= 0) {
        (isOut ? outOpen : errOpen) = false;
        continue;
      }
      (isOut ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
      if (isOut) watch(pid, r.out);
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::string ProgressLine(int company) {
  std::string n = std::to_string(company);
  return " - Firma nr:" + std::string(3 - n.size(), ' ') + n + ":";
}

struct RegisterState {
  std::size_t records = 0;
  std::size_t deleted = 0;
  std::size_t distinctKeys = 0;  // of the records not flagged for deletion
};

// What a register holds, keyed as the repair keys it: str(lpp,10,0)+kor_fisk.
RegisterState ReadRegister(const std::filesystem::path& file) {
  auto t = platform::dbf::Table::Open(file.string(), false);
  if (!t) throw std::runtime_error("cannot open " + file.string());
  const int lpp = t->FieldIndex("lpp"), korFisk = t->FieldIndex("kor_fisk");
  RegisterState s;
  std::set<std::pair<double, std::string>> keys;
  for (std::uint32_t i = 1; i <= t->RecCount(); ++i) {
    t->Read(i);
    ++s.records;
    if (t->IsDeleted()) {
      ++s.deleted;
      continue;
    }
    keys.insert({t->Get(lpp).number(), t->Get(korFisk).text()});
  }
  t->Close();
  s.distinctKeys = keys.size();
  return s;
}

TEST(CloseRequestDuringARun, IsRefusedAndTheRunRepairsEverythingAndReports) {
  constexpr int kCompanies = 12, kEntries = 3000, kGroups = 5, kGroupSize = 2;
  testsupport::TempDir dir;
  pkgbuild::Package p;
  std::string expectedReport;
  for (int n = 1; n <= kCompanies; ++n) {
    const bool damaged = n % 2 == 1;
    p.companies.push_back(pkgbuild::Generate(n, kEntries, damaged ? kGroups : 0, kGroupSize, 1));
    if (damaged)
      for (const char* reg : {" (S)", " (Z)"})
        expectedReport += "Firma" + std::to_string(n) + reg + std::string(" usunietych rekordów ("_cp) +
                          std::to_string(kGroups * kGroupSize) + ") \r\n";
  }
  pkgbuild::Build(dir.path(), p);

  const std::string guard = Utf8("Aby zamknąć program musisz być na głównym menu"_cp);
  bool terminated = false, hungUp = false;
  // A terminate signal once the first company is being worked on; a hang-up
  // once the first request has been refused and the walk is further on.
  auto r = RunWatched(dir.path(), "\n\n\n\n", [&](pid_t pid, const std::string& out) {
    if (!terminated && out.find(ProgressLine(1)) != std::string::npos) {
      kill(pid, SIGTERM);
      terminated = true;
    }
    if (terminated && !hungUp && out.find(guard) != std::string::npos &&
        out.find(ProgressLine(5)) != std::string::npos) {
      kill(pid, SIGHUP);
      hungUp = true;
    }
  });
  ASSERT_TRUE(terminated && hungUp) << r.out;

  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Both requests refused with the guard's message, each at a safe point soon
  // after it came: the first while company 1 was still being repaired.
  EXPECT_EQ(Count(r.out, guard), 2u) << r.out;
  const auto firstGuard = r.out.find(guard);
  EXPECT_LT(r.out.find(ProgressLine(1)), firstGuard) << r.out;
  EXPECT_LT(firstGuard, r.out.find(ProgressLine(2))) << r.out;
  const auto lastGuard = r.out.rfind(guard);
  EXPECT_LT(lastGuard, r.out.find("Lista firm w temp\\raport.txt")) << r.out;
  // Every company was visited and the run reached its closing boxes.
  for (int n = 1; n <= kCompanies; ++n) EXPECT_EQ(Count(r.out, ProgressLine(n)), 1u) << n << "\n" << r.out;
  EXPECT_NE(r.out.find("UWAGA! Lista porpawionych firm w pliku"), std::string::npos) << r.out;

  EXPECT_EQ(testsupport::ReadFile(dir / "temp" / "raport.txt"), expectedReport);
  EXPECT_FALSE(std::filesystem::exists(dir / "temp" / "error.log"));
  for (int n = 1; n <= kCompanies; ++n) {
    const bool damaged = n % 2 == 1;
    for (const char* file : {"v_p.dbf", "v_z.dbf"}) {
      SCOPED_TRACE("company " + std::to_string(n) + " " + file);
      RegisterState s = ReadRegister(dir / ("firma" + std::to_string(n)) / file);
      EXPECT_EQ(s.distinctKeys, s.records - s.deleted) << "no duplicates are left";
      if (damaged) {
        // Every entry of a duplicate group is gone, and the register was packed.
        EXPECT_EQ(s.deleted, 0u);
        EXPECT_EQ(s.records, static_cast<std::size_t>(kEntries - kGroups));
      }
    }
  }
}

}  // namespace
