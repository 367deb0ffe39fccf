// The base table as the run and the undo open it, and the walk over the
// company numbers that the run, the undo and the check share.
#pragma once

#include <functional>
#include <string>

namespace repair {

// Opens baza.dbf. While someone works in the package (it does not open) it
// says so, waits for a key and ends the program with kExitBaseTableBusy;
// nothing else happens. Otherwise it answers the base path and closes the
// table, which stays held by the process to its end: a second start, or the
// package itself, finds someone working in the package. A base path whose
// folder does not exist is reported, not walked.
std::string OpenBaseTable();

// The company numbers first to last, each once: slot 1 of Qsys names the
// number's folder (the error log names it when that company fails), and a
// company whose folder holds firma.dbf is visited; for one that does not,
// nothing is opened. Answers how many companies were visited.
int WalkCompanies(const std::string& b_path, int first, int last,
                  const std::function<void(int it, const std::string& folder)>& visit);

}  // namespace repair
