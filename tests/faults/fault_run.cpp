/*
 * Starts the repair, or one change of tables, in a forked child whose file operations pass through
 * a fault-giving layer, and afterwards judges the files that the child left. Everything that needs
 * a child goes through one fork helper: the child builds a text, the parent reads it from a pipe
 * and splits it into lines again. The checks that open tables through the platform reset its
 * state, so each has a form that forks and a form ending in Here that works in the calling
 * process. The plain comparisons work on file bytes held in memory, with date stamps blanked
 * first.
 */
#include "faults/fault_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "app/run/run.h"
#include "dbesys/dbesys.h"
#include "errorsys/errorsys.h"
#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "platform/expr/expression.h"
#include "platform/index/cdx.h"
#include "platform/index/order.h"
#include "platform/index/order_driver.h"
#include "platform/process/process.h"
#include "platform/settings/settings.h"
#include "platform/workarea/area.h"
#include "platform/workarea/inspect.h"
#include "platform/workarea/workarea.h"
#include "repair/restore_run.h"
#include "support/testsupport.h"

namespace faultrun {

pkgbuild::Package WalkPackage() {
  pkgbuild::Package p;
  pkgbuild::Company a = pkgbuild::Generate(1, 24, 2, 2, 1, 7);
  pkgbuild::Company b = pkgbuild::Generate(2, 12, 0, 2, 0, 8);
  pkgbuild::Company c = pkgbuild::Generate(3, 20, 1, 3, 1, 9);
  c.memoRegisters = true;
  for (auto* company : {&a, &b, &c}) company->documentOrders = {{"lpp", "lpp"}, {"znak", "z+str(lpp,10,0)"}};
  // A document that already carries the marker.
  a.documents[3].z = std::string(1, static_cast<char>(16));
  // The three companies are copied here, so every change to them has to come before this line.
  p.companies = {a, b, c};
  return p;
}

WalkDir::WalkDir() {
  std::error_code ec;
  stdfs::path base = stdfs::temp_directory_path();
  // The error code keeps a host without this folder from raising an exception; the folder must
  // also be writable to be chosen.
  if (stdfs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
  std::string pattern = (base / "wirdan-walk-XXXXXX").string();
  // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no folder for the walk could be made in " + base.string());
  path_ = pattern;
}

WalkDir::~WalkDir() {
  std::error_code ec;
  // With an error code, because a destructor must not throw; what cannot be removed stays behind
  // without a word.
  stdfs::remove_all(path_, ec);
}

namespace {

int RunRepair(const stdfs::path& root, int restoreCompany) {
  // A forked child starts with a copy of the parent's platform state, so that state is dropped
  // before the run.
  testsupport::ResetPlatform();
  platform::ClearShownBoxes();
  platform::SetSleepEnabled(false);
  testsupport::ChangeDir cd(root);
  // The program's run, without its console window.
  return app::Run(
      [] {
        errorsys();
        dbeSys();
      },
      [restoreCompany] { return restoreCompany >= 0 ? repair::RestoreRun(restoreCompany) : app::Repair(); });
}

// One write may take only part of the text, so the rest is offered again from where it stopped. On
// an error it gives up without a report, and the reader gets a shorter text.
void WriteAllTo(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads until the end of the pipe, which comes only when every write end is closed. The parent
// must therefore close its own copy of the write end first, or this would wait for ever.
std::string ReadAllFrom(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Runs fn in a forked child, which hands the text fn put in its argument to
// the parent and ends with the status fn answered; answers the child's exit
// status (128 + signal when killed) and that text (empty when the child ended
// before it: a crash).
std::pair<int, std::string> Forked(const std::function<int(std::string&)>& fn) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(pipeFd[0]);
    std::string text;
    const int status = fn(text);
    // Sent only after fn has returned, so a child that ends inside fn sends nothing. The child
    // then leaves by _exit, which runs no exit handlers and does not write out stdio buffers
    // inherited from the parent a second time.
    WriteAllTo(pipeFd[1], text);
    ::_exit(status);
  }
  ::close(pipeFd[1]);
  // The pipe is emptied before the wait. The other way round, a child with more text than the pipe
  // holds would block in its write while the parent waited for it to end.
  std::string text = ReadAllFrom(pipeFd[0]);
  ::close(pipeFd[0]);
  int wstatus = 0;
  // A wait that a signal interrupted is taken up again.
  while (::waitpid(pid, &wstatus, 0) < 0) {
  }
  // A child that exits with 3 gives 3; one killed by signal 9 gives 128 + 9 = 137.
  return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus), std::move(text)};
}

// The tab before the last field is written even when e.to is empty, so the line still splits into
// the four parts that RunInChild demands. A path must hold no tab or line break.
std::string EventLine(const char* tag, const faulttest::Event& e) {
  return std::string(tag) + "\t" + std::to_string(static_cast<int>(e.op)) + "\t" + e.path + "\t" + e.to + "\n";
}

}  // namespace

