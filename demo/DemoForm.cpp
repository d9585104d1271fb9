#include "DemoForm.h"
#include "DemoFormDetail.h"
#include "ui_DemoForm.h"

#include "vcl/SysUtils.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPushButton>
#include <QShowEvent>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

namespace DemoForm {

TfrmDemo* frmDemo = nullptr;

namespace {

// The names the two rules look for. Every comparison is CompareText, so a name matches whatever
// the case of its letters in the file or the parser's conversion settings.
constexpr std::string_view PictureTag = "img";
constexpr std::string_view PictureParam = "src";
constexpr std::string_view BackgroundParam = "background";
constexpr std::string_view PicturePlaceholder = "XXXXX.GIF";
constexpr std::string_view LinkTag = "A";
constexpr std::string_view LinkParam = "href";

bool SameName(std::string_view A, std::string_view B) {
    return vcl::CompareText(A, B) == 0;
}

// Replaces the value of every picture address: src on an img tag, background on any tag. Name
// and quote stay, so the placeholder is written within the old value's quotes, or bare.
void UpdatePictureURLs(const std::string& TagName, HTMLParser::TParamsArray TagParams) {
    const bool IsPictureTag = SameName(TagName, PictureTag);
    for (HTMLParser::TParamsArrayItem& Item : TagParams) {
        if ((IsPictureTag && SameName(Item.Name, PictureParam)) ||
            SameName(Item.Name, BackgroundParam)) {
            Item.Value = PicturePlaceholder;
        }
    }
}

// Lists every href of a link tag, in parameter order, within the quote it had in the file.
void GrabLinks(const std::string& TagName, HTMLParser::TParamsArray TagParams,
               vcl::TStrings& Lines) {
    if (!SameName(TagName, LinkTag)) {
        return;
    }
    for (const HTMLParser::TParamsArrayItem& Item : TagParams) {
        if (SameName(Item.Name, LinkParam)) {
            const std::string Quote = Item.Quote.str();
            Lines.Add(Quote + Item.Value + Quote);
        }
    }
}

// The stored settings that a .ui cannot carry: uic sets only the size of a top-level form, and a
// .ui font has a point size, while the form was laid out for characters 11 pixels high.
constexpr QPoint FormPosition(207, 131);
constexpr int FontPixelSize = 11;
// The form's font and the ones that stand in for it where it is not installed.
const QStringList FontFamilies{QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                               QStringLiteral("DejaVu Sans")};
// A dialog frame: title bar with system menu and close button, neither minimise nor maximise.
constexpr Qt::WindowFlags DialogFrame = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                        Qt::MSWindowsFixedSizeDialogHint;

// OpenDialog1's settings; its options keep Qt's defaults, so a typed name need not exist yet.
const char* const DialogTitle = "Input HTML File Name";
const char* const DialogFilter = "HTML Files (*.htm *.html)";
const char* const DialogDefaultSuffix = "html";

// The columns of the dialog's detail view: name, size, type, date.
constexpr int DialogColumns = 4;

// OpenDialog1. Qt sizes the detail view's columns for the font the dialog is made with and for
// texts shorter than the ones it shows ("708 bytes", "HTML document"), and makes the dialog too
// narrow for them. This one takes the form's font, sets each column wide enough for the widest
// text it can hold in a folder of HTML files, and when it is shown widens itself until all four
// columns are in view.
class TOpenDialog final : public QFileDialog {
public:
    TOpenDialog(QWidget* Parent, const QFont& Font)
        : QFileDialog(Parent, QString::fromLatin1(DialogTitle)) {
        setObjectName(QStringLiteral("OpenDialog1"));
        setNameFilter(QString::fromLatin1(DialogFilter));
        setDefaultSuffix(QString::fromLatin1(DialogDefaultSuffix));
        // A window does not take its parent's font; this one is to read like the form.
        setFont(Font);
        // Qt reopens the view that was used last; the columns are what a user is to see.
        setViewMode(QFileDialog::Detail);
        FitColumns();
    }

protected:
    void showEvent(QShowEvent* Event) override {
        QFileDialog::showEvent(Event);
        // Only now are the sidebar and the frames laid out, so the room they leave is known.
        QTreeView* Details = DetailView();
        if (!Details) {
            return;
        }
        int Wanted = Details->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Details);
        for (const int Width : FColumnWidths) {
            Wanted += Width;
        }
        const int Missing = Wanted - Details->viewport()->width();
        if (Missing > 0) {
            // Grows on both sides, so that it stays centred where it was placed.
            setGeometry(x() - Missing / 2, y(), width() + Missing, height());
        }
    }

private:
    QTreeView* DetailView() const { return findChild<QTreeView*>(QStringLiteral("treeView")); }

