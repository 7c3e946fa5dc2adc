/*
 * Builds a Qt::Popup whose toggles, spin box and slider write straight into the shared
 * BridgeSettings, save it at once and then call the owner's callbacks. The four toggles share one
 * handler, each bound through a pointer to a bool member, and the handler flips the stored flag
 * instead of trusting the button's checked state. Refresh pulls the settings back into the
 * controls; it ends the constructor and runs after every toggle click, so the controls always show
 * what was stored. ShowAt keeps the pop-up on screen, and the show and hide events report
 * visibility through the optional shown callback.
 */
#include "bridge/window/settings_popup.h"

#include <algorithm>
#include <utility>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

SettingsPopup::SettingsPopup(BridgeSettings* settings, Callbacks callbacks, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_settings(settings), m_callbacks(std::move(callbacks)) {
  auto* layout = new QVBoxLayout(this);
  // On and off must read apart at a glance, whatever the style draws for a
  // checked button: on is filled and marked, off is plain.
  setStyleSheet(QStringLiteral(
      "QPushButton[toggle=\"true\"] { text-align: left; padding: 4px 8px 4px 8px;"
      " border: 1px solid #9a9a9a; border-radius: 3px; background: #f4f4f4; color: #404040; }"
      "QPushButton[toggle=\"true\"]:checked { background: #2b6cc4; border-color: #1d4f94; color: white; }"));
  m_autoConnect = Toggle(QStringLiteral("Automatisch verbinden"), &BridgeSettings::AutoConnectBluetooth);
  m_onTop = Toggle(QStringLiteral("Immer im Vordergrund"), &BridgeSettings::AlwaysOnTop);
  m_showOnCall = Toggle(QStringLiteral("Bei Anruf anzeigen"), &BridgeSettings::ShowOnCall);
  m_hideAfterCall = Toggle(QStringLiteral("Nach Anruf verbergen"), &BridgeSettings::HideAfterCall);
  for (QPushButton* button : {m_autoConnect, m_onTop, m_showOnCall, m_hideAfterCall}) layout->addWidget(button);

  auto* timeRow = new QHBoxLayout;
  timeRow->addWidget(new QLabel(QStringLiteral("Zeit (s):"), this));
  m_time = new QSpinBox(this);
  m_time->setRange(0, 9999);  // typed values beyond 300 are brought back to it
  timeRow->addWidget(m_time);
  layout->addLayout(timeRow);
  // editingFinished fires on Enter or loss of focus, so typing a number saves once rather than on
  // every keystroke.
  connect(m_time, &QSpinBox::editingFinished, this, [this] {
    m_settings->SetHideAfterCallTime(m_time->value());
    m_settings->Save();
    // Reading the stored value back makes the box show what SetHideAfterCallTime kept, not what
    // was typed.
    m_time->setValue(static_cast<int>(m_settings->HideAfterCallTime));
    m_callbacks.changed();
  });

  auto* alphaRow = new QHBoxLayout;
  alphaRow->addWidget(new QLabel(QStringLiteral("Transparenz:"), this));
  m_alpha = new QSlider(Qt::Horizontal, this);
  m_alpha->setRange(10, 100);
  alphaRow->addWidget(m_alpha);
  layout->addLayout(alphaRow);
  // valueChanged fires on every step of a drag, so each step is saved; Refresh blocks this signal
  // while it sets the slider.
  connect(m_alpha, &QSlider::valueChanged, this, [this](int value) {
    m_settings->AlphaValueInactive = static_cast<uint32_t>(value);
    m_settings->Save();
    m_callbacks.changed();
  });

  auto* diagnose = new QPushButton(QStringLiteral("Diagnose"), this);
  auto* quit = new QPushButton(QStringLiteral("Beenden"), this);
  // changed, toggleLayout, quit and autoConnectOn are called without a check, so the owner must
  // supply them; only shown is tested before use.
  connect(diagnose, &QPushButton::clicked, this, [this] { m_callbacks.toggleLayout(); });
  connect(quit, &QPushButton::clicked, this, [this] { m_callbacks.quit(); });
  layout->addWidget(diagnose);
  layout->addWidget(quit);
  // Runs last because it touches every control, so all of them must exist by now.
  Refresh();
}

QIcon SettingsPopup::ToggleMark(bool on) const {
  // A tick for on, an empty box for off, drawn in the button's text colour.
  const int side = fontMetrics().height();
  QPixmap picture(side, side);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // White on and dark grey off follow the text colours the style sheet gives checked and unchecked
  // toggles.
  painter.setPen(QPen(on ? QColor(Qt::white) : QColor(64, 64, 64), std::max(1.5, side / 8.0)));
  // The 1.5 px inset keeps the stroke inside the pixmap instead of clipping it at the edges.
  painter.drawRect(QRectF(1.5, 1.5, side - 3.0, side - 3.0));
  if (on) {
    painter.drawPolyline(QPolygonF({QPointF(side * 0.25, side * 0.5), QPointF(side * 0.45, side * 0.72),
                                    QPointF(side * 0.78, side * 0.28)}));
  }
  return QIcon(picture);
}

QPushButton* SettingsPopup::Toggle(const QString& text, bool BridgeSettings::*flag) {
  auto* button = new QPushButton(text, this);
  button->setCheckable(true);
  button->setProperty("toggle", true);
  connect(button, &QPushButton::clicked, this, [this, flag] {
    m_settings->*flag = !(m_settings->*flag);
    m_settings->Save();
    Refresh();
    // autoConnectOn runs only when auto-connect has just turned on, and before changed; switching
    // it off, or any other flag, calls only changed.
    if (flag == &BridgeSettings::AutoConnectBluetooth && m_settings->AutoConnectBluetooth) m_callbacks.autoConnectOn();
    m_callbacks.changed();
  });
  return button;
}

void SettingsPopup::Refresh() {
  const std::pair<QPushButton*, bool> toggles[] = {{m_autoConnect, m_settings->AutoConnectBluetooth},
                                                   {m_onTop, m_settings->AlwaysOnTop},
                                                   {m_showOnCall, m_settings->ShowOnCall},
                                                   {m_hideAfterCall, m_settings->HideAfterCall}};
  // setChecked emits toggled, not clicked, so refreshing never re-enters the toggle handler.
  for (const auto& [button, on] : toggles) {
    button->setChecked(on);
    button->setIcon(ToggleMark(on));
  }
  m_time->setValue(static_cast<int>(m_settings->HideAfterCallTime));
  m_alpha->blockSignals(true);
  // A stored value above 100 shows at the far end, and one below 10 is clamped by the slider to
  // 10; blocked signals keep either from being written back.
  m_alpha->setValue(static_cast<int>(std::min<uint32_t>(m_settings->AlphaValueInactive, 100)));
  m_alpha->blockSignals(false);
}

void SettingsPopup::ShowAt(QPoint topLeft, QPoint screenPoint) {
  // Sizes the pop-up first so the width and height used below are final.
  adjustSize();
  QScreen* screen = QGuiApplication::screenAt(screenPoint);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect area = screen->geometry();
  // Only the right and bottom edges are checked: with the screen's right at 1919, a width of 200
  // and x at 1800, x becomes 1719.
  if (topLeft.x() + width() > area.right()) topLeft.setX(area.right() - width());
  if (topLeft.y() + height() > area.bottom()) topLeft.setY(area.bottom() - height());
  move(topLeft);
  show();
  raise();
  activateWindow();
}

void SettingsPopup::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Reports each show and hide, including a Qt::Popup closing itself on a click outside.
  if (m_callbacks.shown) m_callbacks.shown(true);
}

void SettingsPopup::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (m_callbacks.shown) m_callbacks.shown(false);
}
