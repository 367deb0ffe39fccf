// What a repair records, beside the archive of the entries it removes, so
// that an undo brings the registers and the documents back as they were:
//
// - the register's companion (temp\usun\firma12_v_p.prz), written with the
//   archive in the pack's crash-safe step: the lpp_ks of each removed
//   duplicate that was already flagged for deletion before the repair, a
//   line each;
// - the company's document record (temp\usun\firma12_ks_dok.prz): each
//   document that a repair marked, once, with its marker from before the
//   first repair that marked it ("lpp;1" marked, "lpp;0" not). It is written
//   before the pass marks any document, so that a pass cut short (whose
//   marks stay) and its rerun record the same.
#pragma once

#include <map>
#include <string>

#include "repair/register_pass.h"

namespace repair {

std::string DocumentRecordPath(int it);

// A line of the register's companion for the current entry of the current
// area when it is flagged for deletion; empty otherwise.
std::string FlaggedBeforeLine(const RegisterParams& r);
// The companion's lines counted by lpp_ks.
std::map<double, int> FlaggedBefore(const std::string& archive);

// Adds to the company's document record each document of the register's
// marked entries that it does not list yet, with the marker it holds now.
// The register and the document book ("dok", in order "lpp") are open.
void NoteDocumentsBefore(const RegisterParams& r, int it);
// The documents the record lists, by lpp: whether each held the marker.
std::map<double, bool> DocumentsBefore(int it);

}  // namespace repair
