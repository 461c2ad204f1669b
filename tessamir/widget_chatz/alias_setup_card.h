// The "Set Alias" card: a name for the own member of a chat space (own-alias mode), or a display
// name for another member (member mode). The choices are an existing alias (in member mode the
// member's own alias), a typed alias (1 to 128 characters once trimmed), a random suggestion and
// the member's uuid. It answers once: a new member record with the card's uuid, the chosen alias
// and a fresh avatar colour, or none when the person leaves without a change.
//
// Member mode starts outside editing ("Close" alone); focusing the field enters editing (Cancel
// and Save), Cancel leaves it again and restores the member's current name in the field.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "tessamir_core/utilz/aliasz.h"
#include "tessamir_core/view_models/somebody_state_ui.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QToolButton;

namespace tzm {

class AliasSetupCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxAliasLength = 128;
  static constexpr double kMaxHeightShare = 0.8;
  static inline const QString kAliasError = QStringLiteral("Alias can be 1-128 characters");
  using Result = std::function<void(const std::optional<SomebodyStateUI>&)>;

  AliasSetupCard(QString uuid, SomebodyStateUI member, Result onResult, int maxWidth,
                 bool showAliasOptions, QStringList existingAliases, bool cannotClose,
                 QWidget* parent = nullptr);
  ~AliasSetupCard() override;

  // alias2, else alias, else uuid (an empty alias counts as given).
  static QString currentName(const SomebodyStateUI& member);

  bool _aliasValid() const;
  bool _canSave() const;
  bool _canExit() const;
  AliasOption selectedOption() const { return _selectedOption; }
  bool isEditing() const { return _isEditing; }
  QString suggestedAlias() const { return _suggestedAlias; }

  // ---- views, for the host and tests
  QLineEdit* aliasField() const { return _field; }
  QLabel* aliasError() const { return _error; }
  // None when the choice is not offered in this mode.
  QRadioButton* radio(AliasOption option) const;
  // Own-alias mode with existing aliases only.
  QComboBox* existingDropdown() const { return _dropdown; }
  QToolButton* regenerateButton() const { return _regenerate; }
  // The header's close icon; none when the card cannot be closed.
  QToolButton* closeButton() const { return _close; }
  QPushButton* saveButton() const { return _save; }
  QPushButton* cancelButton() const { return _cancel; }
  // The footer's "Close" of member mode outside editing.
  QPushButton* closeFooterButton() const { return _closeFooter; }
  const QStringList& existingAliases() const { return _existingAliases; }
  bool showAliasOptions() const { return _showAliasOptions; }

  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _select(AliasOption option);
  void _submit();
  void _cancelEdit();
  void _answer(const std::optional<SomebodyStateUI>& result);
  // Radios, error text and buttons follow the state.
  void _refresh();

  QString _uuid;
  SomebodyStateUI _member;
  Result _onResult;
  bool _showAliasOptions;
  QStringList _existingAliases;
  bool _cannotClose;

  AliasOption _selectedOption = AliasOption::input;
  bool _isEditing = false;
  QString _suggestedAlias;
  QString _cuidAlias;
  std::optional<QString> _selectedDropdownAlias;
  bool _answered = false;

  QScrollArea* _scroll;
  QWidget* _body;
  QLineEdit* _field;
  QLabel* _error;
  QRadioButton* _radios[4] = {};
  QComboBox* _dropdown = nullptr;
  QLabel* _suggestion = nullptr;
  QToolButton* _regenerate = nullptr;
  QToolButton* _close = nullptr;
  QPushButton* _cancel;
  QPushButton* _save;
  QPushButton* _closeFooter;
};

}  // namespace tzm
