/*
 * Steps a person through a row of slides inside a fixed frame: title, page area, progress bar and
 * buttons. The constructor builds the frame once, and after that a move changes the index or the
 * technology flag and calls _showPage(), which throws the old page away, builds the new one and
 * sets the buttons to match. Those two fields are the whole navigation state; page count,
 * last-page test and progress are worked out from them. Skipping, "Begin Chatting" and "Get
 * Started" meet in _finish(), which either calls the host's callback or closes the modal whose
 * result show() is awaiting.
 */
#include "tessamir/dialogs/intro_wizard_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/page_cover.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/sheet_scroll_body.h"

namespace tzm {

namespace {

// The circle leaves room around the icon: (112 - 56) / 2 = 28 pixels on each side.
constexpr int kIconCircle = 112;
constexpr int kIconSize = 56;
constexpr int kPadding = 24;
constexpr int kMaxContentWidth = 600;
constexpr int kTallButtonHeight = 56;
// Below half the height: a larger QSS radius is ignored.
constexpr int kTallButtonRadius = 16;

// The disabled colour is the surface's text colour at 38 % opacity. "Previous" shows it on the
// first slide, where _showPage() disables the button.
QString textButtonCss(const ColorScheme& scheme) {
  QColor disabled = scheme.color(ColorRole::onSurface);
  disabled.setAlphaF(0.38);
  return QStringLiteral(
             "QPushButton { color: %1; background: transparent; border: none; "
             "padding: 10px 12px; } QPushButton:disabled { color: %2; }")
      .arg(cssRgba(scheme.color(ColorRole::primary)), cssRgba(disabled));
}

QString filledButtonCss(const QColor& text, const QColor& fill, int radius,
                        const QString& border = QStringLiteral("none")) {
  // The three strings go in with one arg() call, so a percent sign inside one of them can't be
  // taken for a later placeholder. The radius then fills %4, the lowest marker still left.
  return QStringLiteral(
             "QPushButton { color: %1; background: %2; border: %3; "
             "border-radius: %4px; padding: 10px 24px; }")
      .arg(cssRgba(text), cssRgba(fill), border)
      .arg(radius);
}

// A tall button of the decision page: its fill, outlined where the fill alone does not stand out
// from the dialog's surface (most themes' secondary container; light themes' pale primary), its
// text in the role that reads on the fill.
QString decisionButtonCss(const TzmTheme& theme, ColorRole fill, ColorRole text) {
  const QColor container = theme.color(fill);
  const QColor surface = theme.color(ColorRole::surface);
  // The contrast is measured against the dialog's surface, since that is what surrounds the
  // button. At kControlContrast or above the fill is enough by itself; below it a 1px outline is
  // added, in an ink chosen to show on that same surface.
  const QString border =
      contrastRatio(container, surface) >= kControlContrast
          ? QStringLiteral("none")
          : QStringLiteral("1px solid ") +
                cssRgba(controlInkOn(theme, theme.color(ColorRole::outline), surface));
  // The text ink is picked against the button's own fill, not against the surface used for the
  // outline above.
  return filledButtonCss(textInkOn(theme, theme.color(text), container), container,
                         kTallButtonRadius, border);
}

QPushButton* textButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setStyleSheet(textButtonCss(KitTheme::current().colorScheme));
  return button;
}

QPushButton* filledButton(const QString& text, QWidget* parent) {
  const ColorScheme& scheme = KitTheme::current().colorScheme;
  auto* button = new QPushButton(text, parent);
  button->setStyleSheet(
      filledButtonCss(scheme.color(ColorRole::onPrimary), scheme.color(ColorRole::primary), 20));
  return button;
}

// The slide's icon, large, in a filled circle of the primary container.
class IconCircle final : public QWidget {
 public:
  // The fixed size keeps the layout from stretching the circle into an ellipse, as paintEvent()
  // fills the whole rect. The glyph is also stored as a dynamic property, which makes it readable
  // from outside without access to the private field.
  IconCircle(MaterialGlyph glyph, QWidget* parent) : QWidget(parent), _glyph(glyph) {
    setFixedSize(kIconCircle, kIconCircle);
    setProperty("glyph", static_cast<int>(glyph));
  }

