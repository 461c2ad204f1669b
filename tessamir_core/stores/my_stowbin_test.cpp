// The main store against real box files in a temporary data directory: first run, restarts,
// damaged records, id counters, the record operations and the import of share packages.
#include "tessamir_core/stores/my_stowbin_test_support.h"
#include "tessamir_core/stores/test_data_gen.h"

namespace tzm {
namespace {

using namespace mainstore_test;

// ---- seed configuration and package

TEST_F(MainStoreTest, SeedConfigurationIsReadFromTheDataDirectoryAndRejectedWhenIncomplete) {
  // The capture has to exist before the first load, because the missing file is reported by a log
  // line as well as by the empty result, and exactly one such line is expected.
  test::CapturedZlog log;
  EXPECT_FALSE(SeedConfig::load(dataDir()));
  EXPECT_EQ(filter(log.lines(), "[MyStowbin] no seed configuration (seed.json").size(), 1);

  writeSeed();
  const auto config = SeedConfig::load(dataDir());
  ASSERT_TRUE(config);
  EXPECT_EQ(config->relays[1].host, "127.0.0.1");
  EXPECT_EQ(config->relays[1].port, 19761);
  EXPECT_EQ(config->relays[0].token, kToken1);
  EXPECT_EQ(config->channelIds, kSeedChannels);

  // Most rows spoil one detail of the valid seed text and name the message that detail must cause.
  // Quoting 19760, for example, turns a number into a string, which is refused as relays[0].port
  // although the digits are right, and 70000 is refused because a port ends at 65535.
  const struct {
    const char* name;
    QByteArray json;
    const char* reason;
  } bad[] = {
      {"not json", "{relays", "is not JSON"},
      {"array", "[]", "is not a JSON object"},
      {"one relay", R"({"relays":[{"host":"h","port":1,"token":"t"}],"channels":[]})",
       "must list 2 relays"},
      {"port text", seedJson().replace("19760", "\"19760\""), "relays[0].port"},
      {"port range", seedJson().replace("19761", "70000"), "relays[1].port"},
      {"empty token", seedJson(QString()), "relays[0].token"},
      {"upper-case channel id", seedJson().replace("a0000", "A0000"), "channels[0]"},
      {"two channels", seedJson().replace(R"(,"c00000000000000000000003")", ""),
       "must list 3 channel ids"},
  };
  for (const auto& c : bad) {
    // Clearing the list per row lets the count of one error below belong to this row alone;
    // otherwise the errors of earlier rows would add up.
    Zlog::clearLogList();
    writeSeed(c.json);
    EXPECT_FALSE(SeedConfig::load(dataDir())) << c.name;
    const QStringList errors = filter(log.lines(), "[MyStowbin] ERR: seed configuration seed.json");
    ASSERT_EQ(errors.size(), 1) << c.name;
    EXPECT_TRUE(errors[0].contains(QString::fromLatin1(c.reason))) << errors[0].toStdString();
    // The message may name the field that is wrong, but it must not quote a relay token from the
    // rejected file, since log lines are kept in readable form.
    EXPECT_FALSE(errors[0].contains(kToken2)) << c.name;
  }

  // A file that only configures the developer's test package is no faulty first-run seed.
  Zlog::clearLogList();
  writeSeed(R"({"test":{"channels":[]}})");
  EXPECT_FALSE(SeedConfig::load(dataDir()));
  // Such a file still gives no seed configuration, but it is reported as a plain notice, so the
  // developer's own setup raises no error at each start.
  EXPECT_TRUE(filter(log.lines(), "[MyStowbin] ERR").isEmpty());
  EXPECT_EQ(filter(log.lines(), "seed.json holds no first-run seed").size(), 1);
}

// The package is built twice from one configuration to tell two kinds of value apart: what equals
// between a and b comes from the configuration, and what differs, such as the pool's uuid and each
// relay's userCUID, is generated anew for each package.
TEST(Beta1DataGen, TheSeedPackageHoldsOnePoolTwoRelaysAndThreeSupportChannels) {
  SeedConfig config;
  config.relays = {{"h1", 19760, kToken1}, {"h2", 19761, kToken2}};
  config.channelIds = kSeedChannels;
  const SharePkgData a = Beta1DataGen::getSeedDB(config);
  const SharePkgData b = Beta1DataGen::getSeedDB(config);

  ASSERT_TRUE(a.relayPool);
  EXPECT_EQ(a.relayPool->name, "beta1 pool");
  // A dbid of -1 marks a record that has not been stored yet. The real ids, counted from 0, are
  // given out by the import.
  EXPECT_EQ(a.relayPool->dbid, -1);
  EXPECT_EQ(a.relayPool->relayMode, RelayMode::multi);
  ASSERT_TRUE(a.relayPool->relayModeData);
  // These are priority ids that hold only within the package, not database ids: both relays still
  // have dbid -1, which could not tell them apart. The import turns the list into
  // relayDbIdPriorityList.
  EXPECT_EQ(a.relayPool->relayModeData->relayPriorityIdList, (QList<qint64>{0, 1}));
  // Without a pool state or relay states the package refers to nothing already present in a store,
  // so the import has to create the pool and both relays itself.
  EXPECT_FALSE(a.relayPoolState);
  EXPECT_TRUE(a.relayStates.isEmpty());

  ASSERT_EQ(a.relays.size(), 2);
  const char* relayNames[] = {"beta1 relay1", "beta1 relay2"};
  for (int i = 0; i < 2; ++i) {
    const RelayData& r = *a.relays[i];
    EXPECT_EQ(r.name, relayNames[i]);
    EXPECT_EQ(r.host, config.relays[i].host);
    EXPECT_EQ(r.port, config.relays[i].port);
    EXPECT_EQ(r.authToken, config.relays[i].token);
    EXPECT_EQ(r.dbid, -1);
    EXPECT_EQ(r.timeout, 60);
    EXPECT_NE(r.userCUID, b.relays[i]->userCUID);
  }

  ASSERT_EQ(a.channels.size(), 3);
  const char* names[] = {"lobby", "bug reports", "feedback and support"};
  for (int i = 0; i < 3; ++i) {
    const ChannelData& c = *a.channels[i];
    EXPECT_EQ(c.name, names[i]);
    EXPECT_EQ(c.notifyAlias, names[i]);
    EXPECT_EQ(c.uuid, kSeedChannels[i]);
    // The channel ids are taken over unchanged, so two installations seeded from the same
    // configuration meet in the same channels, while their relay user ids stay different.
    EXPECT_EQ(c.uuid, b.channels[i]->uuid);
    EXPECT_EQ(c.dbid, -1);
    EXPECT_EQ(c.relayPoolDbid, -1);
    EXPECT_FALSE(c.isAdmin);
    EXPECT_TRUE(c.notifyEnable);
    EXPECT_FALSE(c.notifyEnabledUser);
    EXPECT_TRUE(c.shareEnabled);
    EXPECT_EQ(c.tags, "Tessamir Beta Support");
  }
  EXPECT_NE(a.relayPool->uuid, b.relayPool->uuid);
}

// Called without an argument, the package falls back on its built-in local relays and makes new
// uuids for the pool and the channels, so two packages do not collide with each other.
TEST_F(MainStoreTest, TheDeveloperTestPackageIsNewEachTimeAndImports) {
  const SharePkgData a = Beta1DataGen::getSeedDBTest();
  const SharePkgData b = Beta1DataGen::getSeedDBTest();
  ASSERT_EQ(a.relays.size(), 2);
  ASSERT_EQ(a.channels.size(), 3);
  EXPECT_EQ(a.relayPool->relayMode, RelayMode::multi);
  EXPECT_NE(a.relayPool->uuid, b.relayPool->uuid);
  EXPECT_NE(a.channels[0]->uuid, b.channels[0]->uuid);
  EXPECT_EQ(a.relays[0]->host, "127.0.0.1");
  EXPECT_EQ(a.relays[1]->port, Beta1DataGen::kTestRelayPorts[1]);

  ASSERT_NO_FATAL_FAILURE(start());
  // The import replaces the -1 placeholders by stored ids and fills the pool's two link lists,
  // which is why their sizes must match the two relays and three channels of the package.
  const auto stored = run(store->storePkgDataAll(a));
  ASSERT_TRUE(stored);
  EXPECT_GE(stored->relayPool->dbid, 0);
  EXPECT_EQ(stored->relayPool->relayDbIdList.size(), 2);
  EXPECT_EQ(stored->relayPool->channelDbIdList.size(), 3);
}

// The "test" section of seed.json: missing, partial (either part alone) and complete, and refused
// whole when a part is wrong; the package's names, flags and relay priority hold in every case.
TEST_F(MainStoreTest, TheTestPackageTakesTheTestSectionOfTheSeedFile) {
  // The middle relay has no name on purpose: it must get the default for its position, "test relay
  // B". The one token stands beside the list and applies to all three relays.
  const QByteArray relays =
      R"("relays":[{"host":"seed.example","port":19761,"name":"relay A"},)"
      R"({"host":"10.0.0.7","port":19761},{"host":"10.0.0.8","port":19760,"name":"relay C"}],)"
      R"("token":"tok-en-of-the-test-relays")";
  const QByteArray channels =
      R"("channels":["t00000000000000000000001","t00000000000000000000002","t00000000000000000000003"])";
  // The two flags for configured parts tell which values must come from the file and which from
  // the defaults. A refused row has both flags false even when one of its parts is correct,
  // because the section is taken as a whole or not at all.
  const struct {
    const char* name;
    std::optional<QByteArray> file;
    bool configuredRelays, configuredIds, refused;
  } cases[] = {
      {"no file", std::nullopt, false, false, false},
      {"no section", seedJson(), false, false, false},
      {"relays only", R"({"test":{)" + relays + "}}", true, false, false},
      {"channels only", R"({"test":{)" + channels + "}}", false, true, false},
      {"complete", R"({"test":{)" + relays + "," + channels + "}}", true, true, false},
      {"two relays",
       R"({"test":{"relays":[{"host":"h","port":1},{"host":"h","port":2}],)" + channels + "}}",
       false, false, true},
      {"bad channel id",
       R"({"test":{)" + relays + "," + QByteArray(channels).replace("t0", "T0") + "}}", false,
       false, true},
      {"token without relays", R"({"test":{"token":"tok-en-of-the-test-relays"}})", false, false,
       true},
      {"section not an object", R"({"test":[]})", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::CapturedZlog log;
    // Removing the file first keeps the rows independent of their order; a row without a file
    // would otherwise read the one written by the row before it.
    QFile::remove(dataDir() + "/" + SeedConfig::kFileName);
    if (c.file) writeSeed(*c.file);
    const SharePkgData pkg = Beta1DataGen::getSeedDBTest(SeedTestConfig::load(dataDir()));

    const QStringList errors = filter(log.lines(), "[MyStowbin] ERR: test seed section");
    EXPECT_EQ(errors.size(), c.refused ? 1 : 0);
    // Searching for the beginning of the token also catches a shortened token. The check covers
    // accepted rows as well as refused ones, so a success message may not print it either.
    for (const QString& line : log.lines())
      EXPECT_FALSE(line.contains("tok-en")) << line.toStdString();

    EXPECT_EQ(pkg.relayPool->name, "test1 pool");
    EXPECT_EQ(pkg.relayPool->relayMode, RelayMode::multi);
    if (c.configuredRelays) {
      ASSERT_EQ(pkg.relays.size(), 3);
      const QStringList names{pkg.relays[0]->name, pkg.relays[1]->name, pkg.relays[2]->name};
      EXPECT_EQ(names, (QStringList{"relay A", "test relay B", "relay C"}));
      EXPECT_EQ(pkg.relays[0]->host, "seed.example");
      EXPECT_EQ(pkg.relays[1]->host, "10.0.0.7");
      EXPECT_EQ(pkg.relays[2]->port, 19760);
      for (const auto& r : pkg.relays) EXPECT_EQ(r->authToken, "tok-en-of-the-test-relays");
      // Priority from C, B, A: C first.
      EXPECT_EQ(pkg.relays[2]->priorityId, 0);
      // The last relay in the file ranks first, so ranks run against the list order: with three
      // relays the indexes 2, 1, 0 get the priority ids 0, 1, 2.
      EXPECT_EQ(pkg.relays[1]->priorityId, 1);
      EXPECT_EQ(pkg.relays[0]->priorityId, 2);
    } else {
      ASSERT_EQ(pkg.relays.size(), 2);
      EXPECT_EQ(pkg.relays[0]->host, "127.0.0.1");
      EXPECT_EQ(pkg.relays[0]->port, Beta1DataGen::kTestRelayPorts[0]);
      EXPECT_EQ(pkg.relays[1]->port, Beta1DataGen::kTestRelayPorts[1]);
      // The default relays carry an empty token, whereas a configured section must come with
      // relays if it names a token at all, as the "token without relays" row shows.
      EXPECT_TRUE(pkg.relays[0]->authToken.isEmpty());
      // The reversed ranking holds for the two default relays too: B at index 1 gets 0 and A at
      // index 0 gets 1.
      EXPECT_EQ(pkg.relays[1]->priorityId, 0);
      EXPECT_EQ(pkg.relays[0]->priorityId, 1);
    }
    // The list is optional, so its presence is asserted before it is dereferenced; a failure here
    // ends the test instead of crashing the run.
    ASSERT_TRUE(pkg.relayPool->relayModeData && pkg.relayPool->relayModeData->relayPriorityIdList);
    EXPECT_EQ(pkg.relayPool->relayModeData->relayPriorityIdList->size(), pkg.relays.size());

    ASSERT_EQ(pkg.channels.size(), 3);
    const QString third =
        "beta test 3 really long name to see how it looks, like really really long, wow such a "
        "long name";
    EXPECT_EQ(pkg.channels[0]->name, "beta test 1");
    EXPECT_EQ(pkg.channels[1]->notifyAlias, "beta test 2");
    EXPECT_EQ(pkg.channels[2]->name, third);
    // The alias is a plain cut to 32 characters. Here it gives "beta test 3 really long name to "
    // with the space at its end, so trimming the alias would break this check.
    EXPECT_EQ(pkg.channels[2]->notifyAlias, third.left(32));
    for (int i = 0; i < 3; ++i) {
      const ChannelData& ch = *pkg.channels[i];
      EXPECT_EQ(ch.dbid, -1);
      EXPECT_TRUE(ch.isAdmin);
      EXPECT_TRUE(ch.notifyEnable);
      EXPECT_TRUE(ch.notifyEnabledUser);
      EXPECT_TRUE(ch.shareEnabled);
      EXPECT_EQ(ch.tags, "Beta Test");
      const QString configured = QStringLiteral("t0000000000000000000000") + QString::number(i + 1);
      // Comparing the equality with the flag tests both directions: a configured id must arrive,
      // and an id from a refused or absent section must not. Only the length of the uuid is
      // printed on failure.
      EXPECT_EQ(ch.uuid == configured, c.configuredIds) << ch.uuid.size();
    }
  }
}

// One reading of the clock: the boundary a day beyond a year, three points in each 30-day band of
// the year (whole days back), then fixed times of day on the dates of the last week.
TEST(TestDataGen, LifecycleTestPointsCoverEveryBandOfAYearOldestFirst) {
  // A fixed clock reading makes the dates below exact. At 14:00 the last of today's three points,
  // 17:00, still lies ahead, so the list is not limited to the past.
  const QDateTime now(QDate(2026, 3, 31), QTime(14, 0), Qt::LocalTime);
  const QList<LifecycleTestPoint> points = TestDataGen::msgLifecycleTestPoints(now);
  // The 47 points are one boundary point, 12 bands of three points, which makes 36, and ten points
  // at set times of day.
  ASSERT_EQ(points.size(), 47);
  // secsTo compares the two times in UTC, so the result is elapsed time and not a difference of
  // wall clocks.
  const auto secondsBack = [&](int index) { return points[index].date->secsTo(now); };
  for (const LifecycleTestPoint& p : points) ASSERT_TRUE(p.date) << p.label.toStdString();

  EXPECT_EQ(points[0].label, "Boundary (366 days ago)");
  // 366 days of 86,400 seconds make 31,622,400 seconds, one day more than a common year.
  EXPECT_EQ(secondsBack(0), 31'622'400);
  // Points 1 to 36: "Mon n #i", whole days back, three in each band (30 (n - 1), 30 n].
  for (int n = 12; n >= 1; --n) {
    for (int i = 1; i <= 3; ++i) {
      // The bands run from the oldest to the newest: n = 12, i = 1 gives index 1, and n = 1, i = 3
      // gives 1 + 33 + 2 = 36.
      const int index = 1 + (12 - n) * 3 + (i - 1);
      SCOPED_TRACE(points[index].label.toStdString());
      EXPECT_EQ(points[index].label, QStringLiteral("Mon %1 #%2").arg(n).arg(i));
      // A remainder of zero needs points that are stepped back in units of 86,400 seconds. Steps
      // in local calendar days would be an hour off for points beyond a daylight-saving change.
      EXPECT_EQ(secondsBack(index) % 86'400, 0);
      const qint64 days = secondsBack(index) / 86'400;
      // Each band has its points 25, 15 and 5 days above its lower edge. For n = 12 that is 355,
      // 345 and 335 days, inside (330, 360]; for n = 1 it is 25, 15 and 5 days.
      EXPECT_EQ(days, 30 * n - 10 * i + 5);
      EXPECT_TRUE(days > 30 * (n - 1) && days <= 30 * n);
    }
  }
  // These points are set by local date and time of day and not by elapsed seconds. "Week ago" is
  // seven days back, and "Day 3" counts today as the first day, so on 31 March it means the 29th.
  const struct {
    const char* label;
    QDateTime at;
  } timed[] = {
      {"Week ago AM", QDateTime(QDate(2026, 3, 24), QTime(9, 0), Qt::LocalTime)},
      {"Week ago midday", QDateTime(QDate(2026, 3, 24), QTime(13, 30), Qt::LocalTime)},
      {"Week ago PM", QDateTime(QDate(2026, 3, 24), QTime(19, 0), Qt::LocalTime)},
      {"Day 3 morning", QDateTime(QDate(2026, 3, 29), QTime(10, 15), Qt::LocalTime)},
      {"Day 3 afternoon", QDateTime(QDate(2026, 3, 29), QTime(16, 45), Qt::LocalTime)},
      {"Yesterday AM", QDateTime(QDate(2026, 3, 30), QTime(11, 0), Qt::LocalTime)},
      {"Yesterday PM", QDateTime(QDate(2026, 3, 30), QTime(20, 30), Qt::LocalTime)},
      {"Today morning", QDateTime(QDate(2026, 3, 31), QTime(8, 0), Qt::LocalTime)},
      {"Today afternoon", QDateTime(QDate(2026, 3, 31), QTime(12, 30), Qt::LocalTime)},
      {"Today evening", QDateTime(QDate(2026, 3, 31), QTime(17, 0), Qt::LocalTime)},
  };
  for (int t = 0; t < 10; ++t) {
    // Index 37 follows the boundary and the 36 band points. Oldest first holds within each group,
    // not across this seam: point 36 lies 5 days back, while point 37 lies 7 days back.
    EXPECT_EQ(points[37 + t].label, timed[t].label);
    EXPECT_EQ(*points[37 + t].date, timed[t].at) << timed[t].label;
  }
  EXPECT_GT(*points.back().date, now) << "a point later today lies ahead";
}

// ---- first run and restarts

TEST_F(MainStoreTest, AFirstRunSeedsOnceAndARestartHoldsTheSameRecords) {
  // The seed file must be in place before the start, because a first start is the moment at which
  // it is read and imported.
  writeSeed();
  test::CapturedZlog log;
  // An ASSERT that fails inside a helper only leaves the helper. This wrapper ends the test as
  // well, so that the lines below do not use a store that failed to start.
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_FALSE(stowbin::StowbinImpl::unsafeContextWarningEnabled);
  EXPECT_FALSE(store->isNewInstall);

  // This is a copy by value: the restart below replaces the store, and the file names and counters
  // of the first run are still needed for comparison.
  const AppSettingsData settings = *store->appSettings;
  // A counter holds the next free id and not the last one used: three channels took 0, 1 and 2, so
  // it stands at 3.
  EXPECT_EQ(settings.channelDbid, 3);
  EXPECT_EQ(settings.relayDbid, 2);
  EXPECT_EQ(settings.relayPoolDbid, 1);
  // The first name is fixed, while the other eight are read from the settings record. A test for
  // these files therefore has to ask the settings and cannot spell the names out.
  for (const QString& name :
       {QString("tzm_32"), settings.userSettingsFilename, settings.chanFilename,
        settings.relayPoolFilename, settings.relayFilename, settings.userFilename,
        settings.pendingMsgsFilename, settings.msgOutFilename, settings.chatProfilesFilename}) {
    EXPECT_TRUE(QFile::exists(dataDir() + "/" + name + ".stowbin")) << name.toStdString();
    EXPECT_EQ(filter(log.lines(), "[MyStowbin] INFO: filename: " + name + " is empty").size(), 1)
        << name.toStdString();
  }

  ASSERT_EQ(store->channelDataMap->keys(), (QList<qint64>{0, 1, 2}));
  for (qint64 i = 0; i < 3; ++i) {
    EXPECT_EQ(store->channelDataMap->value(i)->uuid, kSeedChannels[i]);
    // The package had -1 here. The import has to store the pool before it can write the pool's id
    // into the channels.
    EXPECT_EQ(store->channelDataMap->value(i)->relayPoolDbid, 0);
  }
  ASSERT_EQ(store->relayDataMap->keys(), (QList<qint64>{0, 1}));
  const auto pool = store->relayPoolDataMap->value(0);
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->relayDbIdList, (QList<qint64>{0, 1}));
  EXPECT_EQ(pool->channelDbIdList, (QList<qint64>{0, 1, 2}));
  // The package's priority ids have become database ids here. Both lists read 0, 1 in this case
  // because the relays were stored in the order of their rank.
  EXPECT_EQ(pool->relayModeData->relayDbIdPriorityList, (QList<qint64>{0, 1}));
  EXPECT_EQ(store->getAllChatProfiles().size(), 6);
  EXPECT_EQ(filter(log.lines(), "[MyStowbin] seeded built-in chat profile: ").size(), 6);

  // Tokens are sealed in the relay box and reach no log line.
  EXPECT_FALSE(boxFile(settings.relayFilename).contains(kToken2.toUtf8()));
  // This guards the check before it: a file that was missing or empty would not contain the token
  // either.
  EXPECT_FALSE(boxFile(settings.relayFilename).isEmpty());
  for (const QString& line : log.lines()) {
    EXPECT_FALSE(line.contains(kToken1) || line.contains(kToken2)) << line.toStdString();
  }

  // Things of every kind that must come back.
  const auto member =
      run(store->addSomebody(std::make_shared<SomebodyData>(SomebodyData::blank())));
  ASSERT_TRUE(member);
  // The live settings object is changed in place and then handed to the store call, since a change
  // in memory alone would not outlast the restart.
  store->userSettings->topChannelIds = {2};
  EXPECT_TRUE(run(store->storeUserSettings(store->userSettings)));
  run(store->storeMsgOut(1, 0, "cipher", 1700000000000, 4, "me"));
  run(store->storePendingMsg(2, 9, 8, 0, "parked"));
  auto profile = std::make_shared<ChatProfileData>(ChatProfileData::blank());
  profile->id = "mine";
  profile->name = "Mine";
  ASSERT_TRUE(run(store->saveChatProfile(profile)));
  // This id is generated when a seed package is built, so finding the same value after the restart
  // shows that the relay was loaded and not seeded again.
  const QString relayUser = store->relayDataMap->value(1)->userCUID;

  // The log is emptied so that the last checks, which expect no seeding and no added channels, see
  // only the second start.
  Zlog::clearLogList();
  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_EQ(store->appSettings->channelDbid, 3);
  EXPECT_EQ(store->appSettings->userDbid, 1);
  EXPECT_EQ(store->appSettings->msgOutSerial, 1);
  // The serial counters come back with the settings record. If they restarted at 0, the next
  // message would claim the key of the one stored above.
  EXPECT_EQ(store->appSettings->pendingMsgSerial, 1);
  EXPECT_EQ(store->appSettings->chanFilename, settings.chanFilename);
  EXPECT_EQ(store->channelDataMap->keys(), (QList<qint64>{0, 1, 2}));
  EXPECT_EQ(store->channelDataMap->value(2)->name, "feedback and support");
  ASSERT_EQ(store->relayDataMap->keys(), (QList<qint64>{0, 1}));
  EXPECT_EQ(store->relayDataMap->value(1)->authToken, kToken2);
  EXPECT_EQ(store->relayDataMap->value(1)->userCUID, relayUser);
  EXPECT_EQ(store->relayPoolDataMap->value(0)->channelDbIdList, (QList<qint64>{0, 1, 2}));
  EXPECT_EQ(store->somebodyDataMap->value(member->dbid)->uuid, member->uuid);
  EXPECT_EQ(store->userSettings->topChannelIds, (QList<qint64>{2}));
  ASSERT_EQ(store->msgOutDataMap->value(1).size(), 1);
  EXPECT_EQ(store->msgOutDataMap->value(1)[0]->data, "cipher");
  EXPECT_EQ(run(store->getAllPendingMsgs(2)).size(), 1);
  EXPECT_EQ(store->getUserChatProfiles().size(), 1);
  EXPECT_TRUE(filter(log.lines(), "seeded built-in chat profile").isEmpty());
  EXPECT_TRUE(filter(log.lines(), "addChannel").isEmpty()) << "no second seed import";
}

// A missing seed is no failure: the start succeeds, nothing is imported and no id is spent. The
// six built-in chat profiles do not depend on the seed and are there all the same.
TEST_F(MainStoreTest, WithoutSeedConfigurationAFirstRunImportsNothing) {
  test::CapturedZlog log;
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_TRUE(store->channelDataMap->isEmpty());
  EXPECT_TRUE(store->relayDataMap->isEmpty());
  EXPECT_TRUE(store->relayPoolDataMap->isEmpty());
  EXPECT_EQ(store->appSettings->channelDbid, 0);
  EXPECT_EQ(filter(log.lines(), "no seed package is imported").size(), 1);
  EXPECT_EQ(store->getAllChatProfiles().size(), 6);
}

TEST_F(MainStoreTest, SixtyChannelsSurviveARestart) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(run(store->addChannel(newChannel(QString::number(i)))));
  ASSERT_NO_FATAL_FAILURE(restart());
  ASSERT_EQ(store->channelDataMap->size(), 60);
  // Sixty keys of which the highest is 59 leave no gap, as ids begin at 0, so no channel was lost
  // or stored under another's id.
  EXPECT_EQ(store->channelDataMap->lastKey(), 59);
  EXPECT_EQ(store->channelDataMap->value(59)->name, "59");
}

// One damaged body (and, for members, a key without a value) among good records of each kind:
// the good ones load, each bad one is logged, and no later id collides with it.
TEST_F(MainStoreTest, DamagedRecordsAreSkippedAndTheOthersLoad) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Three records of each kind take the ids 0, 1 and 2, so the damage done to id 1 below has a
  // good record on either side of it.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(run(store->addChannel(newChannel("c"))));
    ASSERT_TRUE(run(
        store->addRelay(std::make_shared<RelayData>(RelayData::blank("r", "127.0.0.1", 1, "t")))));
    ASSERT_TRUE(
        run(store->addRelayPool(std::make_shared<RelayPoolData>(RelayPoolData::blank("p")))));
    ASSERT_TRUE(run(store->addSomebody(std::make_shared<SomebodyData>(SomebodyData::blank()))));
  }
  // Members get a fourth record because two of theirs are spoiled, ids 1 and 2. Id 3 shows that
  // loading goes on after two bad records in a row.
  ASSERT_TRUE(run(store->addSomebody(std::make_shared<SomebodyData>(SomebodyData::blank()))));
  // The file names are copied while the store is still running, as they are needed after it has
  // been stopped.
  const AppSettingsData s = *store->appSettings;
  stop();

