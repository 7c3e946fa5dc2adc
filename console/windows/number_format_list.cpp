/*
 * Fills a new combo box with five number-format texts in the current text set, so the listed order
 * fixes each item's index.
 */
#include "console/windows/number_format_list.h"

#include "console/state/text_set.h"

QComboBox* NewNumberFormatList(QWidget* parent) {
  auto* list = new QComboBox(parent);
  const TextSet texts = CurrentTextSet();
  for (TextId id : {TextId::NumberFormatOriginal, TextId::NumberFormatShort, TextId::NumberFormatNational,
                    TextId::NumberFormatSupercanonical, TextId::NumberFormatInternational00}) {
    list->addItem(QString::fromStdString(Text(id, texts)));
  }
  return list;
}
