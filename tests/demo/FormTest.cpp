// Tagscope's form, offscreen: its stored settings, its bindings and both modes, driven through
// its buttons with the file dialog and the error report replaced.
#include "DemoForm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using DemoForm::TfrmDemo;

// What the box shows after the strings were added as lines: each one ends with a break.
QString Listing(const std::vector<std::string>& Lines) {
    QString Text;
    for (const std::string& Line : Lines) {
        // The explicit size keeps bytes after an embedded zero. {"x"} gives "x\n", {""} gives "\n"
        // and an empty list gives "", so one empty line and an empty box stay distinguishable in
        // the comparisons.
        Text += QString::fromUtf8(Line.data(), static_cast<qsizetype>(Line.size())) + '\n';
    }
    return Text;
}

// Returns void because the ASSERT macros leave a function with a bare return. A failure here ends
// only this helper, and the calling test goes on with the failure recorded.
void WriteFile(const QString& Path, const std::string& Bytes) {
    // Opened without the Text flag, so "\r\n" and "\n" reach the disk as given on any platform.
    // The destructor closes the file on return, which flushes the bytes before the form reads
    // them.
    QFile File(Path);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly)) << Path.toStdString();
    ASSERT_EQ(File.write(Bytes.data(), static_cast<qint64>(Bytes.size())),
              static_cast<qint64>(Bytes.size()));
}

// Runs Run, which should open one modal window; Act gets that window and is to close it. Any
// other modal window, or the first one left open by Act, fails the test and is rejected, so a
// fault cannot hang it.
void WithModal(const std::function<void()>& Run, const std::function<void(QWidget&)>& Act) {
    // Tells the first modal window from later ones. It is compared only with null and never
    // dereferenced, because the window may be gone by the time Run returns.
    QWidget* Seen = nullptr;
    QTimer Poll;
    // Run blocks in the modal window's own event loop, so the window can be reached only from
    // something that loop delivers. A repeating timer is such a source, and it keeps watching
    // after Act has returned.
    Poll.setInterval(10);
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        QWidget* Modal = QApplication::activeModalWidget();
        if (!Modal) {
            return;
        }
        if (!Seen) {
            Seen = Modal;
            // Act may wait for events itself, and its window is not left open meanwhile.
            Poll.stop();
            Act(*Modal);
            Poll.start();
            return;
        }
        // Reached on a tick after Act has returned while a modal window is still active. A message
        // box is described by its text, which tells more than its title.
        const auto* Box = qobject_cast<QMessageBox*>(Modal);
        ADD_FAILURE() << "modal window left open or unexpected: "
                      << Modal->metaObject()->className() << " "
                      << (Box ? Box->text() : Modal->windowTitle()).toStdString();
        if (auto* Dialog = qobject_cast<QDialog*>(Modal)) {
            // Ending the dialog makes its blocking call return, so Run can finish and the test can
            // report the failure.
            Dialog->reject();
        }
    });
    Poll.start();
    // The timer's lambda holds references to Seen, Poll and Act. They stay valid because Run
    // returns before this function does, and Poll is destroyed with it.
    Run();
    EXPECT_NE(Seen, nullptr) << "no modal window opened";
}

// Google Test builds a new fixture for each test, so the mode, the box and the recorded calls
// start afresh. Both callbacks that would open a modal window are replaced here, which lets a
// click return at once. Tests of the real dialog and message box therefore do not use this
// fixture.
class Tagscope : public testing::Test {
protected:
    Tagscope() {
        // Stands in for running the dialog: it notes which dialog was passed and answers with the
        // prepared choice. An empty optional means that the user cancelled.
        Form.SetExecuteDialog([this](QFileDialog& Dialog) {
            DialogsRun.push_back(&Dialog);
            return NextChoice;
        });
        Form.SetShowException([this](QWidget& Where, const QString& Message) {
            EXPECT_EQ(&Where, &Form);
            Reports.push_back(Message);
        });
        // Shown after the callbacks are in place. Showing also runs FormShow, on which the test of
        // the dialog's folder relies, and makes the buttons ready for mouse clicks.
        Form.show();
    }

