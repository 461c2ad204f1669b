// Key copies are zeroed by their sole holder only.
#include "tessamir_core/utilz/secret_wipe.h"

#include <gtest/gtest.h>

namespace tzm {
namespace {

TEST(SecretWipe, TheSoleHolderZeroesAndASharedCopyIsLeftToItsHolder) {
  QByteArray key(32, 'k');
  const char* buffer = key.constData();
  // Copying a QByteArray shares its buffer, so isDetached() is false for both holders until
  // copy.clear() drops one reference.
  QByteArray copy = key;
  EXPECT_FALSE(wipeIfSole(key)) << "shared with the copy";
  EXPECT_EQ(copy, QByteArray(32, 'k'));
  copy.clear();
  EXPECT_TRUE(wipeIfSole(key));
  // constData() never detaches, so an unchanged address shows that data() made no fresh copy and
  // left the old bytes behind.
  EXPECT_EQ(key.constData(), buffer) << "in place, not in a copy";
  EXPECT_EQ(key, QByteArray(32, '\0'));

  QString text = QString::fromLatin1("c2VjcmV0LXJvb3Qta2V5");
  QString other = text;
  EXPECT_FALSE(wipeIfSole(text));
  EXPECT_EQ(other, QStringLiteral("c2VjcmV0LXJvb3Qta2V5"));
  other.clear();
  EXPECT_TRUE(wipeIfSole(text));
  // The length stays at 20 characters; the wipe covers 20 * sizeof(QChar) = 40 bytes.
  EXPECT_EQ(text, QString(20, QChar(0)));

  QString literal = QStringLiteral("static");
  EXPECT_FALSE(wipeIfSole(literal)) << "static data is never written";
  EXPECT_EQ(literal, QStringLiteral("static"));
  QByteArray empty;
  EXPECT_FALSE(wipeIfSole(empty));
}

TEST(SecretWipe, ATextInAMapIsZeroedOnlyWhenNoCopyOfTheMapOrTextRemains) {
  OrderedVariantMap params;
  params.insert("version", 2);
  params.insert("root", QString::fromLatin1("cm9vdC1rZXktdGV4dA"));
  OrderedVariantMap copy = params;
  EXPECT_FALSE(wipeTextIfSole(params, "root")) << "the map is shared";
  // toString() shares the variant's buffer. Once `copy` is reset the map is sole again, so the
  // next refusal comes from the text's own reference count.
  QString held = copy.value("root").toString();
  copy = {};
  EXPECT_FALSE(wipeTextIfSole(params, "root")) << "the text is held elsewhere";
  EXPECT_EQ(held, QStringLiteral("cm9vdC1rZXktdGV4dA"));
  held.clear();
  EXPECT_TRUE(wipeTextIfSole(params, "root"));
  EXPECT_EQ(params.value("root").toString(), QString(18, QChar(0)));
  // The value is an int, so the metatype check refuses it before any cast to QString.
  EXPECT_FALSE(wipeTextIfSole(params, "version")) << "not a text";
  EXPECT_FALSE(wipeTextIfSole(params, "absent"));
}

}  // namespace
}  // namespace tzm