  const struct {
    QString box;
    stowbin::Value body;
    const char* load;
  } kinds[] = {{s.chanFilename, damaged<ChannelData::kTypeId>(), "_loadAllChannels"},
               {s.relayFilename, damaged<RelayData::kTypeId>(), "_loadAllRelays"},
               {s.relayPoolFilename, damaged<RelayPoolData::kTypeId>(), "_loadAllRelayPools"},
               {s.userFilename, damaged<SomebodyData::kTypeId>(), "_loadAllSomebodyData"}};
  // The store must be stopped by now, since a box held by one opener cannot be opened by another.
  // The raw writer puts untyped values over good records under their own keys.
  writeRaw([&](stowbin::StowbinImpl& raw) {
    for (const auto& k : kinds) {
      raw.openLazyBox<stowbin::Value>(k.box.toStdString())->put(idKey(1), k.body);
    }
    raw.openLazyBox<stowbin::Value>(s.userFilename.toStdString())->put(idKey(2), stowbin::Value());
  });

  test::CapturedZlog log;
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(store->channelDataMap->keys(), (QList<qint64>{0, 2}));
  EXPECT_EQ(store->relayDataMap->keys(), (QList<qint64>{0, 2}));
  EXPECT_EQ(store->relayPoolDataMap->keys(), (QList<qint64>{0, 2}));
  EXPECT_EQ(store->somebodyDataMap->keys(), (QList<qint64>{0, 3}));
  for (const auto& k : kinds) {
    const QStringList errors =
        filter(log.lines(), "[MyStowbin] ERR: " + QString::fromLatin1(k.load) + "()\nkey 1: ");
    EXPECT_EQ(errors.size(), 1) << k.load;
  }
  const auto next = run(store->addChannel(newChannel("next")));
  ASSERT_TRUE(next);
  // The damaged record still counts as using its id, and the counter was stored as 3, so the next
  // channel gets 3 and neither fills the hole at 1 nor replaces what is stored there.
  EXPECT_EQ(next->dbid, 3);
}

