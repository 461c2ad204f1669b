// The entry object: names, typed look-ups, restarts, locks between instances and processes,
// deletion by name, closing everything, and the unsafe-context warning.
#include <sys/wait.h>
#include <unistd.h>

#include "stowbin/binary/codec_test_support.h"
#include "stowbin/util/stowbin_error.h"
#include "testing/stowbin/box_test_support.h"

namespace stowbin {
namespace {

using test::BoxTest;
using test::errorOf;
using test::Record;
using test::record;

// Runs fn in a child process; its exit code.
template <class Fn>
int inChild(Fn&& fn) {
  const pid_t child = ::fork();
  // `_exit` ends the child without static destructors or a flush of buffers copied from the
  // parent, and stops it from running on through the remaining tests.
  if (child == 0) ::_exit(fn());
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code. The -1 cannot be mistaken for one, as exit codes
  // run from 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(BoxTest, NamesAreCaseInsensitiveAndAnOpenBoxIsHandedOutAgain) {
  auto settings = db->openBox<Value>("Settings");
  // Compares the pointers: the second open must return the same object, not an equal one.
  EXPECT_EQ(db->openBox<Value>("settings"), settings);
  EXPECT_EQ(db->box<Value>("SETTINGS"), settings);
  EXPECT_TRUE(db->isBoxOpen("sEttings"));
  EXPECT_EQ(settings->name(), "settings");
  EXPECT_TRUE(std::filesystem::exists(file("settings")));
  EXPECT_TRUE(std::filesystem::exists(file("settings", ".lock")));

  // The strategy of the first open stays in force.
  auto lazy = db->openLazyBox<Value>("l", [](auto, auto) { return false; });
  EXPECT_EQ(db->openLazyBox<Value>("L", [](auto, auto) { return true; }), lazy);
  lazy->put("a", 1);
  lazy->put("a", 2);
  // The second put leaves one overwritten entry. It is still counted because the first strategy
  // never asks for a compaction; the second, which always does, was ignored.
  EXPECT_EQ(lazy->deletedEntries(), 1);
}

TEST_F(BoxTest, TypedLookUpsRefuseAnotherKindOrElementType) {
  db->openLazyBox<Value>("lazy");
  db->openBox<Record>("records");
  // Each refusal differs from the open box in one respect: "Lazy" is asked for as the other kind
  // with the same element type, `openLazyBox<Record>` as the same kind with another element type.
  // The calls are stored as functions so that all of them run against the same two open boxes.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { db->box<Value>("missing"); },
       "Box not found. Did you forget to call Stowbin.openBox()?"},
      {[&] { db->lazyBox<Value>("missing"); },
       "Box not found. Did you forget to call Stowbin.openBox()?"},
      {[&] { db->openBox<Value>("Lazy"); },
       "The box \"lazy\" is already open and of type LazyBox<Value>."},
      {[&] { db->openLazyBox<Record>("lazy"); },
       "The box \"lazy\" is already open and of type LazyBox<Value>."},
      {[&] { db->openBox<Value>("records"); },
       "The box \"records\" is already open and of type Box<Record>."},
      {[&] { db->lazyBox<Record>("records"); },
       "The box \"records\" is already open and of type Box<Record>."},
  };
  for (const auto& [call, message] : cases) EXPECT_EQ(errorOf(call), message);
  // The refused calls have not disturbed the boxes: each is still found under its right kind and
  // type.
  EXPECT_NE(db->lazyBox<Value>("lazy"), nullptr);
  EXPECT_NE(db->box<Record>("records"), nullptr);
}

TEST_F(BoxTest, BoxNamesMustBePlainFileNames) {
  for (const std::string name : {"", ".", "..", "a/b", "a\\b", "c:d", "../escape"}) {
    // All three entry points check the name before they touch the disk, which is why the home
    // folder must still be empty after the loop.
    EXPECT_THROW(db->openBox<Value>(name), StowbinError) << name;
    EXPECT_THROW(db->openLazyBox<Value>(name), StowbinError) << name;
    EXPECT_THROW(db->deleteBoxFromDisk(name), StowbinError) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(home));
  // The empty home folder would not show a file written one level up, so the target of "../escape"
  // is looked for there.
  EXPECT_FALSE(std::filesystem::exists(home.parent_path() / "escape.stowbin"));
}

