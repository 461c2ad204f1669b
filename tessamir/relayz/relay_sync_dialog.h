// The "Syncing Messages" dialog: one row per relay in AppState's relay sync map (its name, or
// "Relay <dbid>" for a relay the registry does not hold, and "<count> msgs"), rebuilt on every
// AppStateNotify. Built onto an empty map it shows "All relays synced" and closes its own route
// after the frame; it never pops anything else.
#pragma once

#include <QWidget>

#include "tessamir/ui_utilz/route.h"

class QVBoxLayout;

namespace tzm {

class RelaySyncDialog final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRadius = 20;
  static constexpr int kMaxBodyWidth = 400;
  static constexpr int kTitleDotsSize = 24;

  explicit RelaySyncDialog(QWidget* parent = nullptr);

  // Opens the dialog over the page of `context`.
  static RouteResult show(QWidget* context);

  // The row texts as shown: "<name>\t<count> msgs" per relay, or "All relays synced".
  QStringList rowTexts() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  QWidget* _body = nullptr;
  QVBoxLayout* _bodyLayout = nullptr;
};

}  // namespace tzm
