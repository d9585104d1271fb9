// TagscopeScreenshot SAMPLE OUTPUT.png: shows the form, presses "Grab links" with SAMPLE as the
// file chosen in the dialog, and saves what the window shows. Run it on the offscreen platform
// (scripts/screenshot does), so no display is needed and no window appears.
#include "DemoForm.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>

#include <cstdio>
#include <optional>

int main(int argc, char* argv[]) {
    QApplication Application(argc, argv);
    const QStringList Args = QApplication::arguments();
    if (Args.size() != 3) {
        std::fprintf(stderr, "usage: TagscopeScreenshot SAMPLE.html OUTPUT.png\n");
        return 2;
    }
    const QString Sample = QFileInfo(Args.at(1)).absoluteFilePath();
    const QString Output = Args.at(2);

    DemoForm::TfrmDemo Form;
    bool Failed = false;
    Form.SetExecuteDialog([&Sample](QFileDialog&) { return std::optional<QString>(Sample); });
    Form.SetShowException([&Failed](QWidget&, const QString& Message) {
        std::fprintf(stderr, "TagscopeScreenshot: %s\n", qPrintable(Message));
        Failed = true;
    });
    Form.show();
    Form.btnGrab->click();
    QApplication::processEvents();
    if (Failed) {
        return 1;
    }
    if (!Form.grab().save(Output, "PNG")) {
        std::fprintf(stderr, "TagscopeScreenshot: cannot write %s\n", qPrintable(Output));
        return 1;
    }
    return 0;
}
