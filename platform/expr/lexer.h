// Splits the text of an expression into tokens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::expr {

struct Token {
  enum class Kind { Number, String, Logical, Name, Operator, LParen, RParen, Comma, Alias, End };
  Kind kind = Kind::End;
  std::string text;  // Number: as written; String: the contents; Name: upper case;
                     // Operator: its canonical form (".AND." ".OR." ".NOT." "!=" ...)
  bool logical = false;  // Logical
  std::size_t pos = 0;   // offset in the expression text
};

// The tokens of text, ending with an End token; false (with the reason in
// error and its offset in errorPos) when the text holds something that is no token.
bool Tokenize(std::string_view text, std::vector<Token>& tokens, std::string& error,
              std::size_t& errorPos);

}  // namespace platform::expr
