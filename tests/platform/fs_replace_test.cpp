// Whole-file replacement: the target holds the old bytes until the new ones
// are complete, keeps its permissions, and no temporary file is left.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#include "helpers/dbf_child.h"
#include "support/forwarding_vfs.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "support/testsupport.h"

namespace {

using platform::fs::AtomicFileWriter;
using platform::fs::OsFile;

// The path is written twice, first with no file there and then over an existing one, because only
// the second call has permissions to carry over. The optional code pointer starts at -1, so the 0
// checked after success must have been stored by the call.
TEST(FsReplace, ReplacesNewAndExistingFilesKeepingPermissions) {
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "raport.txt").string();
  int os = -1;
  ASSERT_TRUE(platform::fs::ReplaceFile(path, "pierwszy\r\n", &os));
  EXPECT_EQ(os, 0);
  EXPECT_EQ(testsupport::ReadFile(path), "pierwszy\r\n");

#ifndef _WIN32
  ::chmod(path.c_str(), 0640);
#endif
  ASSERT_TRUE(platform::fs::ReplaceFile(path, "drugi"));
  EXPECT_EQ(testsupport::ReadFile(path), "drugi");
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // st_mode also holds the file type bits; the mask leaves just the permission bits to compare
  // with 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
  EXPECT_EQ(testsupport::EntryCount(dir.path()), 1u);
}

// The same bytes are built up in expected, in step with the writer: 4 + 300 * 10000 + 3145728 =
// 6145732 bytes. The changing letters make a lost or misplaced piece show in the final comparison.
TEST(FsReplace, StreamedFileAppearsWholeOnlyAtCommit) {
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "duzy.dbf").string();
  testsupport::WriteFile(path, "stary");
  std::string expected;
  {
    AtomicFileWriter w(path);
    ASSERT_TRUE(w.Ok());
    ASSERT_TRUE(w.Write("HEAD"));
    expected = "HEAD";
    for (int i = 0; i < 300; ++i) {  // several times the writer's buffer
      std::string piece(10000, static_cast<char>('a' + i % 26));
      ASSERT_TRUE(w.Write(piece));
      expected += piece;
    }
    ASSERT_TRUE(w.Write(std::string(3 << 20, 'z')));  // one piece larger than the buffer
    expected += std::string(3 << 20, 'z');
    // Goes back to the start after megabytes have been streamed, so a positioned write must reach
    // bytes written long before. It replaces four bytes by four and leaves the length as it was.
    ASSERT_TRUE(w.WriteAt(0, "head"));
    expected.replace(0, 4, "head");
    EXPECT_EQ(testsupport::ReadFile(path), "stary");
    ASSERT_TRUE(w.Commit());
  }
  EXPECT_EQ(testsupport::ReadFile(path), expected);
  EXPECT_EQ(testsupport::EntryCount(dir.path()), 1u);
}

// Counts the flushes of each file, by the name it was opened under.
class SyncCounter : public vfstest::ForwardingVfs {
 public:
  using ForwardingVfs::ForwardingVfs;
  // Returning 0 lets the operation go ahead, so counting changes nothing in what the writer does.
  int Before(vfstest::Op op, const std::string& path) override {
    if (op == vfstest::Op::Sync) ++syncs[path];
    return 0;
  }
  std::map<std::string, int> syncs;
};

