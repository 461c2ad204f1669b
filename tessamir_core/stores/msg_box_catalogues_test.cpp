// The catalogue box and its cache: one shared catalogue per channel, copies in the box, a load
// that gets past an unreadable catalogue, and a stored catalogue never blanked.

#include "tessamir_core/stores/msg_box_catalogues.h"

#include <gtest/gtest.h>

#include "tessamir_core/data/record_test_support.h"
#include "tessamir_core/stores/msg_box_test_support.h"

namespace tzm {
namespace {

using test::run;

class MsgBoxCataloguesTest : public test::MsgBoxFixture {
 protected:
  // Puts a value that is no catalogue under `key` of the catalogue box.
  void putForeignValue(qint64 key) {
    catalogues->msgBoxManagerDataBox->close();
    auto raw = db->openLazyBox<stowbin::Value>(kCatalogueBox);
    raw->put(stowbin::Key(key), stowbin::Value(std::string("not a catalogue")));
    raw->close();
    catalogues->msgBoxManagerDataBox = db->openLazyBox<MsgBoxManagerData>(kCatalogueBox);
  }
  std::shared_ptr<MsgBoxManagerData> stored(qint64 key) {
    return catalogues->msgBoxManagerDataBox->get(stowbin::Key(key));
  }
};

TEST_F(MsgBoxCataloguesTest, OneSharedCataloguePerChannelAndCopiesInTheBox) {
  // Two creations under way at once yield one record.
  auto first = catalogues->getOrCreateMsgBoxManagerData(5);
  auto second = catalogues->getOrCreateMsgBoxManagerData(5);
  const auto a = run(std::move(first));
  const auto b = run(std::move(second));
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(catalogues->msgBoxManagerDataMap().value(5), a);
  ASSERT_TRUE(stored(5));
  EXPECT_EQ(*stored(5), *a);

  // The cache holds the object, the box a copy taken at the store.
  a->incrementMessageIndex();
  run(catalogues->storeMsgBoxManagerData(a));
  a->incrementMessageIndex();
  EXPECT_EQ(stored(5)->nextIndex, 1);
  EXPECT_EQ(catalogues->msgBoxManagerDataMap().value(5)->nextIndex, 2);

  // Closed box: the cache still takes the record, nothing is written.
  catalogues->msgBoxManagerDataBox->close();
  run(catalogues->storeMsgBoxManagerData(a));
  EXPECT_EQ(catalogues->msgBoxManagerDataMap().value(5), a);
}

TEST_F(MsgBoxCataloguesTest, LoadGetsPastAnUnreadableCatalogueWhichIsNeverBlanked) {
  auto one = run(catalogues->getOrCreateMsgBoxManagerData(1));
  one->archiveCurrentBox();
  run(catalogues->storeMsgBoxManagerData(one));
  run(catalogues->getOrCreateMsgBoxManagerData(3));
  putForeignValue(2);

  test::CapturedZlog zlog;
  const MsgBoxManagerDataMap loaded = run(catalogues->loadMsgBoxManagerData());
  EXPECT_EQ(loaded.keys(), QList<qint64>({1, 3}));
  EXPECT_EQ(*loaded.value(1), *one);
  EXPECT_TRUE(zlog.lines().join('\n').contains("[MyStowbin] ERR: loadMsgBoxManagerData()\n"));
  EXPECT_TRUE(
      zlog.lines().join('\n').contains("[MyStowbin] loadMsgBoxManagerData()  "
                                       "MsgBoxManagerData(channel: 3"));

  // The channel whose catalogue did not load is not given a blank one over it.
  catalogues->setMsgBoxManagerDataMap(loaded);
  auto failure = test::failureAs<std::exception>(catalogues->getOrCreateMsgBoxManagerData(2));
  EXPECT_TRUE(failure.has_value());
  EXPECT_TRUE(
      zlog.lines().join('\n').contains("[MyStowbin] ERR: getOrCreateMsgBoxManagerData()\n"));
  EXPECT_FALSE(catalogues->msgBoxManagerDataMap().contains(2));
  EXPECT_THROW(stored(2), stowbin::StowbinError);
}

TEST_F(MsgBoxCataloguesTest, WithoutACacheTheStoredCatalogueIsReadNotReplaced) {
  auto one = run(catalogues->getOrCreateMsgBoxManagerData(1));
  one->archiveCurrentBox().incrementMessageIndex();
  run(catalogues->storeMsgBoxManagerData(one));

  // A store before its second start-up step: no cache yet.
  MsgBoxCatalogues early;
  EXPECT_TRUE(early.msgBoxManagerDataMap().isEmpty());
  EXPECT_TRUE(run(early.loadMsgBoxManagerData()).isEmpty());  // no box either
  early.msgBoxManagerDataBox = catalogues->msgBoxManagerDataBox;
  const auto read = run(early.getOrCreateMsgBoxManagerData(1));
  EXPECT_EQ(*read, *one);
  EXPECT_EQ(*stored(1), *one);
  EXPECT_TRUE(early.msgBoxManagerDataMap().isEmpty());
}

}  // namespace
}  // namespace tzm
