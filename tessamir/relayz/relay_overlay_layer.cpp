/*
 * Shows one piece of content over a page, behind a scrim, and animates both. setContent installs
 * and places the content; a tick of the animation then runs applyAnimation, which slides a bottom
 * sheet by placing it again and fades the other frames by opacity. An event filter keeps the layer
 * at the page's size and places the content again when its layout changes. The layer starts hidden
 * and setContent does not show it: showing it and running the animation are left to its owner.
 */
#include "tessamir/relayz/relay_overlay_layer.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>

#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/styled_sheet_container.h"

namespace tzm {

namespace {

QEasingCurve cubic(QPointF a, QPointF b) {
  QEasingCurve c(QEasingCurve::BezierSpline);
  c.addCubicBezierSegment(a, b, QPointF(1, 1));
  return c;
}

void setFade(QWidget* widget, double opacity) {
  if (!widget) return;
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (opacity >= 1.0) {
    // At rest no effect: it would redraw the content through a picture at every change. A
    // content's own effect (a popup's shadow) stays.
    if (effect) widget->setGraphicsEffect(nullptr);
    return;
  }
  // A widget holds one graphics effect at a time, so content with another kind stays opaque rather
  // than lose it.
  if (!effect && widget->graphicsEffect()) return;
  if (!effect) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}

int bottomInset(const QWidget* widget) {
  const std::optional<MediaQueryData> media = MediaQuery::of(widget);
  return media ? media->padding.bottom() : 0;
}

}  // namespace

RelayOverlayLayer::RelayOverlayLayer(QWidget* page, std::function<void()> dismissed)
    : QWidget(page),
      _dismissed(std::move(dismissed)),
      _anim(new AnimationController(kDuration, this)) {
  hide();
  page->installEventFilter(this);
  setGeometry(page->rect());
  connect(_anim, &AnimationController::ticked, this, [this] { applyAnimation(); });
}

double RelayOverlayLayer::fadeValue() const {
  static const QEasingCurve easeOut = cubic({0.0, 0.0}, {0.58, 1.0});
  return easeOut.valueForProgress(_anim->value());
}

// A share of 1 puts the sheet wholly below the page and 0 at rest; the slide starts fast and slows
// towards the end.
double RelayOverlayLayer::sheetOffsetShare() const {
  static const QEasingCurve easeOutCubic = cubic({0.215, 0.61}, {0.355, 1.0});
  return 1.0 - easeOutCubic.valueForProgress(_anim->value());
}

// Null content empties the layer. The widget already held must not be passed again, as it would be
// queued for deletion. New content appears at the animation's current value, since nothing here
// restarts it.
void RelayOverlayLayer::setContent(QWidget* content, Frame frame) {
  // The old content may be running the handler that led here: it goes after the event.
  if (_content) {
    _content->removeEventFilter(this);
    _content->hide();
    _content->deleteLater();
  }
  _frame = content ? frame : Frame::none;
  _content = content;
  if (_content) {
    // setParent hides a widget, so show() has to follow it.
    _content->setParent(this);
    _content->installEventFilter(this);
    _content->show();
  }
  // applyAnimation places only sheets, so popups and menus get their geometry here.
  place();
  applyAnimation();
}

void RelayOverlayLayer::place() {
  if (!_content) return;
  const QRect area = rect();
  const int inset = bottomInset(this);
  switch (_frame) {
    case Frame::none:
      break;
    // On a 360 by 800 page with an inset of 20 the sheet is 328 wide at x 16, unless its own
    // maximum width is smaller. At a height of 300 it rests at y 480; an offset share of 1 adds
    // 300 + 20, so it starts at y 800, just outside the page.
    case Frame::bottomSheet: {
      const int width = std::max(
          0, std::min({area.width() - 2 * kSheetSide, kSheetMaxWidth, _content->maximumWidth()}));
      const int available = std::max(0, area.height() - StyledSheetContainer::kTopMargin - inset);
      int height = 0;
      if (auto* sheet = qobject_cast<StyledSheetContainer*>(_content.data())) {
        height = sheet->heightFor(width, available);
      } else {
        height = _content->hasHeightForWidth() ? _content->heightForWidth(width)
                                               : _content->sizeHint().height();
      }
      height = std::clamp(height, 0, available);
      const int offset = static_cast<int>(sheetOffsetShare() * (height + inset));
      _content->setGeometry((area.width() - width) / 2, area.height() - inset - height + offset,
                            width, height);
      break;
    }
    case Frame::centredPopup: {
      QSize size = _content->sizeHint().boundedTo(area.size());
      _content->setGeometry(
          QRect(QPoint(), size).translated(area.center() - QRect(QPoint(), size).center()));
      break;
    }
    case Frame::anchoredMenu: {
      const QSize size = _content->sizeHint().boundedTo(area.size());
      // On a 360 by 800 page with an inset of 20, a 200 by 100 menu lands at x 144 and y 592 (800
      // - 20 - 88 - 100).
      _content->setGeometry(area.width() - kMenuRight - size.width(),
                            area.height() - inset - kMenuBottom - size.height(), size.width(),
                            size.height());
      break;
    }
  }
}

void RelayOverlayLayer::applyAnimation() {
  if (_frame == Frame::bottomSheet) {
    place();
  } else {
    setFade(_content, fadeValue());
  }
  update();
}

void RelayOverlayLayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor scrim(Qt::black);
  scrim.setAlphaF(static_cast<float>(kScrimAlpha * fadeValue()));
  painter.fillRect(rect(), scrim);
  // The bottom inset under a sheet, in the surface colour.
  const int inset = bottomInset(this);
  if (_frame == Frame::bottomSheet && _content && inset > 0) {
    // Read from the sheet's current geometry, so the strip slides with it. QRect's bottom() is the
    // last pixel row inside, hence the + 1.
    const QRect sheet = _content->geometry();
    painter.fillRect(QRect(sheet.left(), sheet.bottom() + 1, sheet.width(), inset),
                     KitTheme::color(ColorRole::surface));
  }
}

void RelayOverlayLayer::mousePressEvent(QMouseEvent* event) {
  // Presses the content's widgets leave come up here too: only those beside it are outside.
  const bool onContent = _content && _content->isVisible() &&
                         _content->geometry().contains(event->position().toPoint());
  // Set on press and read on release, so a release that follows a press on the content dismisses
  // nothing.
  _pressed = event->button() == Qt::LeftButton && !onContent;
}

void RelayOverlayLayer::mouseReleaseEvent(QMouseEvent* event) {
  if (!_pressed || event->button() != Qt::LeftButton) return;
  // The flag is cleared and the callback copied first, so nothing of the layer is needed once the
  // callback runs.
  _pressed = false;
  auto dismissed = _dismissed;
  if (dismissed) dismissed();
}

bool RelayOverlayLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    place();
  } else if (watched == _content && event->type() == QEvent::LayoutRequest) {
    // Qt posts this event when the content's layout needs change. Placing again measures the new
    // size and keeps a sheet at its current share of the slide.
    place();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tzm