// ---- id counters

TEST_F(MainStoreTest, IdsStartAtZeroAndAreNeverHandedOutTwice) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(run(store->addChannel(newChannel("a")))->dbid, 0);
  EXPECT_EQ(
      run(store->addRelayPool(std::make_shared<RelayPoolData>(RelayPoolData::blank("p"))))->dbid,
      0);
  EXPECT_EQ(run(store->addSomebody(std::make_shared<SomebodyData>(SomebodyData::blank())))->dbid,
            0);
  EXPECT_EQ(run(store->addChannel(newChannel("b")))->dbid, 1);

  // A deleted record's id stays spent.
  store->channelDataMap->remove(1);
  store->channelBox->remove(idKey(1));
  // Record 1 is gone from both the cache and the box. An id worked out as the highest key plus one
  // would be 1 again; the counter gives 2.
  EXPECT_EQ(run(store->addChannel(newChannel("c")))->dbid, 2);

  // Two adds started together.
  auto first = store->addChannel(newChannel("d"));
  // The second add begins before the first has been waited for, so each call has to claim its own
  // id. Reading the counter early and raising it late would give both the same one.
  auto second = store->addChannel(newChannel("e"));
  const auto d = run(std::move(first));
  const auto e = run(std::move(second));
  ASSERT_TRUE(d && e);
  EXPECT_EQ(d->dbid, 3);
  EXPECT_EQ(e->dbid, 4);
  EXPECT_EQ(store->appSettings->channelDbid, 5);

  // The counter behind ids already in use (a cache entry, or a box key from an older settings
  // record): the add passes them over and the counter moves on, it never sticks.
  test::CapturedZlog log;
  // This entry is in the cache alone, with no record in the box, so the search for a free id has
  // to look at the cache as well.
  store->channelDataMap->insert(5, newChannel("squatter"));
  store->appSettings->channelDbid = 5;
  EXPECT_EQ(run(store->addChannel(newChannel("f")))->dbid, 6);
  EXPECT_EQ(filter(log.lines(), "[FATAL]").filter("addChannel()  key: 5 already exists").size(), 1);
  store->appSettings->channelDbid = 0;
  // Id 1 was removed earlier and is free, yet the result is 7: after a clash the counter moves
  // past the highest id in use, here 6, instead of filling the first gap.
  EXPECT_EQ(run(store->addChannel(newChannel("g")))->dbid, 7);
  EXPECT_EQ(store->appSettings->channelDbid, 8);

  // An older settings record at start: its counters move past the stored ids.
  auto older = std::make_shared<AppSettingsData>(*store->appSettings);
  older->channelDbid = 1;
  ASSERT_TRUE(run(store->storeAppSettings(older)));
  ASSERT_NO_FATAL_FAILURE(restart());
  // The stored counter of 1 is corrected at start from the keys in the box, of which the highest
  // is 7, so it becomes 8. The correction is logged as a warning.
  EXPECT_EQ(store->appSettings->channelDbid, 8);
  EXPECT_EQ(filter(log.lines(), "[MyStowbin] WARN: counter channelDbid was 1").size(), 1);
}

