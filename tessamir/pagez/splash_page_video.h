// The first page: starts the application state, waits until the app and its UI are ready, then
// replaces itself by "/FatalErrorPage" with the fatal error text, or by the first working page
// that the saved window width gives. The splash video, the first-run steps and restoring the
// saved window size come with the full splash page.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

namespace tzm {

class Navigator;

class SplashPageVideo final : public QWidget {
  Q_OBJECT

 public:
  explicit SplashPageVideo(QWidget* parent = nullptr);

 private:
  // Takes the page by QPointer: every step after an await first checks it is still there.
  static QCoro::Task<> _loadApp(QPointer<SplashPageVideo> self);
  // Fewer than two chat columns for the saved width: "/ChannelListPage"; otherwise that many
  // empty chat columns and "/chat_responsive".
  static void _navigateToCorrectPage(Navigator& navigator);
};

}  // namespace tzm
