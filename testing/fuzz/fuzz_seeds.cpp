// Writes the seed corpus and the dictionary of every fuzz target from the records and golden
// values the unit tests use, so no binary corpus lives in the repository:
//
//   fuzz_seeds <folder>   ->  <folder>/<target>/seed-NN and <folder>/<target>.dict
//
// A dictionary holds the format's keywords: JSON keys and kind names for the JSON readers, record
// type names and payload keys (as the port's stream spells them) for the port.
#include <qcoro/qcorotask.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QtEndian>
#include <cstdio>
#include <functional>

#include "stowbin/stowbin_testing.h"
#include "tessamir_core/data/attachment_wire_data.h"
#include "tessamir_core/data/media_settings_data.h"
#include "tessamir_core/data/msg_data.h"
#include "tessamir_core/iso_records/iso_record_test_support.h"
#include "tessamir_core/proc/port/iso_frame.h"
#include "tessamir_core/share/share_pkg.h"
#include "tessamir_core/share/share_pkg_test_support.h"
#include "tessamir_core/utilz/json_text.h"

namespace tzm {
namespace {

// Builds sample records in memory, turns them into bytes through their own encoders and stores
// those bytes as numbered seeds for each fuzz target, with a word list beside each seed folder.
// The work runs in groups called from main, which share one Corpus, so a target fed by two groups
// keeps one running number. The share and message groups also append their JSON texts to a common
// list, and main turns that list into the last dictionary once both have run. Fixed ids and times
// go into the records, and a write that fails ends the whole run.
const QString kCode = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// ---- the golden values of the unit tests

// The package of the share package test's byte-form example.
SharePkgData goldenPackage() {
  auto pool = test::pool("p1", QList<qint64>{4, 9});
  pool->name = "Blue Fox Den";
  auto relay = std::make_shared<RelayData>(-1, "Relay One", "relay.example", 443, "tok", 60, "u1");
  relay->alias = "Red Owl";
  relay->notifySupported = true;
  relay->priorityId = 4;
  auto channel = std::make_shared<ChannelData>();
  channel->uuid = "chan-1";
  channel->name = "Chat";
  channel->me->uuid = "me-1";
  channel->notifyEnable = true;
  channel->notifyEnabledUser = true;
  channel->notifyAlias = "Chat";
  channel->timestamp = QDateTime::fromMSecsSinceEpoch(1700000000000);
  channel->reactionsBoxCuid = "r2345678901234567890abcd";
  channel->attachmentsBoxCuid = "a2345678901234567890abcd";
  channel->media = std::make_shared<MediaSettingsData>(MediaSettingsData::standard());
  return SharePkgData({channel}, pool, {relay});
}

// A package as the program shares a channel: sanitised records, two relays of a multi pool.
SharePkgData sharedPackage() {
  return SharePkgData(
      {test::channel(QStringLiteral("Team"), kCode)},
      test::pool(QStringLiteral("pool-uuid"), QList<qint64>{1, 2}),
      {test::relay(QStringLiteral("a"), QStringLiteral("relay-a.example"), 19760, 1),
       test::relay(QStringLiteral("b"), QStringLiteral("10.0.0.2"), 19761, 2)});
}

// The plain text message must stay first: relayMsgSeeds takes the first payload as the base of its
// ratchet key message.
QList<MsgData> messages() {
  MsgData text(QStringLiteral("hi"), MsgType::text, QStringLiteral("u1"),
               QDateTime::fromMSecsSinceEpoch(1700000000123));
  // Copies of the text message keep its content, sender and time, so only the fields set below
  // differ.
  MsgData reaction = text;
  reaction.type = MsgType::reaction;
  reaction.content2 = QStringLiteral("17");
  reaction.reactionKey = 1700000000000;
  reaction.attachmentData = QByteArray("\x01\x02\xff", 3);
  reaction.piggybackUuid = QStringLiteral("p");
  reaction.logicalClock = 4;
  reaction.senderCounter = 9;
  MsgData attachment = text;
  attachment.type = MsgType::attachment;
  attachment.attachmentData = QByteArray(8, '\0');
  return {text, reaction, attachment};
}

// The thumbnail's name in the byte map repeats thumbCuid, which ties the bytes to their metadata.
// The three bytes are a placeholder, not a picture that decodes.
AttachmentWireData pngEnvelope() {
  auto m = std::make_shared<AttachmentMeta>();
  m->fileCuid = QStringLiteral("f1");
  m->thumbCuid = QStringLiteral("t1");
  m->originalName = QStringLiteral("a.png");
  m->mimeType = QStringLiteral("image/png");
  m->sizeBytes = 3;
  m->width = 2;
  m->height = 1;
  BytesByName thumbs;
  thumbs.insert(QStringLiteral("t1"), QByteArray("\xaa\xbb\xcc", 3));
  return AttachmentWireData(MsgDataAttachments({m}), thumbs);
}

// ---- writing

class Corpus {
 public:
  explicit Corpus(QString root) : _root(std::move(root)) {}

