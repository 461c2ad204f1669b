// Linked object lists: their stored form, resolution against their box, and how they follow
// records that leave the box.
#include "stowbin/binary/codec_test_support.h"
#include "stowbin/object/stowbin_list_impl.h"
#include "stowbin/util/stowbin_error.h"
#include "testing/stowbin/box_test_support.h"

namespace stowbin {
namespace {

using test::BoxTest;
using test::errorOf;
using test::Record;
using test::record;

// Reading the elements resolves the list or drops departed records first, so comparing these texts
// checks both membership and order as a caller would see them. The downcast is unchecked, so the
// list must hold test Records only.
std::vector<std::string> texts(const StowbinList& list) {
  std::vector<std::string> out;
  for (const auto& element : list) out.push_back(static_cast<const Record&>(*element).text);
  return out;
}

// The decoded list carries just the box name and the keys. The callers below depend on that: the
// box errors they expect appear at the first use of the list, not while its bytes are read.
std::shared_ptr<StowbinListImpl> readList(const test::ByteVec& bytes, const StowbinImpl& db) {
  return std::dynamic_pointer_cast<StowbinListImpl>(test::decode(bytes, db).as<StowbinListPtr>());
}

// Code 12, two keys, the box name "box", then integer key 1 and string key "k".
const test::ByteVec kStored = {12, 2, 0, 0, 0, 3, 'b', 'o', 'x', 0, 1, 0, 0, 0, 1, 1, 'k'};

TEST_F(BoxTest, AListIsStoredAsItsBoxNameAndTheKeysOfItsRecords) {
  auto box = db->openBox<Record>("box");
  auto one = record("one");
  auto k = record("k");
  box->putAll({{1, one}, {"k", k}});
  auto list = std::make_shared<StowbinListImpl>(box);
  list->add(one);
  list->add(k);
  // The list writes keys in list order and none of the records' contents. After code 12 come the
  // count 2 in four little-endian bytes, the name length 3 and the name. Key 1 follows as type 0
  // with four bytes, and "k" as type 1 with a one-byte length.
  EXPECT_EQ(test::encode(Value(StowbinListPtr(list)), *db), kStored);

  // Stored in another box, it comes back after a restart as the same records.
  db->openBox<Value>("lists")->put("l", StowbinListPtr(list));
  // A list keeps a plain pointer to its database, which must outlive it, so this one goes before
  // the restart.
  list.reset();
  restart();
  auto lists = db->openBox<Value>("lists");
  auto back = lists->get("l").as<StowbinListPtr>();
  // The list itself loads while "box" is still closed; length() is what needs the records. The
  // failed attempt must leave the list usable, because the same object resolves once the box is
  // open.
  EXPECT_EQ(errorOf([&] { back->length(); }),
            "To use this list, you have to open the box \"box\" first.");
  box = db->openBox<Record>("box");
  EXPECT_EQ(texts(*back), (std::vector<std::string>{"one", "k"}));
  // Compares pointers: resolution hands out the instance the box holds, not a copy.
  EXPECT_EQ(back->at(0), box->get(1));
}

TEST_F(BoxTest, ResolutionNeedsAnOpenNormalBoxAndSkipsMissingKeys) {
  db->openLazyBox<Record>("box");
  EXPECT_EQ(errorOf([&] { readList(kStored, *db)->first(); }),
            "The box \"box\" is a lazy box. You can only use StowbinLists with normal boxes.");
  db->close();

  auto box = db->openBox<Record>("box");
  // The stored bytes name keys 1 and "k", but only "k" gets a record here. Resolution skips the
  // key it can't find, so two keys give a length of 1.
  box->put("k", record("only"));
  auto list = readList(kStored, *db);
  EXPECT_EQ(list->length(), 1u) << "key 1 is gone";
  EXPECT_EQ(texts(*list), std::vector<std::string>{"only"});

  auto cached = readList(kStored, *db);
  cached->box();  // looked up while open
  box->close();
  // The earlier look-up is cached, so the list meets the closed box itself instead of searching by
  // name again. That is why the message differs from the one for a box that is not open.
  EXPECT_EQ(errorOf([&] { cached->length(); }), "Box has already been closed.");
  // Its element count comes from the resolved list, so it cannot be written either.
  EXPECT_EQ(errorOf([&] { test::encode(Value(StowbinListPtr(readList(kStored, *db))), *db); }),
            "To use this list, you have to open the box \"box\" first.");
}

TEST_F(BoxTest, RecordsThatLeaveTheBoxDropOutOfTheirLists) {
  auto box = db->openBox<Record>("box");
  auto a = record("a"), b = record("b"), c = record("c"), d = record("d");
  box->putAll({{"a", a}, {"b", b}, {"c", c}, {"d", d}});
  auto list = std::make_shared<StowbinListImpl>(box);
  // "b" takes two places, so its single removal below has to shorten the list from five places to
  // three.
  list->addAll({a, b, c, d, b});

  box->remove("b");
  EXPECT_EQ(texts(*list), (std::vector<std::string>{"a", "c", "d"}));

  box->put("a", a);  // the same instance under its own key stays
  EXPECT_EQ(texts(*list), (std::vector<std::string>{"a", "c", "d"}));
  // The list follows instances, not keys. Once resolved, it drops the old "c" and does not pick up
  // "c2", although that now sits under the same key.
  box->put("c", record("c2"));  // another instance replaces it
  EXPECT_EQ(texts(*list), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(c->box(), nullptr);

  box->clear();
  EXPECT_TRUE(list->isEmpty());
}

TEST_F(BoxTest, LinkCountsFollowThePlacesThatHoldARecord) {
  auto box = db->openBox<Record>("box");
  auto a = record("a"), b = record("b");
  box->putAll({{"a", a}, {"b", b}});
  auto list = std::make_shared<StowbinListImpl>(box);
  list->addAll({a, b, a});
  EXPECT_EQ(StowbinObjectInternal::linkCount(*a, *list), 2u);

  // Only the first place goes: a, b, a becomes b, a. The count for a falls from 2 to 1 and stays
  // above zero, since the list still holds it.
  EXPECT_TRUE(list->remove(a));
  EXPECT_EQ(texts(*list), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(StowbinObjectInternal::linkCount(*a, *list), 1u);
  EXPECT_EQ(StowbinObjectInternal::linkCount(*b, *list), 1u);

  // Overwriting a place must release the old record as well as link the new one: b goes from 1 to
  // 0 and a from 1 to 2.
  list->set(0, a);
  EXPECT_FALSE(StowbinObjectInternal::isInStowbinList(*b, *list));
  EXPECT_EQ(StowbinObjectInternal::linkCount(*a, *list), 2u);
  EXPECT_EQ(list->removeLast(), a);
  list->setLength(0);
  EXPECT_FALSE(StowbinObjectInternal::isInStowbinList(*a, *list));
  EXPECT_THROW(list->removeLast(), StateError);

  list->addAll({b, a, b});
  // Both places of b go in one pass, so its count has to fall by two, not one.
  list->removeWhere([&](const auto& r) { return r == b; });
  EXPECT_EQ(texts(*list), std::vector<std::string>{"a"});
  EXPECT_FALSE(StowbinObjectInternal::isInStowbinList(*b, *list));

  list->addAll({b, a});
  list->sort();
  EXPECT_EQ(texts(*list), (std::vector<std::string>{"a", "a", "b"}));

  // A list that goes leaves no link behind.
  list.reset();
  EXPECT_EQ(StowbinObjectInternal::linkCount(*a, StowbinListImpl(box)), 0u);
  box->remove("a");  // nothing left to tell
}

TEST_F(BoxTest, OnlyRecordsOfTheListsBoxAreTaken) {
  auto box = db->openBox<Record>("box");
  auto other = db->openBox<Record>("other");
  auto inBox = record("in"), elsewhere = record("elsewhere"), loose = record("loose");
  box->put("in", inBox);
  other->put("e", elsewhere);
  auto list = std::make_shared<StowbinListImpl>(box);
  list->add(inBox);
  // One record belongs to a different box and the other to none; both get the same message from
  // the list.
  for (const auto& bad : {elsewhere, loose}) {
    EXPECT_EQ(errorOf([&] { list->add(bad); }), "StowbinObjects needs to be in the box \"box\".");
    EXPECT_EQ(errorOf([&] { list->set(0, bad); }),
              "StowbinObjects needs to be in the box \"box\".");
    // A valid record comes first on purpose: the whole batch must be refused before anything is
    // linked or added. The checks after the loop show it, with one element and one link left from
    // the first add.
    EXPECT_EQ(errorOf([&] {
                list->addAll({inBox, bad});
              }),
              "StowbinObjects needs to be in the box \"box\".");
  }
  EXPECT_EQ(texts(*list), std::vector<std::string>{"in"});
  EXPECT_EQ(StowbinObjectInternal::linkCount(*inBox, *list), 1u);
  EXPECT_EQ(errorOf([&] { StowbinObjectInternal::linkStowbinList(*loose, *list); }),
            "This object is currently not in a box.");
}

}  // namespace
}  // namespace stowbin
