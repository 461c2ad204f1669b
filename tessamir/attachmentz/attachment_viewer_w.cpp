/*
 * Shows images in a paged gallery whose pages are built from three tables keyed by file id: held
 * bytes, running requests and error texts. A load marks the file, rebuilds its page, waits for the
 * worker in a coroutine, stores bytes or an error and rebuilds again, so the tables must be
 * updated before a rebuild. The closing flag ends this cycle: once it is set, new loads are
 * refused, late answers are dropped and the opacity follows the closing animation.
 */
#include "tessamir/attachmentz/attachment_viewer_w.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/attachmentz/attachment_labels.h"
#include "tessamir/attachmentz/attachment_size_format.h"
#include "tessamir/attachmentz/attachment_type_chip_w.h"
#include "tessamir/attachmentz/viewer_image_decode.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/proc/worker_bridge.h"
#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/data/attachment_meta_format.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/attachment_format_utils.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// The viewer draws light on black whatever the theme.
const QColor kOnBlack = QColor(255, 255, 255);
const QColor kOnBlackSoft = QColor(255, 255, 255, 178);
constexpr int kCloseSize = 40;
constexpr int kDot = 7;

// A centred icon, one or two lines and, for a failed load, "Retry".
QWidget* messagePage(MaterialGlyph glyph, const QString& text, const QString& hint,
                     std::function<void()> retry) {
  // The page is created without a parent, so the caller has to take ownership. An empty `hint` or
  // an empty `retry` function leaves its widget out.
  auto* page = new QWidget();
  page->setObjectName(QStringLiteral("viewer-message"));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(12);
  layout->addStretch(1);
  auto* icon = KitLabels::glyph(glyph, 56, kOnBlackSoft, page);
  icon->setObjectName(QStringLiteral("viewer-message-icon"));
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  auto* label = KitLabels::plain(text, page);
  label->setObjectName(QStringLiteral("viewer-message-text"));
  label->setAlignment(Qt::AlignCenter);
  label->setFont(KitLabels::pixelFont(16));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, kOnBlack);
  label->setPalette(palette);
  layout->addWidget(label);
  if (!hint.isEmpty()) {
    auto* small = KitLabels::plain(hint, page);
    small->setObjectName(QStringLiteral("viewer-message-hint"));
    small->setAlignment(Qt::AlignCenter);
    small->setFont(KitLabels::pixelFont(13));
    palette.setColor(QPalette::WindowText, kOnBlackSoft);
    small->setPalette(palette);
    layout->addWidget(small);
  }
  if (retry) {
    auto* button =
        new QPushButton(KitIcons::glyph(MaterialGlyph::refresh), QStringLiteral("Retry"), page);
    button->setObjectName(QStringLiteral("viewer-retry"));
    // The page is the connection's context, so the connection ends with it. The lambda keeps its
    // own copy of `retry`, since the parameter is gone after the return.
    QObject::connect(button, &QPushButton::clicked, page, [retry] { retry(); });
    layout->addWidget(button, 0, Qt::AlignHCenter);
  }
  layout->addStretch(1);
  return page;
}

// One dot per image, the one on screen nearly opaque.
class ViewerDotsW final : public QWidget {
 public:
  explicit ViewerDotsW(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("viewer-dots"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // The values are kept as dynamic properties, which paintEvent reads back. The width is a step of
  // 13 per dot less the last gap: 3 dots give 3 * 13 - 6 = 33 pixels. No dots would give -6, hence
  // the floor of 0.
  void set(int count, int current) {
    setProperty("count", count);
    setProperty("current", current);
    setFixedSize(std::max(0, count * (kDot + 6) - 6), kDot + 4);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int count = property("count").toInt();
    const int current = property("current").toInt();
    for (int i = 0; i < count; ++i) {
      painter.setBrush(QColor(255, 255, 255, i == current ? 230 : 77));
      painter.drawEllipse(QRectF(i * (kDot + 6), 2, kDot, kDot));
    }
  }
};

// The close button's round translucent backing.
class RoundBackingButton final : public QToolButton {
 public:
  explicit RoundBackingButton(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("viewer-close"));
    setFixedSize(kCloseSize, kCloseSize);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Close"));
  }

 protected:
  // Replaces the style's drawing altogether, so the pressed state has to be shown here: the disc
  // goes from alpha 110 to 160.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, isDown() ? 160 : 110));
    painter.drawEllipse(QRectF(rect()));
    const int icon = 24;
    painter.drawPixmap(QRect((width() - icon) / 2, (height() - icon) / 2, icon, icon),
                       KitIcons::tinted(MaterialGlyph::close, icon, kOnBlack));
  }
};

}  // namespace

