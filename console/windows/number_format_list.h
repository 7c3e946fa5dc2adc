#pragma once

#include <QComboBox>

// The drop-down list of number formats; item index = stored format code,
// texts of the current text set.
QComboBox* NewNumberFormatList(QWidget* parent);