TEST(Stowbin, OpeningBeforeInitFails) {
  StowbinImpl database;
  // Without `init` the home path is an empty optional, and the open fails on that. The failed name
  // must not be left counted as open.
  EXPECT_EQ(errorOf([&] { database.openBox<Value>("box"); }),
            "You need to initialize Stowbin or provide a path to store the box.");
  EXPECT_FALSE(database.isBoxOpen("box"));
}

// The parameter is true for lazy boxes. Box and LazyBox are separate types, so the helpers branch
// on it at run time and turn both into the same list of entries.
class Restart : public BoxTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Opens "data" as the kind under test and puts the given entries.
  void write(const std::vector<std::pair<Key, Value>>& entries) {
    if (GetParam()) {
      auto box = db->openLazyBox<Value>("data");
      for (const auto& [key, value] : entries) box->put(key, value);
    } else {
      auto box = db->openBox<Value>("data");
      for (const auto& [key, value] : entries) box->put(key, value);
    }
  }
  // Opening a box that is already open returns that box, so this reads the live one before a
  // restart and loads from the file after it.
  std::vector<std::pair<Key, Value>> read() {
    std::vector<std::pair<Key, Value>> out;
    if (GetParam()) {
      auto box = db->openLazyBox<Value>("data");
      for (const Key& key : box->keys()) out.emplace_back(key, box->get(key));
    } else {
      auto box = db->openBox<Value>("data");
      for (const Key& key : box->keys()) out.emplace_back(key, box->get(key));
    }
    return out;
  }
};
INSTANTIATE_TEST_SUITE_P(Stowbin, Restart, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Lazy" : "Whole"; });

TEST_P(Restart, WhatWasWrittenIsReadBackAfterARestartAndACompaction) {
  // The entries mix string and integer keys with nested lists, raw bytes, a map with two key
  // types, an adapter-stored record and a null, so each has to survive the file format.
  const std::vector<std::pair<Key, Value>> entries = {
      {"text", "hello"},
      {std::int64_t{7}, ValueList{1, "two", 3.5, Bytes{4, 5}}},
      {"record", Value(record("stored"))},
      {"map", ValueMap{{"k", true}, {1, IntList{1, 2}}}},
      {std::int64_t{4294967295}, nullptr},
  };
  write(entries);
  // Replaces one value through a second open of the same box. Five keys stay five here, and
  // removing key 7 below makes them four.
  write({{"text", "replaced"}});
  if (GetParam()) {
    db->lazyBox<Value>("data")->remove(std::int64_t{7});
  } else {
    db->box<Value>("data")->remove(std::int64_t{7});
  }
  const auto before = read();
  ASSERT_EQ(before.size(), 4u);
  // Keys come back sorted, integers before strings: 4294967295, "map", "record", "text". The
  // replaced text is therefore at index 3.
  EXPECT_EQ(before[0].first, Key(std::int64_t{4294967295}));
  EXPECT_EQ(before[3].second, Value("replaced"));

  restart();
  auto after = read();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].first, before[i].first);
    // A record read after the restart is a new object, so its text is compared; the other values
    // are compared directly.
    if (const auto r = after[i].second.typed<Record>()) {
      EXPECT_EQ(r->text, "stored");
    } else {
      EXPECT_EQ(after[i].second, before[i].second) << keyToString(after[i].first);
    }
  }

  if (GetParam()) {
    db->lazyBox<Value>("data")->compact();
  } else {
    db->box<Value>("data")->compact();
  }
  // The compaction's working file must not be left beside the box file once it is done.
  EXPECT_FALSE(std::filesystem::exists(file("data", ".stowbinc")));
  restart();
  // The second restart loads the compacted file, and all four live entries must still be in it.
  EXPECT_EQ(read().size(), before.size());
}

