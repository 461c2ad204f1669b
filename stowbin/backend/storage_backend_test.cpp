// The file backend of one box: appends and offsets, reads by offset, compaction, clear, close,
// deletion, the lock file and the paths of a box's files.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "stowbin/backend/backend_test_support.h"
#include "stowbin/backend/storage_backend_vm.h"
#include "stowbin/binary/codec_test_support.h"
#include "stowbin/util/stowbin_error.h"

namespace stowbin {
namespace {

using test::BackendTest;
using test::ByteVec;
using test::del;
using test::put;
using test::readFile;
using test::readText;
using test::writeFile;

// A frame of an integer key and an n-character string is 18 + n bytes; of a one-character
// string key and an n-character string, 16 + n bytes.
FramePtr intFrame(std::int64_t key, std::size_t totalLength) {
  // The 18 are 4 bytes of length, 5 of key, 5 of string type and count, and 4 of CRC, so a total
  // of 100 gives 82 characters. A total below 18 would wrap around, as the subtraction is
  // unsigned.
  return put(key, std::string(totalLength - 18, 'x'));
}
FramePtr charFrame(const char* key, std::size_t totalLength, char fill) {
  // The key takes 3 bytes here (type, length, character), so a total of 30 leaves 14 characters.
  return put(key, std::string(totalLength - 16, fill));
}

TEST_F(BackendTest, ABatchIsAppendedInOneWriteWithConsecutiveOffsets) {
  auto box = open();
  box->write({intFrame(0, 100)});
  ASSERT_EQ(box->backend->writeOffset(), 100);

  std::vector<FramePtr> batch = {intFrame(1, 20), intFrame(2, 30), intFrame(3, 40)};
  // The pointers are shared, so the offsets and lengths set by the write show up in "batch": 100,
  // then 100 + 20 and 120 + 30, with the file ending at 150 + 40.
  box->write(batch);
  EXPECT_EQ(batch[0]->offset, 100);
  EXPECT_EQ(batch[1]->offset, 120);
  EXPECT_EQ(batch[2]->offset, 150);
  EXPECT_EQ(batch[2]->length, 40u);
  EXPECT_EQ(box->backend->writeOffset(), 190);
  EXPECT_EQ(std::filesystem::file_size(dataFile()), 190u);
}

class BothKinds : public BackendTest, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Backend, BothKinds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Lazy" : "Whole"; });

TEST_P(BothKinds, ReopeningLoadsTheLatestFrameOfEveryKeyAndCountsTheObsoleteOnes) {
  const bool lazy = GetParam();
  {
    auto box = open("box", lazy);
    box->write({put("a", 1), put("b", 2)});
    box->write({put("a", 3)});
    box->write({del("b")});
    // 4000000000 does not fit a signed 32-bit integer but does fit an unsigned one, so a key read
    // back with a sign would fail below.
    box->write({put(std::int64_t{4000000000}, "big key"), put("c", ValueList{1, "x", 2.5})});
    box->backend->close();
  }
  auto box = open("box", lazy);
  // Integer keys come before string keys, whatever the order of writing.
  EXPECT_EQ(box->keys(), (std::vector<Key>{std::int64_t{4000000000}, "a", "c"}));
  EXPECT_EQ(box->value("a"), Value(3));
  EXPECT_EQ(box->value("c"), Value(ValueList{1, "x", 2.5}));
  EXPECT_EQ(box->value(std::int64_t{4000000000}), Value("big key"));
  // The overwritten "a" and the deleted "b" make the 2.
  EXPECT_EQ(box->keystore.deletedEntries(), 2);
  EXPECT_EQ(box->keystore.get("a")->lazy, lazy);
}

TEST_F(BackendTest, ALazyBoxReadsAFrameLargerThanItsBuffer) {
  Bytes big(100000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  {
    auto box = open("box", true);
    box->write({put("small", 1), put("big", big), put("after", 2)});
    box->backend->close();
  }
  auto box = open("box", true);
  EXPECT_EQ(box->keys().size(), 3u);
  EXPECT_EQ(box->value("big"), Value(big));
  EXPECT_EQ(box->value("after"), Value(2));
}

TEST_F(BackendTest, ReadingBytesThatAreNoFrameFails) {
  auto box = open("box", true);
  box->write({put("a", "value")});
  const FramePtr frame = box->keystore.get("a");

  ByteVec bytes = readFile(dataFile());
  // The last 4 bytes are the CRC and the value's "e" comes just before them, so this turns the "u"
  // into a "t". The length still fits; the CRC is what gives the damage away.
  bytes[bytes.size() - 6] ^= 0x01;
  writeFile(dataFile(), bytes);
  try {
    box->backend->readValue(*frame);
    FAIL() << "read a damaged frame";
  } catch (const StowbinError& e) {
    EXPECT_STREQ(e.what(), "Could not read value from box. Maybe your box is corrupted.");
  }
  Frame unwritten("b", 1);
  EXPECT_THROW(box->backend->readValue(unwritten), StowbinError);
}

TEST_P(BothKinds, CompactionKeepsOnlyTheLiveFramesInTheirFileOrder) {
  const bool lazy = GetParam();
  auto box = open("box", lazy);
  // The four frames start at 0, 30, 60 and 90 and end at 115; the second "b" makes the one at 30
  // obsolete.
  box->write({charFrame("a", 30, 'a')});
  box->write({charFrame("b", 30, 'b')});
  box->write({charFrame("b", 30, 'B')});
  box->write({charFrame("c", 25, 'c')});
  const ByteVec before = readFile(dataFile());
  ASSERT_EQ(before.size(), 115u);

  std::vector<FramePtr> live(box->keystore.frames().begin(), box->keystore.frames().end());
  live.push_back(put("unwritten", 1));  // a batch still queued: not the compaction's business
  box->backend->setCompactionFlag();
  box->backend->compact(live);

  // Bytes 30 to 59, the old "b", drop out, which leaves 30 + 30 + 25 = 85.
  ByteVec expected(before.begin(), before.begin() + 30);
  expected.insert(expected.end(), before.begin() + 60, before.end());
  EXPECT_EQ(readFile(dataFile()), expected);
  EXPECT_FALSE(std::filesystem::exists(compactionFile()));
  EXPECT_FALSE(box->backend->compactionFlag());
  // Compaction moves frames within the file, so the offsets in the keystore must move with them; a
  // lazy box would otherwise read the wrong bytes for "b".
  EXPECT_EQ(box->keystore.get("a")->offset, 0);
  EXPECT_EQ(box->keystore.get("b")->offset, 30);
  EXPECT_EQ(box->keystore.get("c")->offset, 60);
  EXPECT_EQ(box->backend->writeOffset(), 85);
  EXPECT_EQ(box->value("b"), Value(std::string(14, 'B')));

  // Appends have to continue in the compacted file: a handle left on the old one would lose this
  // frame at the reopen.
  box->write({put("d", 4)});
  EXPECT_EQ(box->keystore.get("d")->offset, 85);
  box->backend->close();
  auto reopened = open("box", lazy);
  EXPECT_EQ(reopened->keys(), (std::vector<Key>{"a", "b", "c", "d"}));
  EXPECT_EQ(reopened->value("c"), Value(std::string(9, 'c')));
  EXPECT_EQ(reopened->keystore.deletedEntries(), 0);
}

TEST_F(BackendTest, ACompactionThatMeetsTheEndOfTheFileChangesNothing) {
  auto box = open();
  box->write({put("a", 1), put("b", 2)});
  const ByteVec before = readFile(dataFile());
  // A copy, so that the bad offset does not reach the frame in the keystore.
  auto beyond = std::make_shared<Frame>(*box->keystore.get("b"));
  beyond->offset = 1000;

  box->backend->setCompactionFlag();
  try {
    box->backend->compact({box->keystore.get("a"), beyond});
    FAIL() << "compacted bytes that are not there";
  } catch (const StowbinError& e) {
    EXPECT_STREQ(e.what(), "Could not compact box: Unexpected EOF.");
  }
  EXPECT_EQ(readFile(dataFile()), before);
  EXPECT_FALSE(std::filesystem::exists(compactionFile()));
  // Offsets may change only once the whole compaction has succeeded; here the data file is still
  // the old one, so the old offsets have to stand.
  EXPECT_EQ(box->keystore.get("a")->offset, 0);
  EXPECT_TRUE(box->backend->compactionFlag());  // no further compaction until reopened
  box->write({put("c", 3)});
  EXPECT_EQ(box->keystore.get("c")->offset, static_cast<std::int64_t>(before.size()));
}

TEST_F(BackendTest, ClearEmptiesTheFileAndWritesStartAgainAtZero) {
  auto box = open();
  box->write({put("a", 1), put("b", 2)});
  box->backend->clear();
  EXPECT_EQ(std::filesystem::file_size(dataFile()), 0u);
  EXPECT_EQ(box->backend->writeOffset(), 0);
  // The backend's clear() is followed by the keystore's own, so that no frame with an offset into
  // the old content is left.
  box->keystore.clear();
  box->write({put("c", 3)});
  EXPECT_EQ(box->keystore.get("c")->offset, 0);
}

TEST_F(BackendTest, CloseReleasesTheLockAndDeleteFromDiskRemovesTheBox) {
  auto box = open();
  box->write({put("a", 1)});
  EXPECT_EQ(readText(lockFile()), R"({"isolated":false})");
  box->backend->close();
  EXPECT_FALSE(std::filesystem::exists(lockFile()));
  EXPECT_TRUE(std::filesystem::exists(dataFile()));

  auto again = open();
  EXPECT_EQ(again->value("a"), Value(1));
  writeFile(compactionFile(), {1, 2, 3});  // left by a compaction that failed
  again->backend->deleteFromDisk();
  EXPECT_FALSE(std::filesystem::exists(dataFile()));
  EXPECT_FALSE(std::filesystem::exists(lockFile()));
  // Left behind, it would bring the deleted box back at the next open.
  EXPECT_FALSE(std::filesystem::exists(compactionFile()));
}

TEST_F(BackendTest, AFailedAppendCutsTheFileBackAndTheNextAppendLandsCleanly) {
  auto box = open();
  box->write({put("a", 1)});
  const ByteVec before = readFile(dataFile());

  // The OS accepts only a few more bytes: the write stops short, then fails.
  std::vector<FramePtr> failing = {put("b", std::string(500, 'b')), put("c", 3)};
  {
    // Leaves room for 10 bytes, while the frame of "b" alone takes 16 + 500. The limit ends with
    // this block, before the next append.
    test::FileSizeLimit limit(before.size() + 10);
    EXPECT_THROW(box->backend->writeFrames(failing), std::filesystem::filesystem_error);
  }

  // The bytes that did get in have to be cut off again, as a torn frame at the end would count as
  // damage at the next open.
  EXPECT_EQ(readFile(dataFile()), before);
  // -1 marks a frame that is not in the file; a failed batch must not keep an offset.
  EXPECT_EQ(failing[0]->offset, -1);
  EXPECT_EQ(box->backend->writeOffset(), static_cast<std::int64_t>(before.size()));

  std::vector<FramePtr> next = {put("d", 4)};
  box->backend->writeFrames(next);
  EXPECT_EQ(next[0]->offset, static_cast<std::int64_t>(before.size()));
  box->backend->close();
  auto reopened = open();
  EXPECT_EQ(reopened->keys(), (std::vector<Key>{"a", "d"}));
}

// A value type that is registered nowhere, so encoding it fails.
struct Unregistered : TypedValue {};

TEST_F(BackendTest, ABatchThatCannotBeEncodedWritesNothing) {
  auto box = open();
  box->write({put("a", 1)});
  const ByteVec before = readFile(dataFile());
  // Each batch starts with a good frame, so the whole batch has to be encoded before anything is
  // written. The second frames fail on an unregistered type, a negative integer key and a string
  // key of 256 characters, one more than its length byte can hold.
  const std::vector<std::vector<FramePtr>> bad = {
      {put("ok", 1), put("x", std::make_shared<Unregistered>())},
      {put("ok", 1), put(std::int64_t{-1}, 1)},
      {put("ok", 1), put(std::string(256, 'k'), 1)},
  };
  for (const auto& frames : bad) {
    EXPECT_ANY_THROW(box->backend->writeFrames(frames));
    EXPECT_EQ(readFile(dataFile()), before);
    EXPECT_EQ(box->backend->writeOffset(), static_cast<std::int64_t>(before.size()));
  }
}

TEST_F(BackendTest, AnIsolatedLockFileWarnsAndAnyOtherContentIsJustReplaced) {
  const std::string warning =
      "⚠️ WARNING: STOWBIN MULTI-ISOLATE RISK DETECTED ⚠️\n"
      "\n"
      "You are opening this box with Stowbin, but this box was previously opened with\n"
      "IsolatedStowbin. This can lead to DATA CORRUPTION as Stowbin boxes are not designed\n"
      "for concurrent access across isolates. Each isolate would maintain its own box\n"
      "cache, potentially causing data inconsistency and corruption.\n"
      "\n"
      "RECOMMENDED ACTIONS:\n"
      "- ALWAYS use IsolatedStowbin to perform box operations when working with multiple\n"
      "  isolates";
  struct Case {
    std::string content;
    bool warns;
  };
  // Text that is no JSON, a string in place of the bool and an array in place of the object all
  // read as not isolated, so a strange lock file neither warns nor stops the open.
  const Case cases[] = {
      {R"({"isolated": true})", true},
      {R"({"isolated":false})", false},
      {"abc", false},
      {R"({"isolated":"yes"})", false},
      {"[true]", false},
      {"", false},
  };
  for (const auto& c : cases) {
    writeFile(lockFile(), ByteVec(c.content.begin(), c.content.end()));
    test::CapturedLog log;
    auto box = open();
    EXPECT_EQ(log.lines, c.warns ? std::vector<std::string>{warning} : std::vector<std::string>{})
        << c.content;
    // Replaced even after a warning, so the next open finds false and stays quiet.
    EXPECT_EQ(readText(lockFile()), R"({"isolated":false})");
    box->backend->close();
  }
}

TEST_F(BackendTest, ASecondOpenOfAnOpenBoxIsRefusedAlsoInThisProcess) {
  auto holder = open();
  holder->write({put("a", 1)});

  test::FakeBox box;
  Keystore keystore(&box);
  // manager.open() makes the backend without taking the lock; initialize() takes it, so the
  // refusal is expected there.
  auto second = manager.open("box", home.string());
  try {
    second->initialize(registry, keystore, false);
    FAIL() << "two opens of one box";
  } catch (const std::filesystem::filesystem_error& e) {
    // EWOULDBLOCK and EAGAIN are the same value on Linux, and the POSIX lock reports it in the
    // generic category, so it compares equal to this condition.
    EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again);
  }
  EXPECT_EQ(keystore.length(), 0u);
  // The refused open gives up without touching the holder's lock file.
  second->close();
  EXPECT_TRUE(std::filesystem::exists(lockFile()));
  EXPECT_THROW(open(), std::filesystem::filesystem_error);

  // Another process is refused as well.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child inherits the holder's open file, yet its own open() makes a new file description,
  // and flock refuses that one. Exit code 0 means refused, 1 opened and 2 another error. _exit
  // skips the cleanup copied from the parent, which belongs to the parent alone.
  if (child == 0) {
    int code = 1;
    try {
      open();
    } catch (const std::filesystem::filesystem_error&) {
      code = 0;
    } catch (...) {
      code = 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  holder->backend->close();
  auto next = open();
  EXPECT_EQ(next->value("a"), Value(1));
}

TEST_F(BackendTest, OpeningNeedsAHomeFolderAndAPlainName) {
  for (const std::optional<std::string>& folder :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    try {
      manager.open("box", folder);
      FAIL() << "opened without a home folder";
    } catch (const StowbinError& e) {
      EXPECT_STREQ(e.what(), "You need to initialize Stowbin or provide a path to store the box.");
    }
  }
  // The name becomes part of a file name, so separators of either kind, a drive colon and the dot
  // names are refused; they could lead out of the home folder.
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "c:box", "../up"}) {
    EXPECT_THROW(manager.open(name, home.string()), StowbinError) << name;
  }
  // The explicit length of 3 keeps the zero byte in the string; built from the literal alone, it
  // would end at "a".
  EXPECT_THROW(manager.open(std::string("a\0b", 3), home.string()), StowbinError);

  // A trailing separator is dropped and missing folders are made.
  const auto nested = home / "x" / "y";
  auto backend = manager.open("box", nested.string() + "/");
  EXPECT_EQ(backend->dataFile(), nested / "box.stowbin");
  EXPECT_EQ(backend->lockFile(), nested / "box.lock");
  // The data file is there before initialize() is called.
  EXPECT_TRUE(std::filesystem::exists(nested / "box.stowbin"));
}

TEST_F(BackendTest, DeleteBoxRemovesTheFilesThatExistButNotAnOpenBox) {
  writeFile(dataFile(), {});
  writeFile(compactionFile(), {});
  writeFile(lockFile(), {});
  manager.deleteBox("box", home.string());
  EXPECT_TRUE(std::filesystem::is_empty(home));
  manager.deleteBox("box", home.string());  // nothing there: nothing to do
  manager.deleteBox("box", (home / "missing").string());

  try {
    manager.deleteBox("box", std::nullopt);
    FAIL() << "deleted without a home folder";
  } catch (const ArgumentError& e) {
    EXPECT_NE(std::string(e.what()).find("path"), std::string::npos);
  }

  auto box = open();
  box->write({put("a", 1)});
  // The open box makes the deletion fail before any file goes, so the data file and the lock file
  // must both remain.
  EXPECT_THROW(manager.deleteBox("box", home.string()), std::filesystem::filesystem_error);
  EXPECT_TRUE(std::filesystem::exists(dataFile()));
  EXPECT_TRUE(std::filesystem::exists(lockFile()));
}

}  // namespace
}  // namespace stowbin
