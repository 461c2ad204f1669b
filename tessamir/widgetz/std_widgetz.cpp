/*
 * Builds the shared pieces of screens and sheets, and opens the bottom banner and the yes/no
 * dialog. The banner goes straight into the overlay of its context and removes itself through a
 * callback, while the dialog is pushed as a modal route and awaited. The button helpers end in a
 * SheetButtonW: the action row goes through _sheetButton() for Cancel and sheetSecondaryButton()
 * for the main button, then hides both while busy.
 */
#include "tessamir/widgetz/std_widgetz.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/widgetz/bottom_banner_alert_w.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/no_yes_dialog_w.h"

namespace tzm {

void StdWidgetz::showBottomBannerAlertAnimate(const QString& text, const QColor& color,
                                              AlertSeverity severity, QWidget* context,
                                              std::chrono::milliseconds hold) {
  OverlayHost* host = overlayOf(context);
  // Checked before the banner is created, so a context without an overlay shows nothing and leaves
  // no ownerless widget behind.
  if (!host) return;
  const std::optional<MediaQueryData> media = MediaQuery::of(context);
  auto* banner =
      new BottomBannerAlertW(text, color, severity, media ? media->padding.bottom() : 0, nullptr,
                             hold);
  OverlayEntry* entry = host->insert(banner, &BottomBannerAlertW::placement);
  // The host may be destroyed before the banner reports that it has gone. The guarded pointer
  // covers that, and `entry` is used only while the host is still there to take it back.
  banner->onGone = [host = QPointer<OverlayHost>(host), entry] {
    if (host) host->remove(entry);
  };
}

// A 900 high window with a top inset of 30 gives 900 - 30 - 20 = 850. Without media data the
// result is 0, which callers must not take for a real height.
int StdWidgetz::sheetMaxHeight(const QWidget* context) {
  const std::optional<MediaQueryData> media = MediaQuery::of(context);
  if (!media) return 0;
  return media->size.height() - media->padding.top() - 20;
}

QCoro::Task<bool> StdWidgetz::showNoYesDialog(QWidget* context, QString message, QString noLabel,
                                              QString title, QString yesLabel) {
  auto* dialog = new NoYesDialogW(title, message, noLabel, yesLabel);
  const RouteResult result = pushModalFor(context, dialog, {.kind = RouteKind::dialog});
  const QVariant answer = co_await result;
  // A route closed without a value gives an invalid QVariant, which counts as no.
  co_return answer.isValid() && answer.toBool();
}

QWidget* StdWidgetz::sheetActionButtons(QWidget* context, bool busy, std::function<void()> cancel,
                                        std::function<void()> main, const QIcon& mainIcon,
                                        const QString& mainLabel) {
  auto* row = new QWidget(context);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  SheetButtonW* cancelButton =
      _sheetButton(row, KitIcons::close(), QStringLiteral("Cancel"), std::move(cancel));
  SheetButtonW* mainButton =
      sheetSecondaryButton(row, mainIcon, mainLabel, std::move(main),
                           {.backgroundColor = KitTheme::color(ColorRole::primary),
                            .foregroundColor = KitTheme::color(ColorRole::onPrimary)});
  // Equal stretch factors share out the row's width evenly, whatever the length of the labels.
  layout->addWidget(cancelButton, 1);
  layout->addWidget(mainButton, 1);
  if (busy) {
    for (QWidget* w :
         {row, static_cast<QWidget*>(cancelButton), static_cast<QWidget*>(mainButton)}) {
      // Mouse events pass through the row to whatever lies behind it, so a tap on the reserved
      // space is not caught here.
      w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Fully transparent: the buttons keep their place and draw nothing.
    cancelButton->setVisible(false);
    mainButton->setVisible(false);
    // A layout normally drops hidden widgets, which would collapse the row and make the sheet jump
    // when `busy` changes. sizePolicy() returns a copy, so the changed policy has to be set back
    // on each button.
    QSizePolicy keep = cancelButton->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    cancelButton->setSizePolicy(keep);
    keep = mainButton->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    mainButton->setSizePolicy(keep);
  }
  return row;
}

SheetButtonW* StdWidgetz::sheetSecondaryButton(QWidget* context, const QIcon& icon,
                                               const QString& label, std::function<void()> action,
                                               SheetButtonW::Options options) {
  return new SheetButtonW(icon, label, std::move(action), options, context);
}

SheetButtonW* StdWidgetz::_sheetButton(QWidget* context, const QIcon& icon, const QString& label,
                                       std::function<void()> action,
                                       std::optional<QColor> backgroundColor,
                                       std::optional<QColor> foregroundColor) {
  return sheetSecondaryButton(
      context, icon, label, std::move(action),
      {.backgroundColor = backgroundColor, .foregroundColor = foregroundColor});
}

SheetButtonW* StdWidgetz::flatButtonWidget(const QColor& color, std::function<void()> action,
                                           QWidget* contentRow) {
  return new SheetButtonW(color, std::move(action), contentRow);
}

// The row is created without a parent, so the caller must place it in a layout or parent to give
// it an owner. The equal stretches at both ends keep the content centred.
QWidget* StdWidgetz::iconText(const QIcon& icon, const QString& text) {
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addStretch(1);
  layout->addSpacing(30);
  auto* iconView = new QLabel(row);
  iconView->setPixmap(icon.pixmap(24, 24));
  layout->addWidget(iconView);
  layout->addSpacing(10);
  auto* label = new QLabel(row);
  // Set before the text, so that markup in it is never laid out as rich text, not even for a
  // moment.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  layout->addWidget(label);
  layout->addSpacing(30);
  layout->addStretch(1);
  return row;
}

InputBoxW* StdWidgetz::inputBox(QWidget* context, const QString& label, QLineEdit* controller,
                                std::optional<QString> errorText, const QColor& fillColor,
                                const TextStyle& textStyle, KeyboardType keyboardType,
                                bool obscure) {
  return new InputBoxW(label, controller, std::move(errorText), fillColor, textStyle, keyboardType,
                       obscure, context);
}

}  // namespace tzm