ChildRun RunInChild(const stdfs::path& root, const faulttest::Plan& plan, bool record, int restoreCompany) {
  // Beside the package folder, not in it, so that the file is not taken for something the run left
  // in the package.
  const stdfs::path errPath = root.parent_path() / (root.filename().string() + ".stderr");
  const auto [status, report] = Forked([&](std::string& report) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open("/dev/null", O_WRONLY);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Made after the redirections above, which therefore do not count as operations of the run.
    faulttest::FaultVfs vfs(platform::fs::HostVfs());
    vfs.SetPlan(plan);
    vfs.Record(record);
    platform::fs::SetVfs(&vfs);
    const int runStatus = RunRepair(root, restoreCompany);
    // Taken out before the report is built, and before vfs goes out of scope and would leave the
    // platform a dangling pointer.
    platform::fs::SetVfs(nullptr);
    report = "ops\t" + std::to_string(vfs.Operations()) + "\nfaulted\t" + (vfs.Faulted() ? "1" : "0") + "\n";
    for (const auto& e : vfs.ChangesAfterFault()) report += EventLine("change", e);
    for (const auto& path : vfs.OpenAtFault()) report += "open\t" + path + "\n";
    for (const auto& e : vfs.Events()) report += EventLine("event", e);
    return runStatus;
  });
  // When the child ended inside the run the report is empty, and all fields but the status and the
  // error text keep their defaults: operations 0, faulted false.
  ChildRun run;
  run.status = status;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Cuts at every tab and keeps empty parts: "change", 3, "a.dbf" and an empty target give four
    // parts, the last taken from the very end of the line as "".
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      parts.push_back(line.substr(start, tab - start));
    parts.push_back(line.substr(start));
    if (parts[0] == "ops") run.operations = std::stoll(parts[1]);
    else if (parts[0] == "faulted") run.faulted = parts[1] == "1";
    else if (parts[0] == "open") run.openAtFault.push_back(parts[1]);
    else if ((parts[0] == "change" || parts[0] == "event") && parts.size() == 4) {
      // The number can be cast back because parent and child are the same program, with the same
      // Op values.
      faulttest::Event e{static_cast<faulttest::Op>(std::stoi(parts[1])), parts[2], parts[3]};
      (parts[0] == "change" ? run.changesAfterFault : run.events).push_back(e);
    }
  }
  if (stdfs::exists(errPath)) {
    run.standardError = testsupport::ReadFile(errPath);
    stdfs::remove(errPath);
  }
  return run;
}

int ChangeInChild(const faulttest::Plan& plan, const std::function<bool()>& prepare,
                  const std::function<void()>& change, long long* ops) {
  const auto [status, count] = Forked([&](std::string& count) {
    testsupport::ResetPlatform();
    dbeSys();
    platform::Set(platform::kSetExclusive, true);
    faulttest::FaultVfs vfs(platform::fs::HostVfs());
    // Runs before the fault layer is installed, so its file operations are neither counted nor
    // made to fail, and the plan's points count from the start of the change. Status 3 leaves
    // count empty.
    if (!prepare()) return 3;
    vfs.SetPlan(plan);
    platform::fs::SetVfs(&vfs);
    change();
    platform::fs::SetVfs(nullptr);
    count = std::to_string(vfs.Operations());
    return 0;
  });
  // A child that ended before its count leaves the caller's ops untouched.
  if (ops && !count.empty()) *ops = std::stoll(count);
  return status;
}

