// TagscopeScreenshot FOLDER WINDOW.png DIALOG.png: FOLDER is Tagscope's own folder, with its
// samples. Shows the form, presses "Grab links" with FOLDER/links.html as the file chosen in the
// dialog and saves what the window shows; then opens the file dialog in FOLDER, as the program
// opens it there, and saves the dialog once it lists the folder. Run it on the offscreen platform
// (scripts/screenshot does), so no display is needed and no window appears.
#include "DemoForm.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QTreeView>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

bool Save(QWidget& Widget, const QString& Output) {
    if (!Widget.grab().save(Output, "PNG")) {
        std::fprintf(stderr, "TagscopeScreenshot: cannot write %s\n", qPrintable(Output));
        return false;
    }
    return true;
}

// Runs the event loop until Done holds, for five seconds at most.
bool WaitFor(const std::function<bool()>& Done) {
    const QDeadlineTimer Deadline(5000);
    while (!Done()) {
        if (Deadline.hasExpired()) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// True when the dialog's detail view lists Rows entries with their size, type and date.
bool Listed(const QTreeView& Details, int Rows) {
    const QAbstractItemModel& Model = *Details.model();
    const QModelIndex Root = Details.rootIndex();
    if (Model.rowCount(Root) != Rows) {
        return false;
    }
    for (int Row = 0; Row < Rows; ++Row) {
        for (int Column = 1; Column < Model.columnCount(Root); ++Column) {
            if (Model.index(Row, Column, Root).data().toString().isEmpty()) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication Application(argc, argv);
    const QStringList Args = QApplication::arguments();
    if (Args.size() != 4) {
        std::fprintf(stderr, "usage: TagscopeScreenshot FOLDER WINDOW.png DIALOG.png\n");
        return 2;
    }
    const QDir Folder(QFileInfo(Args.at(1)).absoluteFilePath());
    const QString Sample = Folder.filePath(QStringLiteral("links.html"));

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
    if (Failed || !Save(Form, Args.at(2))) {
        return 1;
    }

    // This tool does not lie in the program's folder, so the dialog is pointed there.
    QFileDialog& Dialog = *Form.OpenDialog1;
    Dialog.setDirectory(Folder.path());
    Dialog.show();
    const auto* Details = Dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    // The pages that the dialog's filter lets through.
    const auto Pages = static_cast<int>(
        Folder.entryList({QStringLiteral("*.htm"), QStringLiteral("*.html")}, QDir::Files).size());
    if (!Details || !WaitFor([&] { return Listed(*Details, Pages); })) {
        std::fprintf(stderr, "TagscopeScreenshot: the dialog did not list %s\n",
                     qPrintable(Folder.path()));
        return 1;
    }
    // The icons come in last.
    QDeadlineTimer Icons(300);
    WaitFor([&Icons] { return Icons.hasExpired(); });
    return Save(Dialog, Args.at(3)) ? 0 : 1;
}