    // A file in the test's own folder holding Bytes; returns its path.
    QString File(const QString& Name, const std::string& Bytes) {
        const QString Path = Folder.filePath(Name);
        WriteFile(Path, Bytes);
        return Path;
    }
    // The choice stays in force for later clicks until Choose or Cancel is called again, so a test
    // may click several times on one file.
    void Choose(const QString& Path) { NextChoice = Path; }
    void Cancel() { NextChoice.reset(); }
    // Sends mouse events to the button instead of calling a handler, so the test also depends on
    // the binding between the button and the form.
    void ClickGrab() { QTest::mouseClick(Form.btnGrab, Qt::LeftButton); }
    void ClickUpdate() { QTest::mouseClick(Form.btnUpdate, Qt::LeftButton); }
    QString Box() const { return Form.memOut->toPlainText(); }

    // Declared before Form, so it is destroyed after it and the files outlast the form that reads
    // them.
    QTemporaryDir Folder;
    TfrmDemo Form;
    // Starts empty, so a click before any Choose counts as a cancelled dialog.
    std::optional<QString> NextChoice;
    // Gains one entry per dialog run. The length shows how often a click reached a handler, and
    // the pointers show which dialog was used.
    std::vector<QFileDialog*> DialogsRun;
    QStringList Reports;
};

// ---- Stored settings --------------------------------------------------------------------------

