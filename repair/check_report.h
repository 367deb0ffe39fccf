// What the check tells: plain lines for a person, or one JSON object a line
// for scripts (see docs/check.md), in code page 852; the output converts
// them at the platform's edge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/value/value.h"
#include "repair/check_output.h"

namespace repair {

// One register entry a repair would remove.
struct CheckEntry {
  int group = 0;  // the duplicate group within its register, from 1
  std::uint32_t recno = 0;
  double lpp = 0;
  std::string kor_fisk;      // sales register only
  platform::Date data;
  std::string contractor;    // the linked document's nazwa; empty when not found
  platform::Value netto;     // no value when the register has no such field
  double lpp_ks = 0;
};

// The kinds of problem, as JSON names them.
enum class CheckProblem {
  DamagedTable,    // the table does not open: its header, size or records are wrong
  IndexOutOfStep,  // an order's keys are not those of its table
  Temporary,       // a writer's temporary left by an interrupted run
  RebuildNote,     // a note that an index must be rebuilt
  ArchiveNote,     // a note of a pack with an archive cut short
  TempIndex,       // a temporary index of the register pass left behind
  UnreadableKey,   // an entry whose key cannot be read from its bytes
};

class CheckReport {
 public:
  CheckReport(bool json, CheckOutput& out);

  void Start(bool inUse);
  void BasePath(const std::string& b_path);
  void Company(int it, const std::string& folder);
  // A register's outcome: the groups and entries a repair would remove.
  void Register(int it, const std::string& table, const std::string& mark, std::size_t groups,
                std::size_t entries, bool sales);
  void Duplicate(int it, const std::string& table, const CheckEntry& e, bool sales);
  // Records flagged for deletion before the run that the pack would remove.
  void Flagged(int it, const std::string& table, const std::vector<std::uint32_t>& recnos);
  // Entries whose mark `z` a repair would clear.
  void Marks(int it, const std::string& table, std::size_t count);
  void Counter(int it, const std::string& field, double from, double to);
  // it 0: the package's temporary folder. file: a host path (UTF-8 on every
  // host), shown as the host names it.
  void Problem(int it, CheckProblem kind, const std::string& file, const std::string& text);
  void Summary();

  // 0 when a repair would remove nothing, raise no counter and nothing is
  // damaged or left over, 3 otherwise (marks to clear alone do not count).
  int Status() const;

 private:
  void Line(const std::string& cp852);
  bool json_;
  CheckOutput& out_;
  int companies_ = 0;
  std::size_t removed_ = 0;
  std::size_t flagged_ = 0;
  std::size_t marks_ = 0;
  std::size_t counters_ = 0;
  std::size_t problems_ = 0;
};

}  // namespace repair
