// What the chat row tests share: messages and a chat view model made in one line, a recording
// URL layer, and pixel checks for colour emoji.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QUrl>
#include <memory>

#include "platform/ui/url_launcher.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm::testui {

inline const QString kOwnUuid = QStringLiteral("own-uuid");
inline const QString kAnaUuid = QStringLiteral("ana-uuid");
inline const QString kBoUuid = QStringLiteral("bo-uuid");

inline std::shared_ptr<MsgDataUI> message(MsgType type, const QString& content, bool me = false,
                                          QDateTime time = QDateTime(),
                                          std::optional<QString> content2 = std::nullopt,
                                          const QString& user = QString()) {
  MsgData data(content, type, user.isEmpty() ? (me ? kOwnUuid : kAnaUuid) : user,
               time.isValid() ? time : QDateTime::currentDateTime());
  data.content2 = std::move(content2);
  auto m = std::make_shared<MsgDataUI>(std::move(data));
  m->me = me;
  return m;
}

// Own member "Me Myself"; Ana (alias "Ana", second alias "Ana2") and Bo (alias only).
inline std::shared_ptr<ChannelStateUI> channel() {
  QHash<QString, std::shared_ptr<SomebodyStateUI>> others;
  others.insert(kAnaUuid, std::make_shared<SomebodyStateUI>(kAnaUuid, QStringLiteral("Ana"),
                                                            QStringLiteral("Ana2")));
  others.insert(kBoUuid, std::make_shared<SomebodyStateUI>(kBoUuid, QStringLiteral("Bo")));
  return std::make_shared<ChannelStateUI>(1, SomebodyStateUI(kOwnUuid, QStringLiteral("Me Myself")),
                                          QStringLiteral("chat"), others, 1,
                                          QStringLiteral("channel-uuid"));
}

// Records what reaches the platform; refuses nothing itself.
class RecordingUrlLauncher final : public UrlLauncher {
 public:
  RecordingUrlLauncher() { UrlLauncher::install(this); }
  ~RecordingUrlLauncher() override { UrlLauncher::install(nullptr); }
  QList<QUrl> launched;

 protected:
  bool _canLaunch(const QUrl&) override { return true; }
  bool _launch(const QUrl& url) override {
    launched.append(url);
    return true;
  }
};

// Pixels of `image` that are clearly coloured (not grey, not transparent).
inline int colouredPixels(const QImage& image) {
  int n = 0;
  const QImage img = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c.alpha() > 200 && c.hsvSaturation() > 120 && c.value() > 80) ++n;
    }
  }
  return n;
}

}  // namespace tzm::testui
