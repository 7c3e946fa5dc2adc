/*
 * Lays out the Info tab from top to bottom: the drawn program icon at 64 pixels, the name in a
 * larger bold font, the version and maker lines, then the web and mail links, with a trailing
 * stretch that keeps everything at the top.
 */
#include "console/windows/info_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "console/windows/console_images.h"

namespace {

QLabel* Link(const QString& target, const QString& text, QWidget* parent) {
  // Links in the product's colour, RGB(65, 130, 157).
  auto* label = new QLabel(QStringLiteral("<a style=\"color:#41829d\" href=\"%1\">%2</a>").arg(target, text), parent);
  // Together with TextBrowserInteraction, this makes a click open the target through the desktop's
  // default handler.
  label->setOpenExternalLinks(true);
  label->setTextInteractionFlags(Qt::TextBrowserInteraction);
  return label;
}

}  // namespace

InfoPage::InfoPage(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* logo = new QLabel(this);
  logo->setPixmap(ConsoleIcon().pixmap(64, 64));
  layout->addWidget(logo);
  auto* name = new QLabel(QStringLiteral("Zentavrix Kestavon"), this);
  QFont bold = name->font();
  bold.setBold(true);
  // Sets the name to 1.3 times the inherited point size, e.g. 9 pt becomes 11.7 pt.
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  name->setFont(bold);
  layout->addWidget(name);
  // The version macro must expand to a string literal, because it is joined to "Version " at
  // compile time.
  layout->addWidget(new QLabel(QStringLiteral("Version " ZENTAVRIX_VERSION_TEXT), this));
  layout->addWidget(new QLabel(QStringLiteral("Zentavrix"), this));
  layout->addSpacing(12);
  layout->addWidget(Link(QString::fromUtf8(kWebSite), QString::fromUtf8(kWebSite), this));
  layout->addWidget(
      Link(QStringLiteral("mailto:") + QString::fromUtf8(kSupportMail), QString::fromUtf8(kSupportMail), this));
  layout->addStretch(1);
}
