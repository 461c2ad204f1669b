// The rows the chat-space lists draw: a chat space (its avatar tinted by connection, the display
// name, the unread badge and, in the list and the column, the menu button) and a section header
// (expand arrow when it collapses, the section's icon and title). Both are plain text and are
// refreshed in place when a list reuses them for the same row.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "tessamir/widgetz/kit_icons.h"

namespace tzm {

class AvatarSVG;
class ChannelStateUI;

// Where a row is drawn: the home list and the column share one look, the dropdown another.
enum class ChannelRowLook { list, dropdown };

class ChannelSpaceRowW : public QWidget {
  Q_OBJECT

 public:
  using ChannelPtr = std::shared_ptr<ChannelStateUI>;
  // The press position is in global coordinates.
  using MenuAction = std::function<void(const ChannelPtr&, QPoint)>;
  using TapAction = std::function<void(const ChannelPtr&)>;

  static constexpr int kAvatar = 40;
  static constexpr int kDropdownAvatar = 28;
  static constexpr int kMenuButton = 40;
  static inline const QString kAvatarAsset = QStringLiteral("assets/icon/tesleaf_outline.svg");

  ChannelSpaceRowW(ChannelRowLook look, ChannelPtr channel, bool current, TapAction onTap,
                   MenuAction onMenu, QWidget* parent = nullptr);

  // Reused for another (or the same, changed) chat space.
  void setChannel(ChannelPtr channel, bool current);
  const ChannelPtr& channel() const { return _channel; }
  bool isCurrent() const { return _current; }
  QColor avatarTint() const { return _tint; }
  // The badge's text; empty when no badge shows.
  QString badgeText() const;
  // The menu button's area; empty in the dropdown.
  QRect menuButtonRect() const;
  // The name as laid out at the present width: at most 2 lines (1 in the dropdown).
  QStringList nameLines() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  // A dropdown row's height: one line whatever the name.
  static int dropdownRowHeight();
  // The avatar's colour for a chat space in a look.
  static QColor tintFor(const ChannelStateUI& channel, ChannelRowLook look);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QFont nameFont() const;
  QRect nameRect(int width) const;
  QRect badgeRect(int width) const;
  // The name as shown at `width`; `cut` says whether it ends in "…".
  QStringList linesFor(int width, bool* cut = nullptr) const;
  void refreshAvatar();

  ChannelRowLook _look;
  ChannelPtr _channel;
  bool _current;
  TapAction _onTap;
  MenuAction _onMenu;
  QColor _tint;
  QPointer<AvatarSVG> _avatar;
  bool _pressed = false;
};

class ChannelSectionHeaderW : public QWidget {
  Q_OBJECT

 public:
  ChannelSectionHeaderW(ChannelRowLook look, QString title, MaterialGlyph icon, bool collapsible,
                        bool expanded, std::function<void(const QString&)> onTap,
                        QWidget* parent = nullptr);

  static int heightFor(ChannelRowLook look);

  void setSection(QString title, MaterialGlyph icon, bool collapsible, bool expanded);
  const QString& title() const { return _title; }
  bool isExpanded() const { return _expanded; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ChannelRowLook _look;
  QString _title;
  MaterialGlyph _icon;
  bool _collapsible;
  bool _expanded;
  std::function<void(const QString&)> _onTap;
  bool _pressed = false;
};

}  // namespace tzm
