// The one check of a raised exception: its class, and its exact message or whatever else a test
// reads from it. The exception is checked where it is caught, not copied, so a handler of a base
// class still sees the derived object (its what(), its Line(), its Position()).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace quillkit::test {

// The message a test compares: Message() for the runtime library's exceptions (it keeps NUL and
// control bytes), what() for every other one.
template <class E> std::string MessageOf(const E& Ex) {
    if constexpr (requires { Ex.Message(); })
        return std::string(Ex.Message());
    else
        return Ex.what();
}

// Runs Call, which must raise an E (or a class derived from it), and hands the exception to Check.
// A call that returns is a failure reported at File:Line; an exception of another class leaves
// the test as a failure of its own.
template <class E, class F, class C>
void ExpectThrowAt(const char* File, int Line, const char* Statement, F&& Call, C&& Check) {
    try {
        Call();
    } catch (const E& Ex) {
        Check(Ex);
        return;
    }
    ADD_FAILURE_AT(File, Line) << Statement << " raised no " << typeid(E).name();
}

} // namespace quillkit::test

// Statement must raise Class with exactly the message Expected.
#define EXPECT_THROW_MSG(Statement, Class, Expected)                                               \
    ::quillkit::test::ExpectThrowAt<Class>(                                                        \
        __FILE__, __LINE__, #Statement, [&] { Statement; },                                        \
        [&](const Class& QkRaised) {                                                               \
            EXPECT_EQ(::quillkit::test::MessageOf(QkRaised), (Expected)) << #Statement;            \
        })

// Statement must raise Class; Check, called as Check(const Class&), tests what it carries.
#define EXPECT_THROW_CHECK(Statement, Class, Check)                                                \
    ::quillkit::test::ExpectThrowAt<Class>(                                                        \
        __FILE__, __LINE__, #Statement, [&] { Statement; }, Check)
