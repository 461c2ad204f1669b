// What the reaction popup does, shared by every chat column of the UI context: the eighteen quick
// emojis, the recent emojis (newest first, at most 24, in memory only), the emoji catalogue loaded
// once from "assets/emoji/emoji_catalog.json", and the reaction and copy actions.
//
//   MessageReactionMenu::preloadEmojiCatalog();            // after the first frame
//   OneShot<EmojiCatalogResult> f = MessageReactionMenu::emojiCatalogFuture();
//   f.then([](const EmojiCatalogResult& r) { if (r.catalog) ... });
//
// A catalogue that failed to load stays failed for the rest of the run (no second attempt).
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>

#include "tessamir_core/asyncz/one_shot.h"

namespace tzm {

class ChannelStateUI;
class MsgDataUI;

struct EmojiCategory {
  QString name;
  QStringList emojis;
  bool operator==(const EmojiCategory&) const = default;
};
// Categories in the asset's order; names are unique.
using EmojiCatalog = QList<EmojiCategory>;

// The catalogue, or the reason it could not be had.
struct EmojiCatalogResult {
  std::optional<EmojiCatalog> catalog;
  QString error;
};

class MessageReactionMenu {
 public:
  static constexpr int kMaxRecent = 24;
  static constexpr int kQuickCount = 18;
  static const std::array<QString, kQuickCount>& quickEmojis();
  static inline const QString kCatalogAsset = QStringLiteral("emoji/emoji_catalog.json");

  MessageReactionMenu() = delete;

  static QStringList recentEmojis();
  // Starts the load unless one was started; completes when it has. Throws when it failed.
  static QCoro::Task<> preloadEmojiCatalog();
  // The one shared pending result, starting the load when nobody has.
  static OneShot<EmojiCatalogResult> emojiCatalogFuture();
  // Reads and parses the asset at `path`.
  static EmojiCatalogResult _loadEmojiCatalog(const QString& path);
  // The catalogue in `json`: {"categories": [{"name": text, "emojis": [text, ...]}, ...]}. A
  // repeated name keeps the first one's place and takes the later one's emojis.
  static EmojiCatalogResult parseEmojiCatalog(const QByteArray& json);

  static void _onReactionTapped(const std::shared_ptr<MsgDataUI>& message,
                                const std::shared_ptr<ChannelStateUI>& channel,
                                const QString& emoji);
  static void _recordRecentEmoji(const QString& emoji);
  static void _onCopyTapped(const std::shared_ptr<MsgDataUI>& message);

  // Tests: forget the recent list and the catalogue, and read the catalogue from `assetsFolder`
  // (empty: the program's own assets).
  static void resetForTesting(const QString& assetsFolder = {});
};

}  // namespace tzm
