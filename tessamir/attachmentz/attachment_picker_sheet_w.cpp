/*
 * Drives a sheet where the user gathers images or other files, adds an optional message and sends
 * them to a channel. Picks go through _pick into _selection, whose source paths key the tiles,
 * previews and thumbnail caches; _rebuild then brings the widgets in line with those fields. New
 * batches go to a background worker, which prepares them under one package id per sheet, and
 * _previewOf asks it for thumbnails on demand. The package is either passed on by _handleSend or
 * dropped by _disposePreparedPackageIfNeeded. Work that comes back to the sheet later holds a
 * QPointer and tests it first.
 */
#include "tessamir/attachmentz/attachment_picker_sheet_w.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include "platform/ui/file_dialogs.h"
#include "tessamir/attachmentz/attachment_size_format.h"
#include "tessamir/attachmentz/image_export_options_card_w.h"
#include "tessamir/attachmentz/thumbnail_error_badge_w.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/current_theme.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/chat_spinner_w.h"
#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/attachment_format_utils.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

using namespace std::chrono_literals;

constexpr int kGap = 8;
constexpr int kColumns = 3;
constexpr int kTileRadius = 8;
constexpr int kEmptyHeight = 150;
// Opacities from 0 to 1: the outline of a tile within the limit, the veil behind chips and round
// buttons, and the header tint while a discard is being confirmed.
constexpr double kOutlineAlpha = 0.3;
constexpr double kChipAlpha = 0.6;
constexpr double kDiscardTint = 0.12;
// Over a photo the chips and the remove button read in white on a dark veil, in every theme.
const QColor kOnVeil = QColor(255, 255, 255);

// Names and paths in log lines: control characters escaped.
QString forLog(const QString& text) {
  return peerTextForLog(text, 260);
}

// Sets both roles because labels draw with WindowText and push buttons with ButtonText, so one
// helper serves the header and counters as well as the Cancel button.
void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  widget->setPalette(palette);
}

// Looked up at each paint instead of being kept as a constant, so the veil follows a theme change.
QColor veil() {
  QColor c = KitTheme::color(ColorRole::scrim);
  c.setAlphaF(kChipAlpha);
  return c;
}

MaterialGlyph fileGlyph(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // Lower-cased to match the table keys, so "Report.PDF" is looked up as "pdf". A name without a
  // dot is used whole: a file called just "txt" gets the article glyph, and "README" falls through
  // to the default.
  const QString ext = (dot < 0 ? name : name.mid(dot + 1)).toLower();
  // Static, so the table is built on the first call and shared by later ones. New keys must be
  // lower case or they will not be found.
  static const QHash<QString, MaterialGlyph> table = {
      {"pdf", MaterialGlyph::pictureAsPdf}, {"doc", MaterialGlyph::description},
      {"docx", MaterialGlyph::description}, {"xls", MaterialGlyph::tableChart},
      {"xlsx", MaterialGlyph::tableChart},  {"csv", MaterialGlyph::tableChart},
      {"zip", MaterialGlyph::folderZip},    {"rar", MaterialGlyph::folderZip},
      {"7z", MaterialGlyph::folderZip},     {"tar", MaterialGlyph::folderZip},
      {"gz", MaterialGlyph::folderZip},     {"mp4", MaterialGlyph::movie},
      {"mov", MaterialGlyph::movie},        {"avi", MaterialGlyph::movie},
      {"mkv", MaterialGlyph::movie},        {"mp3", MaterialGlyph::audiotrack},
      {"wav", MaterialGlyph::audiotrack},   {"aac", MaterialGlyph::audiotrack},
      {"flac", MaterialGlyph::audiotrack},  {"txt", MaterialGlyph::article},
      {"md", MaterialGlyph::article},       {"rst", MaterialGlyph::article},
  };
  return table.value(ext, MaterialGlyph::insertDriveFile);
}

// At most two lines of `text` centred in `rect`, the second ending in an ellipsis when cut.
void drawTwoLines(QPainter& painter, const QRect& rect, const QString& text) {
  const QFontMetrics metrics(painter.font());
  // The layout is used only to find where the first line breaks; the drawing itself is done line
  // by line below, since the second line needs different text from what the layout would put
  // there.
  QTextLayout layout(text, painter.font());
  layout.beginLayout();
  QStringList lines;
  while (lines.size() < 2) {
    QTextLine line = layout.createLine();
    // createLine gives an invalid line once the text is used up, so a short name ends here with a
    // single entry.
    if (!line.isValid()) break;
    // The width has to be set before textLength is read, as it decides how many characters the
    // line takes.
    line.setLineWidth(rect.width());
    if (lines.size() == 1) {
      // Takes everything from the second line's start to the end of the name, not just what the
      // layout would fit, so that the elision can tell that text was cut.
      lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, rect.width());
    } else {
      // Trimmed because the space at which the text was broken belongs to this line and would push
      // the centred text off the middle.
      lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
  }
  layout.endLayout();
  int y = rect.top();
  for (const QString& line : lines) {
    painter.drawText(QRect(rect.left(), y, rect.width(), metrics.height()), Qt::AlignHCenter, line);
    y += metrics.height();
  }
}

// A small round button drawn on a photo.
class RoundButton : public QWidget {
 public:
  RoundButton(MaterialGlyph glyph, std::function<void()> tap, QWidget* parent)
      : QWidget(parent), _glyph(glyph), _tap(std::move(tap)) {
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(veil());
    painter.drawEllipse(QRectF(rect()));
    KitIcons::paintTinted(painter, KitIcons::glyph(_glyph), rect().adjusted(4, 4, -4, -4), kOnVeil);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on release, and only if the pointer is still inside, so a press can be called off by
    // dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _tap) {
      // Runs a local copy: the tap removes a file and with it the tile that owns this button, so
      // the callable must not depend on the button's own member staying alive.
      auto tap = _tap;
      tap();
    }
  }

 private:
  MaterialGlyph _glyph;
  std::function<void()> _tap;
};

// One picked file: its preview or file icon, the remove button, the size chip or "Too large",
// and the thumbnail error badge.
class PickerTile : public QWidget {
 public:
  // The tile keeps its own copy of the file but only a raw pointer to the sheet. That holds
  // because the tile is a child of the grid, which is itself inside the sheet, so the sheet's
  // destruction takes the tile along.
  PickerTile(AttachmentPickerSheetW* sheet, SelectedAttachment file, QWidget* parent)
      : QWidget(parent), _sheet(sheet), _file(std::move(file)) {
    setObjectName(QStringLiteral("picker-tile"));
    _spinner = new ChatSpinnerW(20, this);
    _spinner->hide();
    _remove = new RoundButton(
        MaterialGlyph::close,
        [sheet, path = _file.sourcePath] {
          // Finds the file by path at the time of the click. An index captured here would go stale
          // as soon as an earlier file was removed.
          for (int i = 0; i < sheet->selection().size(); ++i) {
            if (sheet->selection()[i].sourcePath == path) {
              sheet->_removeFile(i);
              return;
            }
          }
        },
        this);
    _remove->setObjectName(QStringLiteral("remove-file"));
    _badge = new ThumbnailErrorBadgeW(
        [sheet, file = _file] { sheet->_showThumbnailErrorInfo(file); }, this);
    _badge->hide();
  }

