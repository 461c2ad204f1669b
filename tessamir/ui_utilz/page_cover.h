// A picture of the page that is being left, drawn over the page stack and faded out over the
// navigator's cross-fade time: the new page appears through it.
#pragma once

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

namespace tzm {

class PageCover final : public QWidget {
  Q_OBJECT

 public:
  // Covers `geometry` of `parent` and starts fading at once; deletes itself when done.
  PageCover(QWidget* parent, const QRect& geometry, QPixmap picture, int durationMs);

  qreal opacity() const { return _opacity; }
  // Ends the fade now (a newer transition takes over).
  void finish();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap _picture;
  qreal _opacity = 1.0;
  QVariantAnimation* _fade;
};

}  // namespace tzm
