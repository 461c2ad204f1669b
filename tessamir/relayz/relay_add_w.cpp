#include "tessamir/relayz/relay_add_w.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/input/input_text_factory.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/sheet_button_w.h"
#include "tessamir/widgetz/sheet_scroll_body.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir_core/bloc/relay_state.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/zlog.h"
#include "tzm_loading_animations/loading_animations.h"
#include "tzm_loading_animations/stretched_dots.h"

namespace tzm {

namespace {

constexpr int kNameMin = 3;
constexpr int kNameMax = 128;
constexpr int kTokenMin = 12;
constexpr int kTokenMax = 128;
constexpr int kGap = 10;
constexpr int kTestDots = 50;

void fade(QWidget* widget, bool faded) {
  if (!widget) return;
  if (faded) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.5);
    widget->setGraphicsEffect(effect);
  } else {
    widget->setGraphicsEffect(nullptr);
  }
}

}  // namespace

RelayAddW::RelayAddW(std::function<void()> onClose, Created onCreated,
                     std::optional<qint64> preselectedPoolDbid, QWidget* parent)
    : QWidget(parent),
      _onClose(std::move(onClose)),
      _onCreated(std::move(onCreated)),
      _preselectedPoolDbid(preselectedPoolDbid),
      _rcuid(Cuid::generate()),
      _layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("relay-add"));
  setMaximumWidth(kMaxWidth);
  const TzmTheme& theme = KitTheme::current();
  _layout->setContentsMargins(16, 16, 16, 16);
  _layout->setSpacing(12);
  QLabel* title = KitLabels::text(QStringLiteral("Add Relay"), this,
                                  KitLabels::bold(theme.textTheme.titleLarge),
                                  theme.color(ColorRole::onSurface));
  title->setAlignment(Qt::AlignCenter);
  _layout->addWidget(title);

  const TextStyle style = KitLabels::sized(theme.textTheme.bodyLarge, 16);
  const QColor fill = theme.color(ColorRole::surfaceContainerLowest);
  _formManager.add(InputTextFactory::length(QStringLiteral("Relay Name"), kNameMin, kNameMax, style,
                                            fill, true, false, true));
  _formManager.add(InputTextFactory::ip(style));
  _formManager.add(InputTextFactory::number(style));
  // A credential: masked while typed.
  _formManager.add(InputTextFactory::length(QStringLiteral("Auth Token"), kTokenMin, kTokenMax,
                                            style, fill, true, true, true));

  _form = new QWidget();
  _form->setObjectName(QStringLiteral("relay-add-form"));
  _formLayout = new QVBoxLayout(_form);
  _formLayout->setContentsMargins(0, 0, 0, 0);
  _formLayout->setSpacing(0);
  for (QWidget* input : _formManager.widgets()) {
    input->setParent(_form);
    _formLayout->addWidget(input);
    _formLayout->addSpacing(kGap);
  }
  if (!_preselectedPoolDbid) {
    _poolDropdown = new QComboBox(_form);
    _poolDropdown->setObjectName(QStringLiteral("pool-dropdown"));
    _poolDropdown->setPlaceholderText(QStringLiteral("Select Relay Pool"));
    for (const auto& pool : ConnectionStateUI::instance().relayPools()) {
      _poolDropdown->addItem(pool->relayPoolData->name, pool->relayPoolData->dbid);
    }
    _poolDropdown->setCurrentIndex(-1);
    connect(_poolDropdown, &QComboBox::activated, this, [this](int index) {
      const qint64 dbid = _poolDropdown->itemData(index).toLongLong();
      const auto* pool = ConnectionStateUI::instance().relayPoolMap.find(dbid);
      if (pool) _selectedPool = *pool;
    });
    _formLayout->addWidget(_poolDropdown);
    _formLayout->addSpacing(kGap);
  }
  _testRow = new QWidget(_form);
  auto* testRow = new QHBoxLayout(_testRow);
  testRow->setContentsMargins(0, 4, 0, 4);
  _formLayout->addWidget(_testRow);
  rebuildTestButton();

  _scroll = SheetScrollBody::wrap(_form, this);
  _layout->addWidget(_scroll, 1);
  rebuildActionButtons();
}

RelayAddW::~RelayAddW() {
  _formManager.dispose();
}

int RelayAddW::heightForWidth(int width) const {
  return SheetScrollBody::heightForWidth(_layout, _scroll, width);
}

QSize RelayAddW::sizeHint() const {
  return {kMaxWidth, heightForWidth(kMaxWidth - 20)};
}

RelayData RelayAddW::relayRecord() const {
  RelayData relay;
  relay.dbid = -1;
  relay.name = _formManager.getValue(kName).trimmed();
  relay.host = _formManager.getValue(kHost).trimmed();
  relay.port = _formManager.getValue(kPort).trimmed().toLongLong();
  relay.authToken = _formManager.getValue(kToken).trimmed();
  relay.timeout = 0;
  relay.userCUID = _rcuid;
  relay.isActive = true;
  relay.notifySupported = false;
  relay.notifyEnabled = false;
  return relay;
}

