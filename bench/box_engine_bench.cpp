// The box engine against LevelDB, LMDB and SQLite on one workload, in one run, at 100,000 and
// at 1,000,000 entries: n puts of 100-byte values under 16-byte string keys, one operation per
// write (no fsync on any engine), n random gets, reopen-and-load of the n entries, deletion of
// half the keys (one operation each), then one compaction. SQLite takes part at 100,000 only
// (a million single-statement writes take it minutes).
// Each engine runs in child processes of its own, so that its memory is its own: one for the
// puts and gets, a fresh one (a restart) for reopen, deletion and compaction. The engines take
// turns within each run (run 1 of every engine, then run 2 of every engine, ...), in the
// opposite order every other run, so a change of the machine's load falls on all of them
// alike and none always runs first; every ratio to LevelDB is taken between
// the figures of one run and shown as min / median / max over the runs. Peak memory is the
// higher of the two processes' peaks above their resident memory at the start. The caller's
// keys and values are made before that start, in the form each engine takes (LevelDB a Slice
// of a string, the box a Value), so an engine is timed and measured for its own copies only.
//
// Reopen-and-load: the box opens, which loads every key and value; the others open and then
// scan every entry, copying each key and value out (into one reused buffer each), so every
// byte is read. Beside the box's reopen stand two floors, each in a fresh process of its own:
// reading its data file and computing the file's CRC-32, the faster of a mapping of the file
// and one read into fresh memory (both shown), and the first touch of fresh memory (one write
// per 4 KiB page of 256 MiB).
//
// Durability settings, all without fsync per write:
//   box (ours)  one positioned write of the frame per put, to the OS; a compaction syncs its
//               new file before the rename
//   LevelDB     WriteOptions::sync = false: each put is one write of its log record to the OS
//   LMDB        one write transaction per put, MDB_NOSYNC
//   SQLite      journal_mode = WAL, synchronous = OFF, one autocommit statement per put
//
// Usage: box_engine_bench [folder [runs [engine [sizes]]]]
//   folder: where the engines write (default: a fresh folder under the system's temp folder);
//   runs: repetitions (default 5); engine: run only the engines whose name starts with one of
//   these prefixes, separated by commas (LevelDB is needed for the ratios);
//   sizes: entry counts separated by commas (default 100000,1000000).
// Each size ends with one line of medians:
//   summary <N>: reopen <x>x LevelDB-open-and-copy, <y>x read-floor; puts <p>x; gets <g>x;
//   peak <b> B/entry (file <f> B/entry)
#include <leveldb/db.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "stowbin/binary/crc32.h"
#include "stowbin/stowbin.h"

namespace {

using tzm::bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kKeyBytes = 16;
constexpr std::size_t kValueBytes = 100;

struct Workload {
  std::size_t entries = 0;
  std::vector<std::string> keys;        // kKeyBytes each
  std::vector<std::string> values;      // kValueBytes each, random
  std::vector<std::uint32_t> putOrder;  // a permutation of the entries
  std::vector<std::uint32_t> getOrder;  // as many uniform picks
};

Workload makeWorkload(std::size_t entries) {
  Workload w;
  w.entries = entries;
  std::mt19937_64 random(20240601);
  char key[kKeyBytes + 1];
  for (std::size_t i = 0; i < entries; ++i) {
    std::snprintf(key, sizeof key, "k%015zu", i);
    w.keys.emplace_back(key, kKeyBytes);
    std::string value(kValueBytes, '\0');
    for (char& c : value) c = static_cast<char>(random());
    w.values.push_back(std::move(value));
  }
  w.putOrder.resize(entries);
  std::iota(w.putOrder.begin(), w.putOrder.end(), 0);
  std::shuffle(w.putOrder.begin(), w.putOrder.end(), random);
  std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(entries - 1));
  for (std::size_t i = 0; i < entries; ++i) w.getOrder.push_back(pick(random));
  return w;
}

// Resident and peak resident memory of this process, in bytes.
std::uint64_t statusBytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) {
      std::istringstream rest(line.substr(std::strlen(field)));
      std::uint64_t kb = 0;
      rest >> kb;
      return kb * 1024;
    }
  }
  return 0;
}
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// LevelDB's background compaction may delete a file while the folder is walked: a file gone
// in between counts as empty.
std::uint64_t folderBytes(const fs::path& folder) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(entry.path(), error);
    if (!error) total += size;
  }
  return total;
}

