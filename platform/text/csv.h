// Delimited text as the spreadsheets of a Polish Windows read it: fields
// separated by ";" (the locale's list separator, its decimal separator being
// ","), a field in double quotes when it holds ";", a quote, CR or LF (a quote
// inside doubled), every line ended by CR LF. The bytes of the fields are
// passed through as they are: the caller chooses their encoding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::csv {

inline constexpr char kSeparator = ';';

// One line: the fields, each quoted where it must be, and CR LF.
std::string Line(const std::vector<std::string>& fields);

// The lines of a text, each as its fields: quoted fields unquoted (a line end
// inside quotes belongs to the field), lines ended by CR LF or LF, a last line
// without its end included, empty lines left out.
std::vector<std::vector<std::string>> Parse(std::string_view text);

}  // namespace platform::csv
