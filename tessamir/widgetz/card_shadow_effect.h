// The drop shadow of an opaque rounded card, as QGraphicsDropShadowEffect draws it, but blurred
// once per card size instead of on every paint: the card's contents change often (a list being
// filled) while its outline does not, and the blur of a tall card costs more than its contents.
#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPointF>

namespace tzm {

class CardShadowEffect : public QGraphicsEffect {
  Q_OBJECT

 public:
  // `radius`: the card's corner radius; the card fills its rounded rectangle.
  CardShadowEffect(qreal blurRadius, QPointF offset, QColor color, qreal radius,
                   QObject* parent = nullptr);

  QRectF boundingRectFor(const QRectF& rect) const override;

 protected:
  void draw(QPainter* painter) override;

 private:
  QImage shadowFor(const QSize& size) const;
  QImage renderShadow(const QSize& size) const;
  int sliceMargin() const;

  qreal _blurRadius;
  QPointF _offset;
  QColor _color;
  qreal _radius;
  mutable QSize _shadowSize;
  mutable QImage _shadow;
  mutable QImage _patch;  // the shadow of the smallest card that holds all four corners
};

}  // namespace tzm