bool selected(const std::string& name, const std::string& prefixes) {
  if (prefixes.empty()) return true;
  std::istringstream list(prefixes);
  for (std::string prefix; std::getline(list, prefix, ',');) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

class Engine {
 public:
  virtual ~Engine() = default;
  virtual void open() = 0;
  // "entry" is the key's number in the workload; an engine may use it to find a key or value
  // object it made beforehand.
  virtual void put(std::size_t entry, const std::string& key, const std::string& value) = 0;
  // The value's length (0 when absent).
  virtual std::size_t get(std::size_t entry, const std::string& key) = 0;
  virtual void remove(std::size_t entry, const std::string& key) = 0;
  virtual void close() = 0;
  // After open: makes every entry available as the engine does after a restart (the box
  // loads at open; the others are scanned); returns the number of entries.
  virtual std::size_t load() = 0;
  virtual void compact() = 0;
  virtual std::uint64_t diskBytes() const = 0;
};

// For the phases that measure the machine rather than an engine.
class NoEngine final : public Engine {
 public:
  void open() override {}
  void put(std::size_t, const std::string&, const std::string&) override {}
  std::size_t get(std::size_t, const std::string&) override { return 0; }
  void remove(std::size_t, const std::string&) override {}
  void close() override {}
  std::size_t load() override { return 0; }
  void compact() override {}
  std::uint64_t diskBytes() const override { return 0; }
};

// ---------------------------------------------------------------------------------------------
// Our box engine. Keys are made once, as an application holding its keys would.

template <bool kLazy>
class BoxEngine final : public Engine {
 public:
  explicit BoxEngine(fs::path folder, const Workload& w) : folder_(std::move(folder)) {
    keys_.reserve(w.keys.size());
    for (const auto& k : w.keys) keys_.emplace_back(k);
    values_.reserve(w.values.size());
    for (const auto& v : w.values) values_.emplace_back(stowbin::Bytes(v.begin(), v.end()));
  }
  void open() override {
    db_ = std::make_unique<stowbin::StowbinImpl>();
    db_->init(folder_.string());
    // Compaction is run once, at the end, as the workload asks.
    const auto never = [](std::int64_t, std::int64_t) { return false; };
    if constexpr (kLazy) {
      box_ = db_->openLazyBox<stowbin::Value>("bench", never);
    } else {
      box_ = db_->openBox<stowbin::Value>("bench", never);
    }
  }
  // The box reads the caller's key and value as LevelDB reads its Slices: neither is handed
  // over, so neither engine is timed for a copy the caller makes.
  void put(std::size_t entry, const std::string&, const std::string&) override {
    box_->put(keys_[entry], values_[entry]);
  }
  std::size_t get(std::size_t entry, const std::string&) override {
    const stowbin::Value value = box_->get(keys_[entry]);
    const auto* bytes = value.getIf<stowbin::Bytes>();
    return bytes ? bytes->size() : 0;
  }
  void remove(std::size_t entry, const std::string&) override { box_->remove(keys_[entry]); }
  void close() override {
    box_->close();
    box_.reset();
    db_.reset();
  }
  std::size_t load() override { return box_->length(); }
  void compact() override { box_->compact(); }
  std::uint64_t diskBytes() const override { return fs::file_size(dataFile(folder_)); }
  static fs::path dataFile(const fs::path& folder) { return folder / "bench.stowbin"; }

 private:
  fs::path folder_;
  std::vector<stowbin::Key> keys_;
  std::vector<stowbin::Value> values_;
  std::unique_ptr<stowbin::StowbinImpl> db_;
  std::shared_ptr<
      std::conditional_t<kLazy, stowbin::LazyBox<stowbin::Value>, stowbin::Box<stowbin::Value>>>
      box_;
};

// ---------------------------------------------------------------------------------------------

class LevelDbEngine final : public Engine {
 public:
  explicit LevelDbEngine(fs::path folder) : folder_(std::move(folder)) {}
  void open() override {
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB* db = nullptr;
    check(leveldb::DB::Open(options, folder_.string(), &db));
    db_.reset(db);
  }
  void put(std::size_t, const std::string& key, const std::string& value) override {
    check(db_->Put(leveldb::WriteOptions(), key, value));
  }
  std::size_t get(std::size_t, const std::string& key) override {
    std::string value;
    const leveldb::Status s = db_->Get(leveldb::ReadOptions(), key, &value);
    return s.ok() ? value.size() : 0;
  }
  void remove(std::size_t, const std::string& key) override {
    check(db_->Delete(leveldb::WriteOptions(), key));
  }
  void close() override { db_.reset(); }
  std::size_t load() override {
    std::unique_ptr<leveldb::Iterator> it(db_->NewIterator(leveldb::ReadOptions()));
    std::size_t n = 0, bytes = 0;
    std::string key, value;
    for (it->SeekToFirst(); it->Valid(); it->Next()) {
      ++n;
      key.assign(it->key().data(), it->key().size());
      value.assign(it->value().data(), it->value().size());
      bytes += value.size();
    }
    if (bytes != n * kValueBytes) throw std::runtime_error("LevelDB scan lost bytes");
    return n;
  }
  void compact() override { db_->CompactRange(nullptr, nullptr); }
  std::uint64_t diskBytes() const override { return folderBytes(folder_); }

 private:
  static void check(const leveldb::Status& s) {
    if (!s.ok()) throw std::runtime_error(s.ToString());
  }
  fs::path folder_;
  std::unique_ptr<leveldb::DB> db_;
};

// ---------------------------------------------------------------------------------------------

class LmdbEngine final : public Engine {
 public:
  explicit LmdbEngine(fs::path folder) : folder_(std::move(folder)) {}
  void open() override {
    check(mdb_env_create(&env_));
    check(mdb_env_set_mapsize(env_, std::size_t{4} << 30));
    check(mdb_env_open(env_, folder_.c_str(), MDB_NOSYNC, 0644));
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(env_, nullptr, 0, &txn));
    check(mdb_dbi_open(txn, nullptr, 0, &dbi_));
    check(mdb_txn_commit(txn));
    check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &reader_));
    mdb_txn_reset(reader_);
  }
  void put(std::size_t, const std::string& key, const std::string& value) override {
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(env_, nullptr, 0, &txn));
    MDB_val k{key.size(), const_cast<char*>(key.data())};
    MDB_val v{value.size(), const_cast<char*>(value.data())};
    check(mdb_put(txn, dbi_, &k, &v, 0));
    check(mdb_txn_commit(txn));
  }
  std::size_t get(std::size_t, const std::string& key) override {
    check(mdb_txn_renew(reader_));
    MDB_val k{key.size(), const_cast<char*>(key.data())};
    MDB_val v{};
    const int rc = mdb_get(reader_, dbi_, &k, &v);
    const std::size_t n = rc == 0 ? v.mv_size : 0;
    mdb_txn_reset(reader_);
    return n;
  }
  void remove(std::size_t, const std::string& key) override {
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(env_, nullptr, 0, &txn));
    MDB_val k{key.size(), const_cast<char*>(key.data())};
    check(mdb_del(txn, dbi_, &k, nullptr));
    check(mdb_txn_commit(txn));
  }
  void close() override {
    mdb_txn_abort(reader_);
    reader_ = nullptr;
    mdb_env_close(env_);
    env_ = nullptr;
  }
  std::size_t load() override {
    check(mdb_txn_renew(reader_));
    MDB_cursor* cursor = nullptr;
    check(mdb_cursor_open(reader_, dbi_, &cursor));
    MDB_val k{}, v{};
    std::size_t n = 0, bytes = 0;
    std::string key, value;
    for (int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == 0;
         rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
      ++n;
      key.assign(static_cast<const char*>(k.mv_data), k.mv_size);
      value.assign(static_cast<const char*>(v.mv_data), v.mv_size);
      bytes += value.size();
    }
    mdb_cursor_close(cursor);
    mdb_txn_reset(reader_);
    if (bytes != n * kValueBytes) throw std::runtime_error("LMDB scan lost bytes");
    return n;
  }
  // LMDB compacts by copying into a new file.
  void compact() override {
    const fs::path copy = folder_.string() + "-compacted";
    fs::create_directories(copy);
    check(mdb_env_copy2(env_, copy.c_str(), MDB_CP_COMPACT));
    compactedBytes_ = folderBytes(copy);
  }
  std::uint64_t diskBytes() const override {
    return compactedBytes_ ? compactedBytes_ : folderBytes(folder_);
  }

 private:
  static void check(int rc) {
    if (rc != 0) throw std::runtime_error(mdb_strerror(rc));
  }
  fs::path folder_;
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  MDB_txn* reader_ = nullptr;
  std::uint64_t compactedBytes_ = 0;
};