// Names are written with forward slashes, so they compare equal to constants such as kRemovedList.
// Folders are not listed, so an empty one goes unnoticed.
Files ReadAll(const stdfs::path& root) {
  Files files;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    files[stdfs::relative(e.path(), root).generic_string()] = testsupport::ReadFile(e.path());
  }
  return files;
}

void CopyPackage(const stdfs::path& from, const stdfs::path& to) {
  // Removed first, since the copy refuses files that already exist, and files an earlier run added
  // would otherwise stay in the package.
  stdfs::remove_all(to);
  stdfs::copy(from, to, stdfs::copy_options::recursive);
}

// Drops what stands before the first semicolon of each line but the first: "h;x", "12:00;a"
// becomes "h;x", ";a". A line without a semicolon stays whole.
std::string ListWithoutStamps(const std::string& bytes) {
  std::string out;
  bool header = true;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    // A last line without a line break is taken to the end of the text and gets none added, so a
    // caller can still see that it was cut short.
    end = end == std::string::npos ? bytes.size() : end + 1;
    const std::string line = bytes.substr(start, end - start);
    const std::size_t cut = line.find(';');
    out += header || cut == std::string::npos ? line : line.substr(cut);
    header = false;
    start = end;
  }
  return out;
}

namespace {

// The length test comes first because the subtraction would wrap on a shorter name; ".dbf" alone
// is no table. Upper and lower case count alike.
bool IsTable(const std::string& name) {
  return name.size() > 4 && platform::Upper(name.substr(name.size() - 4)) == ".DBF";
}

}  // namespace

std::string WithoutStamp(const std::string& name, std::string bytes) {
  // Bytes 1 to 3 of a table header hold the date of its last update. A file too short to have them
  // is compared as it is.
  if (IsTable(name) && bytes.size() >= 4) bytes[1] = bytes[2] = bytes[3] = 0;
  if (name == kRemovedList) return ListWithoutStamps(bytes);
  return bytes;
}

// Two passes: the first finds missing and changed files, the second those that only actual has.
// Both follow the order of names, so the same files give the same list.
std::vector<std::string> Differences(const Files& expected, const Files& actual) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : expected) {
    auto it = actual.find(name);
    if (it == actual.end()) out.push_back(name + " is missing");
    else if (WithoutStamp(name, bytes) != WithoutStamp(name, it->second)) out.push_back(name + " differs");
  }
  for (const auto& [name, bytes] : actual)
    if (!expected.count(name)) out.push_back(name + " should not be there");
  return out;
}

Entries VisibleEntries(const stdfs::path& root) {
  Entries entries;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    const std::string name = stdfs::relative(e.path(), root).generic_string();
    if (!e.is_regular_file() || !IsTable(name)) continue;
    auto t = platform::dbf::Table::Open(e.path().string(), false);
    if (!t) {
      // A marker in place of the entries, so that a table that does not open differs from an empty
      // one.
      entries[name].insert("(does not open)");
      continue;
    }
    const int z = t->FieldIndex("z");
    // Makes the table's place in the map even when no record is visible, so an empty table is told
    // from a missing one.
    auto& set = entries[name];
    for (std::uint32_t i = 1; i <= t->RecCount(); ++i) {
      if (!t->Read(i) || t->IsDeleted()) continue;
      // Byte 0 of the record is the deleted flag and is left out. Every field therefore lies one
      // byte earlier here than in the record: offset 5 becomes 4, hence the - 1 below.
      std::string bytes(t->Buffer() + 1, static_cast<std::size_t>(t->RecordLength() - 1));
      if (z >= 0) bytes[static_cast<std::size_t>(t->Fields()[static_cast<std::size_t>(z)].offset - 1)] = ' ';
      set.insert(bytes);
    }
    t->Close();
  }
  return entries;
}