    // The widest text of each column among what the dialog can show, measured at the view's font:
    // names as long as Qt makes room for (26 w), sizes just below each unit, the types of HTML
    // files and of folders (the filter shows nothing else), dates in every month in the system's
    // short format.
    void FitColumns() {
        QTreeView* Details = DetailView();
        if (!Details) {
            return;
        }
        const QFontMetrics Metrics(Details->font());
        const auto Widest = [&Metrics](const QStringList& Texts) {
            int Width = 0;
            for (const QString& Text : Texts) {
                Width = std::max(Width, Metrics.horizontalAdvance(Text));
            }
            return Width;
        };
        const QLocale Locale = QLocale::system();
        QStringList Sizes;
        for (const qint64 Bytes :
             {qint64{1023}, (qint64{1} << 20) - 1, (qint64{1} << 30) - 1, (qint64{1} << 40) - 1}) {
            Sizes << Locale.formattedDataSize(Bytes);
        }
        QStringList Types{QMimeDatabase().mimeTypeForName(QStringLiteral("text/html")).comment()};
        if (const QAbstractFileIconProvider* Icons = iconProvider()) {
            Types << Icons->type(QFileInfo(QDir::homePath()));
        }
        QStringList Dates;
        for (int Month = 1; Month <= 12; ++Month) {
            Dates << Locale.toString(QDateTime(QDate(2000, Month, 28), QTime(20, 58, 58)),
                                     QLocale::ShortFormat);
        }

        // An item's text has a margin on each side, and a name has its icon before it.
        QStyle* Style = Details->style();
        const int Margins =
            2 * (Style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Details) + 1);
        const int Icon =
            Style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, Details) + Margins / 2;
        const std::array<int, DialogColumns> Texts{Icon + Widest({QString(26, QLatin1Char('w'))}),
                                                   Widest(Sizes), Widest(Types), Widest(Dates)};
        QHeaderView* Header = Details->header();
        for (int Column = 0; Column < DialogColumns; ++Column) {
            const auto Index = static_cast<std::size_t>(Column);
            FColumnWidths[Index] =
                std::max(Header->sectionSizeHint(Column), Texts[Index] + Margins);
            Header->resizeSection(Column, FColumnWidths[Index]);
        }
    }

    std::array<int, DialogColumns> FColumnWidths{};
};

std::optional<QString> ExecuteDialog(QFileDialog& Dialog) {
    if (Dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList Files = Dialog.selectedFiles();
    if (Files.isEmpty()) {
        return std::nullopt;
    }
    return Files.constFirst();
}

// Qt 6.4's QFileDialog leaves its file-name completer popup open when Enter in the name box
// accepts the dialog: it stays over the form, and the user's next click only closes it. Nothing
// else can have opened a popup while the modal dialog ran.
void CloseLeftoverPopups() {
    QWidget* Last = nullptr;
    while (QWidget* Popup = QApplication::activePopupWidget()) {
        if (Popup == Last) {
            break; // one that refuses to close is left to the user
        }
        Last = Popup;
        Popup->close();
    }
}

// Stands in for the application's default handling of an exception: the message in a critical
// box titled with the program's name.
void ShowException(QWidget& Form, const QString& Message) {
    QMessageBox::critical(&Form, QCoreApplication::applicationName(), Message);
}

std::string LocalFileName(const QString& Path) {
    return QFile::encodeName(Path).toStdString();
}

} // namespace

// ---- TfrmDemo ---------------------------------------------------------------------------------

TfrmDemo::TfrmDemo(QWidget* Parent)
    : QWidget(Parent), FExecuteDialog(ExecuteDialog), FShowException(ShowException) {
    setWindowFlags(DialogFrame);

    // The stored description creates the three controls and binds the slots by their names.
    Ui::TfrmDemo Stored;
    Stored.setupUi(this);
    btnUpdate = Stored.btnUpdate;
    memOut = Stored.memOut;
    btnGrab = Stored.btnGrab;
    // NOTE: Qt keeps the Tab order as a ring, and a ring of two buttons reads the same from
    // either one; what the stored order adds is that "Grab links" comes first, so it takes the
    // focus when the window opens.
    btnGrab->setFocus();

    move(FormPosition);
    // A window paints its Window colour unless it fills its own background.
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    QFont FormFont = font();
    FormFont.setFamilies(FontFamilies);
    FormFont.setPixelSize(FontPixelSize);
    setFont(FormFont);

    OpenDialog1 = new TOpenDialog(this, FormFont);

    HTMLParser1.SetName("HTMLParser1");
    HTMLParser1.SetConvertTagName(HTMLParser::toLowerCase);
    HTMLParser1.SetOnHTMLTag(std::bind_front(&TfrmDemo::HTMLParser1HTMLTag, this));
}