TEST_F(MainStoreTest, AddSomebodyNeedsTheMemberCacheOfInit2) {
  // With false the start leaves out the step that loads the members. Adding one must then be
  // refused, because ids in use could not be recognised without the cache.
  ASSERT_NO_FATAL_FAILURE(start(false));
  test::CapturedZlog log;
  EXPECT_FALSE(run(store->addSomebody(std::make_shared<SomebodyData>(SomebodyData::blank()))));
  EXPECT_EQ(filter(log.lines(), "[MyStowbin] ERR: addSomebody()").size(), 1);
  // The refusal comes before an id is taken, so the counter is still at 0.
  EXPECT_EQ(store->appSettings->userDbid, 0);
}

// ---- the store family

TEST_F(MainStoreTest, AChannelsCipherConfigurationCannotChangeOnceStored) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto channel = run(store->addChannel(newChannel("a")));
  ASSERT_TRUE(channel);
  test::CapturedZlog log;

  auto changed = std::make_shared<ChannelData>(channel->copyWith());
  // The copy gets a CCCData of its own, so that changing the combo here cannot reach the live
  // record through a shared pointer.
  changed->ccc = std::make_shared<CCCData>(*channel->ccc);
  changed->ccc->combo = channel->ccc->combo + 1;
  // An allowed change is mixed with the forbidden one to show that the store call is refused as a
  // whole: the new name reaches neither the cache nor the box.
  changed->name = "renamed";
  EXPECT_FALSE(run(store->storeChannel(changed)));
  EXPECT_EQ(filter(log.lines(),
                   "[MyStowbin] storeChannel() rejected CCCData change for "
                   "channelDbid=0. Crypto settings are immutable")
                .size(),
            1);
  EXPECT_EQ(store->channelDataMap->value(0)->name, "a");
  EXPECT_EQ(store->channelBox->get(idKey(0))->name, "a");

  // Changed in place on the live record itself: checked against the configuration as stored.
  const qint64 combo = channel->ccc->combo;
  channel->ccc->combo = combo + 1;
  // The caller's object and the cached one are the same here, so comparing those two would find no
  // difference. The refusal depends on a comparison with what was stored.
  EXPECT_FALSE(run(store->storeChannel(channel)));
  EXPECT_EQ(store->channelBox->get(idKey(0))->ccc->combo, combo);
  // The live record has to be put right by hand, as a refused store call does not undo a change
  // made in place, and the next copy is taken from this record.
  channel->ccc->combo = combo;

  auto renamed = std::make_shared<ChannelData>(channel->copyWith());
  // An equal configuration in a different object is accepted, so the comparison goes by content
  // and not by pointer.
  renamed->ccc = std::make_shared<CCCData>(*channel->ccc);
  renamed->name = "renamed";
  EXPECT_TRUE(run(store->storeChannel(renamed)));
  EXPECT_EQ(store->channelDataMap->value(0)->name, "renamed");
  EXPECT_EQ(store->channelBox->get(idKey(0))->name, "renamed");
}