  // A second run overwrites files of the same number but does not remove others, so seeds left
  // from a longer run stay in the folder.
  void seed(const char* target, const QByteArray& bytes) {
    const QString dir = _root + QLatin1Char('/') + QLatin1String(target);
    // Creates missing parents too, the root included. A failure here shows up in write, which then
    // cannot open the file.
    QDir().mkpath(dir);
    // A new target's count starts at 0 and is raised before use, so the first file is seed-01. Two
    // digits are a minimum: the hundredth would be seed-100.
    write(dir + QStringLiteral("/seed-%1").arg(++_count[target], 2, 10, QLatin1Char('0')), bytes);
  }

  // Writes one quoted word per line. It creates no folder, so the root must already exist, which
  // an earlier seed call sees to.
  void dictionary(const char* target, const QSet<QByteArray>& words) {
    // A QSet has no stable order between runs; sorting makes the same words give the same file.
    QList<QByteArray> sorted(words.begin(), words.end());
    std::sort(sorted.begin(), sorted.end());
    QByteArray text;
    for (const QByteArray& w : sorted) {
      text += '"';
      for (const char c : w) {
        // Plain char may be signed; without the cast a byte such as e2 would be negative and be
        // formatted wrongly.
        const auto u = static_cast<unsigned char>(c);
        // Quotes and backslashes are escaped along with bytes outside printable ASCII, since they
        // have a meaning inside a quoted entry. The JSON word "id", quotes included, becomes
        // \x22id\x22 between the outer quotes.
        if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') {
          text += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0')).toLatin1();
        } else {
          text += c;
        }
      }
      text += "\"\n";
    }
    write(_root + QLatin1Char('/') + QLatin1String(target) + QStringLiteral(".dict"), text);
  }

 private:
  static void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A short write counts as a failure like a file that does not open, so the run stops instead
    // of going on with a cut seed.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
      std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", qPrintable(path));
      std::exit(1);
    }
  }

  QString _root;
  // Seeds written so far for each target. json_text_fuzz gets two from shareSeeds, so the four
  // from relayMsgSeeds continue at seed-03.
  QHash<QByteArray, int> _count;
};

// Every key of a map form, nested ones included, quoted as JSON spells it.
void collectJsonKeys(const QVariant& v, QSet<QByteArray>& out) {
  // Only maps add words; lists are just walked through for maps inside them, and any other value
  // ends the recursion. Text values are therefore not collected.
  if (v.metaType().id() == QMetaType::QVariantMap) {
    const QVariantMap m = v.toMap();
    for (auto it = m.begin(); it != m.end(); ++it) {
      out.insert('"' + it.key().toUtf8() + '"');
      collectJsonKeys(it.value(), out);
    }
  } else if (v.metaType().id() == QMetaType::QVariantList) {
    for (const QVariant& e : v.toList()) collectJsonKeys(e, out);
  }
}

QSet<QByteArray> jsonWords(const QList<QByteArray>& texts) {
  // Besides the punctuation and literals, these are edge values: negative zero, a number near the
  // top of a double's range, an escaped NUL, a surrogate pair written as escapes, and 2^63, one
  // more than a signed 64-bit integer holds.
  QSet<QByteArray> words = {"{",
                            "}",
                            "[",
                            "]",
                            ":",
                            ",",
                            "null",
                            "true",
                            "false",
                            "-0",
                            "1e308",
                            "\\u0000",
                            "\\ud83d\\ude00",
                            "9223372036854775808"};
  for (const QByteArray& t : texts) collectJsonKeys(QVariant(jsontext::decodeObject(t)), words);
  return words;
}

// A text as the port's stream spells it: byte length, then UTF-16 big-endian.
QByteArray streamText(const QString& s) {
  QByteArray out(4, '\0');
  // The length counts bytes, not characters, hence the doubling: "id" gives 00 00 00 04 00 69 00
  // 64.
  qToBigEndian(static_cast<quint32>(s.size() * 2), out.data());
  for (const QChar c : s) {
    out += static_cast<char>(c.unicode() >> 8);
    out += static_cast<char>(c.unicode() & 0xff);
  }
  return out;
}

QByteArray json(const QVariantMap& map) {
  return jsontext::encode(QVariant(map));
}

