// Runs the form tests inside one QApplication (offscreen, as ctest sets QT_QPA_PLATFORM), and
// fails the running test on any warning from Qt's signal and slot binding: the stored description
// binds the handlers by name, and a name that does not resolve is reported only as a warning.
#include <QApplication>
#include <QString>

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
    QApplication Application(argc, argv);
    return RUN_ALL_TESTS();
}
