// The kit's painted buttons: a 48 high box with corner radius 8, filled with a colour or, without
// one, outlined; an icon and a bold label (or a processing view in their place), or any content
// row. A busy or processing button ignores taps.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace tzm {

class SheetButtonW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 48;
  static constexpr int kRadius = 8;

  struct Options {
    std::optional<QColor> backgroundColor;
    std::optional<QColor> foregroundColor;  // on-surface when unset
    bool processing = false;
    QWidget* processingView = nullptr;
    bool shrinkWrap = false;
  };

  SheetButtonW(QIcon icon, QString label, std::function<void()> action, Options options,
               QWidget* parent = nullptr);
  // A flat button: `content` centred in a box filled with `color`.
  SheetButtonW(QColor color, std::function<void()> action, QWidget* content,
               QWidget* parent = nullptr);

  const QString& label() const { return _label; }
  bool isProcessing() const { return _options.processing; }
  QColor foregroundColor() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QFont labelFont() const;

  QIcon _icon;
  QString _label;
  std::function<void()> _action;
  Options _options;
  QPointer<QWidget> _content;
  bool _pressed = false;
};

}  // namespace tzm