std::vector<std::string> InChild(const std::function<std::vector<std::string>()>& fn) {
  const auto [status, text] = Forked([&](std::string& out) {
    // Caught in the child, because an exception that left fn would unwind through the child's copy
    // of the parent's stack and carry on there as a second parent.
    try {
      // One finding for each line, so a finding with a line break in it comes back as two.
      for (const auto& line : fn()) out += line + "\n";
    } catch (const std::exception& e) {
      out += std::string("failed: ") + e.what() + "\n";
    }
    return 0;
  });
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The function above answers 0 even after an exception, so another status means that the child
  // ended early. Without this line its empty text would pass for no problems.
  if (status != 0) lines.push_back("the check itself died");
  return lines;
}

namespace {

// The platform set up afresh with its engines, and every table under root, in
// order of their paths.
std::vector<stdfs::path> FreshPlatformAndTables(const stdfs::path& root) {
  testsupport::ResetPlatform();
  dbeSys();
  std::vector<stdfs::path> tables;
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    if (e.is_regular_file() && IsTable(e.path().filename().string())) tables.push_back(e.path());
  // A directory is walked in no fixed order; sorting makes the findings come in the same order
  // each time. The list is also complete before a table is opened, so files made by an opening do
  // not disturb the walk.
  std::sort(tables.begin(), tables.end());
  return tables;
}

}  // namespace

std::vector<std::string> ConsistencyProblems(const stdfs::path& root) {
  return InChild([&] { return ConsistencyProblemsHere(root); });
}

// Resets the platform of the calling process at its start and end. Its first open may mend an
// index on disk, so a check of the files as they lay, such as StaleIndexProblemsHere, has to run
// before it.
std::vector<std::string> ConsistencyProblemsHere(const stdfs::path& root) {
  std::vector<std::string> problems;
  const std::vector<stdfs::path> tables = FreshPlatformAndTables(root);
  platform::Set(platform::kSetExclusive, true);  // as the run opens them
  int raised = 0;
  // Notes the error, then throws to leave the failing call. The catch for the table adds "failed"
  // and the loop goes on, so one bad table gives two lines and does not hide the next.
  platform::ErrorBlock([&](const platform::ErrorPtr& e) {
    ++raised;
    problems.push_back("raised: " + e->description.text() + " " + e->fileName.text());
    throw platform::BreakException{platform::Value()};
    // Never reached; it gives the lambda its return type.
    return platform::Value();
  });
  for (const auto& path : tables) {
    const std::string name = stdfs::relative(path, root).generic_string();
    try {
      // Opened as a run would open it; an index that does not belong to its
      // table is mended here.
      if (!platform::DbUseArea(path.string(), "chk")) {
        problems.push_back(name + ": does not open");
        continue;
      }
      // Closed again so that the second open, read-only and under the same alias, sees what the
      // first one settled.
      platform::DbCloseArea("chk");
      // Every order of its structural index against a rebuild from the
      // table, made in memory by the platform's own check.
      if (!platform::DbUseAreaReadOnly(path.string(), "chk")) {
        problems.push_back(name + ": does not open");
        continue;
      }
      for (const auto& o : platform::StructuralOrdersOutOfStep())
        problems.push_back(name + ": order " + o.order + " does not match its table");
      platform::DbCloseArea("chk");
    } catch (const platform::BreakException&) {
      problems.push_back(name + ": failed");
    } catch (const std::exception& e) {
      problems.push_back(name + ": " + e.what());
    }
  }
  testsupport::ResetPlatform();
  return problems;
}

std::vector<std::string> StaleIndexProblems(const stdfs::path& root) {
  return InChild([&] { return StaleIndexProblemsHere(root); });
}

std::vector<std::string> StaleIndexProblemsHere(const stdfs::path& root) {
  std::vector<std::string> problems;
  for (const auto& path : FreshPlatformAndTables(root)) {
    auto indexPath = path;
    // The index is looked for in the case of its table: ".DBF" goes with ".CDX", any other
    // spelling with ".cdx".
    indexPath.replace_extension(path.extension() == ".DBF" ? ".CDX" : ".cdx");
    if (!stdfs::exists(indexPath)) continue;
    for (auto& p : PairProblems(path, indexPath, platform::index::CdxDriver(), stdfs::relative(path, root).generic_string()))
      problems.push_back(std::move(p));
  }
  testsupport::ResetPlatform();
  return problems;
}