  const SelectedAttachment& file() const { return _file; }
  // Strictly greater, the same test as in canSend: a file of exactly kMaxBytes is neither marked
  // nor blocked.
  bool tooLarge() const { return _file.size > AttachmentPickerSheetW::kMaxBytes; }
  // Asks for the badge's own hidden flag rather than isVisible, so the answer does not depend on
  // whether the sheet is on screen.
  bool showsBadge() const { return !_badge->isHidden(); }
  AttachmentPickerSheetW::Preview preview() const { return _preview; }

  // Pulls the state from the sheet; the tile never works it out itself. In images mode _previewOf
  // may start a thumbnail load, so this is more than a plain read. In files mode the preview is
  // the icon and the badge stays hidden, whatever preparation returned.
  void refresh() {
    _preview = _sheet->mode() == AttachmentPickerMode::images
                   ? _sheet->_previewOf(_file)
                   : AttachmentPickerSheetW::Preview::icon;
    _spinner->setVisible(_preview == AttachmentPickerSheetW::Preview::spinner);
    _badge->setVisible(_sheet->mode() == AttachmentPickerMode::images &&
                       _sheet->hasThumbnailFailure(_file.sourcePath));
    _place();
    update();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { _place(); }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TzmTheme& theme = KitTheme::current();
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath clip;
    clip.addRoundedRect(box, kTileRadius, kTileRadius);
    painter.save();
    // Clips the photo, the size chip and the error band to the rounded corners. The restore below
    // lifts the clip before the border is drawn, or the border would be cut as well.
    painter.setClipPath(clip);
    painter.fillRect(box, theme.color(ColorRole::surfaceContainerHighest));
    // The decoded image stays in the sheet's cache, keyed by path, and is fetched for each paint,
    // so dropping it there is enough to make the tile forget it.
    const QImage image = _preview == AttachmentPickerSheetW::Preview::image
                             ? _sheet->_thumbImage(_file.sourcePath)
                             : QImage();
    if (!image.isNull()) {
      // Covers the square, cut to its centre.
      const QSize scaled = image.size().scaled(rect().size(), Qt::KeepAspectRatioByExpanding);
      const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2),
                         scaled);
      painter.drawImage(target, image);
    } else if (_preview != AttachmentPickerSheetW::Preview::spinner) {
      // A third of the tile but at least 24: a 114 wide tile gets 38, a 40 wide one gets 24. The
      // icon sits above the middle to leave room for two lines of name.
      const int icon = std::max(24, width() / 3);
      const QRect iconRect((width() - icon) / 2, height() / 2 - icon + 4, icon, icon);
      KitIcons::paintTinted(painter, KitIcons::glyph(fileGlyph(_file.fileName)), iconRect,
                            theme.color(ColorRole::onSurfaceVariant));
      painter.setFont(KitLabels::pixelFont(10));
      painter.setPen(theme.color(ColorRole::onSurfaceVariant));
      drawTwoLines(painter, QRect(6, iconRect.bottom() + 4, width() - 12, height() / 3),
                   _file.fileName);
    }
    // Size chip or the over-limit label.
    if (tooLarge()) {
      const QRect band(0, height() - 22, width(), 22);
      painter.fillRect(band, theme.color(ColorRole::error));
      painter.setFont(KitLabels::pixelFont(11, true));
      painter.setPen(theme.color(ColorRole::onError));
      painter.drawText(band, Qt::AlignCenter, QStringLiteral("Too large"));
    } else {
      painter.setFont(KitLabels::pixelFont(10));
      const QString text = _file.sizeDisplay();
      const QFontMetrics metrics(painter.font());
      // Sized from the text: with a font height of 12 the chip is 16 high and starts 20 above the
      // tile's bottom edge, leaving a gap of 4. The 10 extra pixels of width give 5 on each side.
      const QRect chip(4, height() - 4 - (metrics.height() + 4),
                       metrics.horizontalAdvance(text) + 10, metrics.height() + 4);
      painter.setPen(Qt::NoPen);
      painter.setBrush(veil());
      painter.drawRoundedRect(chip, 4, 4);
      painter.setPen(kOnVeil);
      painter.drawText(chip, Qt::AlignCenter, text);
    }
    painter.restore();
    QColor border = tooLarge() ? theme.color(ColorRole::error) : theme.color(ColorRole::outline);
    if (!tooLarge()) border.setAlphaF(kOutlineAlpha);
    const qreal thick = tooLarge() ? 2.0 : 1.0;
    painter.setPen(QPen(border, thick));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the rectangle is inset by half the thickness. Without that,
    // the outer half of the stroke would fall outside the widget and be cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(thick / 2, thick / 2, -thick / 2, -thick / 2),
                            kTileRadius, kTileRadius);
  }

 private:
  // These children are placed by hand, not by a layout, so this has to run again whenever the tile
  // or one of them changes size.
  void _place() {
    _remove->move(width() - _remove->width() - 4, 4);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    _badge->move(width() - _badge->width() - 4, height() - _badge->height() - 4);
  }

  AttachmentPickerSheetW* _sheet;
  SelectedAttachment _file;
  // Starts as spinner, which is also what _previewOf gives for a file whose preparation has not
  // been recorded yet.
  AttachmentPickerSheetW::Preview _preview = AttachmentPickerSheetW::Preview::spinner;
  QWidget* _spinner;
  RoundButton* _remove;
  ThumbnailErrorBadgeW* _badge;
};

// Three columns of square tiles, 8 apart, as tall as its rows.
class TileGrid : public QWidget {
 public:
  explicit TileGrid(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag on the policy the parent layout would not ask heightForWidth, and the
    // grid's height would not follow its number of rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void setTiles(QList<QWidget*> tiles) {
    // Takes only the order and placement of the tiles. Creating and deleting them is left to
    // _rebuildTiles, which must pass a list without tiles it has scheduled for deletion.
    _tiles = std::move(tiles);
    _place();
    // The number of rows may have changed, so the layout is told to ask for the height again;
    // _place alone moves the tiles inside the old height.
    updateGeometry();
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // Needed as a case of its own: with no rows the formula below would count minus one gap and
    // return -8.
    if (_tiles.isEmpty()) return 0;
    // Rounds up: 4 tiles give (4 + 2) / 3 = 2 rows. At a width of 360 a tile is (360 - 16) / 3 =
    // 114, so the height is 2 * 114 + 8 = 236.
    const int rows = static_cast<int>((_tiles.size() + kColumns - 1) / kColumns);
    return rows * tileSize(width) + (rows - 1) * kGap;
  }
  QSize sizeHint() const override { return {360, heightForWidth(360)}; }
  QSize minimumSizeHint() const override { return {120, 0}; }

 protected:
  void resizeEvent(QResizeEvent*) override { _place(); }