 protected:
  // Draws the circle first and the tinted icon over it. Both colours are looked up on each paint,
  // so a repaint picks up the current theme.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitTheme::color(ColorRole::primaryContainer));
    painter.drawEllipse(rect());
    const QPixmap icon =
        KitIcons::tinted(_glyph, kIconSize, KitTheme::color(ColorRole::onPrimaryContainer));
    const QRect at((width() - kIconSize) / 2, (height() - kIconSize) / 2, kIconSize, kIconSize);
    painter.drawPixmap(at, icon);
  }

 private:
  MaterialGlyph _glyph;
};

// Word wrap matters here: without it a long subtitle would force its full single-line width on the
// column as a minimum.
QLabel* centredText(const QString& text, QWidget* parent, const TextStyle& style,
                    const QColor& color) {
  QLabel* label = KitLabels::text(text, parent, style, color);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// The list is built on the first call and lives until the program ends, so references into it stay
// valid. Position carries meaning: the decision slide must sit at kDecisionIndex (4), the slides
// after it are the ones _showTech unlocks, and the total of ten must match kProgressSteps. The
// decision slide's key points are empty because _buildDecisionPage() doesn't read them.
const QList<IntroWizardDialog::_Slide>& IntroWizardDialog::slides() {
  static const QList<_Slide> all = {
      {QStringLiteral("Concepts of Tessamir"),
       MaterialGlyph::lightbulbOutline,
       QStringLiteral("Let's learn how to use the app."),
       {QStringLiteral("Privacy and ownership at the core"),
        QStringLiteral("Decentralized messaging infrastructure"),
        QStringLiteral("Chat spaces and relay networks")}},
      {QStringLiteral("No Accounts"),
       MaterialGlyph::personOff,
       QStringLiteral("There is no account to use this service."),
       {QStringLiteral("No email required"), QStringLiteral("No phone number required"),
        QStringLiteral("No username required"), QStringLiteral("No social media required"),
        QStringLiteral("No contacts list")}},
      {QStringLiteral("Contact List"),
       MaterialGlyph::contacts,
       QStringLiteral("Privacy-first identity management."),
       {QStringLiteral("There is no contact list"),
        QStringLiteral("When you join a new chat space, you set an alias"),
        QStringLiteral("You can re-use an alias across any chat space"),
        QStringLiteral(
            "No universal identity or local account — each chat space has a unique alias")}},
      {QStringLiteral("Tessamir is FREE"),
       MaterialGlyph::volunteerActivism,
       QStringLiteral("No corporate servers means you have options."),
       {QStringLiteral("Using an invite code, you can join any chat space"),
        QStringLiteral("The relay service is provided by the creator of the chat space"),
        QStringLiteral("You can host your own private relay"),
        QStringLiteral("Your relay can handle thousands of chat spaces"),
        QStringLiteral("Share your relays with anyone")}},
      {QStringLiteral("Learn More or Get Started"),
       MaterialGlyph::explore,
       QStringLiteral("Ready to start chatting? Or learn more about the technology?"),
       {}},
      {QStringLiteral("Where are your messages?"),
       MaterialGlyph::cloud,
       QStringLiteral(
           "Traditional messaging platforms store your data in ways you cannot control."),
       {QStringLiteral("Corporate servers can put your messages anywhere in \"the cloud\""),
        QStringLiteral("Decentralized networks will put your messages on any number of nodes"),
        QStringLiteral("Blockchains will put your your data in public indefinitely")}},
      {QStringLiteral("Tessamir is special"),
       MaterialGlyph::starBorder,
       QStringLiteral("We take a radically different approach to messaging infrastructure."),
       {QStringLiteral("No corporate servers"), QStringLiteral("No blockchains"),
        QStringLiteral("No decentralized corporate/crowd-sourced networks"),
        QStringLiteral("Own your messages"),
        QStringLiteral("Own the entire messaging infrastructure"),
        QStringLiteral("Your messages are stored on your relay")}},
      {QStringLiteral("Ephemeral Relays"),
       MaterialGlyph::bolt,
       QStringLiteral("Relays are designed to be lightweight yet incredibly powerful."),
       {QStringLiteral("Each relay is light-weight micro-service"),
        QStringLiteral("Each relay is designed to be destroyed and recreated"),
        QStringLiteral("Each relay can handle thousands of chat spaces")}},
      {QStringLiteral("Hyper Local"),
       MaterialGlyph::home,
       QStringLiteral("Keep your conversations truly private and local."),
       {QStringLiteral("Your messages will never leave the building"),
        QStringLiteral("Create chat spaces that are only visible in your building")}},
      {QStringLiteral("Chat Styles"),
       MaterialGlyph::palette,
       QStringLiteral("A default set of chat styles get you started with new chat groups."),
       {QStringLiteral("Just Chat'n — general chat with friends or randos"),
        QStringLiteral("Family — more personal chats, share your real name"),
        QStringLiteral("Bro's — for the typical bro group chat"),
        QStringLiteral("Ultra Secure — the most private and intimate chat on earth")}},
  };
  return all;
}

IntroWizardDialog::IntroWizardDialog(bool embedded, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), embedded(embedded), _onClose(std::move(onClose)) {
  // The order matters: _showPage() writes to the progress bar, the buttons and the body layout,
  // which are null until _buildContent() has made them. There is no earlier page yet, hence no
  // fade.
  setObjectName(QStringLiteral("intro-wizard"));
  _buildContent();
  _showPage(false);
}

// Gives 5 at first and 10 once _showTech is set. Nothing clears the flag, so the count stays at 10
// for the rest of the wizard's life.
int IntroWizardDialog::_pageCount() const {
  // Built from the flag on every use: going back never adds the technology slides twice.
  return _showTech ? static_cast<int>(slides().size()) : kDecisionIndex + 1;
}

QCoro::Task<bool> IntroWizardDialog::show(QWidget* context) {
  // Created without a parent and without a close callback: in this mode the wizard leaves through
  // closeModalOf(), which ends the wait below.
  auto* dialog = new IntroWizardDialog(false);
  const RouteResult result =
      pushModalFor(context, dialog,
                   {.kind = RouteKind::dialog,
                    .barrierDismissible = false,
                    // The whole window, safe area included.
                    .placement = [](const QRect& area, QWidget*) { return area; }});
  const QVariant finished = co_await result;
  // When the modal goes away without a result, as on a plain pop, the variant holds no bool and
  // the answer is false. The type test also keeps toBool() from turning some other value, such as
  // a non-empty string, into true.
  co_return finished.typeId() == QMetaType::Bool&& finished.toBool();
}

// Builds the parts that stay while pages change. On a window wider than 600 the column stops
// growing and sits in the middle: at 1000 wide, 200 remain on each side. With the padding taken
// off, pages get at most 600 - 48 = 552.
void IntroWizardDialog::_buildContent() {
  const TzmTheme& theme = KitTheme::current();
  const ColorScheme& scheme = theme.colorScheme;
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget(this);
  column->setMaximumWidth(kMaxContentWidth);
  outer->addWidget(column);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->setSpacing(16);

  auto* titleBar = new QHBoxLayout();
  QLabel* title = centredText(QStringLiteral("Welcome to Tessamir"), column,
                              KitLabels::sized(theme.textTheme.headlineMedium, 36),
                              scheme.color(ColorRole::onSurface));
  title->setObjectName(QStringLiteral("intro-welcome"));
  titleBar->addWidget(title, 1);
  // As a dialog the wizard has no close button and _close stays null, so code using closeButton()
  // must allow for that.
  if (embedded) {
    _close = new QPushButton(KitIcons::close(), QString(), column);
    _close->setObjectName(QStringLiteral("intro-close"));
    _close->setToolTip(QStringLiteral("Close"));
    _close->setFlat(true);
    _close->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; padding: 8px; }"));
    connect(_close, &QPushButton::clicked, this, [this] {
      // The callback is optional, and calling an empty std::function would throw.
      if (_onClose) _onClose();
    });
    titleBar->addWidget(_close, 0, Qt::AlignTop);
  }
  layout->addLayout(titleBar);

  // The page area outlives the pages put into it. Its stretch of 1 gives it the height left over,
  // which holds the progress row and buttons at the bottom however short a page is.
  _body = new QWidget(column);
  _body->setObjectName(QStringLiteral("intro-body"));
  _bodyLayout = new QVBoxLayout(_body);
  _bodyLayout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_body, 1);

  layout->addWidget(_buildProgressIndicator());

  auto* buttons = new QHBoxLayout();
  _previous = textButton(QStringLiteral("Previous"), column);
  _previous->setObjectName(QStringLiteral("intro-previous"));
  connect(_previous, &QPushButton::clicked, this, [this] { _goToPrevious(); });
  buttons->addWidget(_previous);
  buttons->addStretch(1);
  _next = filledButton(QStringLiteral("Next"), column);
  _next->setObjectName(QStringLiteral("intro-next"));
  connect(_next, &QPushButton::clicked, this, [this] { _goToNext(); });
  buttons->addWidget(_next);
  // "Next" and "Get Started" share the right end of the row. Both exist from the start, and
  // _showPage() shows one of them, or neither on the decision page.
  _getStarted = filledButton(QStringLiteral("Get Started"), column);
  _getStarted->setObjectName(QStringLiteral("intro-get-started"));
  connect(_getStarted, &QPushButton::clicked, this, [this] { _handleFinish(); });
  buttons->addWidget(_getStarted);
  layout->addLayout(buttons);
}

