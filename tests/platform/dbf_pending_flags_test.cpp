// Deletion flags under exclusive use stay out of the file until the table is
// committed or closed, or a pack takes them into the packed file: a pack that
// follows deletions leaves the old file without them until the packed file
// takes its name. Every read of the table sees them meanwhile, also when the
// read-ahead window that held them has moved on and written its other
// changes in place. A close after a failure has ended the run writes the
// other changes but not the flags.
#include <gtest/gtest.h>

#include <set>

#include "support/forwarding_vfs.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "support/testsupport.h"

namespace {

using platform::Value;
using platform::dbf::FieldDef;
using platform::dbf::Table;

constexpr std::uint32_t kRecords = 5000;  // a few read-ahead windows of 200-byte records

enum class End { Close, Commit, Pack, CloseAfterFailure };

struct Case {
  const char* name;
  End end;
};

class PendingDeletionFlags : public testsupport::PlatformTest, public ::testing::WithParamInterface<Case> {};

// The deletion flag and the text of every record as the file holds them.
struct OnDisk {
  std::vector<char> flags;
  std::vector<std::string> texts;
};

// The file's bytes as the disk has them, read through the handle that holds
// it while the table is open (a host with share modes lets no second handle
// in under exclusive use).
class HeldHandle : public vfstest::ForwardingVfs {
 public:
  using ForwardingVfs::ForwardingVfs;
  std::unique_ptr<vfstest::FileHandle> Open(const std::string& path, vfstest::OpenMode mode, vfstest::Lock lock,
                                            int* osCode) override {
    auto h = ForwardingVfs::Open(path, mode, lock, osCode);
    if (h && mode != vfstest::OpenMode::CreateNew) held = h.get();
    return h;
  }
  std::string Bytes() const {
    int os = 0;
    std::string bytes(static_cast<std::size_t>(held->Size(&os)), '\0');
    held->ReadAt(0, bytes.data(), bytes.size(), &os);
    return bytes;
  }
  vfstest::FileHandle* held = nullptr;
};

OnDisk Parse(const std::string& bytes) {
  const std::size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  const std::size_t len = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
  const std::size_t count = (bytes.size() - header) / len;
  OnDisk d;
  for (std::size_t i = 0; i < count; ++i) {
    d.flags.push_back(bytes[header + i * len]);
    d.texts.push_back(bytes.substr(header + i * len + 1, 8));
  }
  return d;
}

OnDisk Read(const std::filesystem::path& path) { return Parse(testsupport::ReadFile(path)); }

TEST_P(PendingDeletionFlags, StayOutOfTheFileUntilCommittedClosedOrPacked) {
  testsupport::TempDir dir;
  const auto path = dir / "rej.dbf";
  {
    auto t = Table::Create(path.string(), {FieldDef{"NAZWA", 'C', 199, 0}});
    ASSERT_TRUE(t);
    for (std::uint32_t r = 1; r <= kRecords; ++r) {
      t->Append();
      t->Put(0, Value(std::string("r") + std::to_string(r)));
    }
    t->Close();
  }
  HeldHandle vfs(platform::fs::CurrentVfs());
  vfstest::ScopedVfs scoped(vfs);
  auto t = Table::Open(path.string(), true);
  ASSERT_TRUE(t);
  ASSERT_TRUE(vfs.held);
  // In record order, as the register pass deletes: every third record
  // deleted (the third one recalled again), every seventh one changed.
  std::set<std::uint32_t> deleted;
  for (std::uint32_t r = 1; r <= kRecords; ++r) {
    ASSERT_TRUE(t->Read(r));
    if (r % 7 == 0) t->Put(0, Value(std::string("z") + std::to_string(r)));
    if (r % 3 == 0) {
      t->SetDeleted(true);
      deleted.insert(r);
    }
    if (r == 3) {
      t->SetDeleted(false);
      deleted.erase(r);
    }
  }
  // The windows that moved on wrote their changes, but not one flag.
  const OnDisk meanwhile = Parse(vfs.Bytes());
  ASSERT_EQ(meanwhile.flags.size(), kRecords);
  for (std::uint32_t r = 1; r <= kRecords; ++r) ASSERT_EQ(meanwhile.flags[r - 1], ' ') << "record " << r;
  EXPECT_EQ(meanwhile.texts[6], "z7      ") << "a changed record of a window that moved on is written";
  EXPECT_EQ(t->PendingDeletionFlags(), deleted.size());
  // Every read sees them: one record at a time, and a scan.
  for (std::uint32_t r : {3u, 6u, 7u, 2997u, kRecords - 2}) {
    ASSERT_TRUE(t->Read(r));
    EXPECT_EQ(t->IsDeleted(), deleted.count(r) == 1) << "record " << r;
  }
  std::set<std::uint32_t> scanned;
  t->Scan([&](std::uint32_t r, const char* rec) {
    if (rec[0] == '*') scanned.insert(r);
  });
  EXPECT_EQ(scanned, deleted);

  switch (GetParam().end) {
    case End::Close:
      t->Close();
      break;
    case End::Commit:
      ASSERT_TRUE(t->Commit());
      EXPECT_EQ(t->PendingDeletionFlags(), 0u);
      break;
    case End::Pack:
      ASSERT_TRUE(t->Pack());
      EXPECT_EQ(t->RecCount(), kRecords - deleted.size());
      t->Close();
      break;
    case End::CloseAfterFailure:
      // A failure that the handler ends the run with, as the error handler does.
      platform::ErrorBlock([](const platform::ErrorPtr&) -> Value { platform::Break(Value()); });
      EXPECT_THROW(platform::RaiseError(platform::MakeError(platform::kErrWrite, "TEST", 1, "the run ends")),
                   platform::BreakException);
      ASSERT_TRUE(platform::FailureEndedRun());
      t->Close();
      deleted.clear();  // none of them reaches the file
      break;
  }
  const OnDisk after = GetParam().end == End::Commit ? Parse(vfs.Bytes()) : Read(path);
  if (GetParam().end == End::Pack) {
    // The packed file: the records kept, with their changes, none flagged.
    std::vector<std::string> kept;
    for (std::uint32_t r = 1; r <= kRecords; ++r)
      if (!deleted.count(r)) {
        std::string text = (r % 7 == 0 ? "z" : "r") + std::to_string(r);
        kept.push_back(text.append(8 - text.size(), ' '));
      }
    EXPECT_EQ(after.texts, kept);
    for (char f : after.flags) EXPECT_EQ(f, ' ');
  } else {
    ASSERT_EQ(after.flags.size(), kRecords);
    for (std::uint32_t r = 1; r <= kRecords; ++r)
      ASSERT_EQ(after.flags[r - 1], deleted.count(r) ? '*' : ' ') << "record " << r;
    const std::uint32_t last = kRecords - kRecords % 7;
    std::string text = "z" + std::to_string(last);
    EXPECT_EQ(after.texts[last - 1], text.append(8 - text.size(), ' '));
  }
}

INSTANTIATE_TEST_SUITE_P(Each, PendingDeletionFlags,
                         ::testing::Values(Case{"closed", End::Close}, Case{"committed", End::Commit},
                                           Case{"packed", End::Pack},
                                           Case{"closed_after_a_failure_ended_the_run", End::CloseAfterFailure}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
