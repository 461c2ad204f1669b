// The full-screen gallery of one message's images, pushed over the window (fading in 160 ms, out
// 180 ms). It fetches each image's decrypted file from the worker, one request per file at a
// time: the start image and its neighbours at once, then the neighbours of each page that comes
// on screen. The files are held while it is open and dropped when it closes. HEIC and HEIF
// images are not drawn; a note says so. Over the gallery: a close button at the top right, and
// at the bottom the page dots (more than one image) and the name bar of the image on screen.
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "tessamir/ui_utilz/route.h"
#include "tessamir/widgetz/zoom_gallery_w.h"

class QLabel;
class QToolButton;

namespace tzm {

class AnimationController;
class AttachmentMeta;
class ChannelStateUI;

class AttachmentViewerW : public QWidget {
  Q_OBJECT

 public:
  using AttachmentList = QList<std::shared_ptr<AttachmentMeta>>;

  static constexpr std::chrono::milliseconds kFadeIn{160};
  static constexpr std::chrono::milliseconds kFadeOut{180};
  static inline const QString kLoadFailed = QStringLiteral("Failed to load image");
  static inline const QString kDisplayFailed = QStringLiteral("Failed to display image");
  static inline const QString kHeicNote =
      QStringLiteral("HEIC/HEIF preview is not available on this platform.");
  static inline const QString kHeicHint =
      QStringLiteral("You can export the file and open it with a compatible viewer.");
  static inline const QString kHeicDisplayFailed =
      QStringLiteral("This HEIC/HEIF image cannot be displayed on this platform");

  AttachmentViewerW(std::shared_ptr<ChannelStateUI> channel, AttachmentList attachments,
                    int startIndex, QWidget* parent = nullptr);
  ~AttachmentViewerW() override;

  // Pushes a viewer over the whole window of `context`; the route ends when it closes.
  static RouteResult show(QWidget* context, std::shared_ptr<ChannelStateUI> channel,
                          AttachmentList attachments, int startIndex);

  ZoomGalleryW* gallery() const { return _pageController; }
  int currentIndex() const { return _currentIndex; }
  const AttachmentList& attachments() const { return _attachments; }
  bool isHeld(const QString& fileCuid) const { return _imageBytes.contains(fileCuid); }
  int heldCount() const { return static_cast<int>(_imageBytes.size()); }
  bool isLoading(const QString& fileCuid) const { return _loading.value(fileCuid, false); }
  std::optional<QString> errorOf(const QString& fileCuid) const {
    return _errors.value(fileCuid, std::nullopt);
  }
  QWidget* dots() const { return _dots; }
  QWidget* nameBar() const { return _nameBar; }
  QString nameText() const;
  // The chips of the name bar, in order.
  QStringList chipLabels() const;
  QToolButton* closeButton() const { return _closeButton; }
  double opacity() const;

  void _preloadImages();
  void _onPageChanged(int index);
  void _loadImage(int index);
  ZoomGalleryW::Item _buildGalleryItem(int index);
  void _close();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QCoro::Task<> _fetch(int index, QString fileCuid);
  void _redrawPage(int index);
  void _updateBars();
  void _placeBars();
  void _applyFade();
  int _decodeWidth() const;

  std::shared_ptr<ChannelStateUI> _channel;
  AttachmentList _attachments;
  int _currentIndex;
  QHash<QString, QByteArray> _imageBytes;
  QHash<QString, bool> _loading;
  QHash<QString, std::optional<QString>> _errors;
  bool _closing = false;

  ZoomGalleryW* _pageController = nullptr;
  QToolButton* _closeButton;
  QWidget* _dots;
  QWidget* _nameBar;
  QLabel* _name;
  QWidget* _chips;
  AnimationController* _fadeIn;
  AnimationController* _fadeOut;
};

}  // namespace tzm