// The start index is clamped into the list: 7 with 3 images gives 2. For an empty list the inner
// max lifts the upper bound from -1 to 0, because std::clamp needs it not below the lower one. The
// child widgets are built before the first layout and the first load, which both use them.
AttachmentViewerW::AttachmentViewerW(std::shared_ptr<ChannelStateUI> channel,
                                     AttachmentList attachments, int startIndex, QWidget* parent)
    : QWidget(parent),
      _channel(std::move(channel)),
      _attachments(std::move(attachments)),
      _currentIndex(std::clamp(startIndex, 0, std::max(0, int(_attachments.size()) - 1))),
      _fadeIn(new AnimationController(kFadeIn, this)),
      _fadeOut(new AnimationController(kFadeOut, this)) {
  setObjectName(QStringLiteral("attachment-viewer"));
  // Qt then does not clear the background first, which holds only as long as paintEvent covers the
  // whole rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  // The methods below dereference entries without a null check, so nulls have to go before the
  // gallery is given its page count.
  _attachments.removeAll(nullptr);
  _pageController = new ZoomGalleryW(
      static_cast<int>(_attachments.size()), _currentIndex,
      [this](int k) { return _buildGalleryItem(k); }, this);
  connect(_pageController, &ZoomGalleryW::pageChanged, this, [this](int i) { _onPageChanged(i); });

  _closeButton = new RoundBackingButton(this);
  connect(_closeButton, &QToolButton::clicked, this, [this] { _close(); });

  _dots = new ViewerDotsW(this);
  _nameBar = new QWidget(this);
  _nameBar->setObjectName(QStringLiteral("viewer-name-bar"));
  auto* bar = new QHBoxLayout(_nameBar);
  bar->setContentsMargins(16, 6, 16, 6);
  bar->setSpacing(8);
  _name = new ElidedLabel(QString(), _nameBar);
  _name->setObjectName(QStringLiteral("viewer-name"));
  _name->setFont(KitLabels::pixelFont(13));
  QPalette palette = _name->palette();
  palette.setColor(QPalette::WindowText, kOnBlack);
  _name->setPalette(palette);
  bar->addWidget(_name, 1);
  _chips = new QWidget(_nameBar);
  auto* chips = new QHBoxLayout(_chips);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->setSpacing(6);
  bar->addWidget(_chips, 0);

  auto* fade = new QGraphicsOpacityEffect(this);
  fade->setOpacity(0.0);
  setGraphicsEffect(fade);
  connect(_fadeIn, &AnimationController::ticked, this, [this] { _applyFade(); });
  connect(_fadeOut, &AnimationController::ticked, this, [this] { _applyFade(); });
  // The completion callback applies the value once more, so the end of the fade is handled even if
  // no tick reports it.
  _fadeIn->forward(0.0, [this] { _applyFade(); });

  _updateBars();
  _preloadImages();
}

AttachmentViewerW::~AttachmentViewerW() {
  _closing = true;
}

RouteResult AttachmentViewerW::show(QWidget* context, std::shared_ptr<ChannelStateUI> channel,
                                    AttachmentList attachments, int startIndex) {
  auto* viewer = new AttachmentViewerW(std::move(channel), std::move(attachments), startIndex);
  // The viewer paints its own black and fades itself, so the barrier stays transparent. It does
  // not dismiss either, which leaves closing to _close with its clearing and fade-out.
  ModalRoute::Options options;
  options.kind = RouteKind::popup;
  options.barrierColor = Qt::transparent;
  options.barrierDismissible = false;
  options.placement = [](const QRect& area, QWidget*) { return area; };
  QPointer<AttachmentViewerW> shown(viewer);
  RouteResult result = pushModalFor(context, viewer, options);
  // Without a navigator there the viewer is already gone.
  if (shown) shown->setFocus();
  return result;
}

double AttachmentViewerW::opacity() const {
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
  return fade ? fade->opacity() : 1.0;
}

void AttachmentViewerW::_applyFade() {
  // Looked up at each tick rather than kept in a member: setGraphicsEffect deletes the effect it
  // replaces, so a stored pointer would dangle after the fade-in.
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
  if (!fade) return;
  const double value = _closing ? _fadeOut->value() : _fadeIn->value();
  // The removal is for a finished fade-in; a closing viewer keeps its effect.
  if (!_closing && value >= 1.0) {
    // At rest no effect: it would draw the whole viewer through a picture at every frame.
    setGraphicsEffect(nullptr);
    return;
  }
  fade->setOpacity(value);
}

