// Whole runs of the repair under the fault back end, each in a forked child,
// and the checks the parent makes on the files they leave.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/index/order_driver.h"
#include "support/fault_vfs.h"
#include "tools/builder/package_builder.h"

namespace faultrun {

namespace stdfs = std::filesystem;

// The package the walks run on: three companies, both registers with
// duplicate groups in two of them, memo registers in one, a document book
// with an order on `z`.
pkgbuild::Package WalkPackage();

// A folder of its own for a walk's packages, removed with everything in it at
// the end: in memory (/dev/shm) where the host has such a folder, else in the
// temporary folder. A walk copies its package, runs on it and reads it some
// thousand times; the fault back end keeps its own account of what is
// durable, so what a point finds does not depend on the medium.
class WalkDir {
 public:
  WalkDir();
  ~WalkDir();
  WalkDir(const WalkDir&) = delete;
  WalkDir& operator=(const WalkDir&) = delete;
  const stdfs::path& path() const { return path_; }
  stdfs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  stdfs::path path_;
};

// How a run in a child ended.
struct ChildRun {
  int status = -1;          // exit status; 128 + signal when killed
  long long operations = 0;  // file operations the run made
  bool faulted = false;      // the planned failure was given
  std::vector<faulttest::Event> changesAfterFault;
  std::vector<std::string> openAtFault;
  std::string standardError;
  std::vector<faulttest::Event> events;  // when recorded
};

// Runs the program's start-up (error handler, engines) and the repair's main
// routine in the package root, in a forked child with the fault back end and
// the plan installed.
// With restoreCompany 0 or more, the undo of repairs runs instead (that
// company, 0 for every one).
ChildRun RunInChild(const stdfs::path& root, const faulttest::Plan& plan, bool record = false, int restoreCompany = -1);

// Runs a change of tables in a forked child, with the platform set up as the
// run sets it up (engines, exclusive use): prepare first (false ends the child
// with status 3), then change under the fault back end with the plan.
// Answers the child's exit status (128 + signal when killed); ops receives
// how many file operations the change made.
int ChangeInChild(const faulttest::Plan& plan, const std::function<bool()>& prepare,
                  const std::function<void()>& change, long long* ops = nullptr);

// Every file under root, by its path relative to root, with its bytes.
using Files = std::map<std::string, std::string>;
Files ReadAll(const stdfs::path& root);
// A fresh copy of a package, folders and all.
void CopyPackage(const stdfs::path& from, const stdfs::path& to);

// The list of removed entries a person reads, relative to the package root.
inline const std::string kRemovedList = "temp/usun/usuniete.csv";
// The list with the run's date and time left out of every entry's line (the
// header line kept whole).
std::string ListWithoutStamps(const std::string& bytes);

// A file's bytes without its date stamps (the last-update date of a table
// header, the run's date and time in the list of removed entries); name is
// its path relative to the package root.
std::string WithoutStamp(const std::string& name, std::string bytes);

// The files' differences, apart from date stamps (the last-update date of a
// table header, the run's date and time in the list of removed entries);
// empty when they agree.
std::vector<std::string> Differences(const Files& expected, const Files& actual);

// The visible entries of every table of the package, each as its bytes with
// the deleted flag and the mark field `z` left out, counted.
using Entries = std::map<std::string, std::multiset<std::string>>;
Entries VisibleEntries(const stdfs::path& root);

// Runs fn in a forked child, so that the parent's platform stays as it was,
// and answers the lines it gave (and a line saying so when it died or threw).
std::vector<std::string> InChild(const std::function<std::vector<std::string>()>& fn);

// Problems with the package as it lies: a table that does not open, an index
// whose keys differ from a rebuild from its table. Each table is first opened
// through a work area, as any later run would.
// Runs in a forked child, so that the parent's platform stays as it was.
std::vector<std::string> ConsistencyProblems(const stdfs::path& root);
std::vector<std::string> ConsistencyProblemsHere(const stdfs::path& root);

// Problems another xBase engine would meet as the package lies, before
// anything of this program has settled it (no note beside an index is looked
// at): each table with the structural index of its name beside it, read
// plainly, and every order of that index read with the order driver, walked
// against the keys a rebuild from the table gives (same keys, same record
// numbers) and sought with every record's key. A table without its index is
// no problem here. In a forked child, as ConsistencyProblems.
std::vector<std::string> StaleIndexProblems(const stdfs::path& root);
std::vector<std::string> StaleIndexProblemsHere(const stdfs::path& root);
// The same check of one table and one index file of the driver's format, in
// this process (the engines set up); name is the table's name in the texts.
std::vector<std::string> PairProblems(const stdfs::path& table, const stdfs::path& index,
                                      const platform::index::OrderDriver& driver, const std::string& name);

// Names that the atomic writer gives its temporary files.
bool IsWriterTemporary(const std::string& name);

}  // namespace faultrun
