#pragma once

#include <QWidget>

// The tab "Info": product, version, maker and two links (web site and
// support mail), opened by the desktop's default programs.
class InfoPage : public QWidget {
  Q_OBJECT

 public:
  explicit InfoPage(QWidget* parent = nullptr);

  static constexpr const char* kWebSite = "https://www.zentavrix.example/";
  static constexpr const char* kSupportMail = "support@zentavrix.example";
};
