// TRANSFORM: a value written through a picture ("@" functions, then a
// template after a blank).
//
// Functions: ! (upper case), Z (blank when zero), E (point and comma
// swapped), R (template characters that are not placeholders are inserted,
// not laid over the value), D (date in the date format).
// Template placeholders: 9 # for digits (text: any character), X A N for any
// character, ! for a character in upper case, Y and L for logicals; . and ,
// in numbers place the decimal point and a thousands separator.
#pragma once

#include <string>
#include <string_view>

#include "platform/expr/evaluator.h"

namespace platform::expr {

std::string Transform(const Item& value, std::string_view picture);

}  // namespace platform::expr