 private:
  static int tileSize(int width) {
    // Whole-pixel division may leave up to two pixels unused at the right. The floor of 40 keeps
    // tiles usable when narrow, at the price that three of them can then be wider than the grid.
    return std::max(40, (width - (kColumns - 1) * kGap) / kColumns);
  }
  void _place() {
    const int size = tileSize(width());
    for (qsizetype i = 0; i < _tiles.size(); ++i) {
      // Filled row by row: index 4 lands in row 1, column 1, which with 114 wide tiles is at (122,
      // 122).
      const int row = static_cast<int>(i / kColumns);
      const int column = static_cast<int>(i % kColumns);
      _tiles[i]->setGeometry(column * (size + kGap), row * (size + kGap), size, size);
      _tiles[i]->show();
    }
  }
  QList<QWidget*> _tiles;
};

}  // namespace

// ---- SelectedAttachment

SelectedAttachment SelectedAttachment::fromPicked(const PickedFile& file) {
  SelectedAttachment s;
  s.sourcePath = file.path;
  s.fileName = file.name;
  s.size = file.size;
  // Only the extension decides the type, never the file's content. Putting "file." in front also
  // covers names without a dot, for which extension() returns the whole name: a file called "jpg"
  // is looked up as "file.jpg".
  s.mimeType = imageMimeTypeForFileName(QStringLiteral("file.") + s.extension());
  return s;
}

QString SelectedAttachment::sizeDisplay() const {
  return _formatBytes(size);
}

QString SelectedAttachment::extension() const {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  // Only the part after the last dot counts: "a.tar.gz" gives "gz", "README" gives "README" and
  // "photo." gives an empty string, so callers must expect an empty result.
  return dot < 0 ? fileName : fileName.mid(dot + 1);
}

// ---- the sheet

AttachmentPickerSheetW::AttachmentPickerSheetW(std::shared_ptr<ChannelStateUI> channel, Send send,
                                               std::function<void()> close,
                                               std::function<void(bool)> selectionChanged,
                                               QWidget* parent)
    : QWidget(parent),
      _channel(std::move(channel)),
      _sendHandler(std::move(send)),
      _closeHandler(std::move(close)),
      _selectionChanged(std::move(selectionChanged)) {
  setObjectName(QStringLiteral("attachment-picker"));
  // Read before any widget is built, because the options card below takes these three values as
  // its starting state. Without a channel the lookup is given a null pointer.
  const MediaExportSettings start = loadMediaExportSettings(_channel ? _channel->media : nullptr);
  _imageExportMode = start.imageExportMode;
  _stripMetadata = start.stripMetadata;
  _imageResizeOption = start.imageResizeOption;

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  _headerBox = new QWidget(this);
  _headerBox->setObjectName(QStringLiteral("picker-header"));
  _headerBox->setAutoFillBackground(true);
  auto* headerRow = new QHBoxLayout(_headerBox);
  headerRow->setContentsMargins(16, 12, 16, 12);
  headerRow->setSpacing(8);
  headerRow->addStretch(1);
  _headerIcon = new QLabel(_headerBox);
  headerRow->addWidget(_headerIcon);
  _header = KitLabels::plain(QString(), _headerBox, false);
  _header->setObjectName(QStringLiteral("picker-title"));
  _header->setFont(KitLabels::pixelFont(18, true));
  headerRow->addWidget(_header);
  headerRow->addStretch(1);
  layout->addWidget(_headerBox);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 8, 16, 8);
  column->setSpacing(10);

  auto* channelRow = new QHBoxLayout();
  channelRow->setSpacing(6);
  auto* chatIcon = new QLabel(body);
  chatIcon->setObjectName(QStringLiteral("chat-icon"));
  channelRow->addWidget(chatIcon);
  // Set once here; _rebuild does not touch it, so the name stays as it was when the sheet was
  // built.
  _channelName = new ElidedLabel(_channel ? _channel->name() : QString(), body);
  _channelName->setObjectName(QStringLiteral("picker-channel"));
  _channelName->setFont(KitLabels::pixelFont(13));
  channelRow->addWidget(_channelName, 1);
  column->addLayout(channelRow);

  _grid = new TileGrid(body);
  column->addWidget(_grid);
  _empty = new QWidget(body);
  _empty->setObjectName(QStringLiteral("no-files"));
  _empty->setFixedHeight(kEmptyHeight);
  auto* emptyColumn = new QVBoxLayout(_empty);
  emptyColumn->addStretch(1);
  auto* emptyIcon = new QLabel(_empty);
  emptyIcon->setObjectName(QStringLiteral("empty-icon"));
  emptyIcon->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(emptyIcon);
  auto* emptyText = KitLabels::plain(QStringLiteral("No files selected"), _empty, false);
  emptyText->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(emptyText);
  emptyColumn->addStretch(1);
  column->addWidget(_empty);

  _bar = new QProgressBar(body);
  _bar->setObjectName(QStringLiteral("preparation-bar"));
  _bar->setTextVisible(false);
  _bar->setFixedHeight(4);
  column->addWidget(_bar);

  auto* sizeRow = new QHBoxLayout();
  _count = KitLabels::plain(QString(), body, false);
  _count->setObjectName(QStringLiteral("file-count"));
  _count->setFont(KitLabels::pixelFont(12));
  _total = KitLabels::plain(QString(), body, false);
  _total->setObjectName(QStringLiteral("total-size"));
  sizeRow->addWidget(_count);
  sizeRow->addStretch(1);
  sizeRow->addWidget(_total);
  column->addLayout(sizeRow);

  auto* pickers = new QHBoxLayout();
  pickers->setSpacing(12);
  _addImages = new QPushButton(body);
  _addImages->setObjectName(QStringLiteral("add-images"));
  _addFiles = new QPushButton(body);
  _addFiles->setObjectName(QStringLiteral("add-files"));
  for (QPushButton* b : {_addImages, _addFiles}) {
    b->setMinimumHeight(40);
    pickers->addWidget(b, 1);
  }
  // The spinners are children of the buttons and sit outside any layout. At the minimum button
  // height of 40 a 16 high spinner at y = 12 is centred, so these numbers have to change together.
  _addImagesSpinner = new ChatSpinnerW(16, _addImages);
  _addImagesSpinner->move(12, 12);
  _addImagesSpinner->hide();
  _addFilesSpinner = new ChatSpinnerW(16, _addFiles);
  _addFilesSpinner->move(12, 12);
  _addFilesSpinner->hide();
  column->addLayout(pickers);
  connect(_addImages, &QPushButton::clicked, this, [this] { _pickImages(); });
  connect(_addFiles, &QPushButton::clicked, this, [this] { _pickDocumentFiles(); });

  QPointer<AttachmentPickerSheetW> self(this);
  // The card's callbacks work on addresses of this sheet's fields, so a change may run only while
  // the sheet is alive. The rebuild after it hands the new values back to the card through
  // setValues.
  auto setState = [self](std::function<void()> change) {
    if (!self) return;
    change();
    self->_rebuild();
  };
  _card = new ImageExportOptionsCardW(
      _imageExportMode, _stripMetadata, _imageResizeOption,
      buildMediaExportOptionCallbacks(this, &_imageExportMode, &_imageResizeOption, &_stripMetadata,
                                      setState),
      true, false, body);
  column->addWidget(_card);

  _message = new QPlainTextEdit(body);
  _message->setObjectName(QStringLiteral("picker-message"));
  _message->setPlaceholderText(QStringLiteral("Add a message (optional)"));
  _message->setTabChangesFocus(true);
  _message->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(_message, &QPlainTextEdit::textChanged, this, [this] { _resizeMessageField(); });
  column->addWidget(_message);
  column->addStretch(1);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);

  auto* actions = new QHBoxLayout();
  actions->setContentsMargins(16, 8, 16, 12);
  actions->setSpacing(16);
  _cancel = new QPushButton(KitIcons::close(), QStringLiteral("Cancel"), this);
  _cancel->setObjectName(QStringLiteral("picker-cancel"));
  _send = new QPushButton(KitIcons::glyph(MaterialGlyph::send), QString(), this);
  _send->setObjectName(QStringLiteral("picker-send"));
  for (QPushButton* b : {_cancel, _send}) {
    b->setMinimumHeight(48);
    actions->addWidget(b, 1);
  }
  layout->addLayout(actions);
  connect(_cancel, &QPushButton::clicked, this, [this] { _handleClose(); });
  connect(_send, &QPushButton::clicked, this, [this] { _handleSend(); });

  // Colours come from the theme: a new theme sets them again.
  connect(&CurrentTheme::instance(), &CurrentTheme::changed, this, [this] { _rebuild(); });
  // These two come last because they read widgets created above; _rebuild in particular touches
  // the header, grid, card and action buttons and would meet null pointers any earlier.
  _resizeMessageField();
  _rebuild();
}

