#include "common/desktop/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The translator is found again by its object name, so no pointer has to be
// kept outside the application object.
constexpr const char* kTranslatorName = "zentavrixQtTranslation";

}  // namespace

bool UseQtGerman(QCoreApplication* application, bool german) {
  if (application == nullptr) return false;
  if (auto* previous = application->findChild<QTranslator*>(QString::fromLatin1(kTranslatorName))) {
    QCoreApplication::removeTranslator(previous);
    delete previous;
  }
  if (!german) return true;
  auto* translator = new QTranslator(application);
  translator->setObjectName(QString::fromLatin1(kTranslatorName));
  if (!translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}