// Caller and cache share one object, so a change is seen at once by whoever reads the cache but
// reaches the box only through another store call. The comparisons of pointers below hold that
// rule on purpose.
TEST_F(MainStoreTest, AStoredChannelOrMemberIsTheCallersObjectInTheCacheAndACopyInTheBox) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto channel = run(store->addChannel(newChannel("a")));
  ASSERT_TRUE(channel);
  EXPECT_EQ(store->channelDataMap->value(channel->dbid), channel);
  channel->name = "changed in place";
  EXPECT_EQ(store->channelBox->get(idKey(channel->dbid))->name, "a") << "the box has a copy";
  ASSERT_TRUE(run(store->storeChannel(channel)));
  EXPECT_EQ(store->channelDataMap->value(channel->dbid), channel) << "one live record";
  EXPECT_NE(store->channelBox->get(idKey(channel->dbid)), channel);

  const auto member =
      run(store->addSomebody(std::make_shared<SomebodyData>(SomebodyData::blank())));
  ASSERT_TRUE(member);
  auto mine = std::make_shared<SomebodyData>(member->copyWith());
  EXPECT_TRUE(run(store->storeSomebody(mine)));
  // Storing another object under the same id replaces the cached one; a pointer taken from the
  // cache earlier then no longer refers to the live record.
  EXPECT_EQ(store->somebodyDataMap->value(member->dbid), mine);
  EXPECT_NE(store->somebodyBox->get(idKey(member->dbid)), mine);

  // What the live record held when stored is what the next start reads.
  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_EQ(store->channelDataMap->value(channel->dbid)->name, "changed in place");
}

