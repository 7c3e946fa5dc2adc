/*
 * Builds the about box with the product name in bold, a version line, an OK button that accepts
 * the dialog and a feedback button. All texts are looked up through Tr once, when the dialog is
 * built.
 */
#include "provider_ui/windows/about_dialog.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "provider_ui/windows/mode_icons.h"
#include "provider_ui/windows/qt_text.h"

namespace {

constexpr const char* kFeedbackBase = "https://www.zentavrix.com";

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("aboutDialog");
  setWindowTitle(Tr(TextId::kAboutCaption));
  auto* name = new QLabel(QStringLiteral("<b>%1</b>").arg(Tr(TextId::kProductName)), this);
  auto* version = new QLabel(Tr(TextId::kVersion) + QStringLiteral(ZENTAVRIX_VERSION_TEXT), this);
  version->setObjectName("versionLabel");
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(Tr(TextId::kOk), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  QPushButton* feedback = buttons->addButton(Tr(TextId::kFeedback), QDialogButtonBox::ActionRole);
  // Only the accept role is connected, so the feedback button, which has the action role, leaves
  // the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(feedback, &QPushButton::clicked, this, [] {
    // The language is read at click time, so German opens the German feedback path under
    // kFeedbackBase and English opens the plain one, in the default browser.
    const bool german = CurrentLanguage() == Language::kGerman;
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kFeedbackBase) +
                                   (german ? QStringLiteral("/feedback/meinung") : QStringLiteral("/feedback"))));
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(name);
  layout->addWidget(version);
  layout->addWidget(buttons);
}