AttachmentPickerSheetW::~AttachmentPickerSheetW() {
  // Has to be set first. While this destructor runs, a QPointer to the sheet is not yet null, so a
  // picker callback set off by the reject below would otherwise go on to change and rebuild a
  // sheet that is being torn down.
  _closing = true;
  // The host removed the sheet (or its window went): unless sent, the package goes too.
  _disposePreparedPackageIfNeeded();
  if (QFileDialog* dialog = _dialog.data()) dialog->reject();
  // After a cancel the host has already heard false from _handleClose and may hear it again here,
  // so its handler must put up with repeats. After a send this is the call that reports the empty
  // state.
  _notifySelection(false);
}

void AttachmentPickerSheetW::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Hooks one time only. While the sheet is itself the top-level window there is no host to watch;
  // the flag then stays unset and a later show tries again.
  if (_windowHooked || !window() || window() == this) return;
  // Installed after the window host's filter, so it sees the close first: the disposal goes
  // to the worker before the close command does.
  _windowHooked = true;
  window()->installEventFilter(this);
}

bool AttachmentPickerSheetW::eventFilter(QObject* watched, QEvent* event) {
  // Only looks at the event and passes it on, so the window closes as usual. The destructor's
  // later disposal does nothing, since the package has been marked as disposed.
  if (watched == window() && event->type() == QEvent::Close) _disposePreparedPackageIfNeeded();
  return QWidget::eventFilter(watched, event);
}

qint64 AttachmentPickerSheetW::_dbid() const {
  // A sheet without a channel passes -1 to the worker calls in place of a real id.
  return _channel ? _channel->dbid : -1;
}

qint64 AttachmentPickerSheetW::totalSize() const {
  // Files over the limit are counted too, as they stay in the selection until removed.
  qint64 total = 0;
  for (const SelectedAttachment& s : _selection) total += s.size;
  return total;
}

bool AttachmentPickerSheetW::canAddImages() const {
  // Tests the total as it stands, not what it would become, so adding stays open while there is
  // anything left below the limit and the last file added may carry the total past it.
  const bool canAddMore = _selection.size() < kMaxFiles && totalSize() < kMaxBytes;
  // The mode shuts out the other kind: once images are selected only images can follow, until
  // _removeFile empties the selection and sets the mode back to none. An open picker blocks both
  // buttons.
  return canAddMore && _picking == Intent::none &&
         (_mode == AttachmentPickerMode::none || _mode == AttachmentPickerMode::images);
}

bool AttachmentPickerSheetW::canAddFiles() const {
  const bool canAddMore = _selection.size() < kMaxFiles && totalSize() < kMaxBytes;
  return canAddMore && _picking == Intent::none &&
         (_mode == AttachmentPickerMode::none || _mode == AttachmentPickerMode::files);
}

bool AttachmentPickerSheetW::canSend() const {
  // Checks each file on its own against kMaxBytes; the sum does not enter here. One file that is
  // too large blocks the whole send until it is removed.
  if (_selection.isEmpty()) return false;
  for (const SelectedAttachment& s : _selection) {
    if (s.size > kMaxBytes) return false;
  }
  return true;
}

QString AttachmentPickerSheetW::headerText() const {
  // The question takes precedence over the mode, so the title returns to the right text by itself
  // once the flag is cleared.
  if (_confirmingDiscard) return QStringLiteral("Discard attachments?");
  switch (_mode) {
    case AttachmentPickerMode::images:
      return QStringLiteral("Send Images");
    case AttachmentPickerMode::files:
      return QStringLiteral("Send Files");
    case AttachmentPickerMode::none:
      break;
  }
  return QStringLiteral("Send Attachments");
}

QString AttachmentPickerSheetW::countText() const {
  return QString::number(_selection.size()) + QStringLiteral(" / ") + QString::number(kMaxFiles) +
         QStringLiteral(" files");
}

QString AttachmentPickerSheetW::totalText() const {
  return _formatBytes(totalSize()) + QStringLiteral(" / ") + QString::number(100) +
         QStringLiteral("MB");
}

bool AttachmentPickerSheetW::showsPreparationBar() const {
  // Covers the time before the channel has any progress entry for the package; after that the
  // entry alone is enough to keep the bar up.
  if (_preparing) return true;
  return _channel && _packageId && _channel->getAttachmentTransferProgress(*_packageId).has_value();
}

std::optional<double> AttachmentPickerSheetW::preparationValue() const {
  if (!_channel || !_packageId) return std::nullopt;
  const auto entry = _channel->getAttachmentTransferProgress(*_packageId);
  // A total below one byte has no usable ratio, and returning here also keeps the division below
  // from dividing by zero.
  if (!entry || entry->totalBytes < 1) return std::nullopt;
  const double value =
      static_cast<double>(entry->bytesDone) / static_cast<double>(entry->totalBytes);
  // No value means that the bar runs without a percentage. That holds for zero as well, so a
  // transfer that has not moved yet shows as busy rather than empty; 30 of 120 bytes gives 0.25.
  if (value > 0 && value <= 1) return value;
  return std::nullopt;
}

AttachmentExportOptions AttachmentPickerSheetW::exportOptions() const {
  return {_imageExportMode, _stripMetadata, _imageResizeOption};
}

QFileDialog* AttachmentPickerSheetW::openPicker() const {
  return _dialog.data();
}

ImageExportOptionsCardW* AttachmentPickerSheetW::optionsCard() const {
  // The card object exists for the whole life of the sheet; null here only means that the
  // selection holds no image and _rebuild has hidden it.
  return _card->isHidden() ? nullptr : _card;
}

