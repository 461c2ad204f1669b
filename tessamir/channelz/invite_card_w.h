// One open share invite in the chat-space details: its code (wrapped, two lines at most) with a
// copy button beside it, and three facts side by side. Texts and button are painted, not child
// widgets, so a chat space with hundreds of invites opens quickly. The button answers a click,
// and Space or Enter while the card has the keyboard focus.
#pragma once

#include <QHash>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

namespace tzm {

class InviteCardW : public QWidget {
  Q_OBJECT

 public:
  struct Fact {
    QString label;
    QString value;
  };

  // `copy` runs on the copy button, which shows `copyIcon` (one for all cards).
  InviteCardW(QString code, std::array<Fact, 3> facts, const QIcon& copyIcon,
              std::function<void()> copy, QWidget* parent = nullptr);

  const QString& code() const { return _code; }
  // Where the copy button lies.
  QRect copyButtonRect() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  struct Fonts;
  void setHovered(bool hovered);
  struct Geometry {
    QRect codeLabel;
    QRect code;
    std::array<QRect, 3> factLabels;
    std::array<QRect, 3> factValues;
    int height = 0;
  };
  const Geometry& geometryFor(int width) const;

  QString _code;
  std::array<Fact, 3> _facts;
  QIcon _copyIcon;
  std::function<void()> _copy;
  std::shared_ptr<const Fonts> _fonts;
  bool _hovered = false;
  bool _pressed = false;
  // The texts' one-line widths (code, then the facts' values), measured once.
  mutable std::array<int, 4> _advances{-1, -1, -1, -1};
  // Layouts ask a few widths in turn; each is measured once.
  mutable QHash<int, Geometry> _geometries;
  mutable int _laidOutWidth = -1;
};

}  // namespace tzm