TEST(FsReplace, TheCommitFlushesOnlyWhatWasWrittenSinceTheLastFlush) {
  // A temporary flushed for a note and not written since is on disk already:
  // the commit renames it without flushing it again. Anything written after
  // that flush is flushed before the rename.
  struct Case {
    const char* what;
    std::function<void(AtomicFileWriter&)> steps;
    // Null for the large piece, whose expected text is built in the loop instead.
    const char* bytes;
    // Flushes expected under the temporary's name from its opening to the end of the commit, the
    // explicit Sync included.
    int syncs;
  };
  const std::vector<Case> cases = {
      {"written, committed", [](AtomicFileWriter& w) { w.Write("abc"); }, "abc", 1},
      {"written, flushed, committed", [](AtomicFileWriter& w) { w.Write("abc"), w.Sync(); }, "abc", 1},
      {"flushed, written on, committed", [](AtomicFileWriter& w) { w.Write("abc"), w.Sync(), w.Write("de"); }, "abcde", 2},
      {"flushed, overwritten, committed",
       [](AtomicFileWriter& w) { w.Write("abc"), w.Sync(), w.WriteAt(0, "x"); }, "xbc", 2},
      {"flushed, a large piece written, committed",
       [](AtomicFileWriter& w) { w.Write("a"), w.Sync(), w.Write(std::string(2 << 20, 'b')); }, nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "plik.dbf").string();
    SyncCounter counter(platform::fs::CurrentVfs());
    // Installed before the writer is made, so that the temporary's opening and all its flushes
    // pass through the counter.
    vfstest::ScopedVfs counting(counter);
    std::string temporary;
    {
      AtomicFileWriter w(path);
      ASSERT_TRUE(w.Ok());
      // Taken before the commit, since the counts are kept under the name the file was opened by
      // and not under the target's.
      temporary = w.TemporaryPath();
      c.steps(w);
      ASSERT_TRUE(w.Commit());
    }
    if (c.bytes) EXPECT_EQ(testsupport::ReadFile(path), c.bytes);
    else EXPECT_EQ(testsupport::ReadFile(path), "a" + std::string(2 << 20, 'b'));
    // A name that was never flushed reads as 0 here, so a missing flush fails the comparison.
    EXPECT_EQ(counter.syncs[temporary], c.syncs);
  }
}

TEST(FsReplace, AbandonedWriterLeavesTheTargetAndNoTemporary) {
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "v_p.dbf").string();
  testsupport::WriteFile(path, "stary");
  {
    AtomicFileWriter w(path);
    // No commit follows: leaving the scope is what discards these 5 MiB, while the second writer
    // below is given up by an explicit call.
    ASSERT_TRUE(w.Write(std::string(5 << 20, 'x')));
  }
  {
    AtomicFileWriter w(path);
    ASSERT_TRUE(w.Write("nowy"));
    w.Abandon();
    // Once abandoned, a writer cannot be committed, and the target keeps its old content.
    EXPECT_FALSE(w.Commit());
  }
  EXPECT_EQ(testsupport::ReadFile(path), "stary");
  EXPECT_EQ(testsupport::EntryCount(dir.path()), 1u);
}

TEST(FsReplace, FailureIsReportedWithTheOsCode) {
  testsupport::TempDir dir;
  int os = 0;
  EXPECT_FALSE(platform::fs::ReplaceFile((dir.path() / "brak" / "raport.txt").string(), "x", &os));
#ifdef _WIN32
  EXPECT_EQ(os, platform::kOsPathNotFound);  // Windows tells a missing folder from a missing file
#else
  // POSIX reports ENOENT for a missing folder and for a missing file alike.
  EXPECT_EQ(os, platform::kOsFileNotFound);
#endif
  EXPECT_EQ(testsupport::EntryCount(dir.path()), 0u);
}

TEST(FsReplace, LockTakenBeforeTheRenameIsHeldUnderTheTargetsName) {
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "v_p.dbf").string();
  testsupport::WriteFile(path, "stary");
  AtomicFileWriter w(path);
  ASSERT_TRUE(w.Write("nowy"));
  // Locking before the commit leaves no moment when the new content stands under the target's name
  // unlocked.
  ASSERT_TRUE(w.LockNew(OsFile::Lock::Exclusive));
  ASSERT_TRUE(w.Commit());
  // The open file passes from the writer to f together with its lock, so the lock is still held
  // while the child probes.
  OsFile f = w.TakeFile();
  ASSERT_TRUE(f.IsOpen());
  EXPECT_EQ(f.Held(), OsFile::Lock::Exclusive);
  // The probe runs in a child because a lock has to be seen from another process. It exits with 0
  // only if the open is refused as a sharing violation; an open that succeeds or fails otherwise
  // gives 1.
  dbftest::Child probe(
      [&] {
        int os = 0;
        OsFile other = OsFile::Open(path, false, OsFile::Lock::Shared, &os);
        return !other.IsOpen() && os == platform::kOsSharingViolation ? 0 : 1;
      },
      false);
  EXPECT_EQ(probe.Wait(), 0);
  // The file handed over reads and writes the new content.
  char buf[4];
  EXPECT_EQ(f.ReadAt(0, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "nowy");
}

}  // namespace
