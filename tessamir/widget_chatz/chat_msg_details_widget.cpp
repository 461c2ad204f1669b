/*
 * Builds one row of three small plain-text labels from a message: the relative time, the full time
 * and the local order number. The constructor does all the work once, so a label keeps its text
 * even as time passes. Both time texts are computed by ChatToolsWidget from the same timestamp.
 */
#include "tessamir/widget_chatz/chat_msg_details_widget.h"

#include <QHBoxLayout>
#include <QLabel>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/widget_chatz/chat_tools_widget.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

ChatMsgDetailsWidget::ChatMsgDetailsWidget(std::shared_ptr<MsgDataUI> message, QWidget* parent)
    : QWidget(parent) {
  const TzmTheme& theme = KitTheme::current();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(20, 0, 20, 0);
  row->setSpacing(10);
  // Right for an own message, left for another's; centred for kinds without a header.
  const bool right = message->showHeader() && message->me;
  const bool left = message->showHeader() && !message->me;
  // A side gets a stretch unless the row leans to it, so a message without a header has both and
  // ends up centred.
  if (!left) row->addStretch(1);
  const QDateTime time = message->msgData.timestamp();
  const std::pair<QString, int> parts[] = {
      {ChatToolsWidget::getSmartTimestamp(time), 800},
      {ChatToolsWidget::getFullTimestamp(time), 200},
      {_displaySequence(*message), 500},
  };
  // The three labels share size and colour and differ in weight alone.
  for (const auto& [text, weight] : parts) {
    TextStyle style = theme.textTheme.bodyMedium;
    style.fontSize = 12;
    style.fontWeight = weight;
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme.font(style));
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                             .arg(cssRgba(theme.color(ColorRole::onSurfaceVariant))));
    row->addWidget(label);
    _texts.append(label);
  }
  if (!right) row->addStretch(1);
}

QString ChatMsgDetailsWidget::_displaySequence(const MsgDataUI& message) {
  const std::optional<qint64>& n = message.msgData.ingestOrderLocal;
  return n && *n >= 1 ? QStringLiteral("#") + QString::number(*n) : QStringLiteral("#-");
}

}  // namespace tzm
