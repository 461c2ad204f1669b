#pragma once
// A temporary home folder and helpers to open a box's backend and keystore in it.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "stowbin/backend/backend_manager.h"
#include "stowbin/box/keystore_test_support.h"
#include "stowbin/registry/type_registry_impl.h"

namespace stowbin::test {

using ByteVec = std::vector<std::uint8_t>;

inline ByteVec readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& path, const ByteVec& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the system's temporary folder; the caller removes it.
inline std::filesystem::path makeTempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "stowbin-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

inline void removeTempHome(const std::filesystem::path& home) {
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

inline std::string readText(const std::filesystem::path& path) {
  const ByteVec bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// While alive, no file of this process grows past `limit` bytes: a write beyond it fails as a
// full disk's would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uintmax_t limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit small = saved_;
    small.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, SIG_DFL);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
};

// One open box as the backend sees it: its backend and its keystore.
struct OpenBox {
  FakeBox box;
  Keystore keystore{&box};
  std::unique_ptr<StorageBackendVm> backend;

  // Writes one batch the way a box does: into the keystore, then to the file.
  void write(std::vector<FramePtr> frames) {
    ASSERT_TRUE(keystore.beginTransaction(frames));
    backend->writeFrames(frames);
    keystore.commitTransaction();
  }
  std::vector<Key> keys() const {
    return std::vector<Key>(keystore.getKeys().begin(), keystore.getKeys().end());
  }
  Value value(const Key& key) const {
    const FramePtr frame = keystore.get(key);
    if (!frame) return Value();
    return frame->lazy ? backend->readValue(*frame) : frame->value.value_or(Value());
  }
};

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override { home = makeTempHome(); }
  void TearDown() override { removeTempHome(home); }

  std::unique_ptr<OpenBox> open(const std::string& name = "box", bool lazy = false) {
    auto opened = std::make_unique<OpenBox>();
    opened->backend = manager.open(name, home.string());
    opened->backend->initialize(registry, opened->keystore, lazy);
    return opened;
  }

  std::filesystem::path dataFile(const std::string& name = "box") const {
    return home / (name + ".stowbin");
  }
  std::filesystem::path compactionFile(const std::string& name = "box") const {
    return home / (name + ".stowbinc");
  }
  std::filesystem::path lockFile(const std::string& name = "box") const {
    return home / (name + ".lock");
  }

  std::filesystem::path home;
  BackendManager manager = BackendManager::select();
  TypeRegistryImpl registry;
};

}  // namespace stowbin::test
