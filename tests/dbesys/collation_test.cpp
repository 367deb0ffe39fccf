/*
 * Checks the 256 sort weights that dbesys supplies for Polish, one for each byte of code page 852.
 * The table is looked at by itself through sample codes, as a permutation and against a reference
 * list, and is then registered as collation 16 to compare words. That last test changes state
 * shared by the whole platform, so it resets the platform before and after.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "dbesys/dbesys.h"
#include "platform/collation/collation.h"
#include "platform/text/cp852.h"
#include "support/testsupport.h"

using namespace platform::literals;

namespace {
int Weight(unsigned char code) {
  return static_cast<int>(dbesys::PolishCollation()[code].number());
}
}  // namespace

TEST(PolishCollation, WeightsOfTheMarkedCodes) {
  struct Case {
    int code;
    int weight;
  };
  // Ą, code 164, takes weight 66 right after A, which moves B from 66 to 67. By Z seven such
  // letters have been put in, so code 90 has weight 97.
  const Case cases[] = {{0, 0},     {32, 32},   {64, 64},   {65, 65},   {164, 66},  {66, 67},
                        {90, 97},   {141, 98},  {189, 99},  {97, 100},  {165, 101}, {122, 132},
                        {190, 134}, {91, 135},  {96, 140},  {123, 141}, {254, 254}, {255, 255}};
  for (const auto& c : cases) EXPECT_EQ(Weight(static_cast<unsigned char>(c.code)), c.weight) << "code " << c.code;
}

// Two codes with one weight would compare as equal; 256 different weights from 0 to 255 rule that
// out.
TEST(PolishCollation, IsAPermutation) {
  auto table = dbesys::PolishCollation();
  ASSERT_EQ(table.size(), 256u);
  std::set<int> seen;
  for (const auto& w : table) seen.insert(static_cast<int>(w.number()));
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 255);
}

// The independent engine's sidecar lists the weights of collation 16 per code.
TEST(PolishCollation, MatchesTheReferenceWeights) {
  std::ifstream in(testsupport::Fixture("harbour/collation/weights.expect.txt"));
  ASSERT_TRUE(in);
  auto table = dbesys::PolishCollation();
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("ENGINE", 0) == 0) continue;
    std::istringstream ss(line);
    int code, pl852, c16;
    std::string hex;
    ss >> code >> hex >> pl852 >> c16;
    ASSERT_TRUE(ss) << line;
    EXPECT_EQ(static_cast<int>(table[code].number()), c16) << "code " << code;
    ++rows;
  }
  // A reference file that is empty or cut short would otherwise pass without a complaint.
  EXPECT_EQ(rows, 256);
}

TEST(PolishCollation, OrdersPolishWords) {
  testsupport::ResetPlatform();
  ASSERT_TRUE(platform::SetCollationTable(16, dbesys::PolishCollation()));
  platform::SetCollation(16);
  struct Pair {
    std::string_view lower, higher;
  };
  // Capitals come before all small letters: Z weighs 97 and a 100, so "Zebra" precedes "ala".
  const Pair pairs[] = {{"Zebra"_cp, "ala"_cp}, {"Az"_cp, "Ąb"_cp}, {"Ąb"_cp, "Ba"_cp},
                        {"Lz"_cp, "Łódź"_cp},   {"Łódź"_cp, "Ma"_cp}, {"Zebra"_cp, "Z_"_cp},
                        {"z"_cp, "ź"_cp},       {"ź"_cp, "ż"_cp}};
  for (const auto& p : pairs)
    EXPECT_LT(platform::CollateCompare(p.lower, p.higher), 0)
        << platform::cp852::ToUtf8(p.lower) << " < " << platform::cp852::ToUtf8(p.higher);
  testsupport::ResetPlatform();
}
