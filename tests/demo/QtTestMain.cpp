// Runs the form tests inside one QApplication (offscreen, as ctest sets QT_QPA_PLATFORM), and
// fails the running test on any warning from Qt's signal and slot binding: the stored description
// binds the handlers by name, and a name that does not resolve is reported only as a warning.
#include <QApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QtMessageHandler PreviousHandler = nullptr;

bool IsBindingWarning(const QString& Message) {
    return Message.contains(QLatin1String("QObject::connect")) ||
           Message.contains(QLatin1String("QMetaObject::connectSlotsByName"));
}

void FailOnBindingWarnings(QtMsgType Type, const QMessageLogContext& Context,
                           const QString& Message) {
    if (Type != QtDebugMsg && Type != QtInfoMsg && IsBindingWarning(Message)) {
        ADD_FAILURE() << "Qt: " << Message.toStdString();
    }
    if (PreviousHandler) {
        PreviousHandler(Type, Context, Message);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as gtest_discover_tests does at build time) needs no display.
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    PreviousHandler = qInstallMessageHandler(FailOnBindingWarnings);
    // Qt's file dialog reads its state (columns, view, sidebar, last folders) from the user's
    // settings when it is made and writes it back when it goes. Each run gets empty settings of its
    // own, so that no test depends on what another run or the user left, nor changes it.
    const QTemporaryDir Settings;
    if (!Settings.isValid()) {
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Settings.path()));
    QApplication Application(argc, argv);
    return RUN_ALL_TESTS();
}
