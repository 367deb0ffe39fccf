// CDX files written by another xBase engine: every tag's description, keys and
// record numbers as its sidecar lists them, and our own writing of what we read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/cdx_sidecar.h"
#include "platform/index/cdx.h"
#include "platform/value/value.h"
#include "support/testsupport.h"

namespace cdx = platform::index::cdx;
using dbftest::ExpectMatchesSidecar;
using dbftest::TypesFrom;
using platform::index::TagData;

namespace {

struct Reference {
  const char* file;
};

class CdxReference : public testing::TestWithParam<Reference> {};

TEST_P(CdxReference, ReadsEveryTagAsTheSidecarLists) {
  const std::string file = GetParam().file;
  const std::string bytes = testsupport::ReadFile(testsupport::Fixture(file));
  const auto want = dbftest::ReadCdxSidecar(file + ".expect.txt");
  ASSERT_FALSE(want.empty());

  ExpectMatchesSidecar(cdx::Parse(bytes, TypesFrom(want)), want);

  const auto infos = cdx::ParseTags(bytes);
  ASSERT_EQ(infos.size(), want.size());
  for (std::size_t t = 0; t < want.size(); ++t) {
    EXPECT_EQ(infos[t].name, want[t].name);
    EXPECT_EQ(infos[t].keyExpr, want[t].key);
    EXPECT_EQ(infos[t].forExpr, want[t].forExpr);
  }
}

TEST_P(CdxReference, WhatWeWriteFromItReadsBackTheSame) {
  const std::string file = GetParam().file;
  const auto want = dbftest::ReadCdxSidecar(file + ".expect.txt");
  const auto parsed = cdx::Parse(testsupport::ReadFile(testsupport::Fixture(file)), TypesFrom(want));
  const std::string written = cdx::Serialize(parsed);
  ExpectMatchesSidecar(cdx::Parse(written, TypesFrom(want)), want);
}

INSTANTIATE_TEST_SUITE_P(Files, CdxReference,
                         testing::Values(Reference{"harbour/vp_cdx/v_p.cdx"}, Reference{"harbour/ksdok_cdx/ks_dok.cdx"},
                                         Reference{"harbour/collation/col_c16.cdx"},
                                         Reference{"harbour/collation/col_pl852.cdx"},
                                         Reference{"harbour/odd_values/odd.cdx"}));

// Without key types the reader takes 8-byte keys as numbers: right for every
// tag of these files, whose 8-byte keys are all numeric.
TEST(CdxReferenceTypes, EightByteKeysAreTakenAsNumbersWhenNoTypeIsGiven) {
  const std::string file = "harbour/ksdok_cdx/ks_dok.cdx";
  ExpectMatchesSidecar(cdx::Parse(testsupport::ReadFile(testsupport::Fixture(file))),
                       dbftest::ReadCdxSidecar(file + ".expect.txt"));
}

// Files built in one go: our writer lays out the nodes as that engine does,
// so the only bytes that differ are the engine's own mark in the file header.
class CdxReferenceBytes : public testing::TestWithParam<Reference> {};

TEST_P(CdxReferenceBytes, RewritingABulkBuiltFileGivesItsBytes) {
  const std::string original = testsupport::ReadFile(testsupport::Fixture(GetParam().file));
  const std::string written = cdx::Serialize(cdx::Parse(original));
  ASSERT_EQ(written.size(), original.size());
  std::vector<std::size_t> differ;
  for (std::size_t i = 0; i < original.size(); ++i)
    if (written[i] != original[i]) differ.push_back(i);
  EXPECT_EQ(differ, (std::vector<std::size_t>{20, 21, 22, 23}));
}

INSTANTIATE_TEST_SUITE_P(BulkBuilt, CdxReferenceBytes,
                         testing::Values(Reference{"harbour/vp_cdx/v_p.cdx"}, Reference{"harbour/collation/col_c16.cdx"},
                                         Reference{"harbour/collation/col_pl852.cdx"},
                                         Reference{"harbour/odd_values/odd.cdx"}));

}  // namespace
