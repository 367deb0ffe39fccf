// Index files read the way a work area reads them: with the checks of the
// work area's open, for a table of recCount records.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/collation/collation.h"
#include "platform/error/error.h"
#include "platform/index/order.h"
#include "platform/workarea/area.h"
#include "support/testsupport.h"

namespace dbftest {

// The orders the file at `path` gives (every tag of a compound file, its keys
// read as a first use reads them); false when the file was refused, the
// failure having gone to the handler (which answers false meanwhile).
inline bool ReadFileAsWorkArea(const std::string& path, platform::dbe::IndexFormat format, char keyType,
                               std::uint32_t recCount, std::vector<platform::index::TagData>& tags) {
  auto old = platform::ErrorBlock([](const platform::ErrorPtr&) { return platform::Value(false); });
  auto keyTypeOf = [keyType](const platform::index::TagInfo&) { return keyType; };
  const auto& driver = platform::index::OrderDriverFor(format);
  bool ok = true;
  tags.clear();
  // A file of one order is read whole; one of many orders lists them, then
  // reads each order's keys as its first use does.
  if (!driver.ManyOrdersPerFile()) {
    ok = platform::workarea::ReadIndexFile(path, driver, keyTypeOf, recCount, tags);
  } else {
    std::vector<platform::index::TagInfo> infos;
    ok = platform::workarea::ReadIndexTags(path, driver, keyTypeOf, infos);
    for (std::size_t i = 0; ok && i < infos.size(); ++i) {
      tags.emplace_back();
      ok = platform::workarea::ReadIndexKeys(path, driver, infos[i].name, keyTypeOf, recCount, tags.back());
    }
  }
  platform::ErrorBlock(old);
  return ok;
}

// The same of index file bytes, written to `file` first.
inline bool ReadAsWorkArea(const std::filesystem::path& file, const std::string& bytes,
                           platform::dbe::IndexFormat format, char keyType, std::uint32_t recCount,
                           std::vector<platform::index::TagData>& tags) {
  // A new file each time: cutting the old one short would make the file
  // system flush it first.
  std::filesystem::remove(file);
  testsupport::WriteFile(file, bytes);
  return ReadFileAsWorkArea(file.string(), format, keyType, recCount, tags);
}

// One character order "NAZ" (key nazwa, 4 bytes): each key its letter four
// times, for the record given, in the order given.
inline platform::index::TagData LetterTag(const std::vector<std::pair<char, std::uint32_t>>& entries,
                                          bool descending = false) {
  platform::index::TagData tag;
  tag.info = {"NAZ", "nazwa", "", 'C', 4, 0, 0, false, descending};
  tag.keys.keyLen = 4;
  for (auto [letter, recno] : entries) {
    const std::string k(4, letter);
    tag.keys.push(reinterpret_cast<const std::uint8_t*>(k.data()), recno);
  }
  return tag;
}

// Index file bytes that the work area's read accepts or refuses.
struct ReadCase {
  const char* what;
  std::string file;
  bool accepted;
};

// Each case read as a work area reads it, through `file`, for a table of
// recCount records of a character key.
inline void ExpectReadOutcomes(const std::filesystem::path& file, platform::dbe::IndexFormat format,
                               std::uint32_t recCount, const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    std::vector<platform::index::TagData> tags;
    EXPECT_EQ(ReadAsWorkArea(file, c.file, format, 'C', recCount, tags), c.accepted) << c.what;
  }
}

// Keys in navigation order by the current collation, every record number
// within the table.
inline void ExpectSoundOrder(const platform::index::TagData& tag, std::uint32_t recCount, const std::string& label) {
  const auto& keys = tag.keys;
  const auto& weights = platform::CurrentWeights();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_GE(keys.recnos[i], 1u) << label << ": entry " << i;
    ASSERT_LE(keys.recnos[i], recCount) << label << ": entry " << i;
    if (i == 0) continue;
    int c = platform::index::CompareKeys(tag.info.keyType, weights, keys.key(i - 1), keys.key(i),
                                         static_cast<std::size_t>(keys.keyLen));
    ASSERT_TRUE(tag.info.descending ? c >= 0 : c <= 0) << label << ": key " << i << " out of order";
  }
}

}  // namespace dbftest