QString AttachmentPickerSheetW::tileState(const QString& path) const {
  // An unknown path gives a null tile and hence an empty string. Otherwise the result is one
  // preview word plus optional suffixes, such as "icon+badge" for an image whose thumbnail could
  // not be loaded.
  auto* tile = static_cast<PickerTile*>(_tiles.value(path));
  if (!tile) return {};
  QString state;
  switch (tile->preview()) {
    case Preview::spinner:
      state = QStringLiteral("spinner");
      break;
    case Preview::icon:
      state = QStringLiteral("icon");
      break;
    case Preview::image:
      state = QStringLiteral("image");
      break;
  }
  if (tile->tooLarge()) state += QStringLiteral("+too large");
  if (tile->showsBadge()) state += QStringLiteral("+badge");
  return state;
}

// ---- picking

void AttachmentPickerSheetW::_pickImages() {
  _pick(Intent::images);
}

void AttachmentPickerSheetW::_pickDocumentFiles() {
  _pick(Intent::files);
}

void AttachmentPickerSheetW::_pick(Intent intent) {
  if (_picking != Intent::none) return;
  _setConfirmingDiscard(false);
  // Set before the dialog opens, so a second request returns at the top and the rebuild greys out
  // both buttons. Every way out while the sheet lives must go through finish, or picking would
  // stay blocked.
  _picking = intent;
  _rebuild();
  const bool images = intent == Intent::images;
  QPointer<AttachmentPickerSheetW> self(this);
  // Captures the QPointer and not this, since the dialog may answer after the sheet has gone.
  // _closing covers the time when the destructor is running and the pointer still looks valid.
  auto finish = [self] {
    if (!self || self->_closing) return;
    self->_picking = Intent::none;
    self->_dialog = nullptr;
    self->_rebuild();
  };
  auto failed = [images](const QString& error) {
    Zlog::log()->error((images ? QStringLiteral("[ATTACH-PICKER] Error picking images: ")
                               : QStringLiteral("[ATTACH-PICKER] Error picking files: ")) +
                       error + QStringLiteral("\n"));
    GlobalUIAlert::showError(images ? QStringLiteral("Failed to pick images")
                                    : QStringLiteral("Failed to pick files"));
  };
  try {
    _dialog = FileDialogs::openFiles(
        window(), images ? QStringLiteral("Add Images") : QStringLiteral("Add Files"),
        images ? kImageFilter : QString(), [self, images, finish, failed](QStringList paths) {
          if (!self || self->_closing) return;
          try {
            // Names and sizes from the file system's entries; nothing of a file is read.
            QList<PickedFile> files;
            for (const QString& path : paths) {
              const QFileInfo info(path);
              files.append({info.absoluteFilePath(), info.fileName(), info.size()});
            }
            // An empty list adds nothing and leaves the mode alone, but still reaches finish
            // below, which opens the buttons again.
            if (!files.isEmpty()) {
              self->_addFilePickerResults(
                  files, images ? AttachmentPickerMode::images : AttachmentPickerMode::files);
            }
          } catch (const std::exception& e) {
            failed(errorText(e));
          }
          finish();
        });
  } catch (const std::exception& e) {
    // Opening itself failed, so the callback cannot be counted on to clear _picking; it is done
    // here.
    failed(errorText(e));
    finish();
  }
}

void AttachmentPickerSheetW::_addFilePickerResults(QList<PickedFile> files,
                                                   AttachmentPickerMode mode) {
  QList<SelectedAttachment> added;
  for (const PickedFile& picked : files) {
    // Tested before each file because every append changes both sums. With one place left and
    // three new files picked, the first is added, the second raises a single warning and the rest
    // are dropped.
    if (_selection.size() >= kMaxFiles || totalSize() >= kMaxBytes) {
      GlobalUIAlert::showWarning(kLimitText, kLimitWarning);
      break;
    }
    const bool known =
        std::any_of(_selection.begin(), _selection.end(),
                    [&](const SelectedAttachment& s) { return s.sourcePath == picked.path; });
    // Duplicates are skipped silently. The path must stay unique in _selection, because tiles,
    // previews and thumbnails are all keyed by it.
    if (known) continue;
    const SelectedAttachment file = SelectedAttachment::fromPicked(picked);
    // Only a warning: the file is added all the same, its tile reads "Too large" and canSend stays
    // false until the user removes it.
    if (file.size > kMaxBytes) {
      GlobalUIAlert::showWarning(file.fileName + QStringLiteral(" exceeds ") +
                                     QString::number(100) + QStringLiteral("MB limit"),
                                 kLimitWarning);
    }
    _selection.append(file);
    _mode = mode;
    _confirmingDiscard = false;
    // The tile appears straight away with a spinner in images mode, since its preview has no entry
    // yet. Preparation is held back until the loop ends, so that all new files go to the worker as
    // one batch.
    _rebuild();
    _notifySelection(true);
    added.append(file);
  }
  if (!added.isEmpty()) _prepareAddedFiles(added);
}

// ---- preparation

QString AttachmentPickerSheetW::_ensurePreparedPackageId() {
  // Made on the first batch and then kept, so files added later join the same package and a send
  // or a disposal needs just one id.
  if (!_packageId) _packageId = Cuid::generate();
  return *_packageId;
}

// Takes the batch by value because the coroutine goes on after its caller has returned and
// destroyed its own list. It runs straight on to the first co_await, so the spinners and the bar
// are set up before the call returns.
QCoro::Task<> AttachmentPickerSheetW::_prepareAddedFiles(QList<SelectedAttachment> batch) {
  if (batch.isEmpty()) co_return;
  QPointer<AttachmentPickerSheetW> self(this);
  const QString packageId = _ensurePreparedPackageId();
  _preparing = true;
  QStringList paths;
  QStringList names;
  for (const SelectedAttachment& file : batch) {
    // Marks the file as pending, which keeps _previewOf from looking for a thumbnail before the
    // worker has answered.
    _previews.insert(file.sourcePath, PreviewState{std::nullopt, true});
    paths << file.sourcePath;
    names << file.fileName;
  }
  _rebuild();

  bool ok = false;
  QList<QVariantMap> items;
  std::optional<QString> message;
  try {
    std::shared_ptr<WorkerBridge> proc = AppState::exists() ? AppState::instance().proc : nullptr;
    // Thrown so that a missing worker takes the same path as a failed call: logged, shown as a
    // warning, and each file's preview settled instead of spinning on.
    if (!proc) throw std::runtime_error("no background worker");
    std::tie(ok, std::ignore, items, message) = co_await proc->prepareAttachments(
        _dbid(), packageId, paths, static_cast<qint64>(_imageExportMode),
        static_cast<qint64>(_imageResizeOption), names, _stripMetadata);
  } catch (const std::exception& e) {
    message = errorText(e);
    Zlog::log()->error(QStringLiteral("[ATTACH-PICKER] prepareAttachments failed: ") + *message);
  }
  // The sheet may have been destroyed during the wait; from here on its members are used again, so
  // nothing may come before this test.
  if (!self) co_return;

  QHash<QString, QVariantMap> bySource;
  for (const QVariantMap& item : items) {
    const QString source = item.value(QStringLiteral("sourcePath")).toString();
    // If the worker returns several items for one source, the first one counts.
    if (!bySource.contains(source)) bySource.insert(source, item);
  }
  for (const SelectedAttachment& file : batch) {
    const QString& path = file.sourcePath;
    // A file removed meanwhile keeps nothing of its batch.
    const bool selected =
        std::any_of(_selection.begin(), _selection.end(),
                    [&](const SelectedAttachment& s) { return s.sourcePath == path; });
    // Without this, the results would put back preview entries that _removeFile has just cleared.
    if (!selected) continue;
    std::optional<QString> thumb;
    const auto found = bySource.constFind(path);
    if (found != bySource.constEnd()) {
      const QVariant value = found->value(QStringLiteral("thumbCuid"));
      if (!value.isNull() && value.isValid()) thumb = value.toString();
    }
    // A file without an item counts as failed too. When the whole call failed, items is empty and
    // every file of the batch that is still selected ends with the icon and, in images mode, the
    // badge.
    const bool failed = !thumb || thumb->isEmpty();
    _previews.insert(path, PreviewState{thumb, false});
    if (failed) {
      _thumbFailures.insert(path);
    } else {
      _thumbFailures.remove(path);
      // Clears what belonged to an earlier thumbnail of this path. The rebuild below then asks
      // _previewOf, which starts a load with the new id, and an answer to the old load finds its
      // token gone.
      _thumbLoads.remove(path);
      _thumbBytes.remove(path);
      _thumbImages.remove(path);
    }
  }
  _preparing = false;
  _rebuild();
  if (message && !message->isEmpty()) GlobalUIAlert::showWarning(*message, kPrepareWarning);
}

