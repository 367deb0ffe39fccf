/*
 * Builds memo files in memory as byte strings, reads texts back out of them, and writes memo block
 * numbers into the bytes of a table. The builder hands out the block numbers that the reader and
 * the pointer writer take, and it stores the block size in the header, where the reader looks it
 * up to turn a block number into a byte offset. Byte order is handled by small helpers that shift
 * bytes explicitly, so the result does not depend on the host.
 */
#include "support/memo_files.h"

#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

// The bytes must already exist in s, as the writes are not bounds-checked; bits of v above n bytes
// are dropped.
void Le(std::string& s, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Be(std::string& s, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * (n - 1 - i))) & 0xFF);
}
// Goes from the highest byte down, so 08 02 gives 0x0208; at() throws std::out_of_range when the
// string is too short.
std::uint32_t GetLe(const std::string& s, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(i)));
  return v;
}
std::uint32_t GetBe(const std::string& s, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(i)));
  return v;
}

}  // namespace

std::string MakeMemoFile(MemoLayout layout, std::uint32_t blockSize, const std::vector<std::string>& texts,
                         std::vector<std::uint32_t>& blocks) {
  // The header of this layout stores no block size and the reader assumes 512, so the caller's
  // value is overridden.
  if (layout == MemoLayout::Dbase3) blockSize = 512;
  std::string f(512, '\0');
  if (layout == MemoLayout::Dbase4) Le(f, 20, blockSize, 2);
  if (layout == MemoLayout::Fox) Be(f, 6, blockSize, 2);
  // Texts must start on a block boundary: with 64-byte blocks the header fills blocks 0 to 7 and
  // the first text gets block 8; with 1024 it is padded to one block and the text gets block 1.
  // blockSize must not be zero.
  f.resize((f.size() + blockSize - 1) / blockSize * blockSize, '\0');
  blocks.clear();
  for (const auto& text : texts) {
    blocks.push_back(static_cast<std::uint32_t>(f.size() / blockSize));
    std::string entry;
    switch (layout) {
      case MemoLayout::Dbase3: entry = text + "\x1A\x1A"; break;
      case MemoLayout::Dbase4:
        entry = std::string("\xFF\xFF\x08\x00", 4) + std::string(4, '\0') + text;
        // Taken before the padding, so "abc" stores 11, whereas the Fox entry stores 3.
        Le(entry, 4, static_cast<std::uint32_t>(entry.size()), 4);
        break;
      case MemoLayout::Fox:
        entry = std::string(8, '\0') + text;
        Be(entry, 0, 1, 4);
        Be(entry, 4, static_cast<std::uint32_t>(text.size()), 4);
        break;
    }
    entry.resize((entry.size() + blockSize - 1) / blockSize * blockSize, '\0');
    f += entry;
  }
  const auto next = static_cast<std::uint32_t>(f.size() / blockSize);
  if (layout == MemoLayout::Fox) Be(f, 0, next, 4);
  else Le(f, 0, next, 4);
  return f;
}

std::uint32_t MemoFileBlockSize(MemoLayout layout, const std::string& file) {
  switch (layout) {
    case MemoLayout::Dbase4: return GetLe(file, 20, 2);
    case MemoLayout::Fox: return GetBe(file, 6, 2);
    default: return 512;
  }
}

std::uint32_t MemoFileNextFree(MemoLayout layout, const std::string& file) {
  return layout == MemoLayout::Fox ? GetBe(file, 0, 4) : GetLe(file, 0, 4);
}

std::string MemoFileText(MemoLayout layout, const std::string& file, std::uint32_t block) {
  // Block 0 is always header, so it can stand for a record without a memo.
  if (block == 0) return {};
  const std::size_t at = static_cast<std::size_t>(block) * MemoFileBlockSize(layout, file);
  if (at >= file.size()) throw std::runtime_error("block " + std::to_string(block) + " past the end of the memo file");
  switch (layout) {
    case MemoLayout::Dbase3: {
      const std::size_t end = file.find("\x1A\x1A", at);
      if (end == std::string::npos) throw std::runtime_error("no end of text");
      return file.substr(at, end - at);
    }
    case MemoLayout::Dbase4: {
      if (file.compare(at, 4, "\xFF\xFF\x08\x00", 4) != 0) throw std::runtime_error("no entry mark");
      const std::uint32_t length = GetLe(file, at + 4, 4);
      // A length below 8 would wrap around in the unsigned subtraction below.
      if (length < 8 || at + length > file.size()) throw std::runtime_error("bad entry length");
      return file.substr(at + 8, length - 8);
    }
    case MemoLayout::Fox: {
      const std::uint32_t length = GetBe(file, at + 4, 4);
      if (at + 8 + length > file.size()) throw std::runtime_error("bad entry length");
      return file.substr(at + 8, length);
    }
  }
  return {};
}

void PutMemoPointer(std::string& table, std::uint32_t recno, int fieldOffset, int fieldLength, std::uint32_t block) {
  const std::size_t headerLength = GetLe(table, 8, 2), recordLength = GetLe(table, 10, 2);
  const std::size_t at = headerLength + (recno - 1) * recordLength + static_cast<std::size_t>(fieldOffset);
  if (fieldLength == 4) {
    Le(table, at, block, 4);
    return;
  }
  // Block 0 leaves the field blank, and 12 in a 10-byte field becomes eight spaces and "12". The
  // number must fit the field, or the padding count wraps around.
  std::string digits = block == 0 ? std::string() : std::to_string(block);
  digits.insert(0, static_cast<std::size_t>(fieldLength) - digits.size(), ' ');
  table.replace(at, static_cast<std::size_t>(fieldLength), digits);
}

}  // namespace testsupport