int AttachmentViewerW::_decodeWidth() const {
  QScreen* shown = screen();
  if (!shown) return 0;
  // Logical width times the pixel ratio gives physical pixels: 1920 at 1.5 is 2880.
  return static_cast<int>(shown->size().width() * devicePixelRatioF());
}

void AttachmentViewerW::_preloadImages() {
  // The page on screen is asked for first. For index 2 of 5 images the order is 2, 1, 3.
  _loadImage(_currentIndex);
  if (_currentIndex > 0) _loadImage(_currentIndex - 1);
  if (_currentIndex < _attachments.size() - 1) _loadImage(_currentIndex + 1);
}

void AttachmentViewerW::_onPageChanged(int index) {
  // Set before the bars are updated, because they read it. A neighbour that failed earlier has no
  // bytes, so it is asked for again below, without a press on Retry.
  _currentIndex = index;
  _updateBars();
  if (index > 0 && !_imageBytes.contains(_attachments[index - 1]->fileCuid)) {
    _loadImage(index - 1);
  }
  if (index < _attachments.size() - 1 && !_imageBytes.contains(_attachments[index + 1]->fileCuid)) {
    _loadImage(index + 1);
  }
}

void AttachmentViewerW::_loadImage(int index) {
  // A file that is held or on its way is not asked for twice. A failed one passes, as its flag is
  // false and it has no bytes; the Retry button relies on that.
  if (_closing || index < 0 || index >= _attachments.size()) return;
  const QString fileCuid = _attachments[index]->fileCuid;
  if (_imageBytes.contains(fileCuid) || _loading.value(fileCuid, false)) return;
  // The flag is set and the old error removed before the rebuild, which then shows the spinner.
  // The request comes last, since without a worker it fails at once and rebuilds the page itself.
  _loading.insert(fileCuid, true);
  _errors.remove(fileCuid);
  _redrawPage(index);
  // The task is not awaited: a QCoro task starts at once and runs on without its handle.
  _fetch(index, fileCuid);
}

// The id is taken by value, as the coroutine frame must own it after the caller returns. What is
// needed from the viewer is read before the wait; afterwards it is reached through `self`.
QCoro::Task<> AttachmentViewerW::_fetch(int index, QString fileCuid) {
  QPointer<AttachmentViewerW> self(this);
  const qint64 dbid = _channel ? _channel->dbid : 0;
  std::optional<QByteArray> bytes;
  try {
    std::shared_ptr<WorkerBridge> proc = AppState::exists() ? AppState::instance().proc : nullptr;
    if (!proc) throw std::runtime_error("no worker");
    bytes = co_await proc->loadAttachmentFile(dbid, fileCuid);
  } catch (const std::exception& e) {
    // Uses locals alone, because the viewer may be gone by the time the exception arrives.
    Zlog::log()->error(QStringLiteral("[VIEWER] Failed to load image ") + peerTextForLog(fileCuid) +
                       QStringLiteral(": ") + errorText(e));
    bytes.reset();
  }
  // Closed meanwhile: the answer is dropped with everything it held.
  if (!self || self->_closing) co_return;
  self->_loading.insert(fileCuid, false);
  // An answer without bytes ends like a thrown error, with the failure text. An empty array still
  // counts as bytes and is held.
  if (bytes) {
    self->_imageBytes.insert(fileCuid, *bytes);
  } else {
    self->_errors.insert(fileCuid, kLoadFailed);
  }
  self->_redrawPage(index);
}

void AttachmentViewerW::_redrawPage(int index) {
  if (_pageController) _pageController->rebuildPage(index);
}

// Held bytes win, then a running request gives a spinner; otherwise the error text, or
// "Loading..." for a file not asked for yet, appears with a Retry button. An index outside the
// list gives an item with nothing set.
ZoomGalleryW::Item AttachmentViewerW::_buildGalleryItem(int k) {
  ZoomGalleryW::Item item;
  if (k < 0 || k >= _attachments.size()) return item;
  const std::shared_ptr<AttachmentMeta> attachment = _attachments[k];
  const QString fileCuid = attachment->fileCuid;
  const auto held = _imageBytes.constFind(fileCuid);
  if (held == _imageBytes.constEnd()) {
    if (_loading.value(fileCuid, false)) {
      item.custom = [] { return ZoomGalleryW::makeSpinner(); };
      return item;
    }
    const QString text =
        _errors.value(fileCuid, std::nullopt).value_or(QStringLiteral("Loading..."));
    QPointer<AttachmentViewerW> self(this);
    item.custom = [text, self, k] {
      return messagePage(MaterialGlyph::brokenImage, text, QString(), [self, k] {
        if (self) self->_loadImage(k);
      });
    };
    return item;
  }
  // QByteArray shares its data, so this copy is cheap and stays valid when the table is cleared.
  const QByteArray bytes = *held;
  const bool heicByMeta = isHeicHeifAttachment(*attachment);
  // Either sign is enough, the record or the content, so a HEIC file under another type is caught
  // too. It gets no Retry, as loading it again would change nothing.
  if (heicByMeta || isHeicHeifBytes(bytes)) {
    item.custom = [] {
      return messagePage(MaterialGlyph::imageNotSupported, kHeicNote, kHeicHint, {});
    };
    return item;
  }
  const int width = _decodeWidth();
  item.decode = [bytes, width] { return decodeForScreen(bytes, width); };
  item.failed = [heicByMeta] {
    return heicByMeta
               ? messagePage(MaterialGlyph::imageNotSupported, kHeicDisplayFailed, QString(), {})
               : messagePage(MaterialGlyph::brokenImage, kDisplayFailed, QString(), {});
  };
  return item;
}