// Works through the stages in order: preparation, thumbnail id, loaded bytes, running load. Only
// when none of them settles the answer does it start a load, so calling it again for the same file
// does not start a second one.
AttachmentPickerSheetW::Preview AttachmentPickerSheetW::_previewOf(const SelectedAttachment& file) {
  const auto preview = _previews.constFind(file.sourcePath);
  if (preview == _previews.constEnd() || preview->pending) return Preview::spinner;
  if (!preview->thumbCuid || preview->thumbCuid->isEmpty()) return Preview::icon;
  if (_thumbBytes.contains(file.sourcePath)) {
    // Bytes without an image mean that decoding failed or the bytes were empty, so the icon is
    // shown for good instead of trying again.
    return _thumbImages.contains(file.sourcePath) ? Preview::image : Preview::icon;
  }
  const auto load = _thumbLoads.constFind(file.sourcePath);
  // A finished load that left no bytes also ends in the icon; the entry staying in the map is what
  // prevents another attempt on each rebuild.
  if (load != _thumbLoads.constEnd()) return load->done ? Preview::icon : Preview::spinner;
  _loadPreparedThumb(file, *preview->thumbCuid);
  // Without a worker the load ends inside the call above, as nothing is awaited. Asking again then
  // finds the finished load and returns the icon; the existing entry rules out endless recursion.
  return _thumbLoads.value(file.sourcePath).done ? _previewOf(file) : Preview::spinner;
}

void AttachmentPickerSheetW::_loadPreparedThumb(const SelectedAttachment& file,
                                                const QString& thumbCuid) {
  if (_thumbBytes.contains(file.sourcePath) || _thumbLoads.contains(file.sourcePath)) return;
  // The number tells this load apart from a later one for the same path, for example after the
  // file was removed and added again; _thumbLoaded compares it and drops the older answer.
  const quint64 token = ++_nextLoad;
  _thumbLoads.insert(file.sourcePath, ThumbLoad{token, false});
  QPointer<AttachmentPickerSheetW> self(this);
  std::shared_ptr<WorkerBridge> proc = AppState::exists() ? AppState::instance().proc : nullptr;
  // The lambda captures nothing and takes all it needs as parameters: the lambda object dies at
  // the end of this statement, while copies of the parameters live on in the coroutine. A capture
  // would dangle after the co_await.
  [](QPointer<AttachmentPickerSheetW> self, std::shared_ptr<WorkerBridge> proc, qint64 dbid,
     SelectedAttachment file, QString thumbCuid, quint64 token) -> QCoro::Task<> {
    std::optional<QByteArray> bytes;
    try {
      if (proc) bytes = co_await proc->loadAttachmentThumbnail(dbid, thumbCuid);
    } catch (const std::exception& e) {
      Zlog::log()->warning(QStringLiteral("[ATTACH-PICKER] loadAttachmentThumbnail failed: ") +
                           errorText(e));
    }
    if (self) self->_thumbLoaded(std::move(file), std::move(thumbCuid), token, std::move(bytes));
  }(self, proc, _dbid(), file, thumbCuid, token);
}

void AttachmentPickerSheetW::_thumbLoaded(SelectedAttachment file, QString thumbCuid, quint64 token,
                                          std::optional<QByteArray> bytes) {
  const QString path = file.sourcePath;
  auto load = _thumbLoads.find(path);
  // Dropped by a newer preparation of the path, or the file was removed.
  if (load == _thumbLoads.end() || load->token != token) return;
  // Set for success and failure alike, before the tile is refreshed, so that _previewOf no longer
  // answers with a spinner.
  load->done = true;
  // Empty bytes are stored as well. They have no image next to them, which _previewOf reads as a
  // settled icon.
  if (bytes) _thumbBytes.insert(path, *bytes);
  if (!bytes || bytes->isEmpty()) {
    Zlog::log()->fatal(
        QStringLiteral("[ATTACH-PICKER] FATAL: prepared thumbnail bytes missing for file=") +
        forLog(file.fileName) + QStringLiteral(", path=") + forLog(path) +
        QStringLiteral(", thumbCuid=") + forLog(thumbCuid));
    _markThumbFailureAfterFrame(path);
  } else {
    QBuffer buffer;
    buffer.setData(*bytes);
    QImageReader reader(&buffer);
    const QImage image = reader.read();
    if (image.isNull()) {
      Zlog::log()->fatal(
          QStringLiteral("[ATTACH-PICKER] FATAL: prepared thumbnail decode failed for file=") +
          forLog(file.fileName) + QStringLiteral(", path=") + forLog(path) +
          QStringLiteral(", thumbCuid=") + forLog(thumbCuid) + QStringLiteral(", bytes=") +
          QString::number(bytes->size()) + QStringLiteral(", error=") + reader.errorString());
      _markThumbFailureAfterFrame(path);
    } else {
      _thumbImages.insert(path, image);
    }
  }
  // Only this tile changes, so the sheet is not rebuilt. The tile may be missing, hence the test.
  if (auto* tile = static_cast<PickerTile*>(_tiles.value(path))) tile->refresh();
}

void AttachmentPickerSheetW::_markThumbFailureAfterFrame(const QString& path) {
  // Put off because _thumbLoaded can run inside _previewOf, that is, while _rebuildTiles is
  // refreshing tiles. Rebuilding right there would enter _rebuild a second time from within
  // itself.
  uiSingleShot(0ms, this, [this, path] {
    const bool selected =
        std::any_of(_selection.begin(), _selection.end(),
                    [&](const SelectedAttachment& s) { return s.sourcePath == path; });
    // The file may have been removed before the timer fired; inserting then would leave a failure
    // behind that shows up as a badge if the same path is added again.
    if (!selected || _thumbFailures.contains(path)) return;
    _thumbFailures.insert(path);
    _rebuild();
  });
}

