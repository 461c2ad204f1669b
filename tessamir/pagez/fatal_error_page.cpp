/*
 * Builds the page shown when start-up fails: a heading, the error text in a read-only box, and
 * buttons to copy the text or quit. The constructor fixes the text and makes the widgets inside
 * one content widget, which resize events place and centre, while painting fills the background
 * behind it. Copy takes the stored text to the clipboard and raises a banner. Close App may act
 * once: it waits for the worker bridge to close, if there is one, and then quits.
 */
#include "tessamir/pagez/fatal_error_page.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "tessamir/bloc/app_state.h"
#include "tessamir/proc/worker_bridge.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

constexpr int kMargin = 24;

}  // namespace

QString FatalErrorPage::unknownErrorText() {
  return QStringLiteral("An unknown startup error occurred.");
}

// The fallback stands in only for an absent text; an empty string that was passed is kept and
// shown as empty.
FatalErrorPage::FatalErrorPage(std::optional<QString> errorText, QWidget* parent)
    : QWidget(parent), _errorText(errorText ? *errorText : unknownErrorText()) {
  setObjectName(QStringLiteral("fatal-error-page"));
  const TzmTheme& theme = KitTheme::current();
  const ColorScheme& scheme = theme.colorScheme;
  // Chosen to be read on errorContainer, which paintEvent fills in behind the labels and the Copy
  // button.
  const QColor onContainer = scheme.color(ColorRole::onErrorContainer);

  // The page itself has no layout, so this widget gets its position and size only from
  // _placeContent().
  _content = new QWidget(this);
  auto* layout = new QVBoxLayout(_content);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->setSpacing(16);

  auto* head = new QHBoxLayout();
  head->setSpacing(12);
  head->addWidget(KitLabels::glyph(MaterialGlyph::errorOutline, 32, onContainer, _content));
  head->addWidget(KitLabels::text(QStringLiteral("Startup Failed"), _content,
                                  KitLabels::bold(theme.textTheme.headlineMedium), onContainer),
                  1);
  layout->addLayout(head);
  QLabel* why = KitLabels::text(
      QStringLiteral("The app could not start due to a critical error. Copy the details below "
                     "and contact support."),
      _content, theme.textTheme.bodyLarge, onContainer);
  why->setWordWrap(true);
  layout->addWidget(why);

  _text = new QPlainTextEdit(_content);
  _text->setObjectName(QStringLiteral("fatal-error-text"));
  _text->setReadOnly(true);
  _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(13);
  _text->setFont(mono);
  // Plain text: error texts carry paths and peer-made text, never markup.
  _text->setPlainText(_errorText);
  // Line spacing is a block format, so it is merged over the whole document after the text is set;
  // blocks must exist to receive it. Merging changes only the line height and leaves the
  // characters alone.
  QTextCursor cursor(_text->document());
  cursor.select(QTextCursor::Document);
  QTextBlockFormat spaced;
  spaced.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
  cursor.mergeBlockFormat(spaced);
  _text->setStyleSheet(QStringLiteral("QPlainTextEdit#fatal-error-text { color: %1; background: "
                                      "%2; border: 1px solid %3; border-radius: 8px; "
                                      "padding: 8px; }")
                           .arg(cssRgba(scheme.color(ColorRole::onSurface)),
                                cssRgba(scheme.color(ColorRole::surface)),
                                cssRgba(scheme.color(ColorRole::outline))));
  // The only stretch in this column: the box takes the spare height, and a long error scrolls
  // inside it instead of pushing the buttons out.
  layout->addWidget(_text, 1);

  auto* actions = new QHBoxLayout();
  actions->setSpacing(12);
  actions->addStretch(1);
  _copy = new QPushButton(KitIcons::glyph(MaterialGlyph::contentCopy), QStringLiteral("Copy"),
                          _content);
  _copy->setObjectName(QStringLiteral("fatal-error-copy"));
  _copy->setFlat(true);
  _copy->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: "
                                      "none; padding: 10px 12px; }")
                           .arg(cssRgba(onContainer)));
  // Copies the stored text, not the box's selection, so a partial selection still yields the whole
  // error.
  connect(_copy, &QPushButton::clicked, this, [this] { _copyError(this, _errorText); });
  actions->addWidget(_copy);
  _close = new QPushButton(KitIcons::close(), QStringLiteral("Close App"), _content);
  _close->setObjectName(QStringLiteral("fatal-error-close"));
  _close->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                     "border-radius: 18px; padding: 9px 24px; }")
          .arg(cssRgba(scheme.color(ColorRole::onError)), cssRgba(scheme.color(ColorRole::error))));
  connect(_close, &QPushButton::clicked, this, [this] {
    // A second press while the worker closes changes nothing.
    if (_closing) return;
    // Never set back: _closeApp() goes on to quit even when closing the worker throws a
    // std::exception, so the button is not needed again.
    _closing = true;
    _close->setEnabled(false);
    // The returned task is not awaited. A QCoro task starts running at the call and carries on
    // after its handle is dropped.
    _closeApp();
  });
  actions->addWidget(_close);
  layout->addLayout(actions);
}

QString FatalErrorPage::errorText() const {
  return _errorText;
}

void FatalErrorPage::_copyError(QWidget* context, const QString& text) {
  QApplication::clipboard()->setText(text);
  if (!context) return;
  StdWidgetz::showBottomBannerAlertAnimate(QStringLiteral("Error details copied to clipboard"),
                                           KitTheme::color(ColorRole::inverseSurface),
                                           AlertSeverity::success, context,
                                           kCopiedBanner);
}

// Static and free of page members, so it can resume after the page is destroyed during the wait.
QCoro::Task<> FatalErrorPage::_closeApp() {
  AppState& state = AppState::instance();
  // Ending the process at once could leave the worker on the data directory.
  if (std::shared_ptr<WorkerBridge> bridge = state.proc) {
    try {
      co_await bridge->close();
    } catch (const std::exception& e) {
      // Logged and not rethrown, so that a failed close still reaches quit() below.
      Zlog::log()->error(QStringLiteral("[FatalErrorPage] worker close failed: ") +
                         QString::fromUtf8(e.what()));
    }
  }
  AppState::instance().quit(0);
}

// Takes the media padding off the page, caps the width at kMaxWidth and centres what is left. With
// no padding, a page 1200 wide gives a width of 520 at x = (1200 - 520) / 2 = 340; one 400 wide
// gives 400 at x = 0.
void FatalErrorPage::_placeContent() {
  QRect area = rect();
  if (const std::optional<MediaQueryData> media = MediaQuery::of(this)) {
    area = area.marginsRemoved(media->padding);
  }
  const int width = std::min(area.width(), kMaxWidth);
  _content->setGeometry(area.x() + (area.width() - width) / 2, area.y(), width, area.height());
}

void FatalErrorPage::resizeEvent(QResizeEvent*) {
  _placeContent();
}

void FatalErrorPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Fills the full rect, not just the content's, so the side margins and the padded edges have the
  // error colour too.
  painter.fillRect(rect(), KitTheme::color(ColorRole::errorContainer));
}

}  // namespace tzm
