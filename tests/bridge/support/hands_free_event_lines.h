/*
 * Turns each hands-free event callback into a text line appended to one vector, so tests and fuzz
 * targets can compare what happened as plain strings, in callback order; lines() reads the record
 * back and Clear empties it between steps.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "bridge/bluetooth/hands_free_events.h"

// Writes down every hands-free event as one short line ("ringing",
// "clip +49301234 Anna", "battery 3"), in order. `Events` is
// IHandsFreeEvents or an interface that extends it. Needs no test framework,
// so the fuzz targets use it too.
template <typename Events>
class HandsFreeEventLines : public Events {
 public:
  void OnRinging() override { Add("ringing"); }
  void OnOutgoingCall() override { Add("outgoing"); }
  void OnOngoingCall() override { Add("ongoing"); }
  void OnStandBy() override { Add("standby"); }
  // Number and name are joined by one space, so an empty name leaves a trailing space in the line.
  void OnCLIP(const QString& number, const QString& name) override {
    Add("clip " + number.toStdString() + " " + name.toStdString());
  }
  void OnBattery(int level) override { Add("battery " + std::to_string(level)); }
  void OnOperator(const QString& name) override { Add("operator " + name.toStdString()); }
  void OnNetworkAvailable() override { Add("network available"); }
  void OnNetworkUnavailable() override { Add("network unavailable"); }
  void OnRoaming(bool roaming) override { Add(roaming ? "roaming" : "home"); }
  void OnAudioConnect() override { Add("audio connect"); }
  void OnAudioDisconnect() override { Add("audio disconnect"); }
  void OnSoundServer(bool up) override { Add(up ? "sound up" : "sound down"); }
  void OnSoundNote(const QString& text) override { Add("note " + text.toStdString()); }
  // The command text comes before the error code here, while the manufacturer and model lines put
  // the error code first.
  void OnCommandFailed(const QString& command, int error) override {
    Add("failed " + command.toStdString() + " " + std::to_string(error));
  }
  void OnManufacturer(int error, const QString& text) override {
    Add("manufacturer " + std::to_string(error) + " " + text.toStdString());
  }
  void OnModel(int error, const QString& text) override {
    Add("model " + std::to_string(error) + " " + text.toStdString());
  }

  const std::vector<std::string>& lines() const { return m_lines; }
  void Clear() { m_lines.clear(); }

 protected:
  // Protected so that subclasses adding their own events write into the same ordered record.
  void Add(std::string line) { m_lines.push_back(std::move(line)); }

 private:
  std::vector<std::string> m_lines;
};
