/*
 * Writes a value through a picture: Transform splits the picture once and hands it to the writer
 * for the value's kind. Texts and logicals are built by walking the template from left to right.
 * Numbers are first turned into digits by StrOf, with a width counted from the template, and the
 * whole part is then laid into its places from the right. Dates go through DToC, and the picture
 * has no effect on them.
 */
#include "platform/expr/picture.h"

#include <algorithm>

#include "platform/expr/functions.h"
#include "platform/expr/number_text.h"

namespace platform::expr {

namespace {

struct Picture {
  std::string functions;  // the letters after "@", upper case
  std::string tmpl;       // the template
  bool Has(char f) const { return functions.find(f) != std::string::npos; }
};

Picture Split(std::string_view picture) {
  Picture p;
  if (!picture.empty() && picture[0] == '@') {
    // "@R 999-999" gives the functions "R" and the template "999-999"; with no blank, as in "@!",
    // the template stays empty.
    std::size_t end = picture.find(' ');
    p.functions = Upper(picture.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
    if (end != std::string_view::npos) p.tmpl = std::string(picture.substr(end + 1));
  } else {
    p.tmpl = std::string(picture);
  }
  return p;
}

bool IsDigitSlot(char c) { return c == '9' || c == '#'; }

bool IsTextSlot(char c) {
  char u = UpperChar(c);
  return c == '9' || c == '#' || c == '!' || u == 'X' || u == 'A' || u == 'N' || u == 'L' || u == 'Y';
}

// With a template the result is as long as the template: short text is filled with blanks, and
// text beyond it is dropped. In "999-9999", "5551234" gives "555-1234" with R, but "555-234 "
// without it, since the "-" covers the "1".
std::string TextPicture(const std::string& text, const Picture& p) {
  std::string s = p.Has('!') ? Upper(text) : text;
  if (p.tmpl.empty()) return s;
  std::string out;
  std::size_t from = 0;
  for (char t : p.tmpl) {
    if (IsTextSlot(t)) {
      char c = from < s.size() ? s[from] : ' ';
      ++from;
      out += t == '!' ? UpperChar(c) : c;
    } else {
      out += t;
      // Laid over the value unless inserted.
      if (!p.Has('R')) ++from;
    }
  }
  return out;
}

std::string NumberPicture(const Item& item, const Picture& p) {
  const double n = item.value.number();
  std::string out;
  if (p.tmpl.empty()) {
    out = StrOf(n, item.width, item.decimals);
  } else {
    // The template's digit places before and after its point.
    std::size_t point = p.tmpl.find('.');
    int before = 0, after = 0;
    for (std::size_t i = 0; i < p.tmpl.size(); ++i)
      if (IsDigitSlot(p.tmpl[i])) (point == std::string::npos || i < point ? before : after)++;
    // StrOf returns exactly this width, asterisks included, so the cuts below stay within s.
    // "9,999.99" has 4 places before the point and 2 after: the width is 7, and 1234.5 becomes
    // "1234.50".
    const std::string s = StrOf(n, before + (after > 0 ? after + 1 : 0), after);
    const bool overflow = s.find('*') != std::string::npos;
    // Laid into the template from its right end.
    const std::string whole = after > 0 ? s.substr(0, s.size() - static_cast<std::size_t>(after) - 1) : s;
    const std::string fraction = after > 0 ? s.substr(s.size() - static_cast<std::size_t>(after)) : "";
    out = p.tmpl;
    std::size_t f = 0;
    if (point != std::string::npos)
      for (std::size_t i = point + 1; i < out.size(); ++i)
        if (IsDigitSlot(out[i])) out[i] = f < fraction.size() ? fraction[f++] : '0';
    std::size_t end = point == std::string::npos ? out.size() : point;
    long w = static_cast<long>(whole.size()) - 1;
    for (std::size_t i = end; i-- > 0;) {
      char t = out[i];
      if (IsDigitSlot(t)) {
        out[i] = w >= 0 ? whole[static_cast<std::size_t>(w--)] : ' ';
      } else if (t == ',') {
        // A separator only between digits.
        bool digitsLeft = w >= 0 && whole[static_cast<std::size_t>(w)] >= '0' && whole[static_cast<std::size_t>(w)] <= '9';
        // For 12.5 in "9,999.99" only blanks are left when the comma is reached, so it turns blank
        // too: "   12.50".
        out[i] = overflow ? '*' : digitsLeft ? ',' : ' ';
      }
    }
    // Swapped last, because the steps above look for '.' as the decimal point and ',' as the
    // separator: "1,234.50" becomes "1.234,50".
    if (p.Has('E'))
      for (char& c : out) c = c == '.' ? ',' : c == ',' ? '.' : c;
  }
  // The value is tested, not the text: 0.001 written as 0.00 is not blanked. The length is kept.
  if (p.Has('Z') && n == 0) out.assign(out.size(), ' ');
  return out;
}

// A template repeats the value at each placeholder, so "Y/L" gives "Y/T" for true; other
// characters are copied.
std::string LogicalPicture(bool b, const Picture& p) {
  if (p.tmpl.empty()) return b ? "T" : "F";
  std::string out;
  for (char t : p.tmpl) {
    char u = UpperChar(t);
    if (u == 'Y') out += b ? 'Y' : 'N';
    else if (u == 'L' || t == '#' || t == '9' || u == 'X' || t == '!') out += b ? 'T' : 'F';
    else out += t;
  }
  return out;
}

}  // namespace

std::string Transform(const Item& value, std::string_view picture) {
  const Picture p = Split(picture);
  const Value& v = value.value;
  if (v.IsText()) return TextPicture(v.text(), p);
  if (v.IsNumber()) return NumberPicture(value, p);
  if (v.IsDate()) return DToC(v.date());
  if (v.IsLogical()) return LogicalPicture(v.logical(), p);
  return {};
}

}  // namespace platform::expr
