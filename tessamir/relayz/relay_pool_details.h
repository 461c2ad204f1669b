// A relay pool shown read-only: whether it is online, its relay mode and its relays in priority
// order with their connection state. RelayPoolDetailsContent is the details themselves; the
// dropdown (the chat-space edit form's panel) and the popup card embed it. The views read the
// pool and the relay registry when built and do not listen: their hosts rebuild them.
//
//   showRelayPoolDetailsPopup(context, *channel->relayPoolUI);   // a dialog, not awaited
#pragma once

#include <QList>
#include <QWidget>
#include <functional>

#include "tessamir_core/view_models/relay_pool_ui.h"

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tzm {

namespace pooldetails {

// Online once a relay of the pool is connected in the registry; the pool's own flag is not read.
bool isRelayPoolOnline(const RelayPoolUI& pool);
// "Single - Use one relay", ...
QString modeLabel(RelayMode mode);
// The priority list when the pool has one, else the pool's relays by name (an unknown relay
// sorts as the empty name).
QList<qint64> relayOrder(const RelayPoolUI& pool);

}  // namespace pooldetails

class RelayPoolDetailsContent : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxBoxHeight = 350;

  explicit RelayPoolDetailsContent(RelayPoolUI pool, QWidget* parent = nullptr);

  bool hintShown() const { return _hint; }
  // The info button: shows or hides the priority hint (and re-reads the registry).
  void toggleHint();
  // The relay rows' names as shown ("Relay 7 not found" for an unknown dbid); empty without box.
  QStringList rowNames() const;
  QScrollArea* relayBox() const { return _box; }
  QToolButton* hintButton() const { return _hintButton; }

 private:
  void rebuild();

  RelayPoolUI _pool;
  bool _hint = false;
  QVBoxLayout* _layout;
  QScrollArea* _box = nullptr;
  QToolButton* _hintButton = nullptr;
};

class RelayPoolDetailsDropdown : public QWidget {
  Q_OBJECT

 public:
  explicit RelayPoolDetailsDropdown(RelayPoolUI pool, QWidget* parent = nullptr);

  bool isExpanded() const { return _expanded; }
  // A tap on the header row.
  void toggle();
  RelayPoolDetailsContent* content() const { return _content; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  RelayPoolUI _pool;
  bool _expanded = false;
  QWidget* _header;
  QLabel* _arrow;
  QWidget* _divider;
  RelayPoolDetailsContent* _content = nullptr;
};

class RelayPoolDetailsPopupContent : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRadius = 20;
  static constexpr int kMaxWidth = 400;
  static constexpr double kMaxWidthShare = 0.95;
  static constexpr double kMaxHeightShare = 0.85;

  RelayPoolDetailsPopupContent(RelayPoolUI pool, std::function<void()> close,
                               QWidget* parent = nullptr);

  const RelayPoolUI& pool() const { return _pool; }
  // The close icon: runs the host's close callback.
  void closePopup() {
    auto close = _close;  // may delete this
    if (close) close();
  }
  RelayPoolDetailsContent* content() const { return _content; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The bounds of the window this is shown in.
  QSize maxSize() const;

  RelayPoolUI _pool;
  std::function<void()> _close;
  RelayPoolDetailsContent* _content;
  QScrollArea* _scroll;
};

// Opens the popup card as a dialog (insets 24 left and right, 16 top and bottom) whose close
// button pops it; returns at once.
void showRelayPoolDetailsPopup(QWidget* context, RelayPoolUI pool);

}  // namespace tzm
