// Where a picture's thumbnail could not be made or shown: a small round badge on the tile, and
// the dialog its tap opens, which says the picture can still be used.
#pragma once

#include <QWidget>
#include <functional>

#include "tessamir/ui_utilz/route.h"

class QLabel;
class QPushButton;

namespace tzm {

class ThumbnailErrorBadgeW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 22;
  static constexpr double kFillOpacity = 0.9;

  explicit ThumbnailErrorBadgeW(std::function<void()> onTap, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> _onTap;
};

// "Preview unavailable": an image-not-supported icon, the content naming `formatLabel`, then
// two line breaks and `detail`, and one "OK" button.
class ThumbnailUnavailableDialogW : public QWidget {
  Q_OBJECT

 public:
  ThumbnailUnavailableDialogW(const QString& formatLabel, const QString& detail,
                              QWidget* parent = nullptr);

  QLabel* titleView() const { return _title; }
  QLabel* contentView() const { return _content; }
  QPushButton* okButton() const { return _ok; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* _title;
  QLabel* _content;
  QPushButton* _ok;
};

RouteResult showThumbnailUnavailableDialog(QWidget* context, const QString& formatLabel,
                                           const QString& detail);

}  // namespace tzm