// The row is made without a parent; adding it to the column's layout in _buildContent() gives it
// one.
QWidget* IntroWizardDialog::_buildProgressIndicator() {
  const ColorScheme& scheme = KitTheme::current().colorScheme;
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  _progress = new QProgressBar(row);
  _progress->setObjectName(QStringLiteral("intro-progress"));
  // The range is the full ten steps even while five pages are reachable, so the decision page
  // reads 5 of 10 and the bar doesn't jump back when the technology slides join.
  _progress->setRange(0, kProgressSteps);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(4);
  _progress->setStyleSheet(
      QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; } "
                     "QProgressBar::chunk { background: %2; border-radius: 2px; }")
          .arg(cssRgba(scheme.color(ColorRole::surfaceContainerHighest)),
               cssRgba(scheme.color(ColorRole::primary))));
  layout->addWidget(_progress, 1);
  // _showPage() leaves this button alone, so skipping is possible on every page, the last one
  // included.
  _skip = textButton(QStringLiteral("Skip"), row);
  _skip->setObjectName(QStringLiteral("intro-skip"));
  connect(_skip, &QPushButton::clicked, this, [this] { _handleSkip(); });
  layout->addWidget(_skip);
  return row;
}

// Returns a page without a parent, which _showPage() hands on to the scroll wrapper. It stores
// nothing in the wizard, unlike _buildDecisionPage().
QWidget* IntroWizardDialog::_buildSlidePage(const _Slide& slide) {
  const TzmTheme& theme = KitTheme::current();
  const ColorScheme& scheme = theme.colorScheme;
  auto* page = new QWidget();
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->setSpacing(12);
  layout->addWidget(new IconCircle(slide.icon, page), 0, Qt::AlignHCenter);
  QLabel* title = centredText(slide.title, page, KitLabels::bold(theme.textTheme.headlineMedium),
                              scheme.color(ColorRole::onSurface));
  title->setObjectName(QStringLiteral("intro-title"));
  layout->addWidget(title);
  QLabel* subtitle = centredText(slide.subtitle, page, theme.textTheme.bodyLarge,
                                 scheme.color(ColorRole::onSurfaceVariant));
  subtitle->setObjectName(QStringLiteral("intro-subtitle"));
  layout->addWidget(subtitle);
  layout->addSpacing(8);
  layout->addWidget(KitLabels::text(QStringLiteral("Key points"), page,
                                    KitLabels::bold(theme.textTheme.titleMedium),
                                    scheme.color(ColorRole::onSurface)));
  for (const QString& point : slide.keyPoints) {
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    // Top alignment keeps the check mark beside the first line when the point wraps over several.
    row->addWidget(
        KitLabels::glyph(MaterialGlyph::check, 20, scheme.color(ColorRole::primary), page), 0,
        Qt::AlignTop);
    QLabel* text = KitLabels::text(point, page, theme.textTheme.bodyMedium,
                                   scheme.color(ColorRole::onSurface));
    text->setObjectName(QStringLiteral("intro-key-point"));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    layout->addLayout(row);
  }
  // Takes up the spare height, so a short slide stays at the top instead of spreading its rows
  // apart.
  layout->addStretch(1);
  return page;
}