void shareSeeds(Corpus& corpus, QList<QByteArray>& jsonTexts) {
  for (const SharePkgData& pkg : {goldenPackage(), sharedPackage()}) {
    // toBytes is asynchronous; waitFor blocks until the bytes are there, so the seeds are written
    // in order.
    const QByteArray bytes = QCoro::waitFor(pkg.toBytes());
    corpus.seed("share_pkg_fuzz", bytes);
    corpus.seed("sealed_share_fuzz", bytes);
    corpus.seed("json_text_fuzz", bytes);
    jsonTexts += bytes;
    // The records inside the package are also written one by one, so that target starts from
    // single maps and not from a whole package.
    corpus.seed("record_maps_fuzz", json(pkg.relayPool->toMap()));
    for (const auto& r : pkg.relays) corpus.seed("record_maps_fuzz", json(r->toMap()));
    for (const auto& c : pkg.channels) corpus.seed("record_maps_fuzz", json(c->toMap()));
  }
  // Taken after the loop, so the words cover the keys of both packages. The three targets share
  // the one set.
  const QSet<QByteArray> words = jsonWords(jsonTexts);
  corpus.dictionary("share_pkg_fuzz", words);
  corpus.dictionary("sealed_share_fuzz", words);
  corpus.dictionary("record_maps_fuzz", words);
}

void inviteSeeds(Corpus& corpus) {
  for (const QString& text :
       {kCode, kCode.toUpper(), QStringLiteral("com.tessamir://tzm/chat?invite-code=") + kCode,
        QStringLiteral("Join us: com.tessamir://tzm/chat?invite-code=") + kCode.toUpper() +
            QStringLiteral(" see you!"),
        QStringLiteral("\n\t {") + kCode + QStringLiteral("}  \r\n"),
        QStringLiteral("0f8fad5b\u2013d9cb\u2013469f\u2013a165\u201370867728950e")}) {
    corpus.seed("invite_code_fuzz", text.toUtf8());
  }
  // The last two words are UTF-8 bytes: the en dash, which also joins the groups in the last seed,
  // and the fullwidth digit zero.
  corpus.dictionary("invite_code_fuzz",
                    {"com.tessamir://tzm/chat?invite-code=", "-", "0f8fad5b", "d9cb", "a165",
                     "70867728950e", "\xe2\x80\x93", "\xef\xbc\x90"});
}

void relayMsgSeeds(Corpus& corpus, QList<QByteArray>& jsonTexts) {
  // The relay's fields follow the payload: four 32-bit values, the 64-bit sequence and the
  // sender flag, read from the end.
  const QByteArray fields = QByteArray::fromHex(
      "01"
      "0000000000000007"
      "00000032"
      "00000000"
      "00000009"
      "00000004");
  QList<QByteArray> payloads;
  for (const MsgData& m : messages()) payloads += jsontext::encode(m.toMap());
  // A boundary message (counter 50) with its ratchet key.
  QVariantMap withKey = jsontext::decodeObject(payloads.first());
  // Base64 in the URL alphabet without padding turns the 32 key bytes into 43 characters.
  withKey.insert(QStringLiteral("rk"),
                 QString::fromLatin1(QByteArray(32, 'k').toBase64(QByteArray::Base64UrlEncoding |
                                                                  QByteArray::OmitTrailingEquals)));
  // The same 50 stands as 00000032 in the fields appended to every payload below.
  withKey.insert(QStringLiteral("rkc"), 50);
  payloads += json(withKey);
  for (const QByteArray& p : payloads) {
    // The 25 bytes of fields (1 + 8 + 4 times 4) go last because they are read from the end. The
    // JSON target gets the payload without them, as they are not JSON.
    corpus.seed("relay_msg_fuzz", p + fields);
    corpus.seed("json_text_fuzz", p);
    jsonTexts += p;
  }
  QSet<QByteArray> words = jsonWords(payloads);
  // Type names are values, which jsonWords does not collect, so they are added here. The cast
  // relies on the enum running from 0 without gaps.
  for (int i = 0; i < kMsgTypeCount; ++i) {
    words.insert('"' + msgTypeName(static_cast<MsgType>(i)).toUtf8() + '"');
  }
  corpus.dictionary("relay_msg_fuzz", words);
}

void portSeeds(Corpus& corpus) {
  QSet<QByteArray> words;
  for (const int type :
       {QMetaType::Bool, QMetaType::Int, QMetaType::UInt, QMetaType::LongLong, QMetaType::ULongLong,
        QMetaType::Double, QMetaType::QString, QMetaType::QByteArray, QMetaType::QStringList,
        QMetaType::QVariantList, QMetaType::QVariantMap}) {
    QByteArray id(4, '\0');
    qToBigEndian(static_cast<quint32>(type), id.data());
    // QDataStream starts a QVariant with its type id in four bytes and a null flag, zero for a
    // value that is not null. Bool, id 1, gives 00 00 00 01 00.
    words.insert(id + '\0');
  }
  QByteArray stream;
  // Runs once for each record type the three lists below hand it, and gathers frames, type names
  // and payload keys as it goes.
  const auto add = [&]<class R>() {
    const QByteArray frame = encodeIsoFrame(IsoEnvelope::of(isotest::sampleRecord<R>()));
    corpus.seed("iso_port_fuzz", frame);
    // The size is checked before the append, so the stream holds whole frames only and may pass
    // 4096 bytes by part of the last one.
    if (stream.size() < 4096) stream += frame;
    words.insert(streamText(QString::fromLatin1(R::kTypeName)));
    for (const QString& key : R().toMap().keys()) words.insert(streamText(key));
  };
  IsoCommandTypes::forEach(add);
  IsoReplyTypes::forEach(add);
  IsoPushTypes::forEach(add);
  // Several frames back to back in one seed, so the reader also starts from input where one frame
  // follows another. It has to come after the three passes that fill the stream.
  corpus.seed("iso_port_fuzz", stream);
  corpus.dictionary("iso_port_fuzz", words);
}

