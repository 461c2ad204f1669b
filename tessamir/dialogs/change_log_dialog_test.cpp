// The changelog: when it is due, what "Got it!" and a tap beside it store, and its content.
#include "tessamir/dialogs/change_log_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/widgetz/emoji_text.h"
#include "testing/ui/channel_views_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

class ChangeLogDialogTest : public testui::ChannelViewsTest {
 protected:
  bool due() { return QCoro::waitFor(ChangeLogDialog::shouldShowChangeLog()); }
  static std::optional<QString> stored() {
    return AppInitPrefs::instance().getLastShownChangeLogVersion();
  }
  ChangeLogDialog* shown() const {
    for (auto* d : win->window->findChildren<ChangeLogDialog*>()) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }
  // Opens the dialog; the flag turns true when show() completes (it may outlive the test).
  std::shared_ptr<bool> open() {
    auto closed = std::make_shared<bool>(false);
    [](QWidget* context, std::shared_ptr<bool> flag) -> QCoro::Task<> {
      co_await ChangeLogDialog::show(context);
      *flag = true;
    }(page, closed);
    advance(400ms);
    return closed;
  }
};

TEST_F(ChangeLogDialogTest, DueUntilGotItRecordsTheCurrentVersion) {
  const struct {
    std::optional<QString> before;
  } cases[] = {{std::nullopt}, {QStringLiteral("2025.10.18")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before.value_or(QStringLiteral("(none)")).toStdString());
    const QString file =
        temp.filePath(QStringLiteral("prefs-") + c.before.value_or(QStringLiteral("none")) +
                      QStringLiteral(".ini"));
    if (c.before) {
      QSettings(file, QSettings::IniFormat)
          .setValue(QStringLiteral("lastChangelogVersion"), *c.before);
    }
    AppInitPrefs::instance().init(file);
    EXPECT_TRUE(due());

    // A tap beside it closes it and stores nothing: it comes again.
    std::shared_ptr<bool> closed = open();
    ASSERT_NE(shown(), nullptr);
    win->navigator->pop();
    advance(400ms);
    EXPECT_TRUE(*closed);
    EXPECT_EQ(stored(), c.before);
    EXPECT_TRUE(due());

    closed = open();
    ASSERT_NE(shown(), nullptr);
    testui::KitWindow::tap(shown()->gotItButton());
    advance(400ms);
    EXPECT_TRUE(*closed);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(stored(), QStringLiteral("2025.11.30"));
    EXPECT_FALSE(due());
    EXPECT_TRUE(Zlog::logList().join('\n').contains(
        QStringLiteral("[AIP] setLastShownChangeLogVersion: 2025.11.30")));
  }
}

TEST_F(ChangeLogDialogTest, ListsTheVersionsNewestFirstWithColourEmoji) {
  open();
  ChangeLogDialog* dialog = shown();
  ASSERT_NE(dialog, nullptr);
  QStringList versions;
  for (auto* label : dialog->findChildren<QLabel*>()) {
    if (label->text().startsWith(QStringLiteral("Version "))) versions << label->text();
  }
  EXPECT_EQ(versions, (QStringList{"Version 2025.11.30", "Version 2025.10.18", "Version 2025.10.07",
                                   "Version 2025.10.01"}));
  const QList<QLabel*> items = dialog->findChildren<QLabel*>(QStringLiteral("change-log-item"));
  ASSERT_EQ(items.size(), 9 + 9 + 8 + 4);
  EXPECT_EQ(items.front()->property("itemText").toString(),
            QStringLiteral("✨ Create channel wizard improvements"));
  EXPECT_EQ(items.back()->property("itemText").toString(),
            QStringLiteral("🔒 Enhanced security features"));
  for (QLabel* item : items) {
    // Each leading emoji goes to the colour face first; the words stay plain text.
    EXPECT_TRUE(item->text().contains(EmojiText::emojiSpanOpen(item->font())))
        << item->property("itemText").toString().toStdString();
    EXPECT_TRUE(item->text().contains(QStringLiteral("• ")));
  }
  // At most 400 of content, the list about 60 % of the window's height.
  EXPECT_LE(dialog->width(), 400 + 48);
  EXPECT_GE(dialog->height(), static_cast<int>(win->window->height() * 0.6));
  EXPECT_LE(dialog->height(), win->window->height());
}

}  // namespace
}  // namespace tzm
