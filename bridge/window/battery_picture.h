#pragma once

#include <QIcon>

// The battery pictures: one per level 0 to 5, and one for "no phone".
QIcon BatteryPicture(int level);
QIcon NoPhonePicture();
