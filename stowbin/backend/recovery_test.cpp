// Opening a box whose file was torn, damaged, never ours, or caught in a compaction.
#include <atomic>
#include <random>

#include "stowbin/backend/backend_test_support.h"
#include "stowbin/binary/binary_reader_impl.h"
#include "stowbin/binary/codec_test_support.h"
#include "stowbin/binary/crc32.h"
#include "stowbin/io/frame_io_helper.h"
#include "stowbin/util/stowbin_error.h"

#ifdef __has_include
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace stowbin {
namespace {

using test::BackendTest;
using test::ByteVec;
using test::CapturedLog;
using test::put;
using test::readFile;
using test::sealedFrame;
using test::writeFile;

constexpr const char* kRecovering = "Recovering corrupted box.";

// The parameter is the lazy flag, so each TEST_P runs once with values held and once with keys
// only.
class Recovery : public BackendTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Writes frames 0..n-1 (key i, value "value i" of growing size), one batch each, and returns
  // each frame's offset plus the file's end.
  std::vector<std::int64_t> writeFrames(int n) {
    auto box = open("box", GetParam());
    std::vector<std::int64_t> offsets;
    for (int i = 0; i < n; ++i) {
      // One batch per frame lets its offset be read back right after it lands. With an integer key
      // and 6 + i characters, frame i takes 24 + i bytes, so the frames start at 0, 24, 49, 75 and
      // so on.
      box->write({put(std::int64_t{i}, "value " + std::string(static_cast<std::size_t>(i), '*'))});
      offsets.push_back(box->keystore.get(std::int64_t{i})->offset);
    }
    // The extra entry closes the last frame, so offsets[i + 1] is the end of frame i for the last
    // one too.
    offsets.push_back(box->backend->writeOffset());
    box->backend->close();
    return offsets;
  }

  // Opens the damaged file and checks that exactly the frames before "firstLost" survive, the
  // file ends where that frame began, and a new frame is appended right there.
  void expectRecoveredTo(const std::vector<std::int64_t>& offsets, int firstLost,
                         const std::string& what) {
    SCOPED_TRACE(what);
    const auto cut = static_cast<std::uint64_t>(offsets[static_cast<std::size_t>(firstLost)]);
    // A cut exactly at a frame's start leaves a shorter but whole file: there is nothing to
    // recover, and no line may be logged.
    const bool damaged = std::filesystem::file_size(dataFile()) != cut;
    // The index is sized by this count before the frames are read: it must not fall short.
    EXPECT_GE(FrameIoHelper::countFrames(dataFile()), static_cast<std::size_t>(firstLost));
    CapturedLog log;
    {
      auto box = open("box", GetParam());
      // ASSERT returns from this helper only, so callers have to test HasFatalFailure() to stop
      // their own loops.
      ASSERT_EQ(box->keystore.length(), static_cast<std::size_t>(firstLost));
      for (int i = 0; i < firstLost; ++i) {
        ASSERT_EQ(box->value(std::int64_t{i}),
                  Value("value " + std::string(static_cast<std::size_t>(i), '*')));
      }
      EXPECT_EQ(std::filesystem::file_size(dataFile()), cut);
      EXPECT_EQ(box->backend->writeOffset(), static_cast<std::int64_t>(cut));
      // The write offset has to follow the cut; a stale one would leave a gap that the next open
      // stops at.
      box->write({put("next", 1)});
      EXPECT_EQ(box->keystore.get("next")->offset, static_cast<std::int64_t>(cut));
      box->backend->close();
    }
    EXPECT_EQ(log.lines,
              damaged ? std::vector<std::string>{kRecovering} : std::vector<std::string>{});
    auto again = open("box", GetParam());
    EXPECT_EQ(again->keystore.length(), static_cast<std::size_t>(firstLost) + 1);
    EXPECT_EQ(again->value("next"), Value(1));
    again->backend->close();
  }
};
INSTANTIATE_TEST_SUITE_P(Backend, Recovery, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Lazy" : "Whole"; });

TEST_P(Recovery, ATornTailIsCutAtTheLastWholeFrameForEveryCut) {
  const auto offsets = writeFrames(6);
  const ByteVec whole = readFile(dataFile());
  for (int frame = 3; frame < 6; ++frame) {
    // Cuts run from the frame's first byte, where nothing of it is left, to one byte short of its
    // end. For frame 3 that is every file length from 75 to 101.
    for (auto cut = offsets[static_cast<std::size_t>(frame)];
         cut < offsets[static_cast<std::size_t>(frame) + 1]; ++cut) {
      writeFile(dataFile(), ByteVec(whole.begin(), whole.begin() + cut));
      expectRecoveredTo(offsets, frame, "cut at " + std::to_string(cut));
      if (HasFatalFailure()) return;
    }
  }
}

TEST_P(Recovery, AFlippedBitLosesItsFrameAndEveryFrameBehindIt) {
  const auto offsets = writeFrames(6);
  const ByteVec whole = readFile(dataFile());
  for (int frame = 2; frame < 6; ++frame) {
    // Each byte takes its turn, the length field and the CRC included. Later frames are intact but
    // go as well, because loading stops at the first damaged one.
    for (auto byte = offsets[static_cast<std::size_t>(frame)];
         byte < offsets[static_cast<std::size_t>(frame) + 1]; ++byte) {
      for (int bit = 0; bit < 8; ++bit) {
        ByteVec damaged = whole;
        damaged[static_cast<std::size_t>(byte)] ^= static_cast<std::uint8_t>(1u << bit);
        writeFile(dataFile(), damaged);
        expectRecoveredTo(offsets, frame,
                          "byte " + std::to_string(byte) + " bit " + std::to_string(bit));
        if (HasFatalFailure()) return;
      }
    }
  }
}

// The largest allocation made while armed; AddressSanitizer reports every allocation to a
// hook, other builds do not watch.
std::atomic<bool> watching{false};
std::atomic<std::size_t> largestAllocation{0};
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The hooks belong to the sanitizer's runtime, so they are used just where the compiler reports
// it. Elsewhere the stub below returns false and the size checks are skipped.
#define STOWBIN_WATCH_ALLOCATIONS 1
#endif
#endif
#ifdef STOWBIN_WATCH_ALLOCATIONS
// Keeps a running maximum without a lock. A failed exchange reloads "seen", so the loop ends with
// this size stored or with one at least as large already there.
void onMalloc(const volatile void*, std::size_t size) {
  if (!watching) return;
  std::size_t seen = largestAllocation.load();
  while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
  }
}
void onFree(const volatile void*) {}
// The static installs the hooks once per process, although the test below calls this for both
// parameter values.
bool watchAllocations() {
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
  return hooked;
}
#else
bool watchAllocations() {
  return false;
}
#endif

TEST_P(Recovery, AFileThatIsNotOursOpensEmptyAfterTruncation) {
  const bool hooked = watchAllocations();
  std::mt19937 random(5);
  ByteVec noise(5000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  noise[0] = 0xF0;  // a length far beyond the file

  struct Case {
    const char* name;
    ByteVec bytes;
  };
  // The entries stop a scan in different ways: too few bytes for the 4-byte length field, a length
  // of 0xFFFFFFFF, or a length of 7, less than the 8 bytes that length field and CRC take by
  // themselves.
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {7}},
      {"three bytes", {20, 0, 0}},
      {"huge first length", {0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0, 0, 1, 2, 3, 4}},
      {"length below a frame", {7, 0, 0, 0, 0, 0, 0}},
      {"random bytes", noise},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dataFile(), c.bytes);
    CapturedLog log;
    largestAllocation = 0;
    watching = true;
    auto box = open("box", GetParam());
    watching = false;
    EXPECT_EQ(box->keystore.length(), 0u);
    EXPECT_EQ(std::filesystem::file_size(dataFile()), 0u);
    EXPECT_EQ(log.lines,
              c.bytes.empty() ? std::vector<std::string>{} : std::vector<std::string>{kRecovering});
    if (hooked) {
      EXPECT_GT(largestAllocation.load(), 0u);  // the hook is live
      // A length of 0xFFFFFFFF taken at its word would ask for almost 4 GiB; staying under 1 MiB
      // shows that no buffer is sized by it.
      EXPECT_LT(largestAllocation.load(), std::size_t{1} << 20);
    }
    box->backend->close();
  }
}