// Runs again on each visit to the decision page and points _beginChatting and _learnMore at the
// new buttons. Both are QPointers, so they turn null by themselves once the page holding the
// buttons has been deleted.
QWidget* IntroWizardDialog::_buildDecisionPage() {
  const TzmTheme& theme = KitTheme::current();
  const ColorScheme& scheme = theme.colorScheme;
  const _Slide& slide = slides().at(kDecisionIndex);
  auto* page = new QWidget();
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->setSpacing(16);
  layout->addWidget(new IconCircle(slide.icon, page), 0, Qt::AlignHCenter);
  QLabel* title = centredText(slide.title, page, KitLabels::bold(theme.textTheme.headlineMedium),
                              scheme.color(ColorRole::onSurface));
  title->setObjectName(QStringLiteral("intro-title"));
  layout->addWidget(title);
  QLabel* subtitle = centredText(slide.subtitle, page, theme.textTheme.bodyLarge,
                                 scheme.color(ColorRole::onSurface));
  subtitle->setObjectName(QStringLiteral("intro-subtitle"));
  layout->addWidget(subtitle);
  layout->addSpacing(16);
  _beginChatting = new QPushButton(QStringLiteral("Begin Chatting"), page);
  _beginChatting->setObjectName(QStringLiteral("intro-begin-chatting"));
  _beginChatting->setStyleSheet(
      decisionButtonCss(theme, ColorRole::secondaryContainer, ColorRole::onSecondaryContainer));
  // Half of this height is 28, which leaves the corner radius of 16 within what a style sheet will
  // draw.
  _beginChatting->setFixedHeight(kTallButtonHeight);
  connect(_beginChatting, &QPushButton::clicked, this, [this] { _handleBeginChatting(); });
  layout->addWidget(_beginChatting);
  _learnMore = new QPushButton(QStringLiteral("Learn more about the Tech"), page);
  _learnMore->setObjectName(QStringLiteral("intro-learn-more"));
  _learnMore->setStyleSheet(decisionButtonCss(theme, ColorRole::primary, ColorRole::onPrimary));
  _learnMore->setFixedHeight(kTallButtonHeight);
  connect(_learnMore, &QPushButton::clicked, this, [this] { _handleShowMeTech(); });
  layout->addWidget(_learnMore);
  layout->addStretch(1);
  return page;
}