std::vector<std::string> PairProblems(const stdfs::path& tablePath, const stdfs::path& indexPath,
                                      const platform::index::OrderDriver& driver, const std::string& name) {
  std::vector<std::string> problems;
  // The caller's handler again afterwards.
  struct Restore {
    // Setting a handler answers the previous one, which the destructor puts back on every way out.
    // The handler set here refers to the local list of problems and must not outlive this call.
    platform::ErrorHandler previous;
    ~Restore() { platform::ErrorBlock(previous); }
  } restore{platform::ErrorBlock([&](const platform::ErrorPtr& e) {
    problems.push_back("raised: " + e->description.text() + " " + e->fileName.text());
    throw platform::BreakException{platform::Value()};
    return platform::Value();
  })};
  try {
    auto table = platform::dbf::Table::Open(tablePath.string(), false, true, {});
    if (!table) return {name + ": does not open beside its index"};
    // Gives the driver the key type of an order while it reads the file; 0 stands for a key
    // expression that does not compile.
    auto keyTypeOf = [&](const platform::index::TagInfo& info) -> char {
      auto key = platform::expr::Expression::Compile(info.keyExpr, table->Fields());
      return key ? key->KeyType() : 0;
    };
    for (auto& tag : driver.ReadAll(testsupport::ReadFile(indexPath), keyTypeOf)) {
      auto key = platform::expr::Expression::Compile(tag.info.keyExpr, table->Fields());
      std::unique_ptr<platform::expr::Expression> condition;
      // An order without a FOR expression leaves condition null, and the rebuild gets that null.
      if (!tag.info.forExpr.empty()) condition = platform::expr::Expression::Compile(tag.info.forExpr, table->Fields());
      const auto rebuilt = platform::workarea::BuildKeys(*table, tag.info, *key, condition.get());
      // The text and the comparison of keys come before tag is moved into held, after which tag
      // must not be read.
      const std::string order = name + ": order " + tag.info.name;
      // The walk: the file's keys in their order, each with its record.
      if (rebuilt.recnos != tag.keys.recnos || rebuilt.keys != tag.keys.keys)
        problems.push_back(order + " walks other keys or records than its table gives");
      // The seeks: every record's key finds that record among its equals.
      const platform::index::Order held(std::move(tag));
      std::size_t missed = 0;
      const auto len = static_cast<std::size_t>(rebuilt.keyLen);
      for (std::size_t i = 0; i < rebuilt.size(); ++i) {
        // Starts at the first of the equal keys and steps on until the record is found. With
        // records 3, 7 and 9 under one key, the search for 9 takes two steps; running past the
        // equals counts as a miss.
        std::size_t pos = held.LowerBound(rebuilt.key(i), len);
        while (pos < held.size() && held.Matches(pos, rebuilt.key(i), len) && held.RecNoAt(pos) != rebuilt.recnos[i])
          ++pos;
        if (pos >= held.size() || !held.Matches(pos, rebuilt.key(i), len)) ++missed;
      }
      // One line for the whole order, however many records were missed.
      if (missed > 0) problems.push_back(order + ": seeks of its table's keys miss their record");
    }
    table->Close();
  } catch (const platform::BreakException&) {
    problems.push_back(name + ": failed");
  } catch (const std::exception& e) {
    problems.push_back(name + ": index unreadable: " + e.what());
  }
  return problems;
}

// The whole name must fit: "v_p.cdx.4711-7-65f3a2b1-0.tmp" does, "v_p.tmp" does not. The third
// number is hexadecimal in small letters only. The pattern is compiled once, at the first call.
bool IsWriterTemporary(const std::string& name) {
  static const std::regex pattern(R"(.+\.[0-9]+-[0-9]+-[0-9a-f]+-[0-9]+\.tmp)");
  return std::regex_match(name, pattern);
}

}  // namespace faultrun