void RelayAddW::rebuildTestButton() {
  auto* row = static_cast<QHBoxLayout*>(_testRow->layout());
  if (_testButton) {
    row->removeWidget(_testButton);
    _testButton->hide();
    _testButton->deleteLater();
  }
  const TzmTheme& theme = KitTheme::current();
  SheetButtonW::Options options{.shrinkWrap = true};
  if (_testing) {
    options.processing = true;
    options.processingView =
        LoadingAnimations::stretchedDots(theme.color(ColorRole::primary), kTestDots);
  }
  _testButton = StdWidgetz::sheetSecondaryButton(
      _testRow, KitIcons::glyph(MaterialGlyph::router), QStringLiteral("Test"),
      [this] { _buttonPressedTestRelay(); }, options);
  _testButton->setObjectName(QStringLiteral("test-button"));
  _testButton->setMinimumWidth(140);
  // Adding: a test cannot start.
  _testButton->setEnabled(!_adding);
  fade(_testButton, _adding);
  while (row->count() > 0) delete row->takeAt(0);
  row->addStretch(1);
  row->addWidget(_testButton);
  row->addStretch(1);
}

void RelayAddW::rebuildActionButtons() {
  QWidget* old = _actions;
  _actions = StdWidgetz::sheetActionButtons(
      this, _adding, [this] { _closeSheet(); }, [this] { _buttonPressedAddRelay(); },
      KitIcons::glyph(MaterialGlyph::add), QStringLiteral("Add"));
  _actions->setObjectName(QStringLiteral("sheet-actions"));
  if (old) {
    delete _layout->replaceWidget(old, _actions);
    old->hide();
    old->deleteLater();
  } else {
    _layout->addWidget(_actions);
  }
}

void RelayAddW::applyBusy() {
  const bool busy = _testing || _adding;
  for (QWidget* input : _formManager.widgets()) {
    if (!input) continue;
    fade(input, busy);
    input->setEnabled(!busy);
  }
  if (_poolDropdown) {
    fade(_poolDropdown, busy);
    _poolDropdown->setEnabled(!busy);
  }
  rebuildTestButton();
}

void RelayAddW::setTesting(bool testing) {
  if (testing == _testing) return;
  _testing = testing;
  applyBusy();
}

void RelayAddW::setAdding(bool adding) {
  if (adding == _adding) return;
  _adding = adding;
  applyBusy();
  rebuildActionButtons();
}

void RelayAddW::banner(const QString& text, bool success) {
  StdWidgetz::showBottomBannerAlertAnimate(
      text, KitTheme::color(success ? ColorRole::primary : ColorRole::error),
      success ? AlertSeverity::success : AlertSeverity::error, this);
}

void RelayAddW::_closeSheet() {
  if (_onClose) {
    auto close = _onClose;  // may delete this
    close();
  } else {
    closeModalOf(this);
  }
}

QCoro::Task<> RelayAddW::_buttonPressedTestRelay() {
  if (_testing || _adding || !_formManager.validateAll()) co_return;
  QPointer<RelayAddW> self = this;
  setTesting(true);
  const GrpcServiceTimings timings = _testTimings;
  const auto record = std::make_shared<RelayData>(relayRecord());
  std::optional<RelayConnectionStatus> outcome;
  QString failure;
  try {
    // Only this test holds it: no registry knows it, and its last release (here, on the UI
    // thread) waits for the client to settle.
    std::shared_ptr<RelayState> probe = RelayState::create(record, timings);
    const RelayConnectionStatus status = co_await probe->testConnection();
    co_await probe->disconnect();
    probe.reset();
    outcome = status;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  if (!outcome) {
    Zlog::log()->error(QStringLiteral("[RELAYADD] Error testing relay: ") + failure);
    if (self) self->banner(QStringLiteral("Error testing relay"), false);
  } else if (self) {
    switch (*outcome) {
      case RelayConnectionStatus::connected:
        self->banner(QStringLiteral("Relay connection successful!"), true);
        break;
      case RelayConnectionStatus::fatal_error_auth:
        self->banner(QStringLiteral("authentication error, check auth token"), false);
        break;
      default:
        self->banner(QStringLiteral("connection error, check host/port"), false);
        break;
    }
  }
  if (self) self->setTesting(false);
}

QCoro::Task<> RelayAddW::_buttonPressedAddRelay() {
  if (_adding || !_formManager.validateAll()) co_return;
  QPointer<RelayAddW> self = this;
  std::optional<qint64> target = _preselectedPoolDbid;
  if (!target && _selectedPool) target = _selectedPool->relayPoolData->dbid;
  const Created onCreated = _onCreated;
  setAdding(true);
  try {
    const RelayData record = relayRecord();
    std::shared_ptr<RelayStateUI> added;
    if (target) {
      added = co_await AppActionsUI::addRelayAddToPools(record, {*target});
    } else {
      added = co_await AppActionsUI::addRelayOnly(record);
    }
    if (!added) {
      if (self) self->banner(QStringLiteral("Failed to add relay"), false);
    } else {
      if (self) self->banner(QStringLiteral("Relay added successfully"), true);
      if (onCreated) onCreated(added);
      if (self) {
        self->setAdding(false);
        self->_closeSheet();
        co_return;
      }
    }
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[RELAYADD] Error adding relay: ") + errorText(e));
    if (self) self->banner(QStringLiteral("Error adding relay"), false);
  }
  if (self) self->setAdding(false);
}

}  // namespace tzm
