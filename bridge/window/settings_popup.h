#pragma once

#include <functional>

#include <QIcon>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QWidget>

#include "bridge/core/bridge_settings.h"

// The settings pop-up: four toggles, the hide time, the transparency, the
// layout switch and the end of the program. Each change is written to the
// settings and saved at once; the owner hears of it through the callbacks.
class SettingsPopup : public QWidget {
  Q_OBJECT

 public:
  struct Callbacks {
    std::function<void()> autoConnectOn;  // "Automatisch verbinden" was switched on
    std::function<void()> changed;        // any setting changed
    std::function<void()> toggleLayout;   // "Diagnose"
    std::function<void()> quit;           // "Beenden"
    std::function<void(bool shown)> shown;
  };

  SettingsPopup(BridgeSettings* settings, Callbacks callbacks, QWidget* parent = nullptr);
  // Redraws the controls from the settings.
  void Refresh();
  // Shows the pop-up with its top-left corner at `topLeft`, moved so it
  // stays on the screen that holds `screenPoint`.
  void ShowAt(QPoint topLeft, QPoint screenPoint);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QPushButton* Toggle(const QString& text, bool BridgeSettings::*flag);
  QIcon ToggleMark(bool on) const;

  BridgeSettings* m_settings;
  Callbacks m_callbacks;
  QPushButton* m_autoConnect;
  QPushButton* m_onTop;
  QPushButton* m_showOnCall;
  QPushButton* m_hideAfterCall;
  QSpinBox* m_time;
  QSlider* m_alpha;
};