void existingTargetSeeds(Corpus& corpus) {
  const AttachmentWireData envelope = pngEnvelope();
  corpus.seed("attachment_wire_fuzz", envelope.toNotificationBytes());
  corpus.seed("attachment_wire_fuzz",
              AttachmentWireData(MsgDataAttachments(), {}).toNotificationBytes());
  corpus.seed("attachment_wire_fuzz", envelope.thumbnailsToBytes());

  // Pictures as a person attaches them, in the formats the readers know best.
  QImage picture(24, 16, QImage::Format_RGB32);
  // A new QImage has undefined pixels; filling it gives the encoders defined content.
  picture.fill(Qt::darkCyan);
  for (const char* format : {"JPEG", "PNG"}) {
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    corpus.seed("attachment_process_fuzz", encoded);
    // Wrapped in a QByteArray so that the text is compared and not two pointers.
    if (QByteArray(format) == "JPEG") corpus.seed("jpeg_segments_fuzz", encoded);
  }

  // A JPEG's skeleton: start, an EXIF segment with the orientation, a comment, the end.
  const QByteArray tiff = QByteArray::fromHex(
      "4d4d002a00000008"
      "0001"
      "011200030000000100060000"
      "00000000");
  // The two NUL bytes are added as a QByteArray because a literal converted to one would end at
  // the first NUL.
  const QByteArray exif = "Exif" + QByteArray(2, '\0') + tiff;
  QByteArray app1 = QByteArray::fromHex("ffe1") + QByteArray(2, '\0') + exif;
  // A JPEG segment's length includes its own two bytes but not the marker. Here the TIFF part is
  // 26 bytes and the EXIF data 32, so 34 replaces the two zero bytes after ffe1.
  qToBigEndian(static_cast<quint16>(exif.size() + 2), app1.data() + 2);
  corpus.seed("jpeg_segments_fuzz", QByteArray::fromHex("ffd8") + app1 +
                                        QByteArray::fromHex("fffe0003"
                                                            "78"
                                                            "ffd9"));

  // Box frames, whole (read as a file) and as key and value alone (sealed by the target).
  const stowbin::TypeRegistryImpl registry;
  const stowbin::Frame frames[] = {
      {stowbin::Key(std::int64_t{7}), stowbin::Value(std::int64_t{-1})},
      {stowbin::Key(std::string("k")), stowbin::Value(std::string("text"))},
      {stowbin::Key(std::int64_t{0}), stowbin::Value(stowbin::StringList{"a", "b"})},
      {stowbin::Key(std::string("d")), stowbin::Value(1.5)}};
  QByteArray file;
  for (const stowbin::Frame& frame : frames) {
    // A new writer for each frame, so its buffer holds that frame alone.
    stowbin::BinaryWriterImpl writer(registry);
    writer.writeFrame(frame);
    const auto bytes = writer.toBytes();
    const QByteArray whole(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<qsizetype>(bytes.size()));
    corpus.seed("frame_reader_fuzz", whole);
    // Drops the four length bytes in front and the four CRC bytes at the end, which the target
    // adds again when it seals the input.
    corpus.seed("frame_reader_fuzz", whole.mid(4, whole.size() - 8));
    file += whole;
  }
  corpus.seed("frame_reader_fuzz", file);
}

}  // namespace
}  // namespace tzm

int main(int argc, char** argv) {
  // Must exist before the first seeds are made, since QCoro::waitFor may have to run an event loop
  // for the share packages.
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  using namespace tzm;
  Corpus corpus(QString::fromLocal8Bit(argv[1]));
  QList<QByteArray> jsonTexts;
  shareSeeds(corpus, jsonTexts);
  inviteSeeds(corpus);
  relayMsgSeeds(corpus, jsonTexts);
  portSeeds(corpus);
  existingTargetSeeds(corpus);
  // Has to follow both groups that fill jsonTexts; earlier, the keys of the later texts would be
  // missing from the dictionary.
  corpus.dictionary("json_text_fuzz", jsonWords(jsonTexts));
  return 0;
}
