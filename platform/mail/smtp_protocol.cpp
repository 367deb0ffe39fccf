/*
 * Converts between SMTP's wire text and plain values without touching a socket. On the way in,
 * TakeReply cuts complete replies off a receive buffer that the caller keeps filling, and
 * ParseExtensions reads an EHLO reply taken that way. On the way out, AuthPlainResponse and
 * DataPayload build text ready to be sent. No state is kept between calls.
 */
#include "platform/mail/smtp_protocol.h"

#include <cctype>

#include "platform/text/base64.h"

namespace platform::smtp {

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The words of a text separated by blanks.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < s.size()) {
    while (pos < s.size() && s[pos] == ' ') ++pos;
    std::size_t end = s.find(' ', pos);
    if (end == std::string_view::npos) end = s.size();
    // With trailing blanks pos has reached the end, and this test keeps an empty word out.
    if (end > pos) words.emplace_back(s.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

}  // namespace

std::string Reply::Text() const {
  std::string text = std::to_string(code);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += i == 0 ? " " : "; ";
    text += lines[i];
  }
  return text;
}

ReplyStatus TakeReply(std::string& buffer, Reply& reply) {
  // The reply is gathered in a local and parsing restarts at the front on each call, so buffer and
  // reply change only on Complete. From "250-a\r\n250 b\r\n220 x" the first 14 bytes go and "220
  // x" stays.
  Reply r;
  std::size_t pos = 0;
  for (;;) {
    std::size_t nl = buffer.find('\n', pos);
    if (nl == std::string::npos) return ReplyStatus::NeedMore;
    std::string_view line(buffer.data() + pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2])) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
      return ReplyStatus::Malformed;
    int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    // All lines of one reply must carry the same code; an empty list marks the first line, which
    // has nothing to compare with.
    if (!r.lines.empty() && code != r.code) return ReplyStatus::Malformed;
    r.code = code;
    r.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
    pos = nl + 1;
    // A blank after the code, or a bare code, ends the reply; a hyphen announces another line.
    if (line.size() == 3 || line[3] == ' ') break;
  }
  buffer.erase(0, pos);
  reply = std::move(r);
  return ReplyStatus::Complete;
}

Extensions ParseExtensions(const Reply& ehlo) {
  Extensions ext;
  // The first line greets; each further line names one extension.
  for (std::size_t i = 1; i < ehlo.lines.size(); ++i) {
    auto words = Words(ehlo.lines[i]);
    if (words.empty()) continue;
    std::string keyword = Upper(words[0]);
    if (keyword == "STARTTLS") {
      ext.starttls = true;
    } else if (keyword == "AUTH") {
      ext.auth = true;
      for (std::size_t w = 1; w < words.size(); ++w) {
        std::string mechanism = Upper(words[w]);
        if (mechanism == "PLAIN") ext.authPlain = true;
        if (mechanism == "LOGIN") ext.authLogin = true;
      }
    }
  }
  return ext;
}

std::string AuthPlainResponse(std::string_view user, std::string_view password) {
  std::string token;
  // Appended as a character, because the literal "\0" would add nothing as a C string.
  token += '\0';
  token += user;
  token += '\0';
  token += password;
  return Base64(token);
}

std::string DataPayload(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 64 + 8);
  bool lineStart = true;
  for (char c : message) {
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
  // "a\n.b" becomes "a\n..b\r\n.\r\n". The size test comes first because the subtraction would
  // wrap on a shorter text.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  out += ".\r\n";
  return out;
}

}  // namespace platform::smtp
