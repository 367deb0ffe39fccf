/*
 * Turns the text of a settings file into a checked server and sender, and builds the mail that is
 * sent with them. ReadSettingsFile loads a bounded file and hands its text to ParseSettings, which
 * accepts it only when both the server URL and the sender pass their checks. Compose then joins
 * the date, addresses, encoded subject and base64 body into one string. It copies the addresses in
 * as they are, so callers must have passed them through IsPlainAddress first. Nothing is kept
 * between calls.
 */
#include "orvel_lib/mail_message.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/text/bom.h"
#include "platform/text/cp852.h"
#include "platform/value/value.h"

namespace orvel::mail {

namespace {

std::string Trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// Cuts UTF-8 text into pieces of at most n bytes without splitting a character.
std::vector<std::string> Utf8Pieces(const std::string& utf8, std::size_t n) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < utf8.size()) {
    std::size_t end = std::min(utf8.size(), start + n);
    // A byte of the form 10xxxxxx continues a character, so the cut moves back to that character's
    // first byte. With n = 45 and a two-byte letter at offsets 44 and 45, the piece ends at 44 and
    // the letter opens the next one.
    while (end < utf8.size() && end > start && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
      --end;
    // Moving back reached the start, so no character boundary was found; cutting at n anyway keeps
    // the loop advancing.
    if (end == start) end = std::min(utf8.size(), start + n);
    pieces.push_back(utf8.substr(start, end - start));
    start = end;
  }
  return pieces;
}

}  // namespace

std::optional<Settings> ParseSettings(std::string_view text, std::string* why) {
  Settings s;
  std::size_t pos = 0;
  // The bound includes text.size() so that a last line without a newline is still read; pos then
  // becomes size + 1 and ends the loop.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string line = Trimmed(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = platform::Lower(Trimmed(std::string_view(line).substr(0, eq)));
    std::string value = Trimmed(std::string_view(line).substr(eq + 1));
    // A repeated key replaces the earlier value. Only the first "=" splits the line, so a value
    // may contain more of them.
    if (key == "server") s.server = value;
    else if (key == "from") s.from = value;
  }
  auto fail = [&](const char* reason) -> std::optional<Settings> {
    if (why) *why = reason;
    return std::nullopt;
  };
  std::string urlWhy;
  // The server is checked before the sender, so when both are bad, why tells of the server.
  auto url = platform::smtp::ParseServerUrl(s.server, &urlWhy);
  if (!url) {
    if (why) *why = urlWhy;
    return std::nullopt;
  }
  s.url = *url;
  if (!IsPlainAddress(s.from)) return fail("mail.cfg: from must be a plain address");
  return s;
}

std::optional<Settings> ReadSettingsFile(std::string_view file, std::string* why) {
  auto fail = [&](const std::string& reason) -> std::optional<Settings> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (!platform::File(file)) return fail("no mail settings");
  // A file that is there but cannot be used is said to be so: it is not a
  // package without mail settings.
  const std::string name(file);
  int h = platform::FOpen(file);
  if (h < 0) return fail(name + " cannot be read");
  std::string text;
  long size = platform::FSize(h);
  bool tooLarge = size > kLongestSettingsFile;
  // The size is tested before the read, so an oversized file is never loaded, and a short read
  // counts as a failure. The handle is closed before any of the outcomes returns.
  bool ok = size >= 0 && !tooLarge && platform::FRead(h, text, size) == size;
  platform::FClose(h);
  if (tooLarge)
    return fail(name + " cannot be used: it is larger than " + std::to_string(kLongestSettingsFile) + " bytes");
  if (!ok) return fail(name + " cannot be read");
  // A byte-order mark left in place would become part of the first line's key, and a "server"
  // there would not be recognised.
  return ParseSettings(platform::WithoutUtf8Bom(text), why);
}

bool IsPlainAddress(std::string_view a) {
  std::size_t at = a.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 >= a.size()) return false;
  if (a.find('@', at + 1) != std::string_view::npos) return false;
  for (char ch : a) {
    auto c = static_cast<unsigned char>(ch);
    // This also refuses CR and LF, which keeps an address from ending its header line in Compose.
    if (c <= ' ' || c >= 0x7F) return false;
    if (std::string_view("<>()[]\\,;:\"").find(ch) != std::string_view::npos) return false;
  }
  return true;
}

std::string EncodeSubject(std::string_view subjectCp852) {
  std::string clean(subjectCp852);
  for (auto& c : clean)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) c = ' ';
  std::string utf8 = platform::cp852::ToUtf8(clean);
  if (utf8.empty()) return {};
  // 45 bytes give 60 base64 characters: each encoded word stays within 75.
  std::string out;
  // The line break and blank fold the header, so each further word continues the Subject line. A
  // subject of 100 ASCII characters gives pieces of 45, 45 and 10 bytes, hence three encoded
  // words.
  for (const auto& piece : Utf8Pieces(utf8, 45)) {
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(piece) + "?=";
  }
  return out;
}

std::string DateHeader(const platform::LocalClock& c) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int off = c.utcOffsetMinutes;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[64];
  // The double modulo keeps both table indexes in range even for odd clock values: month 0 gives
  // index 11, weekday -1 gives 6. The sign was taken off earlier, so an offset of -90 minutes
  // prints as "-0130".
  std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[(c.weekday % 7 + 7) % 7],
                c.day, kMonths[((c.month - 1) % 12 + 12) % 12], c.year, c.hour, c.minute, c.second, sign,
                off / 60 % 100, off % 60);
  return buf;
}

std::string Compose(std::string_view from, std::string_view to, std::string_view subjectCp852,
                    std::string_view bodyCp852, const platform::LocalClock& clock) {
  std::string m;
  m += "Date: " + DateHeader(clock) + "\r\n";
  m += "From: <" + std::string(from) + ">\r\n";
  m += "To: <" + std::string(to) + ">\r\n";
  m += "Subject: " + EncodeSubject(subjectCp852) + "\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: text/plain; charset=UTF-8\r\n";
  m += "Content-Transfer-Encoding: base64\r\n";
  m += "\r\n";
  std::string body = Base64(platform::cp852::ToUtf8(bodyCp852));
  // Sixty body bytes make 80 base64 characters, sent as lines of 76 and 4. An empty body adds no
  // line, and the message ends with the blank line after the headers.
  for (std::size_t i = 0; i < body.size(); i += 76) m += body.substr(i, 76) + "\r\n";
  return m;
}

}  // namespace orvel::mail
