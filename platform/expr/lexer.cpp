/*
 * Cuts expression text into tokens in one pass from left to right: each turn of the main loop
 * skips blanks and tabs, then takes one token chosen by its first characters. Different spellings
 * are folded into one form here, so the parser can compare operators and names with upper-case or
 * canonical text. A good text ends with an End token, which the parser relies on to stop. On an
 * error the message and offset are filled in, and the tokens read so far stay in the list.
 */
#include "platform/expr/lexer.h"

#include "platform/error/messages.h"
#include "platform/value/value.h"

namespace platform::expr {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

// The dotted words: .AND. .OR. .NOT. and the logical literals.
bool DottedWord(std::string_view text, std::size_t i, Token& tok, std::size_t& length) {
  std::size_t end = text.find('.', i + 1);
  // The closing point may be at most four characters on, as in ".AND."; a point further along
  // belongs to something else in the text.
  if (end == std::string_view::npos || end - i > 4) return false;
  std::string word = Upper(text.substr(i + 1, end - i - 1));
  length = end - i + 1;
  if (word == "AND" || word == "OR" || word == "NOT") {
    tok.kind = Token::Kind::Operator;
    tok.text = "." + word + ".";
    return true;
  }
  if (word == "T" || word == "Y" || word == "F" || word == "N") {
    tok.kind = Token::Kind::Logical;
    tok.logical = word == "T" || word == "Y";
    tok.text = "." + word + ".";
    return true;
  }
  return false;
}
}  // namespace

bool Tokenize(std::string_view text, std::vector<Token>& tokens, std::string& error,
              std::size_t& errorPos) {
  tokens.clear();
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    Token tok;
    tok.pos = i;
    if (i >= text.size()) {
      tok.kind = Token::Kind::End;
      tokens.push_back(tok);
      return true;
    }
    char c = text[i];
    std::size_t length = 0;
    // Dotted words are tried before numbers; when none matches, tok keeps its values, so ".5" goes
    // on to the number branch.
    if (c == '.' && DottedWord(text, i, tok, length)) {
      i += length;
    } else if (IsDigit(c) || (c == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
      std::size_t start = i;
      while (i < text.size() && IsDigit(text[i])) ++i;
      // The point joins the number only when a digit follows, so A=1.AND.B=2 gives the number 1
      // and then .AND. with its point intact.
      if (i < text.size() && text[i] == '.' && i + 1 < text.size() && IsDigit(text[i + 1])) {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;
      }
      tok.kind = Token::Kind::Number;
      tok.text = std::string(text.substr(start, i - start));
    } else if (c == '"' || c == '\'' || c == '[') {
      char close = c == '[' ? ']' : c;
      // The closing mark has no escape: a text holding one kind of quote has to be written in
      // another, as in "it's" or [say "no"].
      std::size_t end = text.find(close, i + 1);
      if (end == std::string_view::npos) {
        error = Describe(Msg::ExprUnterminatedString);
        errorPos = i;
        return false;
      }
      tok.kind = Token::Kind::String;
      tok.text = std::string(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (IsNameStart(c)) {
      std::size_t start = i;
      while (i < text.size() && IsNameChar(text[i])) ++i;
      tok.kind = Token::Kind::Name;
      tok.text = Upper(text.substr(start, i - start));
    } else if (c == '(') {
      tok.kind = Token::Kind::LParen;
      ++i;
    } else if (c == ')') {
      tok.kind = Token::Kind::RParen;
      ++i;
    } else if (c == ',') {
      tok.kind = Token::Kind::Comma;
      ++i;
    } else {
      auto next = i + 1 < text.size() ? text[i + 1] : '\0';
      tok.kind = Token::Kind::Operator;
      // Two-character operators are tried first; otherwise "<=" would be read as "<" and then "=".
      if (c == '-' && next == '>') { tok.kind = Token::Kind::Alias; tok.text = "->"; i += 2; }
      else if (c == '=' && next == '=') { tok.text = "=="; i += 2; }
      else if ((c == '!' && next == '=') || (c == '<' && next == '>')) { tok.text = "!="; i += 2; }
      else if (c == '<' && next == '=') { tok.text = "<="; i += 2; }
      else if (c == '>' && next == '=') { tok.text = ">="; i += 2; }
      else if (c == '*' && next == '*') { tok.text = "^"; i += 2; }
      else if (c == '#') { tok.text = "!="; ++i; }
      else if (c == '!') { tok.text = ".NOT."; ++i; }
      else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '^' || c == '=' ||
               c == '<' || c == '>' || c == '$') {
        tok.text = std::string(1, c);
        ++i;
      } else {
        error = Describe(Msg::ExprUnexpectedCharacter, {std::string(1, c)});
        errorPos = i;
        return false;
      }
    }
    tokens.push_back(std::move(tok));
  }
}

}  // namespace platform::expr
