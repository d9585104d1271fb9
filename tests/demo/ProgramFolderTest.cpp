// Where Tagscope's file dialog opens: the program's own folder, which holds the program and its
// sample pages and nothing else, found through a link to the program as well.
#include "DemoForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QByteArray Contents(const QString& Path) {
    QFile File(Path);
    EXPECT_TRUE(File.open(QIODevice::ReadOnly)) << Path.toStdString();
    return File.readAll();
}

QStringList Entries(const QString& Folder) {
    QStringList Names = QDir(Folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    return Names;
}

TEST(TagscopeFolder, HoldsOnlyTheProgramAndItsSamples) {
    const QString Folder = QStringLiteral(TAGSCOPE_FOLDER);
    const QString Sources = QStringLiteral(TAGSCOPE_SAMPLE_SOURCES);
    const QStringList Samples = Entries(Sources);
    ASSERT_FALSE(Samples.isEmpty()) << Sources.toStdString();

    QStringList Expected = Samples;
    Expected << QStringLiteral(TAGSCOPE_PROGRAM_NAME);
    Expected.sort();
    EXPECT_EQ(Entries(Folder), Expected) << Folder.toStdString();
    for (const QString& Sample : Samples) {
        SCOPED_TRACE(Sample.toStdString());
        EXPECT_EQ(Contents(QDir(Folder).filePath(Sample)), Contents(QDir(Sources).filePath(Sample)))
            << "the copy is current";
    }
}

// Runs twice: started as built, and (TagscopeFolder.ThroughALink) through a link in another
// folder, where the dialog must still open beside the program itself.
TEST(TagscopeFolder, TheDialogOpensWhereTheProgramLies) {
    if (qEnvironmentVariableIsSet("TAGSCOPE_TEST_THROUGH_LINK")) {
        const QFileInfo Started(QCoreApplication::arguments().constFirst());
        ASSERT_TRUE(Started.isSymLink()) << Started.filePath().toStdString();
        ASSERT_NE(QDir(Started.absolutePath()).canonicalPath(),
                  QDir(QStringLiteral(FORM_TESTS_FOLDER)).canonicalPath())
            << "the link lies beside the program";
    }
    DemoForm::TfrmDemo Form;
    Form.show();
    EXPECT_EQ(QDir(Form.OpenDialog1->directory()).canonicalPath(),
              QDir(QStringLiteral(FORM_TESTS_FOLDER)).canonicalPath());
}

} // namespace
