// One open share invite in the chat-space details: its code (wrapped, two lines at most) with a
// copy button beside it, and three facts side by side. The texts are painted, not labels, so a
// chat space with hundreds of invites opens quickly.
#pragma once

#include <QHash>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

class QToolButton;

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

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Fonts;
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
  QToolButton* _copy;
  // The texts' one-line widths (code, then the facts' values), measured once.
  mutable std::array<int, 4> _advances{-1, -1, -1, -1};
  // Layouts ask a few widths in turn; each is measured once.
  mutable QHash<int, Geometry> _geometries;
  mutable int _laidOutWidth = -1;
};

}  // namespace tzm
