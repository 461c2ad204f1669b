// The export chooser of one attachment: its kind icon, title and size, then "Share" and "Save"
// tiles and a "Cancel" button. Each choice answers once through the callback; it never closes
// itself, its host does.
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "tessamir/notify/attachment_export_result.h"
#include "tessamir/widgetz/kit_icons.h"

class QPushButton;

namespace tzm {

class AttachmentMeta;

// A tile of the chooser: an icon, a title with a smaller line under it, and a chevron.
class AttachmentExportChoiceTile : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kHeight = 60;

  AttachmentExportChoiceTile(MaterialGlyph glyph, QString title, QString subtitle,
                             QWidget* parent = nullptr);

  const QString& subtitle() const { return _subtitle; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MaterialGlyph _glyph;
  QString _subtitle;
};

class AttachmentExportContent : public QWidget {
  Q_OBJECT

 public:
  using Answer = std::function<void(AttachmentExportResult)>;

  AttachmentExportContent(std::shared_ptr<AttachmentMeta> attachment, Answer onAction,
                          QWidget* parent = nullptr);

  const std::shared_ptr<AttachmentMeta>& attachment() const { return _attachment; }
  QString titleText() const;
  QString sizeText() const;
  AttachmentExportChoiceTile* shareTile() const { return _share; }
  AttachmentExportChoiceTile* saveTile() const { return _save; }
  QPushButton* cancelButton() const { return _cancel; }

  void _onAction(AttachmentExportAction action);

 private:
  std::shared_ptr<AttachmentMeta> _attachment;
  Answer _answer;
  AttachmentExportChoiceTile* _share;
  AttachmentExportChoiceTile* _save;
  QPushButton* _cancel;
};

}  // namespace tzm