// Replaces the page on screen with one built for _index. Callers set _index and _showTech first,
// because the page and the state of the buttons are both derived from them here.
void IntroWizardDialog::_showPage(bool fade) {
  if (_page) {
    // A fade needs a picture of the old page, so the grab has to come before that page is removed
    // and hidden. While the body is hidden or has no size there is nothing to fade from, and the
    // pages simply swap.
    if (fade && _body->isVisible() && !_body->size().isEmpty()) {
      // The page that goes fades out over the one that comes.
      new PageCover(_body, _body->rect(), _body->grab(), static_cast<int>(kCrossFade.count()));
    }
    _bodyLayout->removeWidget(_page);
    // The call may come from a click on a button inside this very page, such as "Learn more about
    // the Tech", so deleting it at once would destroy the sender while its signal is still being
    // delivered. Deletion waits for the event loop; until then the page is still a child of the
    // body, and hiding it keeps it from showing.
    _page->deleteLater();
    _page->hide();
  }
  QWidget* content =
      _index == kDecisionIndex ? _buildDecisionPage() : _buildSlidePage(slides().at(_index));
  content->setObjectName(QStringLiteral("intro-page-content"));
  // The id selector limits the rule to this one widget; a bare "background" would pass down to the
  // labels and buttons inside. Content and viewport are both transparent so that the surface
  // filled in paintEvent(), or the host's column when embedded, shows through.
  content->setStyleSheet(QStringLiteral("#intro-page-content { background: transparent; }"));
  QScrollArea* scroll = SheetScrollBody::wrap(content, _body);
  scroll->setObjectName(QStringLiteral("intro_page_") + QString::number(_index));
  scroll->viewport()->setObjectName(QStringLiteral("intro-page-viewport"));
  scroll->viewport()->setStyleSheet(
      QStringLiteral("#intro-page-viewport { background: transparent; }"));
  _page = scroll;
  _bodyLayout->addWidget(scroll);
  // The new page was created after the cover and therefore lies above it, which would hide the
  // fade. Quick taps can leave several covers alive at once, so each one is raised.
  for (auto* cover : _body->findChildren<PageCover*>(Qt::FindDirectChildrenOnly)) cover->raise();

  _progress->setValue(_index + 1);
  _previous->setEnabled(_index > 0);
  // The decision page needs its own test. Before the technology slides join, index 4 of 5 counts
  // as the last page and would show "Get Started"; afterwards it is 4 of 10 and would show "Next".
  const bool decision = _index == kDecisionIndex;
  _getStarted->setVisible(!decision && _isLastPage());
  _next->setVisible(!decision && !_isLastPage());
}