TEST_F(MainStoreTest, AStoredRelayIsTheCallersObjectInTheCacheAndACopyInTheBox) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto relay = run(store->addRelay(
      std::make_shared<RelayData>(RelayData::blank("r", "127.0.0.1", 1, "secret-token-xyz"))));
  ASSERT_TRUE(relay);
  auto mine = std::make_shared<RelayData>(relay->copyWith());
  EXPECT_TRUE(run(store->storeRelay(mine)));
  mine->name = "changed later";
  // The new name shows in the cache without a store call, while the box keeps the old one. An edit
  // that is not stored would be lost at the next start.
  EXPECT_EQ(store->relayDataMap->value(relay->dbid)->name, "changed later");
  EXPECT_EQ(store->relayBox->get(idKey(relay->dbid))->name, "r");
  // Reading through the box gives the token in the clear, while the file on disk does not contain
  // it: sealing takes place between the record and the file.
  EXPECT_EQ(store->relayBox->get(idKey(relay->dbid))->authToken, "secret-token-xyz");
  EXPECT_FALSE(boxFile(store->appSettings->relayFilename).contains("secret-token-xyz"));
}

TEST_F(MainStoreTest, RecordsWhoseSealDoesNotOpenAreSkippedAndTheRestLoads) {
  writeSeed();
  ASSERT_NO_FATAL_FAILURE(start());
  stop();
  // The key folder is changed while the store is stopped, and the data folder stays as it was, so
  // the same files are now read with a different data key.
  useKeyFolder("other-keys");
  test::CapturedZlog log;
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_TRUE(store->relayDataMap->isEmpty());
  EXPECT_TRUE(store->channelDataMap->isEmpty()) << "a channel's uuid is sealed too";
  EXPECT_EQ(
      filter(log.lines(), "its access token does not open with this installation's data key")
          .size(),
      2);
  EXPECT_EQ(filter(log.lines(), "its uuid does not open with this installation's data key").size(),
            3);
  // The pool still loads although its relays and channels do not: a seal that fails to open costs
  // its own record and does not stop the start.
  EXPECT_EQ(store->relayPoolDataMap->size(), 1);
}

TEST_F(MainStoreTest, TokensStoredInPlainFormAreSealedAtStart) {
  // The first start is needed only to create the settings record, which names the relay file to be
  // written below.
  ASSERT_NO_FATAL_FAILURE(start());
  const QString name = store->appSettings->relayFilename;
  stop();
  {
    // The adapter registered here is given a type id and nothing to seal with, so the token goes
    // into the file as it stands.
    stowbin::StowbinImpl plain;  // a writer from before sealing
    plain.registerAdapter<RelayData>(
        std::make_shared<RecordAdapter<RelayData>>(RelayData::kTypeId));
    plain.init(dataDir().toStdString());
    plain.openLazyBox<RelayData>(name.toStdString())
        ->put(idKey(5), std::make_shared<RelayData>(
                            RelayData(5, "old", "127.0.0.1", 9, "plain-token-4711", 60, "u")));
    plain.close();
  }
  // This proves the starting point: if the token were not readable in the file now, its absence
  // after the next start would mean nothing.
  ASSERT_TRUE(boxFile(name).contains("plain-token-4711"));
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(store->relayDataMap->value(5)->authToken, "plain-token-4711");
  // The old bytes must have left the file as well, so it is not enough for the start to write a
  // sealed record after the plain one.
  EXPECT_FALSE(boxFile(name).contains("plain-token-4711"));
  // The second restart reads the form written by the first, which shows that a sealed token is
  // opened again and not taken for a plain one.
  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_EQ(store->relayDataMap->value(5)->authToken, "plain-token-4711");
}

// ---- outgoing cache and parked messages

TEST_F(MainStoreTest, OutgoingMessagesTakeDistinctSerialsAndLeaveByChannel) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Both calls are started before either is waited for, so they must take separate serials, 0 and
  // 1, in the order of the calls.
  auto a = store->storeMsgOut(4, 0, "a", 1, 1, "me");
  auto b = store->storeMsgOut(4, 0, "b", 2, 2, "me");
  run(std::move(a));
  run(std::move(b));
  run(store->storeMsgOut(5, 0, "c", 3, 3, "me"));
  const auto list = store->msgOutDataMap->value(4);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0]->serial, 0);
  EXPECT_EQ(list[1]->serial, 1);
  EXPECT_EQ(store->msgOutBox->length(), 3u);

  // The result is the number of messages removed. A channel with no messages gives 0 and leaves
  // the box as it was.
  EXPECT_EQ(run(store->deleteMsgOutForChannel(99)), 0);
  EXPECT_EQ(store->msgOutBox->length(), 3u);

  run(store->deleteMsgOut(list[0]));
  EXPECT_EQ(store->msgOutDataMap->value(4).size(), 1);
  // The serial is also the key in the box, so deleting a message must clear both the channel's
  // list and this key.
  EXPECT_FALSE(store->msgOutBox->containsKey(idKey(0)));
  EXPECT_EQ(run(store->deleteMsgOutForChannel(4)), 1);
  // When its last message goes, the channel's entry leaves the map too, rather than staying behind
  // with an empty list.
  EXPECT_FALSE(store->msgOutDataMap->contains(4));
  EXPECT_EQ(store->msgOutBox->keys(), (std::vector<stowbin::Key>{idKey(2)}));

  // A serial counter behind the stored serials does not overwrite a waiting message.
  store->appSettings->msgOutSerial = 2;
  // The counter was set back from 3 to 2, the serial that "c" still holds. The call passes over it
  // and stores "d" under 3.
  run(store->storeMsgOut(5, 0, "d", 4, 4, "me"));
  EXPECT_EQ(store->msgOutBox->get(idKey(2))->data, "c");
  EXPECT_EQ(store->msgOutBox->get(idKey(3))->data, "d");
}

TEST_F(MainStoreTest, AnOutgoingCacheThatCannotBeReadIsRecreatedEmpty) {
  ASSERT_NO_FATAL_FAILURE(start());
  run(store->storeMsgOut(4, 0, "a", 1, 1, "me"));
  const QString name = store->appSettings->msgOutFilename;
  stop();
  writeRaw([&](stowbin::StowbinImpl& raw) {
    // The good message under key 0 stays in the file beside the damaged one, so the box is only
    // partly unreadable when the store starts.
    raw.openLazyBox<stowbin::Value>(name.toStdString())
        ->put(idKey(7), damaged<MsgDataOutCache::kTypeId>());
  });
  test::CapturedZlog log;
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(filter(log.lines(), "[MyStowbin] Deleting corrupt box and recreating: " + name).size(),
            1);
  // The good message is gone too: one bad record costs the whole outgoing cache. Channels, relays,
  // pools and members are treated differently and lose only the record that is damaged.
  EXPECT_EQ(store->msgOutBox->length(), 0u);
  EXPECT_TRUE(store->msgOutDataMap->isEmpty());
}

