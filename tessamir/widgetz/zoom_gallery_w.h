// A swipeable row of zoomable pages over black, each built on demand by the host: a picture
// decoded off the UI thread (a spinner while it decodes, the host's error page when it cannot be
// decoded) or a widget of the host's. Only the page on screen and its neighbours are kept, so
// at most three decoded pictures are held. A horizontal drag or wheel moves between pages and
// snaps to one, bouncing at either end; a wheel with Ctrl or a pinch zooms the picture between
// fitting the screen and three times covering it, and a drag pans it while zoomed.
//
//   auto* g = new ZoomGalleryW(count, start, [](int i) { return ZoomGalleryW::Item{...}; });
//   connect(g, &ZoomGalleryW::pageChanged, this, [](int i) { ... });
//   g->rebuildPage(i);   // the host's state for page i changed
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace tzm {

class AnimationController;
class ThreadExecutor;

class ZoomGalleryW : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMaxCoverFactor = 3.0;
  static constexpr std::chrono::milliseconds kSnapDuration{260};
  static constexpr std::chrono::milliseconds kSpinnerTurn{1000};
  // A drag past either end moves the row by this share of the finger's way.
  static constexpr double kEdgeResistance = 0.35;
  static constexpr int kBounce = 60;
  // A drag of this share of the width turns the page.
  static constexpr double kTurnShare = 0.15;
  static constexpr int kWheelStep = 120;

  // What page i shows: a picture from `decode` (run on a pool thread; a null image is a failed
  // decode, then `failed` makes the page), else the widget `custom` makes.
  struct Item {
    std::function<QImage()> decode;
    std::function<QWidget*()> custom;
    std::function<QWidget*()> failed;
  };
  using ItemBuilder = std::function<Item(int index)>;

  ZoomGalleryW(int count, int initialIndex, ItemBuilder builder, QWidget* parent = nullptr);
  ~ZoomGalleryW() override;

  int count() const { return _count; }
  int currentIndex() const { return _index; }
  // Builds page `index` again when it is kept (on screen or next to it).
  void rebuildPage(int index);
  // Turns to `index` (animated: snapping there).
  void jumpTo(int index, bool animate = true);

  // The row's scroll position in pixels (page i rests at i × width).
  double offset() const { return _offset; }
  bool isKept(int index) const { return _pages.count(index) > 0; }
  bool isDecoding(int index) const;
  bool hasPicture(int index) const;
  QImage picture(int index) const;
  QWidget* pageWidget(int index) const;
  // The picture's scale (screen pixels per picture pixel) and its bounds; 0 without a picture.
  double scaleOf(int index) const;
  double fitScale(int index) const;
  double maxScale(int index) const;
  QPointF panOf(int index) const;
  // Zooms the page on screen by `factor` about `anchor` (widget coordinates), within its bounds.
  void zoomBy(double factor, QPointF anchor);
  // A white spinner for loading pages.
  static QWidget* makeSpinner(QWidget* parent = nullptr);

 Q_SIGNALS:
  // The page on screen changed (the snap towards it has begun).
  void pageChanged(int index);
  // Page `index` finished decoding (with a picture or failing).
  void decoded(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Page {
    Item item;
    QPointer<QWidget> widget;
    QImage image;
    bool decoding = false;
    // Times the picture's fit scale; 1 at rest.
    double zoom = 1.0;
    QPointF pan;
    quint64 generation = 0;
  };

  void keepPages();
  void build(int index);
  void dropPage(int index);
  void startDecode(int index);
  // Turns the decoding spinners while any page decodes.
  void spinOn();
  void placeWidgets();
  void setIndex(int index);
  void animateTo(double target, double bounce = 0);
  void clampPan(Page& page, int index) const;
  bool isZoomed() const;
  double maxOffset() const;
  double fitOf(const QImage& image) const;
  double coverOf(const QImage& image) const;
  QRectF pictureRect(int index) const;

  int _count;
  int _index;
  ItemBuilder _builder;
  std::map<int, Page> _pages;
  quint64 _generations = 0;
  double _offset = 0;
  AnimationController* _snap;
  double _animFrom = 0;
  double _animTo = 0;
  double _animBounce = 0;
  AnimationController* _spin;
  bool _dragging = false;
  bool _moved = false;
  QPointF _pressPos;
  QPointF _lastPos;
  double _pressOffset = 0;
  int _wheelAccumulated = 0;
  std::unique_ptr<ThreadExecutor> _executor;
};

}  // namespace tzm
