// The list of removed entries that a person reads: temp\usun\usuniete.csv,
// one line for each entry kept in the archives of removed entries, with the
// date and time of the run that listed it.
#pragma once

#include <string>

#include "platform/callstack/callstack.h"
#include "repair/register_pass.h"
#include "repair/run_state.h"

namespace repair {

// The list's file: in the folder of the archives.
std::string RemovedListPath();

// The run's date and time, taken once when the run starts: the run's date
// format and hh:mm:ss.
std::string RunStamp();

// Appends to the list a line for every record of register r's archive (of
// the company s.it) that the list does not name yet: after a pack the entries
// it has just kept, and the ones that a run cut short after its pack left
// unlisted. The list is replaced whole, crash-safely; what it held stays byte
// for byte. Nothing is written when there is nothing to add.
void ListRemovedEntries(const RegisterParams& r, RunState& s, platform::Here here = {});

// Adds the line that says register r's archive of company it was emptied by
// an undo (its records back in the register), so that the records a later
// repair keeps in it are listed from the first again. Nothing is written when
// the list names no record of that archive since its last such line, so that
// an undo cut short before this line is completed by the next one.
void ListUndone(const RegisterParams& r, int it, const std::string& stamp, platform::Here here = {});

}  // namespace repair