TfrmDemo::~TfrmDemo() {
    if (frmDemo == this) {
        frmDemo = nullptr;
    }
}

void TfrmDemo::SetExecuteDialog(TExecuteDialog Value) {
    FExecuteDialog = Value ? std::move(Value) : TExecuteDialog(ExecuteDialog);
}

void TfrmDemo::SetShowException(TShowException Value) {
    FShowException = Value ? std::move(Value) : TShowException(ShowException);
}

std::optional<QString> TfrmDemo::ChooseFile() {
    std::optional<QString> FileName = FExecuteDialog(*OpenDialog1);
    CloseLeftoverPopups();
    return FileName;
}

void TfrmDemo::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // A spontaneous show is the window system restoring a minimised window, not the form being
    // shown again.
    if (!Event->spontaneous()) {
        emit shown();
    }
}

template <class TBody> void TfrmDemo::Guard(TBody&& Body) noexcept {
    try {
        std::forward<TBody>(Body)();
    } catch (const std::exception& E) {
        FShowException(*this, QString::fromUtf8(E.what()));
    } catch (...) {
        FShowException(*this, tr("An exception of unknown type reached the window."));
    }
}

void TfrmDemo::FormShow() {
    Guard([this] {
        const std::string ExeName = LocalFileName(QCoreApplication::applicationFilePath());
        OpenDialog1->setDirectory(
            QFile::decodeName(QByteArray::fromStdString(vcl::ExtractFilePath(ExeName))));
    });
}

void TfrmDemo::btnUpdateClick() {
    Guard([this] {
        memOut->clear();
        FUpdateMode = true;
        const std::optional<QString> FileName = ChooseFile();
        if (!FileName) {
            return;
        }
        const std::string Document = HTMLParser1.ParseFile(LocalFileName(*FileName));
        detail::TMemoLines(*memOut).Add(Document);
    });
}

void TfrmDemo::btnGrabClick() {
    Guard([this] {
        memOut->clear();
        FUpdateMode = false;
        const std::optional<QString> FileName = ChooseFile();
        if (!FileName) {
            return;
        }
        // The links reach the box while the file is parsed; the rewritten document is not needed.
        static_cast<void>(HTMLParser1.ParseFile(LocalFileName(*FileName)));
    });
}

void TfrmDemo::HTMLParser1HTMLTag(vcl::TObject* /*Sender*/, const std::string& TagName,
                                  HTMLParser::TParamsArray TagParams) {
    detail::TMemoLines Lines(*memOut);
    detail::ApplyTagRule(FUpdateMode, TagName, TagParams, Lines);
}

// ---- detail -----------------------------------------------------------------------------------

namespace detail {

void ApplyTagRule(bool UpdateMode, const std::string& TagName,
                  const HTMLParser::TParamsArray& TagParams, vcl::TStrings& Lines) {
    if (UpdateMode) {
        UpdatePictureURLs(TagName, TagParams);
    } else {
        GrabLinks(TagName, TagParams, Lines);
    }
}

int TMemoLines::Add(const std::string& S) {
    const int Index = Count();
    QTextDocument& Document = *FMemo.document();
    QTextCursor Cursor(&Document);
    Cursor.beginEditBlock();
    Cursor.movePosition(QTextCursor::End);
    if (!Document.lastBlock().text().isEmpty()) {
        Cursor.insertBlock(); // ends a last line that was typed without its break
    }
    // insertText makes a new block at every CR, LF or CR LF in the text.
    Cursor.insertText(QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())));
    Cursor.insertBlock();
    Cursor.endEditBlock();
    return Index;
}

int TMemoLines::Count() const {
    const QTextDocument& Document = *FMemo.document();
    const int Blocks = Document.blockCount();
    // The empty block after the last break is where the next line goes, not a line.
    return Document.lastBlock().text().isEmpty() ? Blocks - 1 : Blocks;
}

std::string TMemoLines::Strings(int Index) const {
    const int Lines = Count();
    if (Index < 0 || Index >= Lines) {
        throw vcl::EStringListError(vcl::Format(
            "Line index %d out of bounds in text box %s (count %d)",
            {std::int64_t{Index}, FMemo.objectName().toStdString(), std::int64_t{Lines}}));
    }
    return FMemo.document()->findBlockByNumber(Index).text().toStdString();
}

void TMemoLines::Clear() {
    FMemo.clear();
}

} // namespace detail

} // namespace DemoForm
