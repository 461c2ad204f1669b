// The rows of a sectioned chat-space list as a list notifier: a header per titled section, then
// the section's chat spaces unless it is collapsed. A row object stays the same across rebuilds
// for the same header title, or the same chat space under the same title, so a list keeps (and
// only refreshes) its views. Collapsed flags are keyed by the displayed title, missing means
// expanded, and live as long as the notifier.
#pragma once

#include <QHash>
#include <QSet>
#include <functional>
#include <memory>
#include <vector>

#include "tessamir/channelz/channel_sections.h"
#include "tessamir/channelz/channel_space_rows.h"
#include "tessamir/ui_utilz/dynamic_list_notifier.h"

namespace tzm {

class ChannelSectionsNotify : public DynamicListNotifier {
  Q_OBJECT

 public:
  using ChannelPtr = std::shared_ptr<ChannelStateUI>;

  struct Row {
    ChannelPtr channel;  // none for a header or the trailing space
    QString title;       // the section's
    MaterialGlyph icon = MaterialGlyph::label;
    bool header = false;
    bool collapsible = false;
  };

  struct Actions {
    ChannelSpaceRowW::TapAction onTap;
    ChannelSpaceRowW::MenuAction onMenu;  // none in the dropdown
  };

  // `trailingSpace`: an empty row after the last one (the home list's, above its button).
  ChannelSectionsNotify(ChannelRowLook look, Actions actions, int trailingSpace = 0,
                        QObject* parent = nullptr);

  // New sections (a rebuild); notifies.
  void setSections(ChannelSorting::Sections sections);
  // The dropdown's current chat space, by uuid.
  void setCurrentUuid(std::optional<QString> uuid) { _currentUuid = std::move(uuid); }

  bool isExpanded(const QString& title) const { return _expanded.value(title, true); }
  // Flips a section's flag and lays the rows out again; notifies.
  void toggleSection(const QString& title);

  const std::vector<std::shared_ptr<Row>>& rows() const { return _rows; }
  const ChannelSorting::Sections& sections() const { return _sections; }

  int rowCount() const override { return static_cast<int>(_rows.size()); }
  const void* rowKey(int index) const override { return _rows[index].get(); }
  QWidget* genWidget(QWidget* context, int index, const QVariantMap& options, int count) override;
  void updateWidget(QWidget* widget, int index, const QVariantMap& options, int count) override;

 private:
  void layRows();
  bool isCurrent(const ChannelPtr& channel) const;

  ChannelRowLook _look;
  Actions _actions;
  int _trailingSpace;
  std::optional<QString> _currentUuid;
  ChannelSorting::Sections _sections;
  QHash<QString, bool> _expanded;
  std::vector<std::shared_ptr<Row>> _rows;
  QHash<QString, std::shared_ptr<Row>> _headers;
  // By section title, then by chat space.
  QHash<QString, QHash<const ChannelStateUI*, std::shared_ptr<Row>>> _channelRows;
  std::shared_ptr<Row> _space = std::make_shared<Row>();
};

}  // namespace tzm
