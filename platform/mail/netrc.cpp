/*
 * Finds the login for a host in the text of a netrc file. The text is cut into tokens by a cursor
 * that only moves forward, and the lookup reads keywords from it, pulling each keyword's value
 * from the same cursor. It first gathers all entries in file order and only then picks one, so a
 * default entry may stand anywhere in the text.
 */
#include "platform/mail/netrc.h"

#include <cctype>

namespace platform::smtp {

namespace {

// Splits a netrc text into its tokens, one at a time.
class NetrcTokens {
 public:
  explicit NetrcTokens(std::string_view text) : text_(text) {}

  // The next token, or nothing at the end of the text.
  std::optional<std::string> Next() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    if (pos_ >= text_.size()) return std::nullopt;
    std::string token;
    if (text_[pos_] == '"') {
      // Inside quotes white space is kept and a backslash is dropped in favour of the character
      // after it: "a\"b c" yields a"b c. A missing closing quote lets the token run to the end of
      // the text.
      ++pos_;
      while (pos_ < text_.size() && text_[pos_] != '"') {
        if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) ++pos_;
        token += text_[pos_++];
      }
      if (pos_ < text_.size()) ++pos_;  // the closing quote
      return token;
    }
    while (pos_ < text_.size() && !IsSpace(text_[pos_])) token += text_[pos_++];
    return token;
  }

  // Skips a macro body: the rest of the current line, then every line up to
  // and including the first empty one.
  void SkipMacro() {
    // Starts right after the macro's name, so the search finds the end of the macdef line itself.
    std::size_t nl = text_.find('\n', pos_);
    while (nl != std::string_view::npos) {
      std::size_t next = text_.find('\n', nl + 1);
      std::string_view line = text_.substr(nl + 1, next == std::string_view::npos ? std::string_view::npos
                                                                                  : next - nl - 1);
      // A lone carriage return counts as empty, for files with CRLF line ends. The cursor stops at
      // the empty line's start, and Next passes over it as white space.
      if (line.empty() || line == "\r") {
        pos_ = nl + 1;
        return;
      }
      nl = next;
    }
    // No empty line follows, so the macro takes the rest of the text.
    pos_ = text_.size();
  }

 private:
  static bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool SameHost(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

struct Entry {
  bool isDefault = false;
  std::string machine;
  // Unset differs from empty: without a login token the entry yields no login, while a missing
  // password is just empty.
  std::optional<std::string> user;
  std::string password;
};

}  // namespace

std::optional<Login> NetrcLookup(std::string_view netrcText, std::string_view host) {
  NetrcTokens tokens(netrcText);
  std::vector<Entry> entries;
  while (auto token = tokens.Next()) {
    if (*token == "machine") {
      entries.push_back(Entry{});
      entries.back().machine = tokens.Next().value_or("");
    } else if (*token == "default") {
      entries.push_back(Entry{});
      entries.back().isDefault = true;
    } else if (*token == "login" || *token == "password" || *token == "account") {
      // The value is taken even when it is dropped, as for account or before the first entry; left
      // in place, a password reading "machine" would open a new entry.
      auto value = tokens.Next();
      if (!value || entries.empty()) continue;
      if (*token == "login") entries.back().user = *value;
      else if (*token == "password") entries.back().password = *value;
    } else if (*token == "macdef") {
      tokens.Next();  // the macro's name
      tokens.SkipMacro();
    }
  }
  const Entry* chosen = nullptr;
  for (const auto& e : entries)
    if (!e.isDefault && SameHost(e.machine, host)) {
      chosen = &e;
      break;
    }
  if (!chosen)
    for (const auto& e : entries)
      if (e.isDefault) {
        chosen = &e;
        break;
      }
  // A matching machine entry without a login name ends the lookup with nothing; the default entry
  // is not tried in its stead.
  if (!chosen || !chosen->user) return std::nullopt;
  return Login{*chosen->user, chosen->password};
}

}  // namespace platform::smtp
