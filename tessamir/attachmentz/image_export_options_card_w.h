// The card in which a person changes the image export options: the HEIC/HEIF export mode (only
// while such an image is chosen), the resize option, the strip check box and the warnings. It
// stores nothing: each change goes to the host's handler, and the host sets the values back.
// Collapsible, the options sit in an expandable row, collapsed at first, whose subtitle sums
// them up.
#pragma once

#include <QWidget>

#include "tessamir/attachmentz/image_export_options.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

namespace tzm {

class ImageExportOptionsCardW : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kHeicWarning = QStringLiteral(
      "HEIC/HEIF is not supported on Windows/Linux; files are sent/exported as-is without "
      "conversion, metadata stripping, or thumbnails.");
  // Followed by the names, ", "-separated.
  static inline const QString kUnchangedWarning = QStringLiteral(
      "These pictures cannot be resized or stripped of metadata here and go as they are: ");

  ImageExportOptionsCardW(MediaImageExportMode mode, bool stripMetadata,
                          MediaImageResizeOption resize, MediaExportOptionCallbacks handlers,
                          bool collapsible, bool heicHeif, QWidget* parent = nullptr);

  void setValues(MediaImageExportMode mode, bool stripMetadata, MediaImageResizeOption resize,
                 bool heicHeif);
  // The names of chosen pictures (other than HEIC/HEIF, which has its own warning) that this
  // program cannot resize or strip: warned about while the options ask for either.
  void setUnchangedNames(QStringList names);

  // The collapsed row's subtitle; empty when not collapsible.
  QString summary() const;
  // The warnings shown, in order.
  QStringList warnings() const;
  bool isExpanded() const { return _expanded; }
  void setExpanded(bool expanded);
  QComboBox* exportModeList() const { return _mode; }
  QComboBox* resizeList() const { return _resize; }
  QCheckBox* stripBox() const { return _strip; }
  QToolButton* expandRow() const { return _header; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _refresh();
  void _applyColors();

  MediaImageExportMode _modeValue;
  bool _stripValue;
  MediaImageResizeOption _resizeValue;
  bool _heicHeif;
  QStringList _unchanged;
  bool _collapsible;
  bool _expanded = false;
  bool _updating = false;
  MediaExportOptionCallbacks _handlers;

  QToolButton* _header = nullptr;
  QLabel* _title = nullptr;
  QLabel* _subtitle = nullptr;
  QLabel* _chevron = nullptr;
  QWidget* _body;
  QLabel* _modeLabel;
  QComboBox* _mode;
  QComboBox* _resize;
  QCheckBox* _strip;
  QWidget* _heicWarning;
  QWidget* _unchangedWarning;
};

}  // namespace tzm
