// The base path read from baza.dbf and the company folders under it: where
// the walk looks, and the failures of a base path that names nothing.
#pragma once

#include <string>

#include "platform/callstack/callstack.h"

namespace repair {

// The last company number the walk tries.
inline constexpr int kLastCompany = 1000;

// Exit status after the message that someone is working in the package (the
// base table did not open), for the run and the undo alike.
inline constexpr int kExitBaseTableBusy = 2;

// The base path stored in the base table open under alias: its field
// `path`, trimmed on both sides and used as it is (no separator added).
std::string BasePathIn(const char* alias);

// The folder of company it: the base path, "firma", the number, "\".
std::string CompanyFolder(const std::string& b_path, int it);

// The folder in which the company folders are looked for: the base path up
// to its last separator (the current folder when it has none).
std::string BaseFolder(const std::string& b_path);

// A base path whose folder does not exist is a failure: the walk would find
// no company and report that all are fine.
void BasePathNamesNothing(const std::string& b_path, platform::Here here = {});

// Reports BasePathNamesNothing when the base path's folder does not exist;
// an empty base path names the current folder.
void RequireBaseFolder(const std::string& b_path, platform::Here here = {});

// A walk that found no company at all looked in the wrong place (a base
// path without its final "\", a package started in another folder): a
// failure that names where it looked and for what, not "all are fine".
void NoCompanyFound(const std::string& b_path, platform::Here here = {});

}  // namespace repair