void IntroWizardDialog::_goToNext() {
  // The guard holds even when the button is hidden, since click() from code still emits the
  // signal. With five pages, index 4 gives 4 >= 4 and nothing moves.
  if (_index >= _pageCount() - 1) return;
  ++_index;
  _showPage(true);
}

void IntroWizardDialog::_goToPrevious() {
  if (_index <= 0) return;
  --_index;
  _showPage(true);
}

void IntroWizardDialog::_handleShowMeTech() {
  // The flag has to be set before _showPage(), which asks _isLastPage() and so the page count.
  // Coming from the decision page the index goes from 4 to 5, the first technology slide. On a
  // second visit the flag is already set and the count doesn't grow.
  _showTech = true;
  ++_index;
  _showPage(true);
}

// Embedded, the value of `finished` is dropped: the host learns that the wizard is done, not how.
// As a dialog the value travels through the route to show(), which returns it.
void IntroWizardDialog::_finish(bool finished) {
  if (embedded) {
    if (_onClose) _onClose();
    return;
  }
  closeModalOf(this, finished);
}

void IntroWizardDialog::paintEvent(QPaintEvent*) {
  if (embedded) return;  // the host's column draws beneath
  QPainter painter(this);
  // The pages above are transparent, so without this fill the window under the dialog would show
  // through.
  painter.fillRect(rect(), KitTheme::color(ColorRole::surface));
}

}  // namespace tzm
