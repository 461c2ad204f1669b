// One square tile of the template grid: icon, title and an optional subtitle, with a "Quick
// create" button at its bottom left and a "Customise profile" button at its bottom right; a tap
// anywhere else chooses it. The selected look fades in and out.
#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "tessamir/widgetz/kit_icons.h"

class QLabel;
class QToolButton;

namespace tzm {

class AnimationController;

struct TileData {
  QString title;
  MaterialGlyph icon;
  std::optional<QString> subtitle;
  bool isSelected = false;
  std::function<void()> onTap;
  std::function<void()> onCustomise;
  std::function<void()> onQuickCreate;
};

class TemplateButton final : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSelectDuration{200};
  static constexpr int kIconSize = 48;

  explicit TemplateButton(TileData data, QWidget* parent = nullptr);

  const TileData& data() const { return _data; }
  // Restyles for a new choice, animating when the selection changes.
  void setSelected(bool selected);
  // 0 for the plain look, 1 for the selected one.
  double selectedShare() const;
  QLabel* titleLabel() const { return _title; }
  QToolButton* quickCreateButton() const { return _quick; }
  QToolButton* customiseButton() const { return _customise; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width; }
  QSize sizeHint() const override { return {160, 160}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyColours();

  TileData _data;
  AnimationController* _select;
  QLabel* _icon;
  QLabel* _title;
  QLabel* _subtitle = nullptr;
  QToolButton* _quick;
  QToolButton* _customise;
};

}  // namespace tzm
