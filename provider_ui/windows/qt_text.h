#pragma once

#include <QString>

#include "provider_ui/ui_text.h"

// A text of the table in the current language, with its line breaks as Qt
// shows them.
QString Tr(TextId id);
QString ToQt(const std::string& text);
std::string FromQt(const QString& text);