// The channel box is not deleted and made anew when it fails to open, as the outgoing cache is.
// The start gives up instead, so the channels on disk are kept.
TEST_F(MainStoreTest, AGlobalBoxThatCannotBeOpenedStopsTheStart) {
  ASSERT_NO_FATAL_FAILURE(start());
  const QString name = store->appSettings->chanFilename;
  stop();
  stowbin::StowbinImpl holder;  // another process holding the channel box
  holder.init(dataDir().toStdString());
  holder.openLazyBox<stowbin::Value>(name.toStdString());
  test::CapturedZlog log;
  // The helper returns the text of the failure, so an empty string would mean that the start had
  // succeeded in spite of the held box.
  EXPECT_FALSE(startFailure().isEmpty());
  EXPECT_EQ(filter(log.lines(), "[MyStowbin] ERR: openOrCreateStowbinBox()").size(), 1);
  holder.close();
}

TEST_F(MainStoreTest, PendingMessagesAreListedAndDeletedPerChannel) {
  ASSERT_NO_FATAL_FAILURE(start());
  run(store->storePendingMsg(1, 10, 20, 0, "x"));
  run(store->storePendingMsg(2, 10, 20, 0, "y"));
  run(store->storePendingMsg(1, 11, 21, 1, "z"));
  const auto one = run(store->getAllPendingMsgs(1));
  ASSERT_EQ(one.size(), 2);
  EXPECT_EQ(one[0]->data, "x");
  // Serials are counted over all channels: "x" took 0, "y" of channel 2 took 1, and so the second
  // message of channel 1 has 2.
  EXPECT_EQ(one[1]->serial, 2);
  EXPECT_EQ(run(store->deletePendingMsgsForChannel(1)), 2);
  EXPECT_TRUE(run(store->getAllPendingMsgs(1)).isEmpty());
  EXPECT_EQ(run(store->getAllPendingMsgs(2)).size(), 1);
}

// ---- chat profiles

TEST_F(MainStoreTest, BuiltInProfilesStayAndKeepTheirEdits) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_TRUE(store->getUserChatProfiles().isEmpty());
  test::CapturedZlog log;
  EXPECT_FALSE(run(store->deleteChatProfile("just_chat")));
  EXPECT_EQ(filter(log.lines(),
                   "[MyStowbin] deleteChatProfile: refused — built-in profile "
                   "\"just_chat\" cannot be deleted")
                .size(),
            1);
  Zlog::clearLogList();
  // Deleting an id that does not exist succeeds without a log line, since the wanted state is
  // already reached. False is kept for the refusal of a built-in profile.
  EXPECT_TRUE(run(store->deleteChatProfile("nobody")));
  EXPECT_TRUE(log.lines().isEmpty());

  auto edited = ChatProfileDefaults::couples();
  edited->name = "Aaa couples";
  // The edit is saved under the built-in id, so it replaces that profile and adds no new one. It
  // also does not turn it into a user profile, as the count of one below shows.
  EXPECT_TRUE(run(store->saveChatProfile(edited)));
  auto mine = std::make_shared<ChatProfileData>(ChatProfileData::blank());
  mine->id = "mine";
  mine->name = "Zz mine";
  EXPECT_TRUE(run(store->saveChatProfile(mine)));
  EXPECT_GT(mine->updatedAt, ChatProfileDefaults::kBuiltInTimestamp);
  // The list is ordered by name, which the two made-up names test from both ends: "Aaa couples"
  // comes first and "Zz mine" last.
  EXPECT_EQ(store->getAllChatProfiles().first()->name, "Aaa couples");
  EXPECT_EQ(store->getAllChatProfiles().last()->id, "mine");
  ASSERT_EQ(store->getUserChatProfiles().size(), 1);
  // Removing the key directly goes round the refusal in deleteChatProfile and leaves the box with
  // a built-in profile missing for the next start.
  store->chatProfileBox->remove(stowbin::Key(std::string("bro_chat")));

  ASSERT_NO_FATAL_FAILURE(restart());
  // Seeding at start fills in missing ids only: the removed profile returns, the edited one keeps
  // its name, and with the user's own that makes 6 + 1 = 7.
  EXPECT_EQ(store->getAllChatProfiles().size(), 7);
  EXPECT_EQ(store->chatProfileBox->get(stowbin::Key(std::string("couples")))->name, "Aaa couples");
  EXPECT_TRUE(store->chatProfileBox->containsKey(stowbin::Key(std::string("bro_chat"))));
  EXPECT_TRUE(run(store->deleteChatProfile("mine")));
  EXPECT_TRUE(store->getUserChatProfiles().isEmpty());
}

// ---- share packages

TEST_F(MainStoreTest, AFailedImportLeavesNothingBehind) {
  ASSERT_NO_FATAL_FAILURE(start());
  const AppSettingsData before = *store->appSettings;
  auto pool = std::make_shared<RelayPoolData>(RelayPoolData::blank("odd pool"));
  pool->relayMode = static_cast<RelayMode>(17);  // no mode of ours
  SharePkgData pkg({newChannel("c")}, pool,
                   {std::make_shared<RelayData>(RelayData::blank("r", "127.0.0.1", 1, "t"))});
  test::CapturedZlog log;
  // The failure comes after the pool and the relay have been stored and before the channel is, so
  // the import has something to take back. The log line below lists just those two.
  EXPECT_FALSE(run(store->storePkgDataAll(pkg)));
  EXPECT_EQ(filter(log.lines(), "[MyStowbin] ERR: storePkgDataAll()\n").size(), 1);
  EXPECT_EQ(filter(log.lines(),
                   "took back what the import had added: pool 0, relays [0], "
                   "channels []")
                .size(),
            1);
  EXPECT_TRUE(store->relayPoolDataMap->isEmpty());
  EXPECT_TRUE(store->relayDataMap->isEmpty());
  EXPECT_TRUE(store->channelDataMap->isEmpty());
  // The boxes are checked beside the maps, because a record left on disk would come back at the
  // next start even if the cache looked empty.
  EXPECT_TRUE(store->relayPoolBox->isEmpty());
  EXPECT_TRUE(store->relayBox->isEmpty());
  EXPECT_TRUE(store->channelBox->isEmpty());
  // Spent ids stay spent.
  EXPECT_EQ(store->appSettings->relayPoolDbid, before.relayPoolDbid + 1);
  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_TRUE(store->relayPoolDataMap->isEmpty());
  // The same pool is accepted when it is added on its own, so the odd mode is fatal to the import
  // and not to storing the record. It gets id 1, as 0 was spent by the failed import.
  EXPECT_EQ(run(store->addRelayPool(pool))->dbid, 1);
}