TEST_F(BoxTest, AnotherInstanceOrProcessIsRefusedUntilTheBoxCloses) {
  auto held = db->openBox<Value>("held");
  held->put("a", 1);

  auto other = test::makeDatabase(home);
  try {
    other->openBox<Value>("held");
    FAIL() << "a second instance opened a held box";
  } catch (const std::filesystem::filesystem_error& e) {
    // The refusal arrives as a file system error with the "try again" condition, not as a
    // StowbinError, so callers can tell a held box from a wrong call.
    EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again);
  }
  EXPECT_FALSE(other->isBoxOpen("held"));
  // Deleting is refused as well, since otherwise the files would vanish under the instance that
  // holds them.
  EXPECT_THROW(other->deleteBoxFromDisk("held"), std::filesystem::filesystem_error);

  // The exit code tells the outcomes apart: 0 for the expected refusal, 2 for another file system
  // error, 1 if the open went through.
  EXPECT_EQ(inChild([&] {
              auto child = test::makeDatabase(home);
              try {
                child->openBox<Value>("held");
              } catch (const std::filesystem::filesystem_error& e) {
                return e.code() == std::errc::resource_unavailable_try_again ? 0 : 2;
              }
              return 1;
            }),
            0);

  held->close();
  EXPECT_FALSE(std::filesystem::exists(file("held", ".lock")));
  // The same `other` that was refused can now open the box, so the earlier failure left no pending
  // entry in it, and it reads what the first instance wrote.
  EXPECT_EQ(other->openBox<Value>("held")->get("a"), Value(1));
}

TEST_F(BoxTest, TheLockIsReleasedWhenTheProcessEnds) {
  EXPECT_EQ(inChild([&] {
              auto child = test::makeDatabase(home);
              child->openBox<Value>("box")->put("from", "child");
              ::_exit(0);  // no close
              // Not reached, but it gives the lambda its `int` return type, which `inChild` needs
              // to pass the result to `_exit`.
              return 1;
            }),
            0);
  // The lock file outlives the child, yet the next open succeeds: what holds a box is the lock the
  // system drops with the process, not the file's presence.
  EXPECT_TRUE(std::filesystem::exists(file("box", ".lock")));
  EXPECT_EQ(db->openBox<Value>("box")->get("from"), Value("child"));
}

TEST_F(BoxTest, AFailedOpenLeavesNoBoxAndNoLockBehind) {
  db->openBox<Record>("records")->put("r", record("x"));
  db->close();

  // This instance has just the built-in adapters, so loading the stored record fails after the
  // backend has already taken the lock.
  StowbinImpl withoutAdapter;
  withoutAdapter.init(home.string());
  EXPECT_ANY_THROW(withoutAdapter.openBox<Value>("records"));
  EXPECT_FALSE(withoutAdapter.isBoxOpen("records"));
  // The failed open has to give the lock back, or the `db` open below would be refused. That open
  // also shows that the data was left untouched.
  EXPECT_FALSE(std::filesystem::exists(file("records", ".lock")));
  EXPECT_EQ(db->openBox<Record>("records")->get("r")->text, "x");
}

TEST_F(BoxTest, AnOpenFromInsideTheSameOpenIsRefused) {
  // A torn tail makes the open print a notice; the logger's sink opens the box again.
  db->openBox<Value>("box")->put("a", 1);
  db->close();
  auto bytes = test::readFile(file("box"));
  bytes.push_back(9);
  test::writeFile(file("box"), bytes);

  std::string inner;
  // The sink runs while "box" is still pending. `errorOf` catches the nested error, so it does not
  // travel up through the logger into the outer open.
  StowbinLogger::setSink(
      [&](std::string_view) { inner = errorOf([&] { db->openBox<Value>("box"); }); });
  auto box = db->openBox<Value>("box");
  // The sink refers to the local `inner`, so it is taken out before the test returns.
  StowbinLogger::setSink({});
  // An empty string here would mean that the sink never ran or the nested open went through, so
  // this covers both.
  EXPECT_EQ(inner, "The box \"box\" is still being opened.");
  EXPECT_EQ(box->get("a"), Value(1));
  // The nested refusal must not disturb the outer open, whose box is in the books and is handed
  // out again.
  EXPECT_EQ(db->openBox<Value>("box"), box);
}

