#pragma once

class QApplication;

// What the program sets up on the application before its window exists: the style the fixed
// design is drawn for and the fonts it names.
void SetUpApplication(QApplication &app);