// ---------------------------------------------------------------------------------------------

class SqliteEngine final : public Engine {
 public:
  explicit SqliteEngine(fs::path folder) : folder_(std::move(folder)) {}
  void open() override {
    fs::create_directories(folder_);
    check(sqlite3_open((folder_ / "bench.db").c_str(), &db_));
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=OFF");
    exec("CREATE TABLE IF NOT EXISTS kv(k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID");
    prepare("INSERT OR REPLACE INTO kv(k, v) VALUES(?, ?)", &put_);
    prepare("SELECT v FROM kv WHERE k = ?", &get_);
    prepare("DELETE FROM kv WHERE k = ?", &del_);
  }
  void put(std::size_t, const std::string& key, const std::string& value) override {
    sqlite3_bind_text(put_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_blob(put_, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    step(put_);
  }
  std::size_t get(std::size_t, const std::string& key) override {
    sqlite3_bind_text(get_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    std::size_t n = 0;
    if (sqlite3_step(get_) == SQLITE_ROW) {
      sqlite3_column_blob(get_, 0);
      n = static_cast<std::size_t>(sqlite3_column_bytes(get_, 0));
    }
    sqlite3_reset(get_);
    return n;
  }
  void remove(std::size_t, const std::string& key) override {
    sqlite3_bind_text(del_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    step(del_);
  }
  void close() override {
    for (sqlite3_stmt* s : {put_, get_, del_}) sqlite3_finalize(s);
    put_ = get_ = del_ = nullptr;
    sqlite3_close(db_);
    db_ = nullptr;
  }
  std::size_t load() override {
    sqlite3_stmt* all = nullptr;
    prepare("SELECT k, v FROM kv", &all);
    std::size_t n = 0, bytes = 0;
    std::string key, value;
    while (sqlite3_step(all) == SQLITE_ROW) {
      key.assign(reinterpret_cast<const char*>(sqlite3_column_text(all, 0)),
                 static_cast<std::size_t>(sqlite3_column_bytes(all, 0)));
      value.assign(static_cast<const char*>(sqlite3_column_blob(all, 1)),
                   static_cast<std::size_t>(sqlite3_column_bytes(all, 1)));
      bytes += value.size();
      ++n;
    }
    sqlite3_finalize(all);
    if (bytes != n * kValueBytes) throw std::runtime_error("SQLite scan lost bytes");
    return n;
  }
  void compact() override {
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    exec("VACUUM");
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  std::uint64_t diskBytes() const override { return folderBytes(folder_); }

 private:
  void check(int rc) const {
    if (rc != SQLITE_OK) throw std::runtime_error(db_ ? sqlite3_errmsg(db_) : "sqlite");
  }
  void exec(const char* sql) const { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }
  void prepare(const char* sql, sqlite3_stmt** stmt) const {
    check(sqlite3_prepare_v2(db_, sql, -1, stmt, nullptr));
  }
  void step(sqlite3_stmt* stmt) const {
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  fs::path folder_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* del_ = nullptr;
};

// ---------------------------------------------------------------------------------------------

struct Figures {
  double putsPerSecond = 0;
  double getsPerSecond = 0;
  double reopenMs = 0;
  double deletesPerSecond = 0;
  double compactMs = 0;
  double fileMbBefore = 0;
  double fileMbAfter = 0;
  double residentAfterLoadPerEntry = 0;  // bytes
  double peakPerEntry = 0;               // bytes, the higher of the two processes' peaks
  double peakWritePerEntry = 0;          // the puts-and-gets process's
  double peakReopenPerEntry = 0;         // the reopen process's
  double fileBytesPerEntry = 0;          // the data on disk at the reopen
  double readFloorMs = 0;                // reading the box's data file and its CRC-32
  double freshReadMs = 0;                // the same, one read into fresh memory
  double mappedReadMs = 0;               // the same, through a mapping of the file
  bool ok = false;
  char error[200] = {};
};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The first process: puts and gets, then the engine is closed.
void writeAndRead(Engine& engine, const Workload& w, Figures& f) {
  engine.open();
  auto start = Clock::now();
  for (std::uint32_t i : w.putOrder) engine.put(i, w.keys[i], w.values[i]);
  f.putsPerSecond = static_cast<double>(w.entries) / secondsSince(start);

  std::size_t bytes = 0;
  start = Clock::now();
  for (std::uint32_t i : w.getOrder) bytes += engine.get(i, w.keys[i]);
  f.getsPerSecond = static_cast<double>(w.getOrder.size()) / secondsSince(start);
  if (bytes != w.getOrder.size() * kValueBytes) throw std::runtime_error("gets lost values");
  engine.close();
}

// The second process, as after a restart: reopen and load, delete half, compact.
void reopenDeleteCompact(Engine& engine, const Workload& w, Figures& f, std::uint64_t baseline) {
  f.fileBytesPerEntry = static_cast<double>(engine.diskBytes()) / static_cast<double>(w.entries);
  auto start = Clock::now();
  engine.open();
  const std::size_t loaded = engine.load();
  f.reopenMs = secondsSince(start) * 1000;
  if (loaded != w.entries) throw std::runtime_error("reopen lost entries");
  f.residentAfterLoadPerEntry =
      (static_cast<double>(statusBytes("VmRSS:")) - static_cast<double>(baseline)) /
      static_cast<double>(w.entries);

  start = Clock::now();
  for (std::size_t n = 0; n < w.entries / 2; ++n) {
    const std::uint32_t i = w.putOrder[n];
    engine.remove(i, w.keys[i]);
  }
  f.deletesPerSecond = static_cast<double>(w.entries / 2) / secondsSince(start);

  f.fileMbBefore = static_cast<double>(engine.diskBytes()) / 1e6;
  start = Clock::now();
  engine.compact();
  f.compactMs = secondsSince(start) * 1000;
  f.fileMbAfter = static_cast<double>(engine.diskBytes()) / 1e6;
  const std::uint32_t kept = w.putOrder.back(), gone = w.putOrder.front();
  if (engine.get(kept, w.keys[kept]) != kValueBytes || engine.get(gone, w.keys[gone]) != 0) {
    throw std::runtime_error("compaction lost or kept the wrong entries");
  }
  engine.close();
}

// Runs one phase of one engine in a child process of its own, so that its memory is its own;
// its figures come back through a pipe. The peak is the child's highest resident memory above
// what it had when it started.
Figures runInChild(std::size_t entries, const std::function<std::unique_ptr<Engine>()>& make,
                   const std::function<void(Engine&, Figures&, std::uint64_t)>& phase) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    Figures f;
    try {
      std::unique_ptr<Engine> engine = make();
      const std::uint64_t baseline = statusBytes("VmRSS:");
      resetPeak();
      phase(*engine, f, baseline);
      f.peakPerEntry =
          (static_cast<double>(statusBytes("VmHWM:")) - static_cast<double>(baseline)) /
          static_cast<double>(entries);
      f.ok = true;
    } catch (const std::exception& e) {
      std::snprintf(f.error, sizeof f.error, "%s", e.what());
    }
    const ssize_t written = ::write(fds[1], &f, sizeof f);
    ::_exit(written == static_cast<ssize_t>(sizeof f) ? 0 : 1);
  }
  ::close(fds[1]);
  Figures f;
  const ssize_t got = ::read(fds[0], &f, sizeof f);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(sizeof f)) std::snprintf(f.error, sizeof f.error, "child died");
  return f;
}

// The floor of a reopen that reads its file: the CRC-32 of every byte of the file, mapped or
// read whole into fresh memory, whichever is faster (fresh memory can cost more than the
// read itself on a busy machine).
void readFloor(const fs::path& file, Figures& f) {
  const auto size = static_cast<std::size_t>(fs::file_size(file));
  auto start = Clock::now();
  {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("open");
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) throw std::runtime_error("mmap");
    volatile std::uint32_t crc =
        stowbin::Crc32::compute(static_cast<const std::uint8_t*>(mapped), 0, size);
    (void)crc;
    ::munmap(mapped, size);
  }
  f.mappedReadMs = secondsSince(start) * 1000;

  start = Clock::now();
  std::ifstream in(file, std::ios::binary);
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
  in.read(reinterpret_cast<char*>(bytes.get()), static_cast<std::streamsize>(size));
  if (static_cast<std::size_t>(in.gcount()) != size) throw std::runtime_error("short read");
  volatile std::uint32_t crc = stowbin::Crc32::compute(bytes.get(), 0, size);
  (void)crc;
  f.freshReadMs = secondsSince(start) * 1000;
  f.readFloorMs = std::min(f.mappedReadMs, f.freshReadMs);
}

// Microseconds per 4 KiB page of writing one byte to each page of fresh memory.
double firstTouchMicroseconds() {
  constexpr std::size_t kBytes = std::size_t{256} << 20;
  constexpr std::size_t kPage = 4096;
  Figures f;
  const auto touch = [&](Engine&, Figures& out, std::uint64_t) {
    std::unique_ptr<std::uint8_t[]> memory(new std::uint8_t[kBytes]);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kBytes; i += kPage) memory[i] = 1;
    out.reopenMs = secondsSince(start) * 1e6 / (kBytes / kPage);
    volatile std::uint8_t keep = memory[kBytes / 2];
    (void)keep;
  };
  f = runInChild(1, [] { return std::make_unique<NoEngine>(); }, touch);
  return f.ok ? f.reopenMs : 0;
}

// "floorFile": the one file the engine's reopen loads, for the read floor; empty for none.
Figures runWorkload(const std::function<std::unique_ptr<Engine>()>& make, const Workload& w,
                    const fs::path& floorFile) {
  Figures first = runInChild(w.entries, make,
                             [&](Engine& e, Figures& f, std::uint64_t) { writeAndRead(e, w, f); });
  if (!first.ok) return first;
  Figures floor;
  if (!floorFile.empty()) {
    floor = runInChild(w.entries, [] { return std::make_unique<NoEngine>(); },
                       [&](Engine&, Figures& f, std::uint64_t) { readFloor(floorFile, f); });
    if (!floor.ok) return floor;
  }
  Figures second = runInChild(w.entries, make, [&](Engine& e, Figures& f, std::uint64_t baseline) {
    reopenDeleteCompact(e, w, f, baseline);
  });
  if (!second.ok) return second;
  second.putsPerSecond = first.putsPerSecond;
  second.getsPerSecond = first.getsPerSecond;
  second.peakWritePerEntry = first.peakPerEntry;
  second.peakReopenPerEntry = second.peakPerEntry;
  second.peakPerEntry = std::max(first.peakPerEntry, second.peakPerEntry);
  second.readFloorMs = floor.readFloorMs;
  second.freshReadMs = floor.freshReadMs;
  second.mappedReadMs = floor.mappedReadMs;
  return second;
}

Figures medianOf(const std::vector<Figures>& runs) {
  Figures m;
  auto pick = [&](double Figures::*field) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(r.*field);
    m.*field = median(std::move(v));
  };
  for (double Figures::*field :
       {&Figures::putsPerSecond, &Figures::getsPerSecond, &Figures::reopenMs,
        &Figures::deletesPerSecond, &Figures::compactMs, &Figures::fileMbBefore,
        &Figures::fileMbAfter, &Figures::residentAfterLoadPerEntry, &Figures::peakPerEntry,
        &Figures::peakWritePerEntry, &Figures::peakReopenPerEntry, &Figures::fileBytesPerEntry,
        &Figures::readFloorMs, &Figures::freshReadMs, &Figures::mappedReadMs}) {
    pick(field);
  }
  m.ok = true;
  return m;
}