TEST_F(Tagscope, FormKeepsItsStoredSettings) {
    EXPECT_EQ(Form.objectName(), "frmDemo");
    EXPECT_EQ(Form.pos(), QPoint(207, 131));
    EXPECT_EQ(Form.size(), QSize(536, 337)) << "the client area";
    EXPECT_EQ(Form.minimumSize(), Form.size()) << "fixed size";
    EXPECT_EQ(Form.maximumSize(), Form.size()) << "fixed size";
    EXPECT_EQ(Form.windowTitle(), "THTMLParser Demo");
    EXPECT_FALSE(Form.windowIcon().isNull());

    const Qt::WindowFlags Flags = Form.windowFlags();
    // The window type is compared whole, since Qt::Dialog shares bits with other types.
    // CustomizeWindowHint turns off the default title bar hints, so the buttons wanted must be
    // named one by one.
    EXPECT_EQ(Form.windowType(), Qt::Dialog);
    EXPECT_TRUE(Flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(Flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(Flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(Flags.testFlag(Qt::WindowMaximizeButtonHint));

    EXPECT_EQ(Form.font().families(),
              (QStringList{"MS Sans Serif", "Liberation Sans", "DejaVu Sans"}));
    EXPECT_EQ(Form.font().pixelSize(), 11);
    // QFontInfo gives the font really used, while font() gives the one requested. This checks that
    // the form's 11 pixels reach the controls and are honoured there.
    for (QWidget* Control :
         {static_cast<QWidget*>(Form.btnGrab), static_cast<QWidget*>(Form.btnUpdate),
          static_cast<QWidget*>(Form.memOut)}) {
        EXPECT_EQ(QFontInfo(Control->font()).pixelSize(), 11)
            << Control->objectName().toStdString();
    }
    // Walks the families in order of preference and stops at the first one installed, because the
    // result depends on the machine. Where none of them is installed, nothing is compared.
    for (const QString& Family : Form.font().families()) {
        if (QFontDatabase::hasFamily(Family)) {
            EXPECT_EQ(QFontInfo(Form.font()).family(), Family) << "the first installed family";
            break;
        }
    }
}

TEST_F(Tagscope, BackgroundIsTheButtonFaceColour) {
    // The two roles get colours that cannot be confused, so one pixel shows which role paints the
    // background: red for Button, blue for Window.
    QPalette Colours = Form.palette();
    Colours.setColor(QPalette::Window, Qt::blue);
    Colours.setColor(QPalette::Button, Qt::red);
    Form.setPalette(Colours);
    // Below the text box, left of the buttons, only the form itself is painted.
    EXPECT_EQ(Form.grab().toImage().pixelColor(100, 320), QColor(Qt::red));
}

TEST_F(Tagscope, ControlsKeepTheirStoredSettingsInCreationOrder) {
    struct TControl {
        QWidget* Widget;
        const char* Name;
        QRect Geometry;
        Qt::FocusPolicy Focus;
    };
    const TControl Controls[] = {
        {Form.btnUpdate, "btnUpdate", QRect(384, 310, 150, 25), Qt::StrongFocus},
        {Form.memOut, "memOut", QRect(2, 3, 533, 302), Qt::ClickFocus},
        {Form.btnGrab, "btnGrab", QRect(229, 310, 150, 25), Qt::StrongFocus},
    };
    std::vector<QWidget*> Children;
    // children() keeps the order of creation, which is what the comparison below relies on. It
    // also holds objects that are not widgets, and the file dialog, a child of the form but a
    // window of its own; both are skipped.
    for (QObject* Child : Form.children()) {
        auto* Widget = qobject_cast<QWidget*>(Child);
        if (Widget && !Widget->isWindow()) {
            Children.push_back(Widget);
        }
    }
    // Fatal, because the loop below indexes Children by the size of Controls and would read past
    // its end if a control were absent.
    ASSERT_EQ(Children.size(), std::size(Controls));
    for (std::size_t I = 0; I < std::size(Controls); ++I) {
        const TControl& Control = Controls[I];
        SCOPED_TRACE(Control.Name);
        EXPECT_EQ(Children[I], Control.Widget) << "created in this order";
        EXPECT_EQ(Control.Widget->objectName(), Control.Name);
        EXPECT_EQ(Control.Widget->geometry(), Control.Geometry);
        EXPECT_EQ(Control.Widget->focusPolicy(), Control.Focus);
        EXPECT_TRUE(Control.Widget->isVisible());
    }
    EXPECT_EQ(Form.btnGrab->text(), "Grab links");
    EXPECT_EQ(Form.btnUpdate->text(), "Update pictures URLs");
    EXPECT_TRUE(Box().isEmpty());
}

TEST_F(Tagscope, TabMovesBetweenTheTwoButtonsGrabLinksFirst) {
    QSet<QWidget*> TabStops;
    // The focus chain is a ring that passes through nested and hidden widgets as well and comes
    // back to the form, where the loop ends. The tests on window and visibility keep out widgets
    // that Tab cannot reach here.
    for (QWidget* W = Form.nextInFocusChain(); W != &Form; W = W->nextInFocusChain()) {
        // StrongFocus includes the TabFocus bit and ClickFocus does not, so the buttons pass and
        // memOut fails.
        if (W->window() == &Form && W->isVisibleTo(&Form) && (W->focusPolicy() & Qt::TabFocus)) {
            TabStops.insert(W);
        }
    }
    EXPECT_EQ(TabStops, (QSet<QWidget*>{Form.btnGrab, Form.btnUpdate})) << "not the text box";

    Form.activateWindow();
    // Only an active window has a focus widget. Without this wait focusWidget() could still be
    // null, and the key clicks below would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    EXPECT_EQ(QApplication::focusWidget(), Form.btnGrab) << "first in the Tab order";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Form.btnUpdate);
    // With two stops, a second Tab wraps round to the first button, and Backtab from there wraps
    // the other way to the second.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Form.btnGrab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), Form.btnUpdate);
}

TEST_F(Tagscope, OpenDialogKeepsItsSettingsAndOpensInTheProgramsFolder) {
    QFileDialog& Dialog = *Form.OpenDialog1;
    EXPECT_EQ(Dialog.objectName(), "OpenDialog1");
    EXPECT_EQ(Dialog.parent(), &Form) << "owned by the form";
    EXPECT_FALSE(Dialog.isVisible());
    EXPECT_EQ(Dialog.windowTitle(), "Input HTML File Name");
    EXPECT_EQ(Dialog.nameFilters(), QStringList{"HTML Files (*.htm *.html)"});
    EXPECT_EQ(Dialog.defaultSuffix(), "html");
    EXPECT_EQ(Dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(Dialog.fileMode(), QFileDialog::AnyFile) << "options left at the defaults";

    // Both sides go through QDir::absolutePath, so differences in spelling such as a trailing
    // separator do not count.
    const QString ProgramFolder = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    EXPECT_EQ(Dialog.directory().absolutePath(), ProgramFolder) << "set by FormShow";
    // Moves the dialog elsewhere first. If the folder were set only once, it would still be the
    // temporary one after the form is hidden and shown again.
    Dialog.setDirectory(Folder.path());
    Form.hide();
    Form.show();
    EXPECT_EQ(Dialog.directory().absolutePath(), ProgramFolder) << "FormShow runs on every show";
}

TEST_F(Tagscope, ParserConvertsTagNamesToLowerCaseAndCallsTheFormsHandler) {
    EXPECT_EQ(Form.HTMLParser1.Name(), "HTMLParser1");
    EXPECT_EQ(Form.HTMLParser1.ConvertTagName(), HTMLParser::toLowerCase);
    EXPECT_EQ(Form.HTMLParser1.ConvertParamName(), HTMLParser::toLowerCase);
    ASSERT_TRUE(Form.HTMLParser1.OnHTMLTag());

    // Bound at creation: a parse that no button started reaches the box, in grab mode.
    EXPECT_EQ(Form.HTMLParser1.ParseString("<A HREF=x>"), "<a href=x>");
    // The tag came back in lower case, and its href value became one line in the box. The value
    // had no quotes, so the line has none either.
    EXPECT_EQ(Box(), Listing({"x"}));

    // The mode is set before the dialog opens, so it holds even when the dialog is cancelled.
    Cancel();
    // This click also empties the box, which still holds "x" from the parse above.
    ClickUpdate();
    EXPECT_EQ(Form.HTMLParser1.ParseString("<IMG SRC=a>"), "<img src=XXXXX.GIF>");
    // In update mode the tag handler adds no lines. The rebuilt document is only returned by
    // ParseString here, since no button's handler is running to put it into the box.
    EXPECT_TRUE(Box().isEmpty());
}

// ---- Bindings ---------------------------------------------------------------------------------

TEST_F(Tagscope, EachButtonIsBoundOnceToItsHandler) {
    // A cancelled run ends before any file is read, so the count of dialogs is all that the clicks
    // change.
    Cancel();
    ClickGrab();
    // Exactly one entry: a handler connected twice would run the dialog twice for one click, and
    // an unbound button would leave the list empty.
    EXPECT_EQ(DialogsRun, (std::vector<QFileDialog*>{Form.OpenDialog1}));
    ClickUpdate();
    EXPECT_EQ(DialogsRun, (std::vector<QFileDialog*>{Form.OpenDialog1, Form.OpenDialog1}));
    EXPECT_TRUE(Reports.isEmpty());
}

void ConnectByANameThatDoesNotResolve() {
    // The names are plain strings looked up at run time, so this compiles although the signal does
    // not exist. The slot is a real one, which leaves the signal's name as the sole cause of the
    // warning.
    QObject Object;
    QObject::connect(&Object, SIGNAL(noSuchSignal()), &Object, SLOT(deleteLater()));
}

TEST(QtWarnings, AConnectionByANameThatDoesNotResolveFailsTheTest) {
    // Proves that the message handler installed by main works. It turns the warning into a
    // non-fatal failure, and this macro passes only if exactly one such failure containing the
    // text occurs.
    EXPECT_NONFATAL_FAILURE(ConnectByANameThatDoesNotResolve(), "QObject::connect");
}

// ---- Update mode ------------------------------------------------------------------------------

struct TUpdateCase {
    // Also becomes the last part of the test's name, so it must be unique in its table and made of
    // letters, digits and underscores.
    const char* Name;
    std::string Html;
    // The document without the final break that Listing adds. Text that already ends in a break
    // therefore leaves an empty line at the end of the box.
    std::string Shown;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TUpdateCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// The expected texts show the fixed placeholder inside whatever quotes the value had, and tag and
// parameter names in lower case. A src without a value gains one without quotes. The last case
// also shows "\r\n" arriving as "\n", since the box keeps lines and not the original break bytes.
const TUpdateCase UpdateCases[] = {
    {"QuotesKept", R"(<IMG SRC="a.gif" ALT='Logo'> <img src='b.gif'> <img src=c.gif>)",
     R"(<img src="XXXXX.GIF" alt='Logo'> <img src='XXXXX.GIF'> <img src=XXXXX.GIF>)"},
    {"SrcOnlyOnImg", R"(<FRAME SRC="f.htm"><input type=image src="i.gif">)",
     R"(<frame src="f.htm"><input type=image src="i.gif">)"},
    {"BackgroundOnAnyTag",
     "<BODY BACKGROUND=\"b.gif\">\n<table Background='t.gif'><td background=c.gif>",
     "<body background=\"XXXXX.GIF\">\n<table background='XXXXX.GIF'><td background=XXXXX.GIF>"},
    {"TwoSrcAndBareSrc", R"(<img src="a.gif" SRC='b.gif'><img src>)",
     R"(<img src="XXXXX.GIF" src='XXXXX.GIF'><img src=XXXXX.GIF>)"},
    {"WholeDocumentInOneAdd", "<HTML>\r\n<p>Caf\xC3\xA9 <B>au lait</B></p>\n</HTML>\n",
     "<html>\n<p>Caf\xC3\xA9 <b>au lait</b></p>\n</html>\n"},
};

class UpdateMode : public Tagscope, public testing::WithParamInterface<TUpdateCase> {};

TEST_P(UpdateMode, ShowsTheDocumentWithPictureAddressesReplaced) {
    // The bytes go through a real file, so this covers the whole path from the click through
    // reading and parsing to the box.
    Choose(File("page.html", GetParam().Html));
    ClickUpdate();
    EXPECT_EQ(Box(), Listing({GetParam().Shown}));
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateMode, testing::ValuesIn(UpdateCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Grab mode --------------------------------------------------------------------------------

struct TGrabCase {
    const char* Name;
    std::string Html;
    // One entry per href, with its quotes. An empty list means an empty box, while a list with one
    // empty string means a box holding a single break.
    std::vector<std::string> Lines;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TGrabCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// A tag with two href parameters gives two lines, in the order of the parameters. The second case
// expects "\n" and the third and fourth expect "", so a link without a value is not mistaken for
// no link.
const TGrabCase GrabCases[] = {
    {"HrefOrderAndQuoting",
     "<a href=\"a.htm\">A</a>\n<A HREF='b.htm' href=c.htm>B</A>",
     {R"("a.htm")", "'b.htm'", "c.htm"}},
    {"HrefWithoutValueIsAnEmptyLine", "<a href>x</a>", {""}},
    {"LinksOnOtherTagsIgnored", R"(<link href="s.css"><area href="m.htm"><a name="top">)", {}},
    {"NoLinksLeaveTheBoxEmpty", "<html><body><p>No links here.</p></body></html>\n", {}},
    {"ShownDecodedAsUtf8", "<a href=\"caf\xC3\xA9.html\">", {"\"caf\xC3\xA9.html\""}},
};

class GrabMode : public Tagscope, public testing::WithParamInterface<TGrabCase> {};

TEST_P(GrabMode, ListsTheLinkTargetsOnly) {
    Choose(File("page.html", GetParam().Html));
    ClickGrab();
    // The page's own text must not show up: in grab mode the rebuilt document is dropped and only
    // the collected lines remain.
    EXPECT_EQ(Box(), Listing(GetParam().Lines));
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, GrabMode, testing::ValuesIn(GrabCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Both modes -------------------------------------------------------------------------------

const char* const MixedPage = "<body background=\"b.gif\">\n<a href=\"one.htm\"><img src=x.gif></a>"
                              "\n<a href='two.htm'>two</a>\n</body>\n";
// Differs from MixedPage in the background and the img address alone; the two href values stay as
// they were.
const char* const MixedPageUpdated =
    "<body background=\"XXXXX.GIF\">\n<a href=\"one.htm\"><img src=XXXXX.GIF></a>"
    "\n<a href='two.htm'>two</a>\n</body>\n";

TEST_F(Tagscope, EachRunGivesTheSameContentWhateverRanBefore) {
    Choose(File("mixed.html", MixedPage));
    // The second round puts an update after a grab, and the paired clicks put each mode after
    // itself. Lines kept from an earlier run, or a mode that was not set again, would show up in
    // one of these comparisons.
    for (int Round = 0; Round < 2; ++Round) {
        SCOPED_TRACE(Round);
        ClickUpdate();
        EXPECT_EQ(Box(), Listing({MixedPageUpdated}));
        ClickGrab();
        EXPECT_EQ(Box(), Listing({R"("one.htm")", "'two.htm'"}));
        ClickGrab();
        EXPECT_EQ(Box(), Listing({R"("one.htm")", "'two.htm'"}));
    }
    ClickUpdate();
    ClickUpdate();
    EXPECT_EQ(Box(), Listing({MixedPageUpdated}));
}

TEST_F(Tagscope, CancellingTheDialogLeavesTheBoxEmpty) {
    const QString Page = File("mixed.html", MixedPage);
    Choose(Page);
    ClickGrab();
    // The box must hold something first, or finding it empty after the cancelled run would prove
    // nothing.
    ASSERT_FALSE(Box().isEmpty());
    Cancel();
    ClickGrab();
    EXPECT_TRUE(Box().isEmpty());

    Choose(Page);
    ClickUpdate();
    ASSERT_FALSE(Box().isEmpty());
    Cancel();
    ClickUpdate();
    EXPECT_TRUE(Box().isEmpty());
    // Two runs for each button: a cancelled click still opens the dialog, and nothing opens it
    // twice.
    EXPECT_EQ(DialogsRun.size(), 4U);
    EXPECT_TRUE(Reports.isEmpty());
}

TEST_F(Tagscope, AFileThatCannotBeOpenedIsReportedAndBothButtonsStillWork) {
    // The path lies in the test's own folder but is never created, so opening it fails whatever
    // else is on the machine.
    const QString Missing = Folder.filePath("missing.html");
    Choose(Missing);
    ClickUpdate();
    ClickGrab();
    // One report per click. The fatal check comes first so that the loop does not pass on an empty
    // list.
    ASSERT_EQ(Reports.size(), 2);
    for (const QString& Report : Reports) {
        EXPECT_TRUE(Report.contains(Missing)) << Report.toStdString();
    }
    EXPECT_TRUE(Box().isEmpty());
    EXPECT_TRUE(Form.isVisible());

    // Checks recovery: the failed runs must leave no state behind that spoils the next good file,
    // and the count of reports must stay at two.
    Choose(File("mixed.html", MixedPage));
    ClickUpdate();
    EXPECT_EQ(Box(), Listing({MixedPageUpdated}));
    ClickGrab();
    EXPECT_EQ(Box(), Listing({R"("one.htm")", "'two.htm'"}));
    EXPECT_EQ(Reports.size(), 2);
}

TEST_F(Tagscope, AParseErrorKeepsTheLinksGrabbedBeforeItAndShowsNoDocument) {
    // The second line does not fit into the tokenizer's buffer.
    Choose(File("long.html",
                "<a href=\"first.htm\">\n" + std::string(5000, 'x') + "\n<a href=\"late.htm\">\n"));
    ClickGrab();
    EXPECT_EQ(Box(), Listing({R"("first.htm")"}));
    ClickUpdate();
    // In update mode the text appears only once the whole document has been parsed, so an error
    // leaves the box empty and not half filled.
    EXPECT_TRUE(Box().isEmpty());
    ASSERT_EQ(Reports.size(), 2);
    // The mode affects what is done with tags, not how the text is read, so the same file gives
    // the same message.
    EXPECT_EQ(Reports[0], Reports[1]);
    EXPECT_TRUE(Reports[0].contains('2')) << "names the line: " << Reports[0].toStdString();
}

// ---- The default dialog run and error report ---------------------------------------------------

TEST(TagscopeDefaults, TheDialogRunsModallyAndAddsTheDefaultSuffix) {
    QTemporaryDir Folder;
    WriteFile(Folder.filePath("sample.html"), "<a href=chosen.htm>");
    // Made without the fixture, so the dialog run and the error report are the form's own
    // defaults.
    TfrmDemo Form;
    Form.show();

    WithModal([&] { Form.btnGrab->click(); },
              [&](QWidget& Modal) {
                  // A fatal check inside Act returns from Act alone and leaves the window open.
                  // WithModal then reports it on its next tick and rejects it, so the test still
                  // ends.
                  ASSERT_EQ(&Modal, Form.OpenDialog1);
                  // Set while the dialog is open, because showing the form has already pointed it
                  // at the program's folder.
                  Form.OpenDialog1->setDirectory(Folder.path());
                  // Typed as a user would, without the extension.
                  auto* FileName = Form.OpenDialog1->findChild<QLineEdit*>("fileNameEdit");
                  ASSERT_NE(FileName, nullptr);
                  // The file on disk is sample.html. The test can succeed only if the default
                  // suffix "html" is added to the typed name.
                  QTest::keyClicks(FileName, "sample");
                  static_cast<QDialog*>(Form.OpenDialog1)->accept(); // protected in QFileDialog
              });
    EXPECT_EQ(Form.memOut->toPlainText(), "chosen.htm\n");

    WithModal([&] { Form.btnUpdate->click(); }, [&](QWidget&) { Form.OpenDialog1->reject(); });
    EXPECT_TRUE(Form.memOut->toPlainText().isEmpty()) << "cancelled";
}

// The rows the dialog lists in the folder it shows, once it has read them.
int ListedRows(QFileDialog& Dialog) {
    // Found by the name Qt gives it inside its own dialog. Without that view the result is -1,
    // which no awaited count equals, so a wait on it times out instead of passing.
    const auto* Details = Dialog.findChild<QTreeView*>("treeView");
    return Details ? Details->model()->rowCount(Details->rootIndex()) : -1;
}

TEST(TagscopeDefaults, NoPopupIsLeftOverTheFormWhenEnterAcceptsTheDialog) {
    QTemporaryDir Folder;
    WriteFile(Folder.filePath("sample.html"), "<a href=chosen.htm>");
    TfrmDemo Form;
    Form.show();

    WithModal([&] { Form.btnGrab->click(); },
              [&](QWidget& Modal) {
                  ASSERT_EQ(&Modal, Form.OpenDialog1);
                  Form.OpenDialog1->setDirectory(Folder.path());
                  // The name box offers completions from the folder once the dialog has read it.
                  ASSERT_TRUE(QTest::qWaitFor([&] { return ListedRows(*Form.OpenDialog1) == 1; }));
                  auto* FileName = Form.OpenDialog1->findChild<QLineEdit*>("fileNameEdit");
                  ASSERT_NE(FileName, nullptr);
                  // Completions pop up only for a line edit that has the focus.
                  FileName->setFocus();
                  QTest::keyClicks(FileName, "sample.html");
                  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget(); }))
                      << "no completions offered, so nothing to leave open";
                  // While a popup is open the keyboard goes to it, so Enter is pressed there.
                  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
              });
    EXPECT_EQ(Form.memOut->toPlainText(), "chosen.htm\n") << "accepted with the typed name";
    QWidget* Left = QApplication::activePopupWidget();
    EXPECT_EQ(Left, nullptr) << "left open: " << (Left ? Left->metaObject()->className() : "");
    // Popups can be stacked and the call returns the topmost, so the loop closes them until none
    // is left. The application is shared by the tests in this program, and an open popup would
    // take their input.
    while (QWidget* Popup = QApplication::activePopupWidget()) {
        Popup->close(); // so that the next tests get their clicks
    }
}

// The application's font, under which Qt first sizes the dialog's columns, for the life of one
// test: 0 keeps the platform's.
class ApplicationFont {
public:
    // FSaved is filled before the body runs, so it holds the font from before the change.
    explicit ApplicationFont(int PixelSize) : FSaved(QApplication::font()) {
        if (PixelSize > 0) {
            QFont Font = FSaved;
            Font.setPixelSize(PixelSize);
            QApplication::setFont(Font);
        }
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
    ~ApplicationFont() { QApplication::setFont(FSaved); }
    // A copy would set the saved font a second time, at whatever moment it was destroyed.
    ApplicationFont(const ApplicationFont&) = delete;
    ApplicationFont& operator=(const ApplicationFont&) = delete;

private:
    QFont FSaved;
};

class DialogColumns : public testing::TestWithParam<int> {};

TEST_P(DialogColumns, ReadWholeInTheProgramsFolderAtTheFormsFont) {
    // Must come before Form, whose dialog is to be built under this font. Being declared first, it
    // is also destroyed last, when the form is gone.
    const ApplicationFont Desktop(GetParam());
    TfrmDemo Form;
    Form.show();
    QFileDialog& Dialog = *Form.OpenDialog1;
    EXPECT_EQ(Dialog.viewMode(), QFileDialog::Detail);
    const QString ProgramFolder = QStringLiteral(TAGSCOPE_FOLDER);
    const int Samples = QDir(ProgramFolder).entryList({"*.htm", "*.html"}, QDir::Files).size();
    // With no sample pages the loops over rows below would check nothing and pass.
    ASSERT_GT(Samples, 0);
    // Comes after Form.show(), which would otherwise set the folder back to that of the running
    // test program.
    Dialog.setDirectory(ProgramFolder);
    // Shown without exec, so control returns here and the test can measure the dialog while it is
    // open.
    Dialog.show();
    auto* Details = Dialog.findChild<QTreeView*>("treeView");
    ASSERT_NE(Details, nullptr);
    const QAbstractItemModel& Model = *Details->model();
    const QModelIndex Root = Details->rootIndex();
    // Sizes, types and dates come in after the names.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (Model.rowCount(Root) != Samples) {
            return false;
        }
        // Column 0, the name, exists as soon as the row does. The widths can be judged only when
        // columns 1 to 3 have text in every row, since late text may need more room.
        for (int Row = 0; Row < Samples; ++Row) {
            for (int Column = 1; Column < 4; ++Column) {
                if (Model.index(Row, Column, Root).data().toString().isEmpty()) {
                    return false;
                }
            }
        }
        return true;
    }));
    // Lets work queued by the last change of the model run before the widths are read.
    QApplication::processEvents();

    EXPECT_EQ(QFontInfo(Details->font()).pixelSize(), QFontInfo(Form.font()).pixelSize());
    EXPECT_EQ(QFontInfo(Details->font()).family().toStdString(),
              QFontInfo(Form.font()).family().toStdString());
    const QHeaderView& Header = *Details->header();
    ASSERT_EQ(Model.columnCount(Root), 4);
    const QFontMetrics Metrics(Details->font());
    const int Viewport = Details->viewport()->width();
    for (int Column = 0; Column < 4; ++Column) {
        const QString Title = Model.headerData(Column, Qt::Horizontal).toString();
        SCOPED_TRACE(Title.toStdString());
        const int Width = Header.sectionSize(Column);
        // A column that starts at 300 and is 90 wide needs a viewport of at least 390. Anything
        // less would hide its right edge until the user scrolls.
        EXPECT_LE(Header.sectionViewportPosition(Column) + Width, Viewport) << "all in view";
        EXPECT_GE(Width, Header.sectionSizeHint(Column)) << "the title";
        // What the view needs for every row's icon, text and margins...
        EXPECT_GE(Width, static_cast<const QAbstractItemView*>(Details)->sizeHintForColumn(Column));
        // ...and, whatever it counts, at least each text itself.
        for (int Row = 0; Row < Samples; ++Row) {
            const QString Text = Model.index(Row, Column, Root).data().toString();
            EXPECT_LT(Metrics.horizontalAdvance(Text), Width) << Text.toStdString();
        }
    }
    Dialog.hide();
}

// The desktop's own font; one smaller than the form's, the form's, and a larger one.
INSTANTIATE_TEST_SUITE_P(ApplicationFont, DialogColumns, testing::Values(0, 8, 11, 16),
                         [](const auto& Info) {
                             // Test names may not be empty or hold punctuation: 0 becomes
                             // "Platform" and 8 becomes "8px".
                             return Info.param == 0 ? std::string("Platform")
                                                    : std::to_string(Info.param) + "px";
                         });

TEST(TagscopeDefaults, AFailureIsShownInACriticalMessageBox) {
    QTemporaryDir Folder;
    const QString Missing = Folder.filePath("missing.html");
    TfrmDemo Form;
    // Only the choice of file is replaced. The error report keeps its default, so the message box
    // under test is the real one.
    Form.SetExecuteDialog([&](QFileDialog&) { return std::optional<QString>(Missing); });
    Form.show();

    WithModal([&] { Form.btnGrab->click(); },
              [&](QWidget& Modal) {
                  auto* Box = qobject_cast<QMessageBox*>(&Modal);
                  ASSERT_NE(Box, nullptr);
                  EXPECT_EQ(Box->parent(), &Form);
                  EXPECT_EQ(Box->icon(), QMessageBox::Critical);
                  EXPECT_EQ(Box->windowTitle(), QCoreApplication::applicationName());
                  EXPECT_TRUE(Box->text().contains(Missing)) << Box->text().toStdString();
                  // Closes the box, so the blocked click returns and WithModal finds no window
                  // left open.
                  Box->accept();
              });
    EXPECT_TRUE(Form.isVisible());
}

} // namespace
