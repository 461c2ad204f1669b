// The first page: starts the application state, waits until the app and its UI are ready, then
// replaces itself by "/FatalErrorPage" with the fatal error text, or by "/ChannelListPage".
// The splash video, first-run steps and the choice of page by window width come with the full
// splash page.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

namespace tzm {

class SplashPageVideo final : public QWidget {
  Q_OBJECT

 public:
  explicit SplashPageVideo(QWidget* parent = nullptr);

 private:
  // Takes the page by QPointer: every step after an await first checks it is still there.
  static QCoro::Task<> _loadApp(QPointer<SplashPageVideo> self);
};

}  // namespace tzm