struct Spread {
  double min = 0, median = 0, max = 0;
};
Spread spreadOf(std::vector<double> v) {
  if (v.empty()) return {};
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return {*lo, median(v), *hi};
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// One size: every engine, "runs" times each, the engines taking turns within each run; prints
// the table of medians, the paired ratios and the summary line.
bool runSize(const fs::path& root, std::size_t entries, int runs, const std::string& only) {
  const Workload w = makeWorkload(entries);
  struct Contender {
    const char* name;
    std::function<std::unique_ptr<Engine>(const fs::path&)> make;
    std::size_t maxEntries;
    bool oneFile;  // its reopen loads one file: the read floor is measured beside it
  };
  constexpr std::size_t kAny = static_cast<std::size_t>(-1);
  const std::vector<Contender> contenders = {
      {"box (ours)", [&](const fs::path& d) { return std::make_unique<BoxEngine<false>>(d, w); },
       kAny, true},
      {"lazy box (ours)",
       [&](const fs::path& d) { return std::make_unique<BoxEngine<true>>(d, w); }, kAny, true},
      {"LevelDB", [](const fs::path& d) { return std::make_unique<LevelDbEngine>(d); }, kAny,
       false},
      {"LMDB",
       [](const fs::path& d) {
         fs::create_directories(d);
         return std::make_unique<LmdbEngine>(d);
       },
       kAny, false},
      {"SQLite", [](const fs::path& d) { return std::make_unique<SqliteEngine>(d); }, 100000,
       false},
  };
  constexpr std::size_t kLevelDb = 2;

  std::printf("\n%zu entries, %zu-byte keys, %zu-byte values, %zu random gets, %d runs, engines "
              "in turn (load average at the start: %s)\n",
              entries, kKeyBytes, kValueBytes, entries, runs, loadAverage().c_str());
  std::vector<std::vector<Figures>> all(contenders.size());
  std::vector<double> touch;
  for (int r = 0; r < runs; ++r) {
    touch.push_back(firstTouchMicroseconds());
    for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
      const std::size_t i = r % 2 == 0 ? turn : contenders.size() - 1 - turn;
      const Contender& c = contenders[i];
      if (!selected(c.name, only) || entries > c.maxEntries) continue;
      const fs::path folder = root / (std::string(c.name).substr(0, 4) + std::to_string(r));
      fs::remove_all(folder);
      fs::remove_all(folder.string() + "-compacted");
      Figures f = runWorkload([&] { return c.make(folder); }, w,
                              c.oneFile ? BoxEngine<false>::dataFile(folder) : fs::path());
      fs::remove_all(folder);
      fs::remove_all(folder.string() + "-compacted");
      if (!f.ok) {
        std::printf("%s failed: %s\n", c.name, f.error);
        return false;
      }
      all[i].push_back(f);
    }
  }
  std::vector<Figures> results;
  for (const auto& runsOfOne : all) results.push_back(runsOfOne.empty() ? Figures() : medianOf(runsOfOne));

  std::printf("%-16s %12s %12s %10s %12s %11s %15s %14s %12s\n", "engine", "puts/s", "gets/s",
              "reopen ms", "deletes/s", "compact ms", "file MB before", "file MB after",
              "peak B/entry");
  for (std::size_t i = 0; i < contenders.size(); ++i) {
    const Figures& f = results[i];
    if (!f.ok) {
      std::printf("%-16s %12s\n", contenders[i].name, "-");
      continue;
    }
    std::printf("%-16s %12.0f %12.0f %10.1f %12.0f %11.1f %15.2f %14.2f %12.0f\n",
                contenders[i].name, f.putsPerSecond, f.getsPerSecond, f.reopenMs,
                f.deletesPerSecond, f.compactMs, f.fileMbBefore, f.fileMbAfter, f.peakPerEntry);
  }
  std::printf("resident after reopen-and-load, bytes per entry:");
  for (std::size_t i = 0; i < contenders.size(); ++i) {
    if (results[i].ok) {
      std::printf("  %s %.0f", contenders[i].name, results[i].residentAfterLoadPerEntry);
    }
  }
  std::printf("\npeak bytes per entry, puts-and-gets process / reopen process:");
  for (std::size_t i = 0; i < contenders.size(); ++i) {
    if (results[i].ok) {
      std::printf("  %s %.0f / %.0f", contenders[i].name, results[i].peakWritePerEntry,
                  results[i].peakReopenPerEntry);
    }
  }
  std::printf("\nfloors: first touch of fresh memory %.2f us per 4 KiB page (min %.2f, max %.2f)",
              spreadOf(touch).median, spreadOf(touch).min, spreadOf(touch).max);
  for (std::size_t i = 0; i < contenders.size(); ++i) {
    if (results[i].ok && contenders[i].oneFile) {
      std::printf("; %s file read and CRC-32 %.1f ms (mapped %.1f, read into fresh memory %.1f)",
                  contenders[i].name, results[i].readFloorMs, results[i].mappedReadMs,
                  results[i].freshReadMs);
    }
  }
  std::printf("\n");

  const auto& level = all[kLevelDb];
  if (level.empty()) return true;
  // Each ratio between the figures of one run.
  const auto ratios = [&](std::size_t i, auto&& of) {
    std::vector<double> v;
    for (std::size_t r = 0; r < all[i].size() && r < level.size(); ++r) {
      v.push_back(of(all[i][r], level[r]));
    }
    return spreadOf(std::move(v));
  };
  std::printf("ratios, min / median / max of the runs (throughput: ours over LevelDB; time and "
              "memory: ours over theirs)\n");
  for (std::size_t i = 0; i < 2; ++i) {
    if (all[i].empty()) continue;
    const Spread puts =
        ratios(i, [](const Figures& o, const Figures& l) { return o.putsPerSecond / l.putsPerSecond; });
    const Spread gets =
        ratios(i, [](const Figures& o, const Figures& l) { return o.getsPerSecond / l.getsPerSecond; });
    const Spread reopen =
        ratios(i, [](const Figures& o, const Figures& l) { return o.reopenMs / l.reopenMs; });
    const Spread floor =
        ratios(i, [](const Figures& o, const Figures&) { return o.reopenMs / o.readFloorMs; });
    const Spread peak = ratios(i, [](const Figures& o, const Figures&) {
      return o.peakPerEntry / o.fileBytesPerEntry;
    });
    std::printf("  %s:\n", contenders[i].name);
    std::printf("    puts per run (in run order):");
    for (std::size_t r = 0; r < all[i].size() && r < level.size(); ++r) {
      std::printf(" %.2f", all[i][r].putsPerSecond / level[r].putsPerSecond);
    }
    std::printf("\n    puts %.2f / %.2f / %.2f; gets %.2f / %.2f / %.2f\n", puts.min, puts.median,
                puts.max, gets.min, gets.median, gets.max);
    std::printf("    reopen to LevelDB-open-and-copy %.2f / %.2f / %.2f; to read floor %.2f / %.2f "
                "/ %.2f; peak to file bytes %.2f / %.2f / %.2f\n",
                reopen.min, reopen.median, reopen.max, floor.min, floor.median, floor.max,
                peak.min, peak.median, peak.max);
    if (i == 0) {
      std::printf("summary %zu: reopen %.2fx LevelDB-open-and-copy, %.2fx read-floor; puts %.2fx; "
                  "gets %.2fx; peak %.0f B/entry (file %.0f B/entry)\n",
                  entries, reopen.median, floor.median, puts.median, gets.median,
                  results[i].peakPerEntry, results[i].fileBytesPerEntry);
    }
  }
  std::printf("load average at the end: %s\n", loadAverage().c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root;
  const bool ownRoot = argc <= 1 || argv[1][0] == '\0';
  if (!ownRoot) {
    root = argv[1];
    fs::create_directories(root);
  } else {
    std::string pattern = (fs::temp_directory_path() / "box-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    root = pattern;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string only = argc > 3 ? argv[3] : "";
  std::vector<std::size_t> sizes;
  std::istringstream list(argc > 4 ? argv[4] : "100000,1000000");
  for (std::string size; std::getline(list, size, ',');) sizes.push_back(std::stoul(size));
  stowbin::StowbinImpl::unsafeContextWarningEnabled = false;

  bool ok = true;
  for (std::size_t entries : sizes) ok = ok && runSize(root, entries, runs, only);
  if (ownRoot) fs::remove_all(root);
  return ok ? 0 : 1;
}
