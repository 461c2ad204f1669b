// The app bar's sign that relays are replaying stored messages to this device: nothing while
// AppState's relay sync map is empty, else a button with the stretched-dots animation whose press
// opens the "Syncing Messages" dialog. Follows AppStateNotify.
#pragma once

#include <QWidget>

namespace tzm {

class RelaySyncSpinnerW final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDotsSize = 28;
  static constexpr int kButtonSize = 40;

  explicit RelaySyncSpinnerW(QWidget* parent = nullptr);

  // Shown: the sync map has an entry.
  bool isSpinning() const { return _spinning; }
  // As a press on the button: opens the dialog (nothing while not spinning).
  void press();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void rebuild();

  bool _spinning = false;
  QWidget* _dots = nullptr;
};

}  // namespace tzm
