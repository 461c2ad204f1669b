/*
 * Keeps the recent list, the pending catalogue and the assets folder in one static object that the
 * class's static methods share. The catalogue goes from `emojiCatalogFuture` to
 * `_loadEmojiCatalog`, which reads the file, and on to `parseEmojiCatalog`, which checks it; the
 * result lands in a one-shot that later callers get as well. Failures travel as an error text in
 * the result until `preloadEmojiCatalog` turns one into an exception. The state has no lock, so
 * its callers need to stay on one thread.
 */
#include "tessamir/widget_chatz/message_reaction_menu.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/ui/haptic_feedback.h"
#include "platform/ui/package_info.h"
#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir_core/utilz/zlog.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

namespace {

struct MenuState {
  QStringList recent;
  // Empty means no load has started; a load that failed still fills it, which is why it is not
  // tried again.
  std::optional<OneShot<EmojiCatalogResult>> catalog;
  QString assetsFolder;  // empty: the program's own
};

MenuState& menuState() {
  // Built at the first call, so code that runs during static initialisation can already use it.
  static MenuState state;
  return state;
}

EmojiCatalogResult failed(const QString& error) { return {std::nullopt, error}; }

// Start-up loads the catalogue in the background, ahead of the first picker. The state that runs
// start-up lies below this menu, so the menu installs the step when the library loads.
[[maybe_unused]] const bool kCatalogPreloadInstalled = [] {
  AppState::setEmojiCatalogPreload(&MessageReactionMenu::preloadEmojiCatalog);
  // The value has no use of its own: initialising the variable is what runs the lambda.
  return true;
}();

}  // namespace

const std::array<QString, MessageReactionMenu::kQuickCount>& MessageReactionMenu::quickEmojis() {
  static const std::array<QString, kQuickCount> quick = {
      QStringLiteral("\U0001F44D"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("\u2B50"),
      QStringLiteral("\U0001F389"), QStringLiteral("\U0001F525"),   QStringLiteral("\U0001F4AF"),
      QStringLiteral("\U0001F680"), QStringLiteral("\U0001F64F"),   QStringLiteral("\U0001F44F"),
      QStringLiteral("\U0001F602"), QStringLiteral("\U0001F62E"),   QStringLiteral("\U0001F622"),
      QStringLiteral("\U0001F634"), QStringLiteral("\U0001F60E"),   QStringLiteral("\U0001F621"),
      QStringLiteral("\U0001F914"), QStringLiteral("\U0001F60D"),   QStringLiteral("\U0001F48B"),
  };
  return quick;
}

QStringList MessageReactionMenu::recentEmojis() { return menuState().recent; }

void MessageReactionMenu::_recordRecentEmoji(const QString& emoji) {
  QStringList& recent = menuState().recent;
  // Removing before prepending moves a known emoji instead of listing it twice: with A, B, C,
  // recording C gives C, A, B. A 25th distinct emoji pushes out the last one, which is the oldest.
  recent.removeAll(emoji);
  recent.prepend(emoji);
  if (recent.size() > kMaxRecent) recent.resize(kMaxRecent);
}

EmojiCatalogResult MessageReactionMenu::parseEmojiCatalog(const QByteArray& json) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError) {
    return failed(QStringLiteral("not JSON: ") + error.errorString());
  }
  if (!doc.isObject()) return failed(QStringLiteral("not an object"));
  // A missing key reads as an undefined value, which is not an array, so it ends in the same
  // error.
  const QJsonValue categories = doc.object().value(QStringLiteral("categories"));
  if (!categories.isArray()) return failed(QStringLiteral("\"categories\" is not a list"));
  EmojiCatalog catalog;
  for (const QJsonValue& element : categories.toArray()) {
    const QJsonValue name = element.toObject().value(QStringLiteral("name"));
    const QJsonValue emojis = element.toObject().value(QStringLiteral("emojis"));
    if (!element.isObject() || !name.isString() || !emojis.isArray()) {
      return failed(QStringLiteral("a category without a text \"name\" and a list \"emojis\""));
    }
    QStringList texts;
    for (const QJsonValue& emoji : emojis.toArray()) {
      // One bad entry refuses the whole catalogue; the categories read so far are dropped.
      if (!emoji.isString()) return failed(QStringLiteral("an emoji that is not a text"));
      texts.append(emoji.toString());
    }
    const QString title = name.toString();
    auto same = std::find_if(catalog.begin(), catalog.end(),
                             [&](const EmojiCategory& c) { return c.name == title; });
    if (same != catalog.end()) {
      // Replaces, does not merge: A [1], B [2], A [3] comes out as A [3], B [2].
      same->emojis = texts;
    } else {
      catalog.append({title, texts});
    }
  }
  // An empty list of categories still counts as success, with a catalogue that holds nothing.
  return {catalog, {}};
}

EmojiCatalogResult MessageReactionMenu::_loadEmojiCatalog(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return failed(QStringLiteral("cannot read ") + path + QStringLiteral(": ") +
                  file.errorString());
  }
  return parseEmojiCatalog(file.readAll());
}

OneShot<EmojiCatalogResult> MessageReactionMenu::emojiCatalogFuture() {
  MenuState& s = menuState();
  if (!s.catalog) {
    s.catalog.emplace();
    const QString folder =
        s.assetsFolder.isEmpty() ? PackageInfo::fromPlatform().assetsFolder : s.assetsFolder;
    // A small file read once: done on the spot, the result cached for every popup.
    s.catalog->set(_loadEmojiCatalog(folder + QLatin1Char('/') + kCatalogAsset));
  }
  return *s.catalog;
}

QCoro::Task<> MessageReactionMenu::preloadEmojiCatalog() {
  const EmojiCatalogResult result = co_await emojiCatalogFuture();
  // The exception surfaces where the task is awaited.
  if (!result.catalog) throw std::runtime_error(result.error.toStdString());
}

void MessageReactionMenu::_onReactionTapped(const std::shared_ptr<MsgDataUI>& message,
                                            const std::shared_ptr<ChannelStateUI>& channel,
                                            const QString& emoji) {
  // The message is named by its key: its text stays out of the log.
  Zlog::log()->info(QStringLiteral("[MRM] Reaction tapped: ") + emoji +
                    QStringLiteral(" for message: ") + QString::number(message->timestampMs()));
  // Recorded before sending, so an emoji counts as recent even if the send fails later.
  _recordRecentEmoji(emoji);
  // Not awaited: the popup closes at once; the action reports its own failures.
  AppActionsUI::sendReactionMessage(message, channel, emoji);
}

void MessageReactionMenu::_onCopyTapped(const std::shared_ptr<MsgDataUI>& message) {
  QClipboard* clipboard = QApplication::clipboard();
  if (!clipboard) {
    Zlog::log()->error(QStringLiteral("[MRM] Copy failed: no clipboard"));
    return;
  }
  clipboard->setText(message->msgData.content);
  HapticFeedback::selectionClick();
  Zlog::log()->trace(QStringLiteral("[MRM] Copied message to clipboard"));
}

void MessageReactionMenu::resetForTesting(const QString& assetsFolder) {
  // Swapping the whole state also empties the catalogue's slot, so the next `emojiCatalogFuture`
  // reads the file again, from the new folder.
  menuState() = MenuState{{}, std::nullopt, assetsFolder};
}

}  // namespace tzm
