// What a repair records beside the archives of the entries it removes, so
// that an undo sets the documents' markers back as they were: the company's
// document record (temp\usun\firma12_ks_dok.prz), each document that a repair
// marked, once, with the marker it held before the first repair that marked
// it: "lpp;1" (marked), "lpp;0" (not), CR LF after each. It is written before
// the pass marks any document, so that a pass cut short (whose marks stay on
// disk) and the pass that completes it record the same.
#pragma once

#include <map>
#include <string>

#include "repair/register_pass.h"

namespace repair {

std::string DocumentRecordPath(int it);

// Adds to the company's document record each document of the register's
// marked entries that it does not list yet, with the marker it holds now.
// The register and the document book ("dok", in order "lpp") are open.
void NoteDocumentsBefore(const RegisterParams& r, int it);
// The documents the record lists, by lpp: whether each held the marker.
std::map<double, bool> DocumentsBefore(int it);

}  // namespace repair
