// A circular avatar: the background colour in a circle and an SVG asset drawn at the diameter,
// every painted pixel of it in the tint colour. Outside the circle nothing is drawn.
//
//   new AvatarSVG(QStringLiteral("assets/icon/tesleaf_outline.svg"), tint, Qt::transparent, 32);
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace tzm {

class AvatarSVG : public QWidget {
  Q_OBJECT

 public:
  AvatarSVG(QString assetPath, QColor tint, QColor background, int diameter,
            QWidget* parent = nullptr);

  // The avatar's picture at device pixel ratio 1.
  QImage image() const;
  QSize sizeHint() const override { return QSize(_diameter, _diameter); }

  // Where an asset path is read from: the app's own resources.
  static QString resolve(const QString& assetPath);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _assetPath;
  QColor _tint;
  QColor _background;
  int _diameter;
};

}  // namespace tzm