TEST_P(Recovery, AWholeFrameThatDoesNotDecodeFailsTheOpenAndChangesNothing) {
  writeFrames(1);
  ByteVec bytes = readFile(dataFile());
  // Key type 2 is neither integer (0) nor string (1), yet the CRC matches. Such a frame is not
  // treated as a torn tail: the open throws in both modes instead of cutting it off.
  const ByteVec badKey = sealedFrame({2, 1, 2, 3});
  bytes.insert(bytes.end(), badKey.begin(), badKey.end());
  writeFile(dataFile(), bytes);
  try {
    open("box", GetParam());
    FAIL() << "opened a frame with a bad key type";
  } catch (const StowbinError& e) {
    EXPECT_STREQ(e.what(), "Unsupported key type. Frame might be corrupted.");
  }
  EXPECT_EQ(readFile(dataFile()), bytes);
}

// The open checks the common shapes of frames at a glance and leaves the rest to the reader:
// on either side of that line a frame opens, or fails, exactly as reading it does.
TEST_F(BackendTest, AnOpenTakesOrRefusesEachFrameAsReadingItDoes) {
  struct Case {
    const char* name;
    ByteVec body;
  };
  // Plain shapes come first, then good ones left to the reader, then broken ones. In the first,
  // the value starts at byte 9 and the CRC at byte 16; the 7 bytes between hold the type, the
  // 4-byte count and exactly 2 items, so it passes at sight. A count of 3 would send it to the
  // reader.
  const std::vector<Case> cases = {
      {"integer key, byte list", {0, 1, 0, 0, 0, 5, 2, 0, 0, 0, 7, 8}},
      {"ASCII key, bool list", {1, 1, 'k', 8, 2, 0, 0, 0, 1, 0}},
      {"ASCII key, ASCII text", {1, 1, 'k', 4, 2, 0, 0, 0, 'h', 'i'}},
      {"ASCII key, text beyond ASCII", {1, 1, 'k', 4, 2, 0, 0, 0, 0xC3, 0xA9}},
      {"key beyond ASCII, null", {1, 2, 0xC3, 0xA9, 0}},
      {"ASCII key, integer", {1, 1, 'k', 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"key not UTF-8", {1, 2, 0xC3, 0x28, 5, 0, 0, 0, 0}},
      {"key runs past its frame", {1, 9, 'a'}},
      {"integer key cut short", {0, 1, 0}},
      {"byte list longer than its frame", {1, 1, 'k', 5, 9, 0, 0, 0, 1}},
      {"byte list count cut short", {1, 1, 'k', 5, 1, 0}},
      {"text longer than its frame", {1, 1, 'k', 4, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
      {"text not UTF-8", {1, 1, 'k', 4, 2, 0, 0, 0, 0xC3, 0x28}},
      {"unknown value type", {1, 1, 'k', 99}},
  };
  int boxes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A box of its own each: a failed open may leave its lock file behind.
    const std::string name = "box" + std::to_string(boxes++);
    const ByteVec bytes = sealedFrame(c.body);
    std::optional<Frame> read;
    std::string readError;
    try {
      read = BinaryReaderImpl(bytes, registry).readFrame();
    } catch (const std::exception& e) {
      readError = e.what();
    }
    writeFile(dataFile(name), bytes);
    try {
      // Only a box that holds its values takes the check at a glance, so lazy is false here.
      auto box = open(name, false);
      ASSERT_TRUE(readError.empty()) << "opened; reading fails with " << readError;
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(box->value(read->key), read->value.value_or(Value()));
      box->backend->close();
    } catch (const std::exception& e) {
      // Also catches an open that fails where reading succeeded, since readError is then empty.
      EXPECT_EQ(std::string(e.what()), readError);
      EXPECT_EQ(readFile(dataFile(name)), bytes);
    }
  }
}

TEST_F(BackendTest, AValueOfAnUnknownTypeFailsAWholeOpenButOnlyTheLazyRead) {
  ByteVec bytes = sealedFrame({1, 1, 'k', 200, 1, 2});  // type id 200 is registered nowhere
  writeFile(dataFile(), bytes);
  EXPECT_THROW(open("box", false), StowbinError);
  EXPECT_EQ(readFile(dataFile()), bytes);

  // A lazy open decodes just the key, so it accepts the same bytes, and the unknown type comes up
  // when the value is asked for.
  auto lazy = open("box", true);
  ASSERT_TRUE(lazy->keystore.containsKey("k"));
  EXPECT_THROW(lazy->value("k"), StowbinError);
}

TEST_F(BackendTest, InterruptedCompactionLosesNoCommittedFrame) {
  // The compacted copy a compaction would have made, taken before its rename.
  {
    auto box = open();
    box->write({put("a", 1), put("b", 2)});
    box->write({put("a", 3)});
    box->backend->close();
  }
  // Three frames, the first made obsolete by the third. The compacted bytes taken below lack it
  // but stand for the same box.
  const ByteVec original = readFile(dataFile());
  {
    auto box = open();
    std::vector<FramePtr> live(box->keystore.frames().begin(), box->keystore.frames().end());
    box->backend->setCompactionFlag();
    box->backend->compact(live);
    box->backend->close();
  }
  const ByteVec compacted = readFile(dataFile());
  ASSERT_LT(compacted.size(), original.size());

  struct State {
    const char* name;
    std::optional<ByteVec> data;
    std::optional<ByteVec> compaction;
    std::vector<Key> keys;
    std::vector<std::string> log;
  };
  // An existing data file wins, and the compaction file is dropped whether it is whole or cut at 9
  // bytes. The compaction file is used when the data file is gone, and that is the one state that
  // logs.
  const State states[] = {
      {"crash while copying",
       original,
       ByteVec(compacted.begin(), compacted.begin() + 9),
       {"a", "b"},
       {}},
      {"crash before the rename", original, compacted, {"a", "b"}, {}},
      {"data file gone before the rename",
       std::nullopt,
       compacted,
       {"a", "b"},
       {"Restoring compacted file."}},
      {"after the rename", compacted, std::nullopt, {"a", "b"}, {}},
      {"nothing yet", std::nullopt, std::nullopt, {}, {}},
  };
  for (const auto& s : states) {
    SCOPED_TRACE(s.name);
    std::filesystem::remove(dataFile());
    std::filesystem::remove(compactionFile());
    if (s.data) writeFile(dataFile(), *s.data);
    if (s.compaction) writeFile(compactionFile(), *s.compaction);
    CapturedLog log;
    auto box = open();
    EXPECT_EQ(log.lines, s.log);
    EXPECT_EQ(box->keys(), s.keys);
    if (!s.keys.empty()) {
      EXPECT_EQ(box->value("a"), Value(3));
      EXPECT_EQ(box->value("b"), Value(2));
    }
    // In each state the open ends with a data file and no compaction file, so a stale copy cannot
    // stand in for newer data later.
    EXPECT_FALSE(std::filesystem::exists(compactionFile()));
    EXPECT_TRUE(std::filesystem::exists(dataFile()));
    box->backend->close();
  }
}

}  // namespace
}  // namespace stowbin
