// Unit DemoForm: the one window of Tagscope.
//
// TfrmDemo runs THTMLParser on an HTML file that the user picks, in one of two modes: "Update
// pictures URLs" shows the whole document with every picture address replaced by "XXXXX.GIF";
// "Grab links" lists the target of every link, one per line. The form is created from its stored
// description (DemoForm.ui), which also binds the three slots below to their signals by name.
#pragma once

#include "HTMLParser.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QFileDialog;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;

namespace DemoForm {

// Runs the modal file dialog: the chosen file's path, or nothing when the user cancelled.
using TExecuteDialog = std::function<std::optional<QString>(QFileDialog& Dialog)>;
// Reports an exception that reached a handler; Message is the exception's message.
using TShowException = std::function<void(QWidget& Form, const QString& Message)>;

class TfrmDemo : public QWidget {
    Q_OBJECT

public:
    // Creates the form and its five components from the stored description; the handlers are
    // bound, the text box is empty and the window is still hidden.
    explicit TfrmDemo(QWidget* Parent = nullptr);
    ~TfrmDemo() override;

    // The form's components. The widgets and the dialog are the form's Qt children and go with it.
    QPushButton* btnUpdate = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
    HTMLParser::THTMLParser HTMLParser1;
    QPlainTextEdit* memOut = nullptr;
    QPushButton* btnGrab = nullptr;

    // OnHTMLTag of HTMLParser1: applies the current mode's rule to one tag. Exceptions pass
    // through to the parse, and from there to the button handler that started it.
    void HTMLParser1HTMLTag(vcl::TObject* Sender, const std::string& TagName,
                            HTMLParser::TParamsArray TagParams);

    // Replaces how OpenDialog1 is run; the default shows it with exec(). An empty function
    // restores the default.
    void SetExecuteDialog(TExecuteDialog Value);
    // Replaces how a failure that reached a handler is shown; the default is a critical message
    // box over the form. An empty function restores the default.
    void SetShowException(TShowException Value);

signals:
    // Emitted each time the form is shown by the program (not when the window system restores
    // it), so that the stored description can bind FormShow to it.
    void shown();

public slots:
    // Points OpenDialog1 at the program's own directory.
    void FormShow();
    // Update mode: clears the box, asks for a file and shows it with the picture addresses
    // replaced.
    void btnUpdateClick();
    // Grab mode: clears the box, asks for a file and lists its link targets while it is parsed.
    void btnGrabClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    // Runs one handler's body; an exception that leaves it goes to FShowException, so none
    // leaves the slot and the window stays usable.
    template <class TBody> void Guard(TBody&& Body) noexcept;
    // Runs OpenDialog1 through FExecuteDialog and closes what it left open over the form.
    std::optional<QString> ChooseFile();

    // The rule that HTMLParser1HTMLTag applies: true for update mode, false for grab mode. Set by
    // the button handlers before the dialog opens.
    bool FUpdateMode = false;
    TExecuteDialog FExecuteDialog;
    TShowException FShowException;
};

// The program's one form, its main window; set by the main routine, reset when the form goes.
extern TfrmDemo* frmDemo;

} // namespace DemoForm