TEST_F(BoxTest, DeletingByNameRemovesEveryFileOfTheBox) {
  for (const char* extension : {".stowbin", ".stowbinc", ".lock"}) {
    // The contents are no valid box, which does not matter: a box that is not open is deleted by
    // its name, without being read.
    test::writeFile(file("gone", extension), {1, 2, 3});
  }
  db->deleteBoxFromDisk("GONE");
  EXPECT_TRUE(std::filesystem::is_empty(home));
  db->deleteBoxFromDisk("never");  // nothing there: nothing to do

  auto open = db->openBox<Value>("open");
  open->put("a", 1);
  test::writeFile(file("open", ".stowbinc"), {1});  // a stale compaction file
  // Now the other path: the box is open, so it deletes its own files, and the stale compaction
  // file has to go with them.
  db->deleteBoxFromDisk("open");
  EXPECT_FALSE(open->isOpen());
  EXPECT_FALSE(db->isBoxOpen("open"));
  EXPECT_TRUE(std::filesystem::is_empty(home));
  // The old pointer remains valid after the deletion, but it refers to a closed box that refuses
  // writes.
  EXPECT_EQ(errorOf([&] { open->put("b", 2); }), "Box has already been closed.");
  EXPECT_EQ(db->openBox<Value>("open")->length(), 0u);
}

TEST_F(BoxTest, ClosingTheDatabaseClosesEveryBoxAndItStaysUsable) {
  auto a = db->openBox<Value>("a");
  auto b = db->openLazyBox<Record>("b");
  db->close();
  EXPECT_FALSE(a->isOpen());
  EXPECT_FALSE(b->isOpen());
  EXPECT_FALSE(db->isBoxOpen("a"));
  EXPECT_FALSE(std::filesystem::exists(file("a", ".lock")));
  EXPECT_FALSE(std::filesystem::exists(file("b", ".lock")));
  auto again = db->openBox<Value>("a");
  // `a` is still held, so its address cannot have been reused: different pointers really mean
  // different boxes.
  EXPECT_NE(again, a);
  EXPECT_TRUE(again->isOpen());
  // Both boxes are named "a", and the books are kept by name. A second close that reported back
  // again would take the new box off them.
  a->close();  // a closed box stays closed and touches nothing
  EXPECT_TRUE(again->isOpen());
}

TEST(Stowbin, InitWarnsOnlyInAnUnsafeContextAndOnlyWhenEnabled) {
  struct Case {
    std::string context;
    bool enabled;
    bool warns;
  };
  // The two "ProcBG" rows differ only in the switch, so they show that it alone silences the
  // warning.
  const std::vector<Case> cases = {{"main", true, false},
                                   {"test_suite_7", true, false},
                                   {"_stowbin_isolate", true, false},
                                   {"ProcBG", false, false},
                                   {"ProcBG", true, true}};
  for (const Case& c : cases) {
    test::CapturedLog log;
    StowbinImpl::setContextDebugName(c.context);
    StowbinImpl::unsafeContextWarningEnabled = c.enabled;
    // A fresh instance for each row; it opens no box, so its destructor has nothing to close and
    // the log holds what `init` printed.
    StowbinImpl().init("unused");
    ASSERT_EQ(log.lines.size(), c.warns ? 1u : 0u) << c.context;
    if (c.warns) {
      EXPECT_EQ(log.lines[0],
                "⚠️ WARNING: STOWBIN MULTI-ISOLATE RISK DETECTED ⚠️\n\n"
                "Accessing Stowbin from an unsafe isolate (current isolate: \"ProcBG\")\n"
                "This can lead to DATA CORRUPTION as Stowbin boxes are not designed for "
                "concurrent\naccess across isolates. Each isolate would maintain its own box "
                "cache,\npotentially causing data inconsistency and corruption.\n\n"
                "RECOMMENDED ACTIONS:\n- Use IsolatedStowbin instead\n");
    }
  }
  // The name and the switch belong to the whole process, so they are put back to their defaults
  // for the tests that follow.
  StowbinImpl::setContextDebugName("main");
  StowbinImpl::unsafeContextWarningEnabled = true;
}

TEST(Stowbin, TheProcessWideInstanceIsOne) {
  EXPECT_EQ(&Stowbin(), &Stowbin());
}

}  // namespace
}  // namespace stowbin
