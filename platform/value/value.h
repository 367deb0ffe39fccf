// The platform's dynamic value: no value, text (bytes in code page 852),
// number, date, logical, list, object or code block.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

class Value;
using List = std::vector<Value>;

// A calendar date as a Julian day number; 0 is the empty date.
struct Date {
  std::int32_t julian = 0;
  bool Empty() const { return julian == 0; }
  static Date FromYmd(int year, int month, int day);
  void ToYmd(int& year, int& month, int& day) const;
  // "YYYYMMDD", or eight blanks for the empty date.
  std::string Dtos() const;
  // Parses "YYYYMMDD"; blanks, anything unreadable and a day that does not
  // exist (February 30, month 13, 1900-02-29) give the empty date.
  static Date FromDtos(std::string_view s);
  static Date Today();
  bool operator==(const Date&) const = default;
  auto operator<=>(const Date&) const = default;
};

// Base of every platform object that a value can hold (error object,
// window, font, database session...).
class Object {
 public:
  virtual ~Object() = default;
  virtual std::string ClassName() const = 0;
};

using CodeBlock = std::function<Value(std::vector<Value>& args)>;

class Value {
 public:
  enum class Type { Nil, Text, Number, Date, Logical, List, Object, Block };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  // The text of n bytes from p, made in place (no text made first and moved).
  Value(const char* p, std::size_t n) : v_(std::in_place_type<std::string>, p, n) {}
  // A text of n blanks made in place, then written by fill(char* bytes).
  template <class Fill>
  static Value TextWrittenBy(std::size_t n, Fill&& fill) {
    Value v;
    fill(v.v_.emplace<std::string>(n, ' ').data());
    return v;
  }
  Value(double n) : v_(n) {}
  Value(int n) : v_(static_cast<double>(n)) {}
  Value(long n) : v_(static_cast<double>(n)) {}
  Value(long long n) : v_(static_cast<double>(n)) {}
  Value(unsigned n) : v_(static_cast<double>(n)) {}
  Value(unsigned long n) : v_(static_cast<double>(n)) {}
  Value(bool b) : v_(b) {}
  Value(Date d) : v_(d) {}
  Value(List l) : v_(std::make_shared<List>(std::move(l))) {}
  Value(std::shared_ptr<List> l) : v_(std::move(l)) {}
  Value(std::shared_ptr<Object> o) : v_(std::move(o)) {}
  Value(CodeBlock b) : v_(std::make_shared<CodeBlock>(std::move(b))) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool IsNil() const { return type() == Type::Nil; }
  bool IsText() const { return type() == Type::Text; }
  bool IsNumber() const { return type() == Type::Number; }
  bool IsDate() const { return type() == Type::Date; }
  bool IsLogical() const { return type() == Type::Logical; }
  bool IsList() const { return type() == Type::List; }
  bool IsObject() const { return type() == Type::Object; }
  bool IsBlock() const { return type() == Type::Block; }

  // Accessors; asking for the wrong kind gives the kind's empty value.
  const std::string& text() const;
  double number() const;
  Date date() const;
  bool logical() const;
  List& list() const;  // an empty list for a non-list
  std::shared_ptr<List> list_ptr() const;
  std::shared_ptr<Object> object() const;
  Value Eval(std::vector<Value> args = {}) const;  // no value for a non-block

  // The one-letter type code: U C N D L A O B.
  char ValType() const;
  // Empty: no value, blank text, 0, empty date, false, empty list.
  bool Empty() const;

  // Equality of kind and content (lists and objects by identity).
  bool operator==(const Value& o) const;

 private:
  std::variant<std::monostate, std::string, double, Date, bool, std::shared_ptr<List>,
               std::shared_ptr<Object>, std::shared_ptr<CodeBlock>>
      v_;
};

// A number written as the platform writes it by default, leading blanks removed:
// whole numbers as their digits, others with their decimals.
std::string NumberToText(double n);
// Str(n, width, decimals): right-aligned in width characters; a number that
// does not fit gives width asterisks.
std::string Str(double n, int width, int decimals);
// Val: the decimal number at the start of the text (after leading blanks), 0 if none.
double Val(std::string_view s);
// Any value as text: texts unchanged; numbers as NumberToText; dates in the
// current date format; logical .T./.F.; NIL; lists {...}; objects by class name;
// code blocks {|| ... }.
std::string Var2Char(const Value& v);
// A date as text in the current date format (setting 4); blanks for the empty date.
std::string DToC(Date d);

std::string AllTrim(std::string_view s);
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);
// The text padded with blanks on the left / right to the width (never cut).
std::string PadL(std::string_view s, std::size_t width);
std::string PadR(std::string_view s, std::size_t width);
std::string Upper(std::string_view s);  // code page 852 letters included
std::string Lower(std::string_view s);
// Upper of one character.
char UpperChar(char c);
// Upper(a) == Upper(b), without making either.
bool SameUpper(std::string_view a, std::string_view b);

}  // namespace platform
