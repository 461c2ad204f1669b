#pragma once
// A database instance of its own in a temporary home folder, with an adapter for the test
// record type, and small helpers to look at a box's files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "stowbin/backend/backend_test_support.h"
#include "stowbin/binary/binary_reader.h"
#include "stowbin/binary/binary_writer.h"
#include "stowbin/box/keystore_test_support.h"
#include "stowbin/stowbin_impl.h"
#include "stowbin/util/stowbin_error.h"

namespace stowbin::test {

// Runs fn and returns the message of the StowbinError it throws, or "(no error)".
template <class Fn>
std::string errorOf(Fn&& fn) {
  try {
    fn();
  } catch (const StowbinError& e) {
    return e.message();
  }
  return "(no error)";
}

class RecordAdapter : public TypeAdapter<Record> {
 public:
  static constexpr int kTypeId = 7;
  RecordAdapter() : TypeAdapter<Record>(kTypeId) {}
  std::shared_ptr<Record> read(BinaryReader& reader) override {
    return std::make_shared<Record>(reader.readString());
  }
  void write(BinaryWriter& writer, const Record& value) override { writer.writeString(value.text); }
};

inline std::shared_ptr<Record> record(std::string text) {
  return std::make_shared<Record>(std::move(text));
}

inline std::unique_ptr<StowbinImpl> makeDatabase(const std::filesystem::path& home) {
  auto database = std::make_unique<StowbinImpl>();
  database->registerAdapter<Record>(std::make_shared<RecordAdapter>());
  database->init(home.string());
  return database;
}

class BoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = makeTempHome();
    db = makeDatabase(home);
  }
  void TearDown() override {
    db.reset();
    removeTempHome(home);
  }

  // Closes every box and starts a new database instance on the same folder, as a restart.
  void restart() {
    db.reset();
    db = makeDatabase(home);
  }

  std::filesystem::path file(const std::string& name, const char* extension = ".stowbin") const {
    return home / (name + extension);
  }

  std::filesystem::path home;
  std::unique_ptr<StowbinImpl> db;
};

}  // namespace stowbin::test