TEST_F(MainStoreTest, APoolSharedInAnyModeImportsWithItsPriorityOrder) {
  ASSERT_NO_FATAL_FAILURE(start());
  int port = 1;
  for (RelayMode mode : {RelayMode::single, RelayMode::random, RelayMode::mirror}) {
    auto pool = std::make_shared<RelayPoolData>(RelayPoolData::blank("pool"));
    pool->relayMode = mode;
    SharePkgData pkg(
        {newChannel("c" + QString::number(port))}, pool,
        {std::make_shared<RelayData>(RelayData::blank("r", "127.0.0.1", port, "t")),
         std::make_shared<RelayData>(RelayData::blank("s", "127.0.0.1", port + 1, "t"))});
    // The port is raised by two, one for each relay, so the three packages use 1 and 2, 3 and 4, 5
    // and 6, and their channels are named c1, c3 and c5.
    port += 2;
    const auto out = run(store->storePkgDataAll(pkg));
    ASSERT_TRUE(out) << toString(mode).toStdString();
    EXPECT_EQ(out->relayPool->relayMode, mode);
    // Mode data is expected whatever the mode: the priority list must name both relays by their
    // new ids, in the order in which the pool lists them.
    ASSERT_TRUE(out->relayPool->relayModeData);
    EXPECT_EQ(out->relayPool->relayModeData->relayDbIdPriorityList,
              out->relayPool->relayDbIdList);
  }
}

// The pool state and relay state point at records this store already has, so the import attaches
// to them. The package's own pool, "theirs", is not stored, and both counters stay where the seed
// left them.
TEST_F(MainStoreTest, AnImportIntoAPresentPoolAddsOnlyItsChannels) {
  writeSeed();
  ASSERT_NO_FATAL_FAILURE(start());
  const auto present = store->relayPoolDataMap->value(0);
  const auto local = store->relayDataMap->value(1);
  SharePkgData pkg({newChannel("x"), newChannel("y")},
                   std::make_shared<RelayPoolData>(RelayPoolData::blank("theirs")), {},
                   std::make_shared<RelayPoolStateBase>(present),
                   {std::make_shared<RelayStateBase>(local)});
  // The sender's clock position is set to a value other than zero to show that it is not taken
  // over; the stored channel starts at 0.
  pkg.channels[0]->maxSeenClock = 77;
  const auto out = run(store->storePkgDataAll(pkg));
  ASSERT_TRUE(out);
  EXPECT_EQ(store->appSettings->relayPoolDbid, 1);
  EXPECT_EQ(store->appSettings->relayDbid, 2);
  ASSERT_EQ(out->channels.size(), 2);
  EXPECT_EQ(out->channels[0]->dbid, 3);
  EXPECT_EQ(out->channels[0]->relayPoolDbid, 0);
  EXPECT_EQ(out->channels[0]->maxSeenClock, 0);
  EXPECT_EQ(present->channelDbIdList, (QList<qint64>{0, 1, 2, 3, 4}));
  // The present pool was extended in place and is still the cached object, so code that holds a
  // pointer to it sees the new channels as well.
  EXPECT_EQ(store->relayPoolDataMap->value(0), present);
  EXPECT_EQ(store->relayPoolBox->get(idKey(0))->channelDbIdList, (QList<qint64>{0, 1, 2, 3, 4}));
}

TEST_F(MainStoreTest, AFailedImportIntoAPresentPoolTakesBackItsChannels) {
  writeSeed();
  ASSERT_NO_FATAL_FAILURE(start());
  const auto present = store->relayPoolDataMap->value(0);
  // The null second channel makes the import fail midway, after "x" has been stored as id 3 and
  // while the present pool is in use.
  SharePkgData pkg({newChannel("x"), nullptr}, present, {},
                   std::make_shared<RelayPoolStateBase>(present));
  test::CapturedZlog log;
  EXPECT_FALSE(run(store->storePkgDataAll(pkg)));
  EXPECT_EQ(filter(log.lines(),
                   "took back what the import had added: pool none, relays [], "
                   "channels [3]")
                .size(),
            1);
  // Taking back must undo the links as well as the records: the pool was there before and stays,
  // but id 3 may remain neither in its live list nor in its stored copy.
  EXPECT_EQ(present->channelDbIdList, (QList<qint64>{0, 1, 2}));
  EXPECT_EQ(store->channelDataMap->keys(), (QList<qint64>{0, 1, 2}));
  EXPECT_FALSE(store->channelBox->containsKey(idKey(3)));
  EXPECT_EQ(store->relayPoolBox->get(idKey(0))->channelDbIdList, (QList<qint64>{0, 1, 2}));
  EXPECT_EQ(run(store->addChannel(newChannel("next")))->dbid, 4) << "a spent id stays spent";
}

TEST_F(MainStoreTest, AnImportedPoolRanksItsNewAndReusedRelays) {
  writeSeed();
  ASSERT_NO_FATAL_FAILURE(start());
  const auto local = store->relayDataMap->value(1);  // priority key: its dbid
  auto theirPool = std::make_shared<RelayPoolData>(RelayPoolData::blank("theirs"));
  theirPool->relayDbIdList = {1};
  auto theirs = std::make_shared<RelayData>(RelayData::blank("new", "10.0.0.9", 5, "t"));
  // This priority id is the key by which the new relay is named in the package's order, as it has
  // no database id here yet.
  theirs->priorityId = 7;
  theirPool->relayModeData = std::make_shared<RelayPoolModeData>();
  // The list mixes two kinds of key: 1 is the dbid of the relay being reused, and 7 is the
  // priority id of the new one. The new relay is stored as id 2, so the order 1, 7 becomes 1, 2.
  theirPool->relayModeData->relayPriorityIdList = QList<qint64>{1, 7};
  SharePkgData pkg({newChannel("z")}, theirPool, {theirs}, nullptr,
                   {std::make_shared<RelayStateBase>(local)});
  const auto out = run(store->storePkgDataAll(pkg));
  ASSERT_TRUE(out);
  const auto pool = store->relayPoolDataMap->value(1);
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->relayDbIdList, (QList<qint64>{1, 2}));
  EXPECT_EQ(pool->relayModeData->relayDbIdPriorityList, (QList<qint64>{1, 2}));
  // The package brought one relay of its own, but the result lists the reused one too, so the
  // caller gets every relay of the new pool.
  EXPECT_EQ(out->relays.size(), 2);
  EXPECT_EQ(store->relayPoolBox->get(idKey(1))->channelDbIdList, (QList<qint64>{3}));
}

// ---- compaction

TEST(MainStoreCompaction, BoxesCompactOnceLargeAndMoreThanAQuarterObsolete) {
  // The rows sit on both limits. A total of 8191 is too small even when nearly all of it is
  // obsolete; at 8192, 2048 obsolete is exactly a quarter and not enough, while 2049 is just over
  // and compacts.
  const struct {
    std::int64_t live, obsolete;
    bool compacts;
  } cases[] = {{8191, 0, false},
               {100, 8091, false},
               {6144, 2048, false},
               {6143, 2049, true},
               {0, 9000, true}};
  const auto rule = MyStowbin::compactionRule("box1");
  for (const auto& c : cases) {
    EXPECT_EQ(rule(c.live, c.obsolete), c.compacts) << c.live << " " << c.obsolete;
  }
  // The capture begins after the loop, because rows in the loop compact too and the log must hold
  // the line of this one call only.
  test::CapturedZlog log;
  rule(6143, 2049);
  // The total is the sum of both arguments, 6143 + 2049 = 8192. The share 2049 / 8192 is about
  // 25.01 percent and prints as 25.0, so the line can show 25.0% although the limit was passed.
  EXPECT_EQ(filter(log.lines(),
                   "[MyStowbin] Compacting box1: totalSize=8192, usedSize=6143, "
                   "waste=25.0%")
                .size(),
            1);
}

}  // namespace
}  // namespace tzm
