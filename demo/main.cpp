// Tagscope: one window that runs THTMLParser on an HTML file of the user's choice.
#include "DemoForm.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication Application(argc, argv);
    DemoForm::TfrmDemo Form;
    DemoForm::frmDemo = &Form;
    Form.show();
    return QApplication::exec();
}