QString AttachmentViewerW::nameText() const {
  // The cast rests on the constructor, which makes an ElidedLabel although the member is declared
  // as QLabel.
  return static_cast<ElidedLabel*>(_name)->fullText();
}

QStringList AttachmentViewerW::chipLabels() const {
  QStringList labels;
  for (auto* chip : _chips->findChildren<AttachmentTypeChipW*>(Qt::FindDirectChildrenOnly)) {
    labels << chip->label();
  }
  return labels;
}

void AttachmentViewerW::_updateBars() {
  auto* dots = static_cast<ViewerDotsW*>(_dots);
  dots->set(static_cast<int>(_attachments.size()), _currentIndex);
  dots->setVisible(_attachments.size() > 1);
  if (_currentIndex < 0 || _currentIndex >= _attachments.size()) {
    _nameBar->hide();
    return;
  }
  const AttachmentMeta& a = *_attachments[_currentIndex];
  const QString title = attachmentTitle(a);
  static_cast<ElidedLabel*>(_name)->setFullText(title);
  // Deleted at once, so that _placeBars and chipLabels meet the new chips alone. Direct children
  // suffice: a chip deletes its own children, and listing those too would delete them twice.
  for (QWidget* chip : _chips->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete chip;
  if (const std::optional<QString> extension = a.fileExtension()) {
    _chips->layout()->addWidget(new AttachmentTypeChipW(*extension, false, _chips));
  }
  _chips->layout()->addWidget(new AttachmentTypeChipW(_formatBytes(a.sizeBytes), false, _chips));
  _placeBars();
}

// At 1000 x 800 with a bar height of 32 and 3 dots, the close button lands at (948, 12), the bar
// at y 760 and the dots at (483, 743). The gallery fills the whole area, so the controls are
// raised above it.
void AttachmentViewerW::_placeBars() {
  _pageController->setGeometry(rect());
  _closeButton->move(width() - kCloseSize - 12, 12);
  const int barHeight = std::max(_nameBar->sizeHint().height(), 32);
  _nameBar->setGeometry(0, height() - barHeight - 8, width(), barHeight);
  _dots->move((width() - _dots->width()) / 2, _nameBar->y() - _dots->height() - 6);
  _closeButton->raise();
  _dots->raise();
  _nameBar->raise();
}

void AttachmentViewerW::resizeEvent(QResizeEvent*) {
  _placeBars();
}

void AttachmentViewerW::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), Qt::black);
}

void AttachmentViewerW::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      _close();
      return;
    case Qt::Key_Left:
      // The index is not changed here; it follows through pageChanged and _onPageChanged.
      _pageController->jumpTo(_currentIndex - 1);
      return;
    case Qt::Key_Right:
      _pageController->jumpTo(_currentIndex + 1);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void AttachmentViewerW::_close() {
  // A second Escape or click during the fade-out stops here, so the route is closed once.
  if (_closing) return;
  _closing = true;
  // The decrypted files go now; the pictures on screen fade out with the page.
  _imageBytes.clear();
  _loading.clear();
  _errors.clear();
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
  if (!fade) {
    fade = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(fade);
  }
  _fadeIn->stop();
  // During an unfinished fade-in the fade-out takes over at the opacity reached, for example 0.4.
  _fadeOut->setValue(fade->opacity());
  // The route closes when the animation has ended, so the page stays up while it fades. The guard
  // covers a viewer destroyed before that.
  _fadeOut->reverse(std::nullopt, [self = QPointer(this)] {
    if (self) closeModalOf(self);
  });
}

}  // namespace tzm