void AttachmentPickerSheetW::_showThumbnailErrorInfo(const SelectedAttachment& file) {
  QString label = file.extension().toUpper();
  // Only a name ending in a dot has an empty extension; the image type found at picking time is
  // tried next, then a fixed word.
  if (label.isEmpty()) label = file.mimeType.value_or(QStringLiteral("unknown"));
  showThumbnailUnavailableDialog(this, label, QStringLiteral("The image can still be sent."));
}

// ---- removing, sending, leaving

void AttachmentPickerSheetW::_removeFile(int index) {
  if (index < 0 || index >= _selection.size()) return;
  // A copy, not a reference, since the entry is taken out of the list below while its path is
  // still needed to clear the caches.
  const SelectedAttachment file = _selection.at(index);
  if (_packageId && !_packageId->isEmpty()) {
    std::shared_ptr<WorkerBridge> proc = AppState::exists() ? AppState::instance().proc : nullptr;
    // Not waited for: the sheet drops the file at once, and a failure in the worker is only
    // logged. All data goes in as parameters, so the call can finish after the sheet has gone.
    [](std::shared_ptr<WorkerBridge> proc, qint64 dbid, QString packageId,
       QString path) -> QCoro::Task<> {
      std::optional<QString> error;
      try {
        if (proc) error = co_await proc->removePreparedAttachment(dbid, packageId, path);
      } catch (const std::exception& e) {
        error = errorText(e);
      }
      if (error) {
        Zlog::log()->warning(QStringLiteral("[ATTACH-PICKER] removePreparedAttachment failed: ") +
                             *error);
      }
    }(proc, _dbid(), *_packageId, file.sourcePath);
  }
  _selection.removeAt(index);
  // Every map keyed by path has to be cleared here. Removing the load entry also makes
  // _thumbLoaded ignore an answer still on its way. A new cache by path needs its own line.
  _thumbFailures.remove(file.sourcePath);
  _previews.remove(file.sourcePath);
  _thumbLoads.remove(file.sourcePath);
  _thumbBytes.remove(file.sourcePath);
  _thumbImages.remove(file.sourcePath);
  // Opens both add buttons again; the package id is kept and used for whatever is added next.
  if (_selection.isEmpty()) _mode = AttachmentPickerMode::none;
  _confirmingDiscard = false;
  _rebuild();
  _notifySelection(!_selection.isEmpty());
}

void AttachmentPickerSheetW::_handleSend() {
  if (!canSend()) return;
  _setConfirmingDiscard(false);
  QStringList paths;
  QStringList names;
  for (const SelectedAttachment& file : _selection) {
    // The two lists run in parallel: the same index stands for the same file in both.
    paths << file.sourcePath;
    names << file.fileName;
  }
  const QString trimmed = _message->toPlainText().trimmed();
  // A message of nothing but white space counts as no message.
  const std::optional<QString> text =
      trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
  // The package now belongs to the send.
  _sent = true;
  // Both handlers are copied first, since either call may lead to the sheet being destroyed and
  // its members with it. _sent is already set by then, so the destructor leaves the package alone.
  auto send = _sendHandler;
  auto close = _closeHandler;
  if (send) send(paths, names, text, exportOptions(), _packageId);
  if (close) close();
}

void AttachmentPickerSheetW::_handleClose() {
  // The first press only arms the question and the second one leaves. Picking, adding, removing or
  // sending clears the flag, so the next press asks again. An empty selection closes at once.
  if (!_selection.isEmpty() && !_confirmingDiscard) {
    _setConfirmingDiscard(true);
    _message->clearFocus();
    return;
  }
  // Also matters with an empty selection: if files were added and then all removed, the package id
  // still exists.
  _disposePreparedPackageIfNeeded();
  _notifySelection(false);
  auto close = _closeHandler;
  if (close) close();
}

void AttachmentPickerSheetW::_disposePreparedPackageIfNeeded() {
  // Reached from cancel, from the window's close event and from the destructor, often more than
  // once for the same sheet; the flag lets only the first call through. There is nothing to drop
  // if no file was ever added.
  if (_sent || _packageDisposed || !_packageId || _packageId->isEmpty()) return;
  _packageDisposed = true;
  std::shared_ptr<WorkerBridge> proc = AppState::exists() ? AppState::instance().proc : nullptr;
  // Holds copies only and never touches the sheet, which matters because the destructor starts it
  // and the worker's answer arrives after the sheet is gone.
  [](std::shared_ptr<WorkerBridge> proc, qint64 dbid, QString packageId) -> QCoro::Task<> {
    std::optional<QString> error;
    try {
      if (proc) error = co_await proc->disposePreparedPackage(dbid, packageId);
    } catch (const std::exception& e) {
      error = errorText(e);
    }
    if (error) {
      Zlog::log()->warning(QStringLiteral("[ATTACH-PICKER] disposePreparedPackage failed: ") +
                           *error);
    }
  }(proc, _dbid(), *_packageId);
}

void AttachmentPickerSheetW::_setConfirmingDiscard(bool on) {
  // Skips the rebuild when nothing changes, so callers can clear the flag without checking it
  // first.
  if (_confirmingDiscard == on) return;
  _confirmingDiscard = on;
  _rebuild();
}

void AttachmentPickerSheetW::_notifySelection(bool any) {
  // Called through a copy, so the handler stays valid even if it brings about the end of the
  // sheet.
  auto changed = _selectionChanged;
  if (changed) changed(any);
}

// ---- drawing

void AttachmentPickerSheetW::_resizeMessageField() {
  // For a plain text edit the document height is counted in lines, not pixels. Five lines are held
  // to 3 and the rest scrolls; an empty field still keeps one line.
  const int lines = std::clamp(static_cast<int>(_message->document()->size().height()), 1, 3);
  const QFontMetrics metrics(_message->font());
  const int margins = static_cast<int>(_message->document()->documentMargin() * 2) +
                      _message->contentsMargins().top() + _message->contentsMargins().bottom();
  // With a line spacing of 16, a document margin of 4 and no contents margins, three lines come to
  // 48 + 8 + 4 = 60.
  _message->setFixedHeight(lines * metrics.lineSpacing() + margins + 4);
}

