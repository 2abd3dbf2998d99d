// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QApplication;

// What the program sets up on the application before its window exists: what its controls
// give a screen reader, the style the fixed design is drawn for, the fonts it names and Qt's
// Czech texts.
void SetUpApplication(QApplication &app);