// Brings the widgets in line with the fields and can be run at any time. Code that changes the
// selection, the mode, the picking state or the discard flag only sets the field and calls this;
// it does not touch the widgets itself.
void AttachmentPickerSheetW::_rebuild() {
  const TzmTheme& theme = KitTheme::current();
  const QColor error = theme.color(ColorRole::error);

  _header->setText(headerText());
  _headerIcon->setVisible(_confirmingDiscard);
  if (_confirmingDiscard)
    _headerIcon->setPixmap(KitIcons::tinted(MaterialGlyph::warning, 22, error));
  setTextColor(_header, _confirmingDiscard ? error : theme.color(ColorRole::onSurface));
  QPalette headerPalette = _headerBox->palette();
  QColor tint = Qt::transparent;
  if (_confirmingDiscard) {
    tint = theme.color(ColorRole::shadow);
    tint.setAlphaF(kDiscardTint);
  }
  headerPalette.setColor(QPalette::Window, tint);
  _headerBox->setPalette(headerPalette);

  // No member keeps this label, so it is found by its object name; the name here and the one in
  // the constructor must match. The same goes for the empty-state icon.
  if (auto* chatIcon = findChild<QLabel*>(QStringLiteral("chat-icon"))) {
    chatIcon->setPixmap(
        KitIcons::tinted(MaterialGlyph::chat, 16, theme.color(ColorRole::onSurfaceVariant)));
  }
  if (auto* emptyIcon = _empty->findChild<QLabel*>(QStringLiteral("empty-icon"))) {
    emptyIcon->setPixmap(
        KitIcons::tinted(MaterialGlyph::attachFile, 36, theme.color(ColorRole::onSurfaceVariant)));
  }
  // The selector is the object name given in the constructor. It limits the border to the box
  // itself, so the icon and text labels inside do not get one of their own.
  _empty->setStyleSheet(QStringLiteral("#no-files { border: 1px solid %1; border-radius: 8px; }")
                            .arg(cssRgba(theme.color(ColorRole::outlineVariant))));
  _empty->setVisible(_selection.isEmpty());
  _grid->setVisible(!_selection.isEmpty());
  _rebuildTiles();

  _bar->setVisible(showsPreparationBar());
  if (const std::optional<double> value = preparationValue()) {
    // The range comes first, since a value outside the current range is ignored and the bar may
    // still be at 0 to 0 from the busy state. A ratio of 0.25 becomes 250 of 1000.
    _bar->setRange(0, 1000);
    _bar->setValue(static_cast<int>(std::lround(*value * 1000)));
  } else {
    // Equal minimum and maximum put a QProgressBar into its busy animation, used while no ratio is
    // known.
    _bar->setRange(0, 0);
  }

  _count->setText(countText());
  _total->setText(totalText());
  _total->setFont(KitLabels::pixelFont(12, totalOverLimit()));
  setTextColor(_total, totalOverLimit() ? error : theme.color(ColorRole::onSurfaceVariant));
  setTextColor(_count, theme.color(ColorRole::onSurfaceVariant));

  const bool pickingImages = _picking == Intent::images;
  const bool pickingFiles = _picking == Intent::files;
  _addImages->setText(pickingImages ? QStringLiteral("Selecting...")
                                    : QStringLiteral("Add Images"));
  // The icon gives way to the spinner, which is laid over the left end of the button.
  _addImages->setIcon(pickingImages ? QIcon() : KitIcons::glyph(MaterialGlyph::addPhotoAlternate));
  _addImagesSpinner->setVisible(pickingImages);
  _addImages->setEnabled(canAddImages());
  _addFiles->setText(pickingFiles ? QStringLiteral("Selecting...") : QStringLiteral("Add Files"));
  _addFiles->setIcon(pickingFiles ? QIcon() : KitIcons::glyph(MaterialGlyph::attachFile));
  _addFilesSpinner->setVisible(pickingFiles);
  _addFiles->setEnabled(canAddFiles());

  // Goes by the file names and not by the mode, so an image picked through "Add Files" brings up
  // the export options too.
  const bool anyImage =
      std::any_of(_selection.begin(), _selection.end(),
                  [](const SelectedAttachment& s) { return isImageFileName(s.fileName); });
  const bool anyHeic = std::any_of(
      _selection.begin(), _selection.end(),
      [](const SelectedAttachment& s) { return isHeicHeifExtension(s.extension().toLower()); });
  _card->setValues(_imageExportMode, _stripMetadata, _imageResizeOption, anyHeic);
  // HEIC/HEIF has its own warning.
  QStringList unchanged;
  for (const SelectedAttachment& s : _selection) {
    const QString mime = imageMimeTypeForFileName(s.fileName).value_or(QString());
    // Leaves out names that are not images, HEIC/HEIF images and those of a convertible type. What
    // remains are images that the card lists as unchanged.
    if (!mime.isEmpty() && !isHeicHeifMime(mime) && !isConvertibleImageMime(mime)) {
      unchanged.append(s.fileName);
    }
  }
  _card->setUnchangedNames(unchanged);
  _card->setVisible(anyImage);

  _cancel->setText(_confirmingDiscard ? QStringLiteral("Are you sure?") : QStringLiteral("Cancel"));
  QFont cancelFont = KitLabels::pixelFont(14, _confirmingDiscard);
  _cancel->setFont(cancelFont);
  setTextColor(_cancel, _confirmingDiscard ? error : theme.color(ColorRole::onSurface));
  _send->setText(_selection.isEmpty()
                     ? QStringLiteral("Send")
                     : QStringLiteral("Send (") + QString::number(_selection.size()) +
                           QStringLiteral(")"));
  _send->setEnabled(canSend());
  // Disabled fill and text share the onSurface colour at different opacities, 12 and 38 percent,
  // so the label still stands out from its background.
  const QColor disabledFill = [&] {
    QColor c = theme.color(ColorRole::onSurface);
    c.setAlphaF(0.12);
    return c;
  }();
  const QColor disabledText = [&] {
    QColor c = theme.color(ColorRole::onSurface);
    c.setAlphaF(0.38);
    return c;
  }();
  _send->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 12px; "
                     "padding: 8px 16px; font-weight: bold; }"
                     "QPushButton:disabled { color: %3; background: %4; }")
          .arg(cssRgba(theme.color(ColorRole::onPrimary)), cssRgba(theme.color(ColorRole::primary)),
               cssRgba(disabledText), cssRgba(disabledFill)));
}

// Matches the tiles to the selection by path. Tiles of files that stay are reused, so only added
// and removed files cost a widget.
void AttachmentPickerSheetW::_rebuildTiles() {
  QSet<QString> wanted;
  for (const SelectedAttachment& s : _selection) wanted.insert(s.sourcePath);
  for (auto it = _tiles.begin(); it != _tiles.end();) {
    if (!wanted.contains(it.key())) {
      // Deleted later, not at once: the removal usually comes from the tile's own remove button,
      // whose mouse handler is still running. Hiding it now keeps it from being seen until then.
      it.value()->deleteLater();
      it.value()->hide();
      // erase returns the next valid iterator, which is why the loop header does not advance by
      // itself.
      it = _tiles.erase(it);
    } else {
      ++it;
    }
  }
  QList<QWidget*> ordered;
  // Walks the selection and not the map, because the tiles are to appear in the order in which the
  // files were added.
  for (const SelectedAttachment& s : _selection) {
    auto* tile = static_cast<PickerTile*>(_tiles.value(s.sourcePath));
    if (!tile) {
      tile = new PickerTile(this, s, _grid);
      _tiles.insert(s.sourcePath, tile);
    }
    ordered.append(tile);
  }
  static_cast<TileGrid*>(_grid)->setTiles(ordered);
  // Runs after all tiles are in _tiles: a refresh may start a load that ends at once, and
  // _thumbLoaded then looks up its tile there.
  for (QWidget* tile : ordered) static_cast<PickerTile*>(tile)->refresh();
}

}  // namespace tzm
